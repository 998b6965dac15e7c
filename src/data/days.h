// One record per date in APPOINT: the screens, the reports and the import that read or write
// a day look it up here, so that the file never comes to hold two records of one date.
#pragma once

#include <cstdint>

#include "data/records.h"

namespace corvane::data {

// Reads the record of `date` (the first of that date in key order; for date 0, the record of
// no day, which the date key leaves out, the first in record order) into the APPOINT buffer.
// False when the day has none or the read failed (the file's error code tells which); the
// buffer then holds what it held, with its date set.
bool find_day(Files& files, int32_t date);

// Writes the APPOINT buffer as the day record of its date. The date's record is looked up
// again now (as find_day looks), whatever was read before: another screen may have added it
// since, and may have left another record current. A record found is rewritten, so the date
// never gets a second one; otherwise the buffer is added. A lookup that fails for another
// reason than a missing record writes nothing: adding then could double the day. The buffer
// keeps what it held either way; the file's error code tells the outcome.
void store_day(Files& files);

}  // namespace corvane::data
