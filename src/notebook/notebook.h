// The general notebook (the notes of type "G") and the appointment notebook (the notes of
// type "A" of one day): their browses, each a row of the browse pattern's table, and their
// note forms.
#pragma once

#include <cstdint>

#include "screens/app.h"

namespace corvane::notebook {

using screens::App;

// The general notebook's menu.
void NB_MAIN(App& app);
void NB_DATE(App& app);  // general notes by date and time
void NB_NAME(App& app);  // by name
void NB_COMP(App& app);  // by company
void NB_DESC(App& app);  // by description
// Adds, changes or deletes the general note in the NOTEBOOK buffer as RecordAction asks.
void ADD_NB(App& app);

// The appointment notebook's menu; date is passed on to each browse (0 when the caller has
// none).
void NB_APPT(App& app, int32_t date = 0);
// The appointment notes of the day `date` (0: the notes that belong to no day).
void APNB_DATE(App& app, int32_t date);  // by time
void APNB_NAME(App& app, int32_t date);  // by name
void APNB_COMP(App& app, int32_t date);  // by company
void APNB_DESC(App& app, int32_t date);  // by description
// Adds, changes or deletes the appointment note in the NOTEBOOK buffer, stamped with the day
// and the time of writing.
void APNB_ADD(App& app, int32_t date);

}  // namespace corvane::notebook
