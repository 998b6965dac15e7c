// The time manager: the month calendar, the day's appointments, and the day's to-do list.
// The three share the APPOINT record buffer: one day record per date.
#pragma once

#include <cstdint>

#include "screens/app.h"

namespace corvane::timemgr {

using screens::App;

// The month calendar, opened on the current month; Enter opens the selected day.
void CALENDAR(App& app);
// The 48 quarter-hour appointment slots of the day `date`, stored as its day record.
void GET_APPOINTS(App& app, int32_t date);
// The prioritised to-do list of the day `date`.
void TODO_PROC(App& app, int32_t date);

}  // namespace corvane::timemgr
