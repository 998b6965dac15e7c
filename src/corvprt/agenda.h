// The agenda of one day as plain UTF-8 text, for cron or a desktop notifier: the calls due
// (next-call date on the day or before it, oldest first), the day's filled appointment
// slots, and its open to-do items (task text and no completion code, as the calendar's day
// marks count them). Reads CONTACT and APPOINT from the directory, read only.
#pragma once

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "platform/ui/datetime.h"

namespace corvane::corvprt {

// The date of an agenda argument: YYYY-MM-DD, or MM/DD/YY with the two-digit year taken as
// the program takes typed years (near current_year). Nothing when it is no valid date.
[[nodiscard]] std::optional<platform::Date> parse_agenda_date(std::string_view arg,
                                                              int current_year);

// A date as YYYY-MM-DD, the form parse_agenda_date reads first.
[[nodiscard]] std::string iso_date_text(platform::Date date);

// Writes the agenda of `date` for the data files in dir. Throws Failure when a file cannot
// be read.
void write_agenda(const std::filesystem::path& dir, platform::Date date, std::ostream& out);

}  // namespace corvane::corvprt
