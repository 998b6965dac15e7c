// The iCalendar codec: day records and day notes out and back field for field, the exact
// text of a day, runs of slots, the code letters, what other programs' components map to,
// and damaged input named by its line.
#include "exchange/ical.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <random>
#include <sstream>

#include "exchange/text.h"
#include "platform/io/cp437.h"
#include "platform/ui/datetime.h"

namespace corvane::exchange {
namespace {

using data::AppointRecord;
using data::NoteRecord;
using platform::make_date;
using platform::make_time;
using Kind = CalendarItem::Kind;

// Literals in this source are UTF-8, while the records hold one code page 437 byte per character.
// Text has to be converted before it is put into a field, or a letter such as é would take two
// columns.
std::string cp437(std::string_view utf8) {
  return platform::utf8_to_cp437(utf8);
}

// A text of exactly n characters, none blank, CP437 letters and box characters among them.
std::string full(size_t n, std::string_view seed = "é░═Zz╬ß") {
  // The seed is converted first, so the final cut counts single-byte characters and cannot split
  // one. The seed must not be empty, as the loop would then never end.
  std::string pattern = cp437(seed), out;
  while (out.size() < n) out += pattern;
  out.resize(n);
  return out;
}

AppointRecord blank_day(platform::Date date) {
  AppointRecord app;
  std::memset(&app, ' ', sizeof app);
  app.DATE = date;
  app.TODO_DATE = 0;
  return app;
}

// The same blank filling as for a day, with DATE and TIME set after it. NOTE_TYPE gets "A" because
// describe() compares the type as well, and that is the type a note read from a calendar carries.
NoteRecord blank_note(platform::Date date, platform::Time time) {
  NoteRecord nte;
  std::memset(&nte, ' ', sizeof nte);
  nte.DATE = date;
  nte.TIME = time;
  data::put(nte.NOTE_TYPE, "A");
  return nte;
}

// The expected texts below contain this day as 20261221 and 2026-12-21, so changing it means
// changing them too.
platform::Date day() {
  return make_date(12, 21, 2026);
}

// Components are only fragments; the reader expects them between the calendar's head and tail.
// Their order is kept, which matters where a test names a line number.
std::string calendar(const std::vector<CalendarComponent>& parts) {
  std::string out = calendar_head();
  for (const auto& p : parts) out += p.text;
  return out + calendar_tail();
}

// What the export of a day record reads back as: a day record again.
AppointRecord day_from(const std::vector<CalendarItem>& items, platform::Date date) {
  // Starting from a blank day means that whatever the items do not mention stays blank, so a slot
  // or row lost on the way shows up in the comparison with the original. Journal items have no
  // place in a day record and are passed over.
  AppointRecord app = blank_day(date);
  int next_row = 1;
  for (const CalendarItem& it : items) {
    EXPECT_EQ(it.date, date) << it.uid;
    if (it.kind == Kind::Event) {
      // An event is a run of neighbouring slots: its first text goes to first_slot and the others
      // follow. Slots are counted from 1, so first_slot 47 with two texts fills slots 47 and 48.
      for (size_t i = 0; i < it.slots.size(); ++i)
        data::put(app.DAILY[it.first_slot + i], it.slots[i]);
    } else if (it.kind == Kind::Todo) {
      // Row 0 means that the to-do names no row; it then goes below the one placed last. After a
      // to-do in row 2, one without a row lands in row 3.
      const int row = it.row != 0 ? it.row : next_row;
      next_row = row + 1;
      data::put(app.PR_1[row], it.priority);
      data::put(app.CC_1[row], it.code);
      data::put(app.PDTL[row], it.task);
    }
  }
  return app;
}

// Records are compared through this text, so a failed test prints the fields that differ instead
// of raw bytes. Blank slots and rows are left out, and the number in brackets shows when a text
// has moved. A field that is not printed here is not compared, so a newly exported one has to be
// added.
std::string describe(const AppointRecord& a) {
  std::ostringstream s;
  s << "DATE=" << a.DATE << "\n";
  for (size_t k = 1; k <= 48; ++k)
    if (!data::text(a.DAILY[k]).empty())
      s << "DAILY[" << k << "]=[" << platform::cp437_to_utf8(data::text(a.DAILY[k])) << "]\n";
  // A row is printed as soon as one of its three fields is filled, so a priority or code without a
  // task still counts as a difference.
  for (size_t i = 1; i <= 16; ++i)
    if (!data::text(a.PDTL[i]).empty() || !data::text(a.PR_1[i]).empty() ||
        !data::text(a.CC_1[i]).empty())
      s << "ROW[" << i << "]=[" << platform::cp437_to_utf8(data::text(a.PR_1[i])) << "|"
        << platform::cp437_to_utf8(data::text(a.CC_1[i])) << "|"
        << platform::cp437_to_utf8(data::text(a.PDTL[i])) << "]\n";
  return s.str();
}

std::string describe(const NoteRecord& n) {
  std::ostringstream s;
  s << "DATE=" << n.DATE << " TIME=" << n.TIME << " TYPE=[" << data::text(n.NOTE_TYPE) << "]\n"
    << "DESCRIPTION=[" << platform::cp437_to_utf8(data::text(n.DESCRIPTION)) << "]\n"
    << "NAME=[" << platform::cp437_to_utf8(data::text(n.NAME)) << "]\n"
    << "COMPANY=[" << platform::cp437_to_utf8(data::text(n.COMPANY)) << "]\n";
  // The memo is one block of 16,029 characters without line ends, read here as 411 rows of 39.
  // Only trailing blanks are trimmed and the row's index is printed, so a lost indent or a row
  // that moved up is seen.
  for (size_t i = 0; i < data::kMemoSize / data::kMemoLine; ++i) {
    const std::string_view line(n.NOTES + i * data::kMemoLine, data::kMemoLine);
    if (!platform::rtrim(line).empty())
      s << "NOTES[" << i << "]=[" << platform::cp437_to_utf8(platform::rtrim(line)) << "]\n";
  }
  return s.str();
}

// Lists of messages become one text with a line each, which is easier to read in a failure than
// two vectors.
std::string joined(const std::vector<std::string>& v) {
  std::string out;
  for (const auto& s : v) out += s + "\n";
  return out;
}

// ---- writing ----

TEST(IcalWrite, OneDayExactly) {
  // Slots 5 and 6 are neighbours and become one event from 08:00 to 08:30; slot 48 stands alone
  // and ends the day at 19:00. To-do row 2 is filled while row 1 is empty, so the row number has
  // to be written out to survive.
  AppointRecord app = blank_day(day());
  data::put(app.DAILY[5], "Meeting, room 4");
  data::put(app.DAILY[6], "Meeting; cont.");
  data::put(app.DAILY[48], "Last");
  data::put(app.PR_1[2], "A1");
  data::put(app.CC_1[2], "X");
  data::put(app.PDTL[2], "Call the bank");
  const std::string text = calendar(day_components(app));
  // The summary is the run's first text, and the description lists every slot with its time
  // because the texts differ. Commas and semicolons are escaped in SUMMARY and DESCRIPTION but
  // stand as they are in X-CORVANE-SLOT. DTSTAMP comes from the day and not from the clock,
  // without which no exact comparison would be possible.
  EXPECT_EQ(text,
            "BEGIN:VCALENDAR\r\n"
            "VERSION:2.0\r\n"
            "PRODID:-//Corvane//corvprt 1.5//EN\r\n"
            "BEGIN:VEVENT\r\n"
            "UID:corvane-20261221T0800\r\n"
            "DTSTAMP:20261221T000000Z\r\n"
            "DTSTART:20261221T080000\r\n"
            "DTEND:20261221T083000\r\n"
            "SUMMARY:Meeting\\, room 4\r\n"
            "DESCRIPTION:08:00 Meeting\\, room 4\\n08:15 Meeting\\; cont.\r\n"
            "X-CORVANE-SLOT:Meeting, room 4\r\n"
            "X-CORVANE-SLOT:Meeting; cont.\r\n"
            "END:VEVENT\r\n"
            "BEGIN:VEVENT\r\n"
            "UID:corvane-20261221T1845\r\n"
            "DTSTAMP:20261221T000000Z\r\n"
            "DTSTART:20261221T184500\r\n"
            "DTEND:20261221T190000\r\n"
            "SUMMARY:Last\r\n"
            "X-CORVANE-SLOT:Last\r\n"
            "END:VEVENT\r\n"
            "BEGIN:VTODO\r\n"
            "UID:corvane-20261221-todo02\r\n"
            "DTSTAMP:20261221T000000Z\r\n"
            "DUE;VALUE=DATE:20261221\r\n"
            "SUMMARY:Call the bank\r\n"
            "PRIORITY:1\r\n"
            "STATUS:COMPLETED\r\n"
            "X-CORVANE-PRIORITY:A1\r\n"
            "X-CORVANE-CODE:X\r\n"
            "X-CORVANE-ROW:2\r\n"
            "END:VTODO\r\n"
            "END:VCALENDAR\r\n");
}

TEST(IcalWrite, RunsOfFilledSlots) {
  struct Case {
    const char* what;
    std::map<int, std::string> slots;
    std::vector<std::string> events;  // "HH:MM-HH:MM summary xN" per VEVENT
  };
  // Whether slots are filled decides where a run ends, not what they say: "One" and "Two" side by
  // side make one event, while two equal texts with an empty slot between them make two. The
  // summary shown is that of the run's first slot.
  const std::vector<Case> cases = {
      {"nothing filled", {}, {}},
      {"slot 1 alone", {{1, "First"}}, {"070000-071500 First x1"}},
      {"slot 48 alone", {{48, "Last"}}, {"184500-190000 Last x1"}},
      {"slots 47 and 48", {{47, "A"}, {48, "B"}}, {"183000-190000 A x2"}},
      {"a gap splits", {{3, "A"}, {5, "A"}}, {"073000-074500 A x1", "080000-081500 A x1"}},
      {"identical neighbours are one event",
       {{9, "Lunch"}, {10, "Lunch"}, {11, "Lunch"}},
       {"090000-094500 Lunch x3"}},
      {"different neighbours are one run too", {{2, "One"}, {3, "Two"}}, {"071500-074500 One x2"}},
      {"every slot", {}, {"070000-190000 All x48"}},
  };
  // The case is taken by value because the last one has its 48 slots filled in here instead of in
  // the table.
  for (Case c : cases) {
    if (std::string(c.what) == "every slot")
      for (int k = 1; k <= 48; ++k) c.slots[k] = "All";
    AppointRecord app = blank_day(day());
    for (const auto& [k, t] : c.slots) data::put(app.DAILY[k], t);
    // The record goes through the writer and then the reader, so the times checked below are those
    // of the items read back.
    const auto parsed = parse_calendar(calendar(day_components(app)));
    EXPECT_TRUE(parsed.errors.empty()) << c.what;
    std::vector<std::string> got;
    for (const CalendarItem& it : parsed.items) {
      // Minutes since midnight: slot 3 begins at 420 + 15 * 2 = 450, which is 07:30, and with one
      // slot it ends at 465, which is 07:45.
      const int b = 7 * 60 + 15 * (it.first_slot - 1);
      const int e = b + 15 * static_cast<int>(it.slots.size());
      char buf[64];
      std::snprintf(buf, sizeof buf, "%02d%02d00-%02d%02d00 %s x%zu", b / 60, b % 60, e / 60,
                    e % 60, it.slots.empty() ? "" : it.slots[0].c_str(), it.slots.size());
      got.push_back(buf);
    }
    // The first check covers times, first texts and run lengths; the second covers the text of
    // every slot, including those behind the first in a run.
    EXPECT_EQ(got, c.events) << c.what;
    EXPECT_EQ(describe(day_from(parsed.items, day())), describe(app)) << c.what;
  }
}

TEST(IcalWrite, CodeLettersAndPriorities) {
  struct Case {
    std::string pr, code, priority, status;
  };
  // Only the priority's letter counts for PRIORITY: A gives 1, B gives 5, C gives 9, and anything
  // else gives 0, so "C9" and "C1" would be written alike. Of the codes, X, C and P have a status
  // of their own; the others, and a missing code, leave the to-do at NEEDS-ACTION.
  const std::vector<Case> cases = {
      {"A1", "", "1", "NEEDS-ACTION"},  {"B2", "X", "5", "COMPLETED"},
      {"C9", "C", "9", "CANCELLED"},    {"A", "P", "1", "IN-PROCESS"},
      {"D1", "F", "0", "NEEDS-ACTION"}, {"", "D", "0", "NEEDS-ACTION"},
      {"Z", "Q", "0", "NEEDS-ACTION"},
  };
  for (const Case& c : cases) {
    AppointRecord app = blank_day(day());
    data::put(app.PR_1[7], c.pr);
    data::put(app.CC_1[7], c.code);
    data::put(app.PDTL[7], "Task");
    const auto parts = day_components(app);
    ASSERT_EQ(parts.size(), 1u);
    const std::string& t = parts[0].text;
    // The line ends on both sides tie the match to a whole line. Without them "PRIORITY:1" could
    // be found inside "X-CORVANE-PRIORITY:1".
    EXPECT_NE(t.find("\r\nPRIORITY:" + c.priority + "\r\n"), std::string::npos) << c.pr << t;
    EXPECT_NE(t.find("\r\nSTATUS:" + c.status + "\r\n"), std::string::npos) << c.code << t;
    // The code's own property is written only when there is a code; an empty one leaves the line
    // out altogether.
    EXPECT_EQ(t.find("X-CORVANE-CODE") != std::string::npos, !c.code.empty()) << t;
    const auto parsed = parse_calendar(calendar(parts));
    ASSERT_EQ(parsed.items.size(), 1u) << t;
    // "A1" and "A" both go out as PRIORITY 1, and "D1", "Z" and an empty priority as 0. The exact
    // text can therefore only come back through X-CORVANE-PRIORITY, and the code in the same way
    // through X-CORVANE-CODE.
    EXPECT_EQ(parsed.items[0].priority, c.pr);
    EXPECT_EQ(parsed.items[0].code, c.code);
    EXPECT_EQ(parsed.items[0].row, 7);
    EXPECT_EQ(parsed.items[0].task, "Task");
    // Notes tell the user what an import changed or dropped, so the program's own output has to
    // come back without one.
    EXPECT_TRUE(parsed.items[0].notes.empty()) << joined(parsed.items[0].notes);
  }
}

TEST(IcalRoundTrip, DayRecordFieldForField) {
  AppointRecord app = blank_day(day());
  // Slots 1 to 3 form one run and slots 20 and 21 another. They hold fields filled to the last
  // column, box characters, a leading blank, and the characters iCalendar escapes: backslash,
  // comma and semicolon.
  data::put(app.DAILY[1], full(20));
  data::put(app.DAILY[2], full(20, "─│┌┐└┘├┤┬┴┼"));
  data::put(app.DAILY[3], " leading blank");
  data::put(app.DAILY[20], cp437("Zoë \\ back,slash;"));
  data::put(app.DAILY[21], cp437("☺♥ glyphs ◙ and ⌂"));
  // The sixteen rows mix the forms: odd rows get A with the row's last digit, so row 11 has "A1",
  // and even rows a bare B. The codes run through X, C, P, F, D and a blank, so rows 5 and 11 have
  // none. Row 16 has a task of full width.
  for (size_t i = 1; i <= 16; ++i) {
    data::put(app.PR_1[i], i % 2 ? "A" + std::to_string(i % 10) : "B");
    data::put(app.CC_1[i], std::string(1, "XCPFD "[i % 6]));
    data::put(app.PDTL[i], i == 16 ? full(20) : "Task " + std::to_string(i));
  }
  const std::string text = calendar(day_components(app));
  const auto parsed = parse_calendar(text);
  // The message is put together only when the check fails, so errors[0] is read only when there is
  // an error.
  EXPECT_TRUE(parsed.errors.empty()) << parsed.errors[0].message;
  for (const auto& it : parsed.items) EXPECT_TRUE(it.notes.empty()) << joined(it.notes);
  EXPECT_EQ(describe(day_from(parsed.items, day())), describe(app));
}

TEST(IcalRoundTrip, DayNotesFieldForField) {
  // The latest time of a day, down to the hundredth, shows that no part of it is lost or rounded.
  NoteRecord longest = blank_note(day(), make_time(23, 59, 59, 99));
  data::put(longest.DESCRIPTION, full(20));
  data::put(longest.NAME, full(30, "Ünïcødé ╔═╗"));
  data::put(longest.COMPANY, full(30, "Café Straße ░▒▓"));
  // Every one of the 16,029 characters filled: 411 lines of 39 with no blank to trim.
  std::string memo = full(data::kMemoSize, "é░═Zz╬ß,;\\:☺");
  // The memo has no terminator and the text is exactly as long as the field, so it is copied whole
  // and leaves no blank at the end.
  std::memcpy(longest.NOTES, memo.data(), memo.size());

  // The text starts at row index 5 with an indented line and has an empty line in the middle.
  // Blank rows before and between the lines and leading blanks therefore have to survive, and so
  // does a time of 0.
  NoteRecord sparse = blank_note(day(), 0);
  data::put(sparse.DESCRIPTION, "No time");
  const char* lines[] = {"  indented", "", "after an empty line"};
  for (size_t i = 0; i < 3; ++i)
    std::memcpy(sparse.NOTES + 39 * (i + 5), lines[i], strlen(lines[i]));

  // Date 0 means that the note belongs to no day. It still has a time, which has to come back
  // without a date beside it.
  NoteRecord no_day = blank_note(0, make_time(9, 30));
  data::put(no_day.DESCRIPTION, "Of no day");

  // This note has nothing but its day, time and type, so it shows that empty texts are no reason
  // to skip it.
  NoteRecord empty = blank_note(day(), make_time(8, 0));

  for (const NoteRecord* n : {&longest, &sparse, &no_day, &empty}) {
    // Each note is read from a calendar of its own, so the line number in the expected message
    // does not depend on the other notes.
    const auto comp = journal_component(*n, journal_uid(*n));
    const auto parsed = parse_calendar(calendar({comp}));
    ASSERT_EQ(parsed.items.size(), 1u) << comp.text << parsed.errors[0].message;
    const CalendarItem& it = parsed.items[0];
    EXPECT_EQ(it.kind, Kind::Journal);
    EXPECT_EQ(it.uid, journal_uid(*n));
    EXPECT_EQ(it.date, n->DATE);
    // The full memo goes out as the one line it was typed in; without a blank in it, it
    // comes back cut into the same rows.
    if (n == &longest)
      EXPECT_EQ(joined(it.notes), "line 10: Description: lines wrapped at 39 columns\n");
    else
      EXPECT_TRUE(it.notes.empty()) << joined(it.notes);
    // The note is present only for journal items, so this has to hold before it is dereferenced.
    ASSERT_TRUE(it.note);
    EXPECT_EQ(describe(*it.note), describe(*n));
    for (size_t at = 0; at < comp.text.size();) {  // folded: no line over 75 octets
      const size_t end = comp.text.find("\r\n", at);
      EXPECT_LE(end - at, 75u);
      // The two bytes of the line end are stepped over and do not count towards the limit of 75.
      at = end + 2;
    }
  }
}

// A word the text area wrapped over a row's end goes out whole: the memo's lines as typed.
TEST(IcalWrite, MemoGoesOutAsTheLinesItWasTypedIn) {
  // The first row ends after the u of "units", its 39th character, with no blank at the seam.
  // Joining the rows with a blank or a line break would break the word.
  NoteRecord n = blank_note(day(), make_time(9, 0));
  const std::string typed = "Ordered from our supplier: over 10000 units; delivery on Monday.";
  std::memcpy(n.NOTES, typed.data(), typed.size());  // rows 1 and 2, "u" and "nits"
  // Row index 3 leaves row index 2 empty, which is why the expected text has two line breaks
  // before "P.S.".
  std::memcpy(n.NOTES + 3 * 39, "P.S.", 4);            // after a blank row
  std::string text = journal_component(n, journal_uid(n)).text;
  // Folding puts a line end and a blank into the text at places that depend on its length. These
  // three characters are removed first, or the search below could miss a sentence that is folded
  // in its middle.
  for (size_t at; (at = text.find("\r\n ")) != std::string::npos;) text.erase(at, 3);
  EXPECT_NE(text.find("\r\nDESCRIPTION:Ordered from our supplier: over 10000 units\\; delivery "
                      "on Monday.\\n\\nP.S.\r\n"),
            std::string::npos)
      << text;
}

TEST(IcalWrite, UidsAreStableAndDuplicatesNumbered) {
  // The UID rests on the day and the description, with upper and lower case taken as equal. Time
  // and memo must stay out of it, or a changed note would look like a new one to a program that
  // imports the calendar a second time.
  NoteRecord a = blank_note(day(), make_time(9, 0));
  data::put(a.DESCRIPTION, "Visit");
  NoteRecord b = a;
  b.TIME = make_time(17, 5);  // the notebook re-stamps the time on every change
  data::put(b.NOTES, "changed memo");
  EXPECT_EQ(journal_uid(a), journal_uid(b));
  NoteRecord upper = a;
  data::put(upper.DESCRIPTION, "VISIT");
  EXPECT_EQ(journal_uid(a), journal_uid(upper));
  NoteRecord other = a;
  data::put(other.DESCRIPTION, "Visit 2");
  EXPECT_NE(journal_uid(a), journal_uid(other));
  other = a;
  other.DATE += 1;
  EXPECT_NE(journal_uid(a), journal_uid(other));

  // The count is kept for a day and a UID together: another UID on the same day starts at 1, the
  // same UID gets 2 the second time, and on the next day it starts at 1 again. The calls depend on
  // one another, so their order matters.
  RepeatCounter counter;
  EXPECT_EQ(counter.next(a.DATE, journal_uid(a)), 1);
  EXPECT_EQ(counter.next(a.DATE, journal_uid(other)), 1);
  EXPECT_EQ(counter.next(a.DATE, journal_uid(b)), 2);
  EXPECT_EQ(counter.next(a.DATE + 1, journal_uid(a)), 1);
  // The first of several equal UIDs stays without a number, so a single note's UID does not change
  // when a duplicate is added after it.
  EXPECT_EQ(numbered_uid("x", 1), "x");
  EXPECT_EQ(numbered_uid("x", 3), "x-3");

  // Slot 4 begins at 07:45, which gives the event's UID its time; the to-do's UID has its row
  // instead. Events come before to-dos.
  AppointRecord app = blank_day(day());
  data::put(app.DAILY[4], "E");
  data::put(app.PDTL[1], "T");
  // The second argument says that this is the second record of the same day. Its number is added
  // to each UID, so the two records' components stay apart.
  const auto first = day_components(app), second = day_components(app, 2);
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0].uid, "corvane-20261221T0745");
  EXPECT_EQ(first[1].uid, "corvane-20261221-todo01");
  EXPECT_EQ(second[0].uid, "corvane-20261221T0745-2");
  EXPECT_EQ(second[1].uid, "corvane-20261221-todo01-2");
  EXPECT_EQ(day_components(app), day_components(app)) << "the same bytes every time";
}

TEST(IcalWrite, RecordOfNoDayKeepsItsToDosOnly) {
  // Without a day an event has no start, so the filled slot is not exported. The to-do is, with 0
  // in place of the date in its UID and without a DUE line.
  AppointRecord app = blank_day(0);
  data::put(app.DAILY[4], "Nowhere");
  data::put(app.PR_1[1], "B1");
  data::put(app.PDTL[1], "Someday");
  const auto parts = day_components(app);
  ASSERT_EQ(parts.size(), 1u);
  EXPECT_EQ(parts[0].uid, "corvane-0-todo01");
  EXPECT_EQ(parts[0].text.find("DUE"), std::string::npos);
  // The reader takes this to-do with date 0, while one from another program without DUE or DTSTART
  // is skipped, as the cases below show. Records of no day would otherwise be lost between an
  // export and the next import.
  const auto parsed = parse_calendar(calendar(parts));
  ASSERT_EQ(parsed.items.size(), 1u);
  EXPECT_EQ(parsed.items[0].date, 0);
  EXPECT_EQ(parsed.items[0].task, "Someday");
}

// ---- reading what other programs write ----

std::string wrap(std::string_view body) {
  // The head has exactly three lines, and the line numbers in the expected messages count on that.
  // The body has to end with a line end of its own, or END:VCALENDAR would be joined to its last
  // line.
  std::string out = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Other//EN\r\n";
  out += body;
  return out + "END:VCALENDAR\r\n";
}

TEST(IcalRead, ForeignComponentsMapWithNotes) {
  // Each body starts on line 4 of its calendar.
  struct Case {
    const char* what;
    std::string body;
    // Several items or errors stand one per line in the order they are reported. Texts of slots
    // and memo rows are separated by "|".
    std::string expected;  // the item as "kind date first_slot [slots] pr|code|task" or error
    std::vector<std::string> notes;
  };
  // In the first case 09:10 goes down to 09:00 and 09:40 up to 09:45, so the event takes three
  // slots from (540 - 420) / 15 + 1 = 9. In the case with zones, 08:00 in New York is 13:00 in UTC
  // and 14:00 in Berlin, which is slot 29. An all-day event's DTEND is the day after its last, so
  // the 24th is reported as "to 2026-12-23". Foreign priorities 3, 5 and 6 become A, B and C.
  const std::vector<Case> cases = {
      {"an event of another program, rounded outward, with its extras dropped",
       "BEGIN:VEVENT\r\nUID:abc@example.com\r\nDTSTAMP:20261201T120000Z\r\n"
       "DTSTART:20261221T091000\r\nDTEND:20261221T094000\r\nSUMMARY:Dentist\r\n"
       "LOCATION:Main St\r\nDESCRIPTION:Bring card\r\nBEGIN:VALARM\r\nACTION:DISPLAY\r\n"
       "TRIGGER:-PT15M\r\nEND:VALARM\r\nEND:VEVENT\r\n",
       "event 2026-12-21 slot 9 [Dentist|Dentist|Dentist]",
       {"line 7: DTSTART 09:10 rounded to 09:00", "line 8: the end 09:40 rounded to 09:45",
        "line 10: LOCATION dropped", "line 11: DESCRIPTION dropped", "line 12: VALARM dropped"}},
      {"an event before 07:00 and after 19:00 is cut to the slots",
       "BEGIN:VEVENT\r\nDTSTART:20261221T063000\r\nDTEND:20261221T073000\r\nSUMMARY:Early\r\n"
       "END:VEVENT\r\nBEGIN:VEVENT\r\nDTSTART:20261221T184500\r\nDURATION:PT1H\r\n"
       "SUMMARY:Late\r\nEND:VEVENT\r\n",
       "event 2026-12-21 slot 1 [Early|Early]\nevent 2026-12-21 slot 48 [Late]",
       {"line 5: DTSTART 06:30 is before the first slot (07:00); cut to 07:00",
        "line 11: the end 19:45 is after the last slot (19:00); cut to 19:00"}},
      {"an event until midnight",
       "BEGIN:VEVENT\r\nDTSTART:20261221T183000\r\nDTEND:20261222T000000\r\nSUMMARY:Party\r\n"
       "END:VEVENT\r\n",
       "event 2026-12-21 slot 47 [Party|Party]",
       {"line 6: the end 24:00 is after the last slot (19:00); cut to 19:00"}},
      {"a weekly event: the first occurrence, a long summary cut, letters CP437 lacks",
       "BEGIN:VEVENT\r\nDTSTART:20261221T100000\r\nSUMMARY:Weekly \xe2\x82\xac review of a long "
       "title\r\n"
       "RRULE:FREQ=WEEKLY;COUNT=4\r\nEND:VEVENT\r\n",
       "event 2026-12-21 slot 13 [Weekly ? review of a]",
       {"line 6: Summary: letters not in code page 437 transliterated (\"Weekly ? review of a "
        "long title\")",
        "line 6: Summary: cut to 20 characters",
        "line 7: RRULE: only the first occurrence is taken"}},
      {"an event in UTC and one in a named zone become local time (TZ is UTC+1 here)",
       "BEGIN:VEVENT\r\nDTSTART:20261221T080000Z\r\nDTEND:20261221T090000Z\r\nSUMMARY:Call\r\n"
       "END:VEVENT\r\nBEGIN:VEVENT\r\nDTSTART;TZID=America/New_York:20261221T080000\r\n"
       "DTEND;TZID=America/New_York:20261221T081500\r\nSUMMARY:NY\r\nEND:VEVENT\r\n",
       "event 2026-12-21 slot 9 [Call|Call|Call|Call]\nevent 2026-12-21 slot 29 [NY]",
       {"line 5: DTSTART in UTC taken as local time 09:00",
        "line 6: DTEND in UTC taken as local time 10:00",
        "line 10: DTSTART 08:00 in America/New_York taken as local time 14:00",
        "line 11: DTEND 08:15 in America/New_York taken as local time 14:15"}},
      {"a zone libical does not know: the time as it stands; a bare date is all-day too",
       "BEGIN:VEVENT\r\nDTSTART;TZID=Custom/Zone:20261221T080000\r\nSUMMARY:Here\r\n"
       "END:VEVENT\r\nBEGIN:VEVENT\r\nDTSTART:20261221\r\nSUMMARY:Day\r\nEND:VEVENT\r\n",
       "event 2026-12-21 slot 5 [Here]\njournal 2026-12-21 [Day] [All day 2026-12-21]",
       {"line 5: DTSTART: time zone \"Custom/Zone\" unknown; the time is taken as it stands",
        "line 8: an all-day event has no slot to go in; taken as a day note of 2026-12-21"}},
      {"an all-day event of three days, with a description",
       "BEGIN:VEVENT\r\nDTSTART;VALUE=DATE:20261221\r\nDTEND;VALUE=DATE:20261224\r\n"
       "SUMMARY:Holiday in the mountains\r\nDESCRIPTION:Skis\\nBoots\r\nEND:VEVENT\r\n",
       "journal 2026-12-21 [Holiday in the mount] [All day 2026-12-21 to 2026-12-23|Holiday in "
       "the mountains|Skis|Boots]",
       {"line 4: an all-day event has no slot to go in; taken as a day note of 2026-12-21",
        "line 7: Summary: cut to 20 characters"}},
      {"an event wholly in the evening",
       "BEGIN:VEVENT\r\nDTSTART:20261221T200000\r\nDTEND:20261221T210000\r\nSUMMARY:Late\r\n"
       "END:VEVENT\r\n",
       "journal 2026-12-21 [Late] [2026-12-21 20:00 to 21:00]",
       {"line 4: an event outside the day's slots (07:00 to 19:00) has no slot to go in; taken "
        "as a day note of 2026-12-21"}},
      {"an event over two days",
       "BEGIN:VEVENT\r\nDTSTART:20261221T100000\r\nDTEND:20261222T100000\r\nSUMMARY:Trip\r\n"
       "END:VEVENT\r\n",
       "journal 2026-12-21 [Trip] [2026-12-21 10:00 to 2026-12-22 10:00]",
       {"line 4: an event over several days has no slot to go in; taken as a day note of "
        "2026-12-21"}},
      {"events without SUMMARY or DTSTART, or with a date that is none, are skipped",
       "BEGIN:VEVENT\r\nDTSTART:20261221T100000\r\nEND:VEVENT\r\nBEGIN:VEVENT\r\n"
       "SUMMARY:When?\r\nEND:VEVENT\r\nBEGIN:VEVENT\r\nDTSTART:tomorrow\r\nSUMMARY:x\r\n"
       "END:VEVENT\r\n",
       "skip line 4: a VEVENT without SUMMARY has nothing to put in its slots; skipped\n"
       "skip line 7: a VEVENT without DTSTART belongs to no day; skipped\n"
       "skip line 10: DTSTART \"tomorrow\" is not a date or a date and time",
       {}},
      {"a to-do of another program",
       "BEGIN:VTODO\r\nUID:t1\r\nDUE:20261221T170000\r\nSUMMARY:File taxes\r\nPRIORITY:3\r\n"
       "STATUS:IN-PROCESS\r\nPERCENT-COMPLETE:40\r\nEND:VTODO\r\n",
       "todo 2026-12-21 A|P|File taxes",
       {"line 6: DUE: the time of day dropped", "line 10: PERCENT-COMPLETE dropped"}},
      {"foreign priorities 5 and 6, completed, by DTSTART",
       "BEGIN:VTODO\r\nDTSTART;VALUE=DATE:20261221\r\nSUMMARY:Five\r\nPRIORITY:5\r\n"
       "STATUS:COMPLETED\r\nEND:VTODO\r\nBEGIN:VTODO\r\nDUE;VALUE=DATE:20261221\r\n"
       "SUMMARY:Six\r\nPRIORITY:6\r\nSTATUS:CANCELLED\r\nEND:VTODO\r\n",
       "todo 2026-12-21 B|X|Five\ntodo 2026-12-21 C|C|Six",
       {}},
      {"a to-do without a day",
       "BEGIN:VTODO\r\nSUMMARY:Someday\r\nEND:VTODO\r\n",
       "skip line 4: a VTODO without DUE or DTSTART belongs to no day; skipped",
       {}},
      {"a to-do without summary",
       "BEGIN:VTODO\r\nDUE;VALUE=DATE:20261221\r\nEND:VTODO\r\n",
       "skip line 4: a VTODO without SUMMARY has no task text; skipped",
       {}},
      {"a journal wraps at 39 columns",
       "BEGIN:VJOURNAL\r\nDTSTART;VALUE=DATE:20261221\r\nSUMMARY:Minutes\r\n"
       "DESCRIPTION:The quick brown fox jumps over the lazy dog and keeps running\\n"
       "short\r\nEND:VJOURNAL\r\n",
       "journal 2026-12-21 [Minutes] [The quick brown fox jumps over the lazy|dog and keeps "
       "running|short]",
       {"line 7: Description: lines wrapped at 39 columns"}},
      {"a VTIMEZONE is passed over, a VFREEBUSY reported",
       "BEGIN:VTIMEZONE\r\nTZID:X\r\nBEGIN:STANDARD\r\nDTSTART:19700101T000000\r\n"
       "END:STANDARD\r\nEND:VTIMEZONE\r\nBEGIN:VFREEBUSY\r\nEND:VFREEBUSY\r\n",
       "skip line 10: VFREEBUSY skipped (only VEVENT, VTODO and VJOURNAL are read)",
       {}},
  };
  // The value is copied before the variable is set, since the pointer from getenv need not stay
  // valid after that. Afterwards the pointer is only tested for null, to tell an unset variable
  // from an empty one.
  const char* old_tz = std::getenv("TZ");
  const std::string saved = old_tz ? old_tz : "";
  ::setenv("TZ", "Europe/Berlin", 1);
  ::tzset();
  for (const Case& c : cases) {
    std::vector<std::string> got, notes;
    // Both callbacks add to the same list, so the expected text also fixes the order in which
    // items and errors arrive. An error marked as damaged begins with "error", and a sound
    // component that has no place in the notebook with "skip".
    read_calendar(
        wrap(c.body),
        [&](CalendarItem&& it) {
          const auto d = platform::split_date(it.date);
          char date[16];
          std::snprintf(date, sizeof date, "%04d-%02d-%02d", d.year, d.month, d.day);
          std::string s;
          if (it.kind == Kind::Event) {
            s = "event " + std::string(date) + " slot " + std::to_string(it.first_slot) + " [";
            for (size_t i = 0; i < it.slots.size(); ++i)
              s += (i ? "|" : "") + platform::cp437_to_utf8(it.slots[i]);
            s += "]";
          } else if (it.kind == Kind::Todo) {
            s = "todo " + std::string(date) + " " + it.priority + "|" + it.code + "|" + it.task;
          } else {
            s = "journal " + std::string(date) + " [" +
                std::string(data::text(it.note->DESCRIPTION)) + "] [";
            // Rows are listed up to the first blank one, so an expected memo here cannot have an
            // empty line in it.
            for (size_t i = 0; i < 411; ++i) {
              const auto l = platform::rtrim(std::string_view(it.note->NOTES + 39 * i, 39));
              if (l.empty()) break;
              s += (i ? "|" : "") + std::string(l);
            }
            s += "]";
          }
          got.push_back(s);
          // Notes of the items in a case are collected in one list, which works because each
          // message names its own line.
          notes.insert(notes.end(), it.notes.begin(), it.notes.end());
        },
        [&](CalendarError&& e) { got.push_back((e.damaged ? "error " : "skip ") + e.message); });
    std::string all;
    for (size_t i = 0; i < got.size(); ++i) all += (i ? "\n" : "") + got[i];
    // These are EXPECT checks, which let the loop go on; an ASSERT would leave the function before
    // the time zone is put back.
    EXPECT_EQ(all, c.expected) << c.what;
    EXPECT_EQ(joined(notes), joined(c.notes)) << c.what;
  }
  // Later tests in the same process must find the zone as it was, including a variable that was
  // not set at all.
  if (old_tz)
    ::setenv("TZ", saved.c_str(), 1);
  else
    ::unsetenv("TZ");
  ::tzset();
}

TEST(IcalRead, DamagedInputNamesTheLine) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> errors;
    size_t items;
  };
  // A sound to-do is placed before or after the damage in most of the cases. That it is still read
  // shows that an error costs only the component it is in.
  const std::string ok = "BEGIN:VTODO\r\nDUE;VALUE=DATE:20261221\r\nSUMMARY:Fine\r\nEND:VTODO\r\n";
  const std::vector<Case> cases = {
      {"no END:VEVENT before the next component",
       wrap("BEGIN:VEVENT\r\nDTSTART:20261221T080000\r\nSUMMARY:x\r\n" + ok),
       {"line 7: the VEVENT begun at line 4 has no END:VEVENT (BEGIN:VTODO comes first)"},
       1},
      {"no END at the end of the input",
       "BEGIN:VCALENDAR\r\n" + ok + "BEGIN:VEVENT\r\nSUMMARY:x\r\n",
       {"line 6: the VEVENT begun here has no END:VEVENT (the input ends first)"},
       1},
      {"no END:VCALENDAR",
       "BEGIN:VCALENDAR\r\n" + ok,
       {"line 1: the calendar begun here has no END:VCALENDAR (the input ends first)"},
       1},
      {"bad UTF-8",
       wrap("BEGIN:VTODO\r\nSUMMARY:caf\xe9\r\nEND:VTODO\r\n" + ok),
       {"line 5: not UTF-8 (byte 0xE9 at column 12 of the unfolded line)"},
       1},
      {"a control character",
       wrap(ok + "BEGIN:VTODO\r\nSUMMARY:a\x01"
                 "b\r\nEND:VTODO\r\n"),
       {"line 9: control character U+0001 at column 10 of the unfolded line"},
       1},
      {"a control character in an alarm the event would drop",
       wrap("BEGIN:VEVENT\r\nDTSTART:20261221T080000\r\nSUMMARY:x\r\nBEGIN:VALARM\r\n"
            "DESCRIPTION:a\x1b[2J\r\nEND:VALARM\r\nEND:VEVENT\r\n"),
       {"line 8: control character U+001B at column 14 of the unfolded line"},
       0},
      {"a line without a colon",
       wrap("BEGIN:VJOURNAL\r\nSUMMARY nothing\r\nEND:VJOURNAL\r\n"),
       {"line 5: no ':' after the property name (a folded line without its leading blank?)"},
       0},
      {"a date libical cannot read",
       wrap("BEGIN:VEVENT\r\nDTSTART:2026-12-21 08:00\r\nSUMMARY:x\r\nEND:VEVENT\r\n"),
       {"line 4: DTSTART \"2026-12-21 08:00\" is not a date or a date and time"},
       0},
      {"a stray continuation",
       wrap("BEGIN:VTODO\r\nSUMMARY:x\r\n\r\n more\r\nDUE:20261221\r\nEND:VTODO\r\n" + ok),
       {"line 7: a continued line (beginning with a blank) with nothing to continue"},
       1},
      {"text before the calendar",
       "hello\r\nworld\r\n" + wrap(ok),
       {"line 1: text outside a calendar (BEGIN:VCALENDAR expected)"},
       1},
      {"an END without BEGIN",
       wrap("END:VEVENT\r\n" + ok),
       {"line 4: END:VEVENT without BEGIN:VEVENT"},
       1},
  };
  for (const Case& c : cases) {
    const auto parsed = parse_calendar(c.text);
    std::vector<std::string> errors;
    for (const auto& e : parsed.errors) errors.push_back(e.message);
    // The complete list is compared, so a follow-up error caused by the first one fails the case
    // as well.
    EXPECT_EQ(errors, c.errors) << c.what;
    EXPECT_EQ(parsed.items.size(), c.items) << c.what;
  }
}

TEST(IcalRead, RandomDamageIsReportedNotFatal) {
  // The undamaged calendar has an event, a to-do and a journal, so random damage can reach the
  // reading of all three kinds.
  AppointRecord app = blank_day(day());
  data::put(app.DAILY[3], "Meeting");
  data::put(app.DAILY[4], cp437("Café ═"));
  data::put(app.PR_1[1], "A1");
  data::put(app.PDTL[1], "Task");
  NoteRecord note = blank_note(day(), make_time(10, 0));
  data::put(note.DESCRIPTION, "Note");
  data::put(note.NOTES, "Some memo text");
  std::vector<CalendarComponent> parts = day_components(app);
  parts.push_back(journal_component(note, journal_uid(note)));
  const std::string good = calendar(parts);
  // The seed is fixed and the generator's sequence is set by the C++ standard, so a failing round
  // can be repeated.
  std::mt19937 rng(7);
  // The characters are those with a meaning in the format, along with a control character and two
  // bytes that are not valid UTF-8 where they stand alone. The letters and digits can turn up
  // inside names, dates and numbers.
  const std::string junk = "\r\n:;=,\"\\ \x01\xff\xc3ZT0123456789BEGIN:END:VEVENT";
  for (int round = 0; round < 400; ++round) {
    // Each round starts from the undamaged text, so damage does not pile up beyond the one to four
    // edits made here.
    std::string text = good;
    const int edits = 1 + static_cast<int>(rng() % 4);
    for (int e = 0; e < edits; ++e) {
      const size_t at = rng() % text.size();
      // An edit replaces one byte, removes up to 20 or inserts one. A removal that would run past
      // the end simply stops there.
      switch (rng() % 3) {
        case 0:
          text[at] = junk[rng() % junk.size()];
          break;
        case 1:
          text.erase(at, 1 + rng() % 20);
          break;
        default:
          text.insert(at, 1, junk[rng() % junk.size()]);
      }
      // The position is taken modulo the text's length, so the text must not be empty when the
      // next edit begins.
      if (text.empty()) text = "x";
    }
    // How many errors a round gives is left open, because an edit inside a summary can leave the
    // calendar valid. What must hold is that the reader returns and that each error's message
    // begins with the line it carries.
    const auto parsed = parse_calendar(text);
    for (const auto& err : parsed.errors)
      EXPECT_TRUE(err.message.starts_with("line " + std::to_string(err.line) + ": "))
          << err.message;
    for (const auto& it : parsed.items) {
      // Whatever was damaged, an item that is handed out has to fit the record: 20 characters for
      // a slot or a task, two for the priority and one for the code.
      for (const auto& s : it.slots) EXPECT_LE(s.size(), 20u);
      EXPECT_LE(it.task.size(), 20u);
      EXPECT_LE(it.priority.size(), 2u);
      EXPECT_LE(it.code.size(), 1u);
      if (it.kind == Kind::Event) {
        // A caller writes to DAILY[first_slot + i] as day_from does, so a run reaching outside 1
        // to 48 would write beyond the day's slots.
        EXPECT_GE(it.first_slot, 1);
        EXPECT_LE(it.first_slot + static_cast<int>(it.slots.size()) - 1, 48);
      }
    }
  }
}

TEST(IcalRead, ManyComponentsStreamOneByOne) {
  // Built on the fly piece by piece would not test the reader; one big text does.
  std::string text = calendar_head();
  const size_t n = 10'000;
  for (size_t i = 0; i < n; ++i) {
    // The days repeat after 3000 to-dos and the rows after 16, so day and row together repeat
    // after 6000. "Task 0" and "Task 6000" thus have the same UID, and both have to come through:
    // the reader does not drop repeats.
    AppointRecord app = blank_day(day() + static_cast<int>(i % 3000));
    data::put(app.PDTL[1 + i % 16], "Task " + std::to_string(i));
    // One row is filled and no slot, so the day gives exactly one component.
    text += day_components(app)[0].text;
  }
  text += calendar_tail();
  size_t seen = 0, errors = 0;
  const size_t count = read_calendar(
      text,
      [&](CalendarItem&& it) {
        // The number of items seen so far is also the number in the next task's text, so this
        // checks the order and would show a gap at once.
        EXPECT_EQ(it.task, "Task " + std::to_string(seen));
        ++seen;
      },
      [&](CalendarError&&) { ++errors; });
  // The returned count has to agree with the calls made to the item callback.
  EXPECT_EQ(count, n);
  EXPECT_EQ(seen, n);
  EXPECT_EQ(errors, 0u);
}

}  // namespace
}  // namespace corvane::exchange
