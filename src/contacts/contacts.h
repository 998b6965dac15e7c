// The contact manager's procedures: the five contact browses, each a row of the browse
// pattern's table, the contact form, and the contact's notes.
#pragma once

#include "screens/app.h"

namespace corvane::contacts {

using screens::App;

// The contact manager's menu of the five browses.
void CON_MGR(App& app);

void GET_DATE(App& app);  // contacts by next-call date and time
void GET_NAME(App& app);  // by name
void GET_COMP(App& app);  // by company
void GET_USR1(App& app);  // by user field 1
void GET_USR2(App& app);  // by user field 2

// The contact's notes (the notes of type "C" that carry the contact's name, or its company),
// each a row of the browse table over NOTEBOOK, and the note form they call.
// The menu of those notes, from the contact form.
void NOTEBOOK(App& app);
void NTE_DESC(App& app);  // by description, of the contact's company
void NTE_NAME(App& app);  // by name, the contact's own
void NTE_COMP(App& app);  // by company, the contact's company
void NTE_DATE(App& app);  // by date and time, of the contact's company
// Adds, changes or deletes the note in the NOTEBOOK buffer as RecordAction asks, tied to the
// contact in the CONTACT buffer.
void ADD_NOTE(App& app);

// The full-screen contact form: adds, changes or deletes the record in the CONTACT buffer as
// RecordAction asks (1, 2, 3); sets RecordAction to 0 when it has written the file.
void UPD_CONTACT(App& app);

}  // namespace corvane::contacts
