// The contact manager's procedures: the five contact browses, each a row of the browse
// pattern's table, and the contact form.
#pragma once

#include "screens/app.h"

namespace corvane::contacts {

using screens::App;

void GET_DATE(App& app);  // contacts by next-call date and time
void GET_NAME(App& app);  // by name
void GET_COMP(App& app);  // by company
void GET_USR1(App& app);  // by user field 1
void GET_USR2(App& app);  // by user field 2

// The full-screen contact form: adds, changes or deletes the record in the CONTACT buffer as
// RecordAction asks (1, 2, 3); sets RecordAction to 0 when it has written the file.
void UPD_CONTACT(App& app);

}  // namespace corvane::contacts
