// Appointments, to-dos and day notes as iCalendar (RFC 5545) and back, through libical.
// Pure functions: no files, no screens. Record texts are CP437; iCalendar is UTF-8.
//
// What goes out (the writing side is this module's own to shape):
//   VEVENT    one per run of consecutive filled slots of a day record (15 minutes a slot,
//             slot k starting 15 x (k - 1) minutes after 07:00), floating local time
//   VTODO     one per to-do row with task text, priority and status from the code letters
//   VJOURNAL  one per day note (NOTE_TYPE "A"), its memo as DESCRIPTION
// UIDs are stable and derived from the records, as the contacts' are (vcard.h), so that an
// export read back matches what the files already hold.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "data/records.h"
#include "platform/ui/datetime.h"

namespace corvane::exchange {

// One calendar component read back, mapped onto the records' terms. Texts are CP437, cut to
// their fields.
struct CalendarItem {
  enum class Kind { Event, Todo, Journal };
  Kind kind = Kind::Event;
  size_t line = 0;         // of its BEGIN:
  std::string uid;         // as written (may be empty)
  platform::Date date = 0;  // the day it belongs to

  // Event: the slots it fills, first_slot 1..48 and one text per slot (each <= 20).
  int first_slot = 0;
  std::vector<std::string> slots;

  // Todo: one to-do row.
  std::string priority;  // <= 2, upper case
  std::string code;      // <= 1, upper case; blank while open
  std::string task;      // <= 20
  int row = 0;           // the row it was exported from (1..16), 0 when not known

  // Journal: the day note, NOTE_TYPE "A", DATE the day, TIME, DESCRIPTION and NOTES filled.
  // Held by pointer: the record is 16 KB.
  std::shared_ptr<data::NoteRecord> note;

  // One per thing not taken over as it stood: "line 12: LOCATION dropped",
  // "line 9: DTSTART 06:30 is before the first slot (07:00); event dropped".
  std::vector<std::string> notes;
};

// The UID a day note is exported under, derived from its fields (DATE, TIME, DESCRIPTION),
// so that an import can tell a note the files already hold.
[[nodiscard]] std::string journal_uid(const data::NoteRecord& note);

// A component that could not be read, or text outside any calendar. It is left out whole.
struct CalendarError {
  size_t line = 0;
  std::string message;  // "line 12: ..." ready to show
};

// Reads every component in text, in order, calling on_item or on_error for each as soon as it
// is complete, so memory stays bounded per component however long the file is. A component
// that maps to nothing the files can hold (an event wholly outside the day's slots, a
// VTODO without summary) comes to on_error with the reason. Returns the items passed on.
size_t read_calendar(std::string_view text, const std::function<void(CalendarItem&&)>& on_item,
                     const std::function<void(CalendarError&&)>& on_error);

}  // namespace corvane::exchange
