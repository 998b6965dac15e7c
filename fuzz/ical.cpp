// An iCalendar file as any calendar program may write it, read component by component.
//
// What must hold: every item read fits the records it is meant for (slots 1..48, texts cut to
// their fields, no control characters, a date the program can hold), and every error names a
// line of the input.
#include "exchange/ical.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "data/records.h"
#include "input_lines.h"
#include "platform/ui/datetime.h"

namespace {

namespace ex = corvane::exchange;
namespace cp = corvane::platform;

[[noreturn]] void fail(const char* what, size_t line) {
  std::fprintf(stderr, "%s (component at line %zu)\n", what, line);
  std::abort();
}

void record_text(std::string_view s, size_t width, size_t line) {
  if (s.size() > width) fail("a text longer than its field", line);
  for (char c : s)
    if (static_cast<unsigned char>(c) < 0x20) fail("a control character in a field", line);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(bytes), size);
  const size_t last_line = corvane::fuzz::lines_in(text);
  ex::read_calendar(
      text,
      [&](ex::CalendarItem&& item) {
        const size_t at = item.line;
        if (at < 1 || at > last_line) fail("an item outside the input", at);
        if (item.date != 0 && (item.date < cp::kFirstDate || item.date > cp::kLastDate))
          fail("a date the program cannot hold", at);
        switch (item.kind) {
          case ex::CalendarItem::Kind::Event:
            if (item.first_slot < 1 || item.slots.empty() ||
                item.first_slot + item.slots.size() - 1 > 48)
              fail("an event outside the day's slots", at);
            for (const std::string& s : item.slots) record_text(s, 20, at);
            break;
          case ex::CalendarItem::Kind::Todo:
            record_text(item.priority, 2, at);
            record_text(item.code, 1, at);
            record_text(item.task, 20, at);
            if (item.row < 0 || item.row > 16) fail("a to-do row outside the list", at);
            break;
          case ex::CalendarItem::Kind::Journal:
            if (!item.note) fail("a day note without its record", at);
            if (item.note->NOTE_TYPE[0] != 'A') fail("a day note of another type", at);
            break;
        }
      },
      [&](ex::CalendarError&& e) {
        if (!corvane::fuzz::names_its_line(e.line, e.message, last_line))
          fail("an error that does not name a line of the input first", e.line);
      });
  return 0;
}
