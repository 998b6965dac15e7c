// Appointments, to-dos and day notes as iCalendar (RFC 5545) and back, through libical.
// Pure functions: no files, no screens. Record texts are CP437; iCalendar is UTF-8.
//
// What goes out:
//   VEVENT    one per run of consecutive filled slots of a day record (15 minutes a slot,
//             slot k starting 15 x (k - 1) minutes after 07:00), floating local time.
//             SUMMARY is the first slot's text; X-CORVANE-SLOT, once per slot in order, keeps
//             every slot's text exactly; when the texts differ, DESCRIPTION lists them as
//             "07:15 text" lines for programs that show only standard properties.
//   VTODO     one per to-do row with task text: DUE;VALUE=DATE the day, PRIORITY 1, 5, 9 for
//             the letters A, B, C (else 0), STATUS from the code (X COMPLETED, C CANCELLED,
//             P IN-PROCESS, anything else NEEDS-ACTION), the exact priority, code and row in
//             X-CORVANE-PRIORITY, X-CORVANE-CODE and X-CORVANE-ROW.
//   VJOURNAL  one per day note (NOTE_TYPE "A"): DTSTART the date (with the time when set),
//             SUMMARY the description, DESCRIPTION the memo (each line of 39 trimmed, joined
//             with line feeds, trailing empty lines dropped), NAME and COMPANY in
//             X-CORVANE-NAME and X-CORVANE-COMPANY, a time with hundredths in X-CORVANE-TIME.
// DTSTAMP is derived from the record (its date at midnight UTC) rather than the clock, so that
// exporting unchanged records twice gives the same bytes and a sync sends nothing.
// A record of date 0 (the to-do list and day notes of no day) has no DTSTART or DUE; its
// events are not written, since a slot of no day is shown nowhere.
//
// What comes in (read_calendar), from this program or any other:
//   VEVENT   DTSTART and DTEND (or DURATION; neither: one slot). Times in UTC or in a zone
//            libical knows are turned into this computer's local time, with a note. The start
//            is rounded down and the end up to the quarter hour, so that no part of the event
//            is lost, with a note; the part outside 07:00-19:00 is cut with a note. An all-day
//            event, one wholly outside the slots, or one that ends on a later day (other than
//            at midnight) comes back as a day note (Kind::Journal) of its first day: SUMMARY
//            the description, the dates and times and DESCRIPTION the memo. Without SUMMARY
//            or DTSTART it is skipped (on_error, not damaged). RRULE and RDATE: the first
//            occurrence only, with a note. Slot texts: X-CORVANE-SLOT when there is one per
//            slot, else SUMMARY in every slot.
//   VTODO    SUMMARY the task, the day from DUE, else DTSTART; a foreign to-do without either
//            comes to on_error (ours of date 0 come back with date 0). Priority: X-CORVANE-
//            PRIORITY, else PRIORITY 1-4 "A", 5 "B", 6-9 "C". Code: X-CORVANE-CODE, else STATUS
//            COMPLETED "X", CANCELLED "C", IN-PROCESS "P", else blank.
//   VJOURNAL DTSTART the date and time (none: date 0), SUMMARY the description, DESCRIPTION
//            wrapped at 39 columns into the memo (cut at 411 lines, with a note).
// Texts become CP437 (letters it lacks transliterated, line breaks and tabs blanks, each with a note)
// and are cut to their fields with a note. Properties about the file rather than the record
// (DTSTAMP, CREATED, LAST-MODIFIED, SEQUENCE) pass silently; anything else not mapped gives
// "line N: NAME dropped". VTIMEZONE is read by no one and skipped silently; other components
// (VFREEBUSY, ...) come to on_error, not damaged; one nested in a component (VALARM) is dropped with a
// note. A component outside any VCALENDAR, as some programs write a single event, is read.
// Not carried: APP.TODO_DATE (no screen reads it; the to-do list sets it to the day).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "data/records.h"
#include "platform/ui/datetime.h"

namespace corvane::exchange {

// One calendar component read back, mapped onto the records' terms. Texts are CP437, cut to
// their fields.
struct CalendarItem {
  enum class Kind { Event, Todo, Journal };
  Kind kind = Kind::Event;
  size_t line = 0;          // of its BEGIN:
  std::string uid;          // as written (may be empty)
  platform::Date date = 0;  // the day it belongs to

  // Event: the slots it fills, first_slot 1..48 and one text per slot (each <= 20).
  int first_slot = 0;
  std::vector<std::string> slots;

  // Todo: one to-do row.
  std::string priority;  // <= 2, upper case
  std::string code;      // <= 1, upper case; blank while open
  std::string task;      // <= 20
  int row = 0;           // the row it was exported from (1..16), 0 when not known

  // Journal: the day note, NOTE_TYPE "A", DATE the day, TIME, DESCRIPTION, NAME, COMPANY and
  // NOTES filled. Held by pointer: the record is 16 KB.
  std::shared_ptr<data::NoteRecord> note;

  // One per thing not taken over as it stood: "line 12: LOCATION dropped",
  // "line 9: DTSTART 06:30 is before the first slot (07:00); cut to 07:00".
  std::vector<std::string> notes;
};

// The UID a day note is exported under, derived from its DATE and DESCRIPTION (case-folded
// as the keys fold), so that an import can tell a note the files already hold. The time is
// left out on purpose: the notebook stamps a note with the time of every change, and a UID
// that changed with it would make a sync take each edit for a new note. Notes of the same
// day and description get "-2", "-3" ... from RepeatCounter.
[[nodiscard]] std::string journal_uid(const data::NoteRecord& note);

// A component that could not be read or maps to nothing, or text outside any calendar. It
// is left out whole. damaged: the input is damaged as a file (a line that cannot be read,
// BEGIN and END out of step, text outside a calendar), so that nothing of it should be taken;
// otherwise only this component is skipped (a VFREEBUSY, an event without DTSTART).
struct CalendarError {
  size_t line = 0;
  std::string message;  // "line 12: ..." ready to show
  bool damaged = true;
};

// Reads every component in text, in order, calling on_item or on_error for each as soon as it
// is complete, so memory stays bounded per component however long the file is. A component
// that maps to nothing the files can hold (an event wholly outside the day's slots, a
// VTODO without summary) comes to on_error with the reason. Damaged input (no END before the
// next BEGIN or the end, bad UTF-8, control characters other than tab, a line without ':', a
// continuation with nothing to continue, a value libical cannot read) rejects that component
// with the line. Returns the items passed on.
size_t read_calendar(std::string_view text, const std::function<void(CalendarItem&&)>& on_item,
                     const std::function<void(CalendarError&&)>& on_error);

struct CalendarParse {
  std::vector<CalendarItem> items;
  std::vector<CalendarError> errors;
};

// read_calendar over an input that comes in pieces, each ending where a line ends (not
// inside a folded one): what is begun in one piece goes on in the next. finish() after the
// last piece tells what the input left open.
class CalendarReader {
 public:
  // damage_only: look for damage alone, mapping nothing (on_item is never called, and no
  // component is skipped for what it holds), for a first pass that only decides whether the
  // input is sound as a file.
  CalendarReader(std::function<void(CalendarItem&&)> on_item,
                 std::function<void(CalendarError&&)> on_error, bool damage_only = false);
  ~CalendarReader();
  CalendarReader(const CalendarReader&) = delete;
  CalendarReader& operator=(const CalendarReader&) = delete;

  // The next piece; its lines are numbered from lines_before + 1.
  void read(std::string_view piece, size_t lines_before = 0);
  void finish();
  // The items passed on so far.
  [[nodiscard]] size_t count() const;

 private:
  struct State;
  std::function<void(CalendarItem&&)> on_item_;
  std::function<void(CalendarError&&)> on_error_;
  bool damage_only_;
  std::unique_ptr<State> state_;
};

// read_calendar collecting everything, for small files and for a dry run.
[[nodiscard]] CalendarParse parse_calendar(std::string_view text);

// ---- writing ----

// The lines that open one VCALENDAR (BEGIN, VERSION, PRODID naming corvprt) and close it.
[[nodiscard]] std::string calendar_head();
[[nodiscard]] std::string calendar_tail();

// One component, BEGIN: to END: with CRLF line ends, folded at 75 octets.
struct CalendarComponent {
  CalendarItem::Kind kind = CalendarItem::Kind::Event;
  std::string uid;
  std::string text;
  bool operator==(const CalendarComponent&) const = default;
};

// The events (in slot order), then the to-dos (in row order) of one day record. occurrence
// is 1 for the first record of its date, 2, 3 ... for further records of the same date (the
// key does not forbid them); their UIDs end in "-2", "-3".
// UIDs: "corvane-20261221T0830" for the run starting at 08:30, "corvane-20261221-todo03" for
// row 3, "corvane-0-todo03" for a record of date 0.
[[nodiscard]] std::vector<CalendarComponent> day_components(const data::AppointRecord& app,
                                                            int occurrence = 1);

// The UIDs day_components gives the first record of a date: the run of slots starting at
// first_slot, to-do row `row`.
[[nodiscard]] std::string event_uid(platform::Date date, int first_slot);
[[nodiscard]] std::string todo_uid(platform::Date date, size_t row);

// One event (slots first..last of the record, all filled) or one to-do row, under uid: for a
// sync, whose items keep the UID they were first given whatever moved since.
[[nodiscard]] CalendarComponent event_component(const data::AppointRecord& app, int first,
                                                int last, std::string_view uid);
[[nodiscard]] CalendarComponent todo_component(const data::AppointRecord& app, size_t row,
                                               std::string_view uid);

// A day note as one VJOURNAL under uid (journal_uid, with RepeatCounter's suffix).
[[nodiscard]] CalendarComponent journal_component(const data::NoteRecord& note,
                                                  std::string_view uid);

// The calendar file `original` with the change from `before` to `after` applied: both are
// components this program writes (of the entry as the original reads, and as it is now). Per
// property name whose lines differ between them, the original's lines of that name in its
// first component of after's kind give way to after's (a DURATION too, when the start or end
// changed); every other line (another program's LOCATION, VALARM, VTIMEZONE, parameters)
// keeps its bytes. An original without a component of that kind becomes after in a
// calendar of its own. Returns original itself when before and after agree.
[[nodiscard]] std::string merge_component(std::string_view original, std::string_view before,
                                          std::string_view after);

// Tells the repeats of a UID among records read in key order, where records that could share
// a UID come one after another (day records of one date; notes of one date in date key
// order). Only the current group is remembered, so memory does not grow with the file.
class RepeatCounter {
 public:
  // 1 the first time base is seen in group (since the group last changed), then 2, 3 ...
  [[nodiscard]] int next(int64_t group, const std::string& base);

 private:
  int64_t group_ = -1;
  std::unordered_map<std::string, int> seen_;
};

// base, or base + "-N" for occurrence N > 1.
[[nodiscard]] std::string numbered_uid(std::string_view base, int occurrence);

}  // namespace corvane::exchange
