// Placeholder until the iCalendar codec lands.
#include "exchange/ical.h"

namespace corvane::exchange {

std::string journal_uid(const data::NoteRecord&) {
  return {};
}

size_t read_calendar(std::string_view, const std::function<void(CalendarItem&&)>&,
                     const std::function<void(CalendarError&&)>&) {
  return 0;
}

}  // namespace corvane::exchange
