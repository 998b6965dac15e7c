// corvprt sync --calendar, run as the built program on a data directory and a vdir of .ics
// files: each rule (changed, new, deleted on either side, changed on both) from one synced
// start, both sides then holding the same slots, to-dos and day notes and a second sync
// changing nothing; a run moved to other slots (here or in the file) staying one item with
// its UID; another program's event keeping what Corvane does not hold; the lock, a vdir
// gone empty and a file that is not one entry.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "corvprt_fixture.h"
#include "data/days.h"
#include "exchange/ical.h"
#include "../kill_at.h"
#include "sync_kills.h"
#include "platform/ui/datetime.h"

namespace corvane::testing {
namespace {

namespace fs = std::filesystem;
using platform::make_date;

// Made at the first use: make_date's tables may not be ready while statics are made.
platform::Date monday() { return make_date(12, 21, 2026); }
platform::Date tuesday() { return make_date(12, 22, 2026); }

// Opens the appointment and notebook files for writing and runs change on them.
void change_calendar(const fs::path& dir, const std::function<void(data::Files&)>& change) {
  // The files are opened, changed and closed within this one call, so when it returns the data
  // directory is free again. A sync run while the appointment file is open is refused, as the lock
  // test below shows, so the change must not outlive this function.
  data::Files files(dir);
  for (platform::KeyedFile* f : {&files.appoint, &files.notebook}) {
    f->open();
    // ASSERT_EQ in a helper returns from the helper alone: when a file does not open, change is
    // not run and the failure is recorded, but the calling test goes on to its next line.
    ASSERT_EQ(f->error_code(), 0) << f->display_name();
  }
  change(files);
  files.close_all();
}

// The day record of date into f.APP (a blank one of that date when there is none).
void day_of(data::Files& f, platform::Date date) {
  // The record is cleared before its DATE is set as the key for find_day, and cleared again on a
  // miss, so callers that fill in a few fields start from a blank day. DATE has to be set after
  // each clear, not before it.
  f.appoint.clear();
  f.APP.DATE = date;
  if (!data::find_day(f, date)) {
    f.appoint.clear();
    f.APP.DATE = date;
  }
}

// Changes just the slots named in the map and keeps the rest of the day as stored. Keys are slot
// numbers as slot_time counts them, and an empty text empties the slot: {13, ""} on Monday takes
// away the 10:00 meeting.
void set_slots(const fs::path& dir, platform::Date date, const std::map<int, std::string>& slots) {
  change_calendar(dir, [&](data::Files& f) {
    day_of(f, date);
    for (const auto& [k, text] : slots) data::put(f.APP.DAILY[k], text);
    data::store_day(f);
    ASSERT_EQ(f.appoint.error_code(), 0);
  });
}

// Overwrites one to-do row as a whole, priority, code and task together, so a caller changing one
// of them must repeat the others. Rows count from 1, and three empty strings delete the to-do, as
// the kill test does with row 2.
void set_task(const fs::path& dir, platform::Date date, int row, const std::string& pr,
              const std::string& code, const std::string& task) {
  change_calendar(dir, [&](data::Files& f) {
    day_of(f, date);
    data::put(f.APP.PR_1[row], pr);
    data::put(f.APP.CC_1[row], code);
    data::put(f.APP.PDTL[row], task);
    data::store_day(f);
    ASSERT_EQ(f.appoint.error_code(), 0);
  });
}

// Slots are quarter hours counted from 1 at 07:00. Slot 7 gives 420 + 6 * 15 = 510 minutes, so
// 08:30; the last slot, 48, gives 1125 minutes, so 18:45.
std::string slot_time(int k) {
  const int m = 7 * 60 + (k - 1) * 15;
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d:%02d", m / 60, m % 60);
  return buf;
}

// What both sides must agree on, one line per filled slot, to-do and day note, sorted:
// "DATE 08:30 text", "DATE todo A1/X/text", "DATE note TIME desc: memo rows".
std::string entries_in_calendar(const fs::path& dir) {
  // A multiset sorts the lines but keeps equal ones, so an entry that a sync doubled still makes
  // the two sides differ. A set would fold the copies together and hide it.
  std::multiset<std::string> out;
  data::Files files(dir);
  files.appoint.open_read_only();
  files.notebook.open_read_only();
  EXPECT_EQ(files.appoint.error_code(), 0);
  files.appoint.set_start(platform::RecordOrder);
  // The walk ends at the first nonzero error code, so error_code has to be looked at after each
  // next() and before the record is used.
  for (files.appoint.next(); files.appoint.error_code() == 0; files.appoint.next()) {
    const data::AppointRecord& a = files.APP;
    const std::string d = std::to_string(a.DATE);
    for (int k = 1; k <= 48 && a.DATE != 0; ++k)
      if (!data::text(a.DAILY[k]).empty())
        out.insert(d + " " + slot_time(k) + " " + std::string(data::text(a.DAILY[k])));
    // The task text alone decides whether a row counts as a to-do; a row with just a priority or a
    // code gives no line.
    for (int i = 1; i <= 16; ++i)
      if (!data::text(a.PDTL[i]).empty())
        out.insert(d + " todo " + std::string(data::text(a.PR_1[i])) + "/" +
                   std::string(data::text(a.CC_1[i])) + "/" + std::string(data::text(a.PDTL[i])));
  }
  files.notebook.set_start(platform::RecordOrder);
  for (files.notebook.next(); files.notebook.error_code() == 0; files.notebook.next()) {
    // Notes of other types are passed over, since type A is the one that the day notes here are
    // made with.
    if (data::text(files.NTE.NOTE_TYPE) != "A") continue;
    std::string memo;
    // Each memo row is closed with a bar, so the row borders are compared as well as the text: a
    // memo of one row "first item" reads "first item|".
    for (std::string_view l : data::memo_lines(files.NTE)) (memo += l) += '|';
    out.insert(std::to_string(files.NTE.DATE) + " note " + std::to_string(files.NTE.TIME) + " " +
               std::string(data::text(files.NTE.DESCRIPTION)) + ": " + memo);
  }
  std::string s;
  for (const auto& l : out) s += l + "\n";
  return s;
}

// File name to text, for the .ics files alone, so anything else lying in the directory does not
// count in sizes or comparisons. A vdir not yet made gives an empty map instead of an error.
std::map<std::string, std::string> ics_in(const fs::path& vdir) {
  std::map<std::string, std::string> files;
  if (!fs::exists(vdir)) return files;
  for (const auto& [name, text] : snapshot(vdir))
    if (name.ends_with(".ics")) files[name] = text;
  return files;
}

// Builds the same lines as entries_in_calendar, but from the parsed .ics texts, so the two strings
// can be compared directly. The formats of both functions must be changed together. Each file is
// also expected to hold exactly one item.
std::string entries_in_vdir(const fs::path& vdir) {
  std::multiset<std::string> out;
  for (const auto& [file, text] : ics_in(vdir)) {
    const auto parsed = exchange::parse_calendar(text);
    EXPECT_EQ(parsed.items.size(), 1u) << file;
    for (const auto& it : parsed.items) {
      const std::string d = std::to_string(it.date);
      switch (it.kind) {
        case exchange::CalendarItem::Kind::Event:
          // An event covers a run of slots but the comparison is by slot, so it is spread out
          // again: first_slot 7 with two texts gives a line for 08:30 and one for 08:45.
          for (size_t i = 0; i < it.slots.size(); ++i)
            out.insert(d + " " + slot_time(it.first_slot + static_cast<int>(i)) + " " +
                       std::string(platform::rtrim(it.slots[i])));
          break;
        case exchange::CalendarItem::Kind::Todo:
          out.insert(d + " todo " + it.priority + "/" + it.code + "/" + it.task);
          break;
        case exchange::CalendarItem::Kind::Journal: {
          std::string memo;
          for (std::string_view l : data::memo_lines(*it.note)) (memo += l) += '|';
          // Date, time and description come from the note record carried by the item, the same
          // fields that entries_in_calendar reads from the notebook.
          out.insert(std::to_string(it.note->DATE) + " note " + std::to_string(it.note->TIME) +
                     " " + std::string(data::text(it.note->DESCRIPTION)) + ": " + memo);
          break;
        }
      }
    }
  }
  std::string s;
  for (const auto& l : out) s += l + "\n";
  return s;
}

// The .ics file whose text holds `what`, or "".
std::string file_holding(const fs::path& vdir, const std::string& what) {
  // A plain substring search in order of file name, the first hit winning. A short text also
  // matches longer ones, so "SUMMARY:Item 1" would hit "SUMMARY:Item 13" too; add the line end
  // where that matters.
  for (const auto& [file, text] : ics_in(vdir))
    if (text.find(what) != std::string::npos) return file;
  return "";
}

void replace_in_file(const fs::path& vdir, const std::string& holding,
                     const std::vector<std::pair<std::string, std::string>>& edits) {
  const std::string file = file_holding(vdir, holding);
  ASSERT_FALSE(file.empty()) << holding;
  std::string text = read_all(vdir / file);
  // The edits run in order, each on the first match in the text the earlier ones left. An edit can
  // therefore hit what the one before it wrote, so callers must order or lengthen their search
  // texts with that in mind.
  for (const auto& [from, to] : edits) {
    const size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from << " in\n" << text;
    text.replace(at, from.size(), to);
  }
  write_file(vdir / file, text);
}

// One data directory and one vdir, each below its own temporary directory. io has to stay declared
// before vdir, whose initial value is built from io.path. The vdir itself is only a path here;
// nothing in this struct creates it.
struct CalDirs {
  TempDir data, io;
  fs::path vdir = io.path / "calendar";

  // Runs the built program with the vdir argument first and extra options after it. env is how the
  // kill test hands the point to die at to that one run; left empty, the run is an ordinary one.
  CommandRun sync(std::vector<std::string> extra = {}, const std::string& env = "") {
    std::vector<std::string> args = {"sync", "--calendar", vdir.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    return corvprt(data.path, args, env);
  }
  // The contents of both sides in one string, with the names and full texts of the .ics files.
  // Equal strings before and after a sync mean that no file was renamed, added or rewritten with
  // other bytes, which is stricter than comparing entries.
  std::string everything() {
    std::string all = days_of(data.path) + notes_of(data.path);
    for (const auto& [name, text] : ics_in(vdir)) all += name + "\n" + text;
    return all;
  }
};

// Monday: a dentist 08:30-09:00 and a meeting 10:00-10:15, two to-dos; Tuesday: a lunch
// 12:00-13:00; a day note on Monday. Synced once.
void start_synced(CalDirs& d) {
  make_data_dir(d.data.path, [](data::Files& f) {
    add_day(f, {monday(), {{7, "Dentist"}, {8, "Dentist"}, {13, "Meeting"}},
                {{"A1", "", "Call the bank"}, {"B1", "X", "Buy stamps"}}});
    add_day(f, {tuesday(), {{21, "Lunch"}, {22, "Lunch"}, {23, "Lunch"}, {24, "Lunch"}}});
    add_note(f, {"A", monday(), platform::make_time(9, 0), "Agenda", "", "", memo_of({"first item"})});
  });
  const CommandRun first = d.sync();
  ASSERT_EQ(first.code, 0) << first.err;
  // Equal neighbouring slots make one event, so the nine filled slots give three files (Dentist,
  // Meeting, Lunch); two to-dos and one day note make it six.
  ASSERT_EQ(ics_in(d.vdir).size(), 6u) << first.err;
  ASSERT_EQ(entries_in_vdir(d.vdir), entries_in_calendar(d.data.path));
}

// An event as another program writes it: no X-CORVANE lines, so the slot texts can come only from
// SUMMARY. 15:00 to 15:30 on Tuesday covers slots 33 and 34. The location, category and alarm are
// there to be checked for after a change on our side.
const char* const kForeignEvent =
    "BEGIN:VCALENDAR\r\n"
    "VERSION:2.0\r\n"
    "PRODID:-//pimutils.org//khal//EN\r\n"
    "BEGIN:VEVENT\r\n"
    "SUMMARY:Yoga\r\n"
    "DTSTART:20261222T150000\r\n"
    "DTEND:20261222T153000\r\n"
    "DTSTAMP:20261201T101010Z\r\n"
    "UID:khal-yoga-4711\r\n"
    "LOCATION:Studio 3\r\n"
    "CATEGORIES:sport\r\n"
    "BEGIN:VALARM\r\n"
    "ACTION:DISPLAY\r\n"
    "DESCRIPTION:Yoga soon\r\n"
    "TRIGGER:-PT15M\r\n"
    "END:VALARM\r\n"
    "END:VEVENT\r\n"
    "END:VCALENDAR\r\n";

// One row of the rule table. change is run on a freshly synced pair of directories, and options go
// to both the sync under test and the repeat. When lost is empty, the loop checks that no day note
// about a lost version was written.
struct Case {
  const char* what;
  std::function<void(CalDirs&)> change;
  std::vector<std::string> options;
  std::vector<std::string> holds;    // lines both sides hold afterwards
  std::vector<std::string> lacks;    // lines neither side holds afterwards
  std::string lost = {};             // the description of the day note with the losing version
  std::string lost_holds = {};       // a text that note's memo holds
};

// The date in front and the newline at the end make a search for this text match a whole line: the
// line for "Dentist" is not found inside the one for "Dentist (Dr Who)".
std::string line_of(platform::Date date, int slot, const std::string& text) {
  return std::to_string(date) + " " + slot_time(slot) + " " + text + "\n";
}

TEST(CorvprtSyncCalendar, EachRuleFromASyncedStartLeavesBothSidesAgreeingAndASecondSyncChangesNothing) {
  // Each row changes one thing, or the same item on both sides, from the state start_synced
  // leaves. Expected texts are whole lines in the form entries_in_calendar writes, so a new row
  // needs line_of or the same layout spelled out.
  const std::vector<Case> cases = {
      {"a slot changed here",
       [](CalDirs& d) { set_slots(d.data.path, monday(), {{8, "Dentist (Dr Who)"}}); },
       {},
       {line_of(monday(), 8, "Dentist (Dr Who)"), line_of(monday(), 7, "Dentist")}},
      {"a run made here",
       [](CalDirs& d) { set_slots(d.data.path, tuesday(), {{1, "Gym"}}); },
       {},
       {line_of(tuesday(), 1, "Gym")}},
      {"a run emptied here",
       [](CalDirs& d) { set_slots(d.data.path, monday(), {{13, ""}}); },
       {},
       {},
       {line_of(monday(), 13, "Meeting")}},
      {"changed here, its file deleted: the change wins, the file comes back",
       [](CalDirs& d) {
         set_slots(d.data.path, monday(), {{13, "Meeting moved"}});
         fs::remove(d.vdir / file_holding(d.vdir, "SUMMARY:Meeting"));
       },
       {},
       {line_of(monday(), 13, "Meeting moved")}},
      {"changed in the vdir, deleted here: the change wins, the slots are filled again",
       [](CalDirs& d) {
         set_slots(d.data.path, monday(), {{13, ""}});
         // The text stands twice in the file, in SUMMARY and in the line for its slot. Both are
         // changed so that they agree; the Dentist case below covers a SUMMARY changed alone.
         replace_in_file(d.vdir, "SUMMARY:Meeting",
                         {{"SUMMARY:Meeting", "SUMMARY:Call off"},
                          {"X-CORVANE-SLOT:Meeting", "X-CORVANE-SLOT:Call off"}});
       },
       {},
       {line_of(monday(), 13, "Call off")}},
      {"a to-do done here",
       [](CalDirs& d) { set_task(d.data.path, monday(), 1, "A1", "X", "Call the bank"); },
       {},
       {std::to_string(monday()) + " todo A1/X/Call the bank\n"}},
      {"an event changed in the vdir",
       [](CalDirs& d) {
         replace_in_file(d.vdir, "SUMMARY:Meeting",
                         {{"SUMMARY:Meeting", "SUMMARY:Board meeting"},
                          {"X-CORVANE-SLOT:Meeting", "X-CORVANE-SLOT:Board meeting"}});
       },
       {},
       {line_of(monday(), 13, "Board meeting")}},
      {"an event's summary changed in the vdir by a program that keeps the X- lines",
       [](CalDirs& d) {
         // The two X-CORVANE-SLOT lines still say "Dentist" and so disagree with the new SUMMARY.
         // The expected lines show that the changed SUMMARY wins and fills both slots of the run.
         replace_in_file(d.vdir, "SUMMARY:Dentist", {{"SUMMARY:Dentist", "SUMMARY:Dentist Dr Who"}});
       },
       {},
       {line_of(monday(), 7, "Dentist Dr Who"), line_of(monday(), 8, "Dentist Dr Who")}},
      {"an event moved in the vdir",
       [](CalDirs& d) {
         // After the first edit the start and the end both read T130000. The second edit includes
         // the following SUMMARY so that it hits DTEND and not DTSTART. The event then runs from
         // 13:00 to 14:00, slots 25 to 28.
         replace_in_file(d.vdir, "SUMMARY:Lunch",
                         {{"T120000", "T130000"}, {"T130000\r\nSUMMARY", "T140000\r\nSUMMARY"}});
       },
       {},
       {line_of(tuesday(), 25, "Lunch"), line_of(tuesday(), 28, "Lunch")},
       {line_of(tuesday(), 21, "Lunch")}},
      {"an event made in the vdir by another program",
       [](CalDirs& d) { write_file(d.vdir / "khal-yoga-4711.ics", kForeignEvent); },
       {},
       {line_of(tuesday(), 33, "Yoga"), line_of(tuesday(), 34, "Yoga")}},
      {"a to-do deleted in the vdir",
       [](CalDirs& d) { fs::remove(d.vdir / file_holding(d.vdir, "SUMMARY:Buy stamps")); },
       {},
       {},
       {std::to_string(monday()) + " todo B1/X/Buy stamps\n"}},
      {"a day note changed in the vdir",
       [](CalDirs& d) {
         replace_in_file(d.vdir, "SUMMARY:Agenda", {{"DESCRIPTION:first item", "DESCRIPTION:second item"}});
       },
       {},
       {std::to_string(monday()) + " note " + std::to_string(platform::make_time(9, 0)) +
        " Agenda: second item|\n"}},
      {"changed on both sides: ours wins, the file's in a day note",
       [](CalDirs& d) {
         set_slots(d.data.path, monday(), {{13, "Meeting (room 2)"}});
         replace_in_file(d.vdir, "SUMMARY:Meeting",
                         {{"SUMMARY:Meeting", "SUMMARY:Call off"},
                          {"X-CORVANE-SLOT:Meeting", "X-CORVANE-SLOT:Call off"}});
       },
       {},
       {line_of(monday(), 13, "Meeting (room 2)")},
       {line_of(monday(), 13, "Call off")},
       "Sync: file lost",
       "SUMMARY:Call off"},
      {"changed on both sides with --prefer vdir: the file's wins, ours in a day note",
       [](CalDirs& d) {
         // Our side changes the priority and the file the summary, two different fields of one
         // to-do. The versions are not merged: the file's wins whole, with its old A1, and our A2
         // is found only in the day note.
         set_task(d.data.path, monday(), 1, "A2", "", "Call the bank");
         replace_in_file(d.vdir, "SUMMARY:Call the bank",
                         {{"SUMMARY:Call the bank", "SUMMARY:Call the bank now"}});
       },
       {"--prefer", "vdir"},
       {std::to_string(monday()) + " todo A1//Call the bank now\n"},
       {std::to_string(monday()) + " todo A2//Call the bank\n"},
       "Sync: entry lost",
       "X-CORVANE-PRIORITY:A2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // New directories for each row, so a row neither sees nor depends on what the rows before it
    // did.
    CalDirs d;
    start_synced(d);
    c.change(d);
    const CommandRun r = d.sync(c.options);
    ASSERT_EQ(r.code, 0) << r.err;
    const std::string ours = entries_in_calendar(d.data.path);
    // Both sides are compared first; after that, looking for the held and lacking lines in ours
    // speaks for the vdir as well.
    EXPECT_EQ(entries_in_vdir(d.vdir), ours) << r.err;
    for (const std::string& h : c.holds) EXPECT_NE(ours.find(h), std::string::npos) << h << ours;
    for (const std::string& l : c.lacks) EXPECT_EQ(ours.find(l), std::string::npos) << l << ours;
    if (!c.lost.empty()) {
      // The blank before and the colon after the description are how entries_in_calendar sets it
      // in a note line, so this matches the full description and not a part of it.
      EXPECT_NE(ours.find(" " + c.lost + ": "), std::string::npos) << ours;
      EXPECT_NE(ours.find(c.lost_holds), std::string::npos) << ours;
    } else {
      EXPECT_EQ(ours.find("Sync: "), std::string::npos) << ours;
    }
    // The second sync has to find nothing to do. Had the first one stored something that reads
    // back differently, the repeat would write again and the strings would differ.
    const std::string after = d.everything();
    const CommandRun again = d.sync(c.options);
    ASSERT_EQ(again.code, 0) << again.err;
    EXPECT_EQ(d.everything(), after) << again.err;
  }
}

// A run moved to other slots of its day here, or in the file, is one item changed: the same
// file, the same UID.
TEST(CorvprtSyncCalendar, ARunMovedToOtherSlotsKeepsItsFileAndUid) {
  CalDirs d;
  start_synced(d);
  // The name is taken before anything moves; the later checks compare against it to tell a changed
  // file from one deleted and written anew.
  const std::string dentist = file_holding(d.vdir, "SUMMARY:Dentist");
  ASSERT_FALSE(dentist.empty());
  // Here: 08:30-09:00 becomes 11:00-11:30.
  set_slots(d.data.path, monday(), {{7, ""}, {8, ""}, {17, "Dentist"}, {18, "Dentist"}});
  CommandRun r = d.sync();
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(ics_in(d.vdir).size(), 6u);
  EXPECT_EQ(file_holding(d.vdir, "SUMMARY:Dentist"), dentist);
  EXPECT_NE(read_all(d.vdir / dentist).find("DTSTART:20261221T110000"), std::string::npos);
  // The UID is the file name without its four characters ".ics", so keeping the name and keeping
  // the UID are checked from the same string.
  EXPECT_NE(read_all(d.vdir / dentist).find("UID:" + dentist.substr(0, dentist.size() - 4)),
            std::string::npos);
  // Here again: made longer by a slot of its text, 11:00-11:45.
  set_slots(d.data.path, monday(), {{19, "Dentist"}});
  r = d.sync();
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(ics_in(d.vdir).size(), 6u);
  EXPECT_NE(read_all(d.vdir / dentist).find("DTEND:20261221T114500"), std::string::npos)
      << read_all(d.vdir / dentist);
  // Takes the third slot away again, because the edits below look for an end at 11:30 and for
  // exactly the two slot lines of the shorter run.
  set_slots(d.data.path, monday(), {{19, ""}});
  ASSERT_EQ(d.sync().code, 0);
  // In the file: to 15:00-15:30, and longer by a slot.
  replace_in_file(d.vdir, "SUMMARY:Dentist",
                  {{"DTSTART:20261221T110000", "DTSTART:20261221T150000"},
                   {"DTEND:20261221T113000", "DTEND:20261221T154500"},
                   {"X-CORVANE-SLOT:Dentist\r\nX-CORVANE-SLOT:Dentist\r\n",
                    "X-CORVANE-SLOT:Dentist\r\nX-CORVANE-SLOT:Dentist\r\nX-CORVANE-SLOT:Dentist\r\n"}});
  r = d.sync();
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string ours = entries_in_calendar(d.data.path);
  EXPECT_EQ(entries_in_vdir(d.vdir), ours);
  // The run now covers 15:00 to 15:45, slots 33 to 35, so slot 35 proves that the added quarter
  // hour arrived. The next line checks that the old start, slot 17 at 11:00, was emptied.
  EXPECT_NE(ours.find(line_of(monday(), 35, "Dentist")), std::string::npos) << ours;
  EXPECT_EQ(ours.find(line_of(monday(), 17, "Dentist")), std::string::npos) << ours;
  // The move has to count as one changed item. Handled as a deletion and a new item it would give
  // the same slots, but this message would show other numbers.
  EXPECT_NE(r.err.find("to the calendar 0 new, 1 changed, 0 deleted"), std::string::npos) << r.err;
  EXPECT_EQ(ics_in(d.vdir).size(), 6u);
}

// Another program's event, changed here, keeps its UID, its file, its location, category
// and alarm.
TEST(CorvprtSyncCalendar, AnotherProgramsEventKeepsWhatCorvaneDoesNotHoldWhenChangedHere) {
  CalDirs d;
  start_synced(d);
  write_file(d.vdir / "khal-yoga-4711.ics", kForeignEvent);
  // This sync brings the event into the calendar; only then are there slots to change here and a
  // known file for the next sync to write back to.
  ASSERT_EQ(d.sync().code, 0);
  // Both slots get the same new text and so stay one run and one event. Changing only one of them
  // would split the run in two.
  set_slots(d.data.path, tuesday(), {{33, "Yoga with Kim"}, {34, "Yoga with Kim"}});
  const CommandRun r = d.sync();
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string back = read_all(d.vdir / "khal-yoga-4711.ics");
  for (const char* kept : {"UID:khal-yoga-4711", "LOCATION:Studio 3", "CATEGORIES:sport",
                           "BEGIN:VALARM", "TRIGGER:-PT15M", "PRODID:-//pimutils.org//khal//EN",
                           "SUMMARY:Yoga with Kim", "DTSTART:20261222T150000"})
    EXPECT_NE(back.find(kept), std::string::npos) << kept << " in\n" << back;
  // One item means that the change went into the existing event and was not added beside it.
  EXPECT_EQ(exchange::parse_calendar(back).items.size(), 1u) << back;
}

// A first sync into a vdir that export --ical-vdir wrote pairs every entry with its file.
TEST(CorvprtSyncCalendar, AFirstSyncIntoAnExportedVdirDoublesNothing) {
  CalDirs d;
  make_data_dir(d.data.path, [](data::Files& f) {
    add_day(f, {monday(), {{7, "Dentist"}}, {{"A1", "", "Call the bank"}}});
    add_note(f, {"A", monday(), 0, "Agenda", "", "", memo_of({"first item"})});
  });
  ASSERT_EQ(corvprt(d.data.path, {"export", "--ical-vdir", d.vdir.string()}).code, 0);
  const auto exported = ics_in(d.vdir);
  const CommandRun r = d.sync();
  ASSERT_EQ(r.code, 0) << r.err;
  // Names and texts must both be equal: the sync may not even rewrite a file whose entry already
  // matches.
  EXPECT_EQ(ics_in(d.vdir), exported);
  EXPECT_NE(r.err.find("to the vdir 0 new, 0 changed, 0 deleted; to the calendar 0 new"),
            std::string::npos)
      << r.err;
}

TEST(CorvprtSyncCalendar, RefusedWhileCorvaneHoldsTheFilesWhenTheVdirWentEmptyAndForBadFiles) {
  CalDirs d;
  start_synced(d);
  {
    data::Files files(d.data.path);
    files.appoint.open();  // holds the directory lock, as a running corvane does
    ASSERT_EQ(files.appoint.error_code(), 0);
    const CommandRun r = d.sync();
    EXPECT_EQ(r.code, 1);
    // The lock is held by this test process while the sync runs as a process of its own, so the
    // message has to name our own process number.
    EXPECT_NE(r.err.find("the data files are in use by corvane (process " +
                         std::to_string(::getpid()) + "); leave it and sync again"),
              std::string::npos)
        << r.err;
  }
  // The vdir emptied (a disk not mounted): refused, unless --force-delete.
  const auto files = ics_in(d.vdir);
  for (const auto& [name, text] : files) fs::remove(d.vdir / name);
  const std::string before = days_of(d.data.path) + notes_of(d.data.path);
  CommandRun r = d.sync();
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("holds no calendar files since the last sync"), std::string::npos) << r.err;
  EXPECT_EQ(days_of(d.data.path) + notes_of(d.data.path), before);
  for (const auto& [name, text] : files) write_file(d.vdir / name, text);

  // A file that is not one entry is left alone and told; the rest goes on.
  write_file(d.vdir / "broken.ics", "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nSUMMARY:x\r\n");
  set_slots(d.data.path, tuesday(), {{1, "Gym"}});
  r = d.sync();
  // The exit code is 1 because of the one bad file, although the rest of the sync was carried out:
  // the Gym entry made here has reached the vdir.
  EXPECT_EQ(r.code, 1) << r.err;
  EXPECT_NE(r.err.find("broken.ics"), std::string::npos) << r.err;
  EXPECT_NE(file_holding(d.vdir, "SUMMARY:Gym"), "");
  EXPECT_EQ(read_all(d.vdir / "broken.ics"), "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nSUMMARY:x\r\n");
  // Removed so that the exit code 1 expected next can come only from the clash of slots.
  fs::remove(d.vdir / "broken.ics");

  // An event in the file whose slots hold another appointment here waits, told.
  set_slots(d.data.path, tuesday(), {{2, "Swim"}});
  // The end is edited before the start. The other way round, the start would become T071500 first
  // and the second edit would hit it again instead of the end. The event ends up at 07:15 to
  // 07:30, which is slot 2, where Swim now stands.
  replace_in_file(d.vdir, "SUMMARY:Gym", {{"T071500", "T073000"}, {"T070000", "T071500"}});
  r = d.sync();
  EXPECT_EQ(r.code, 1) << r.err;
  EXPECT_NE(r.err.find("slots hold other appointments"), std::string::npos) << r.err;
}


// Both kinds in one run, each with its own vdir; arguments that cannot work are refused
// before anything is read.
TEST(CorvprtSyncCalendar, ContactsAndCalendarSyncInOneRunAndBadArgumentsAreRefused) {
  CalDirs d;
  make_data_dir(d.data.path, [](data::Files& f) {
    add_day(f, {monday(), {{7, "Dentist"}}});
    f.contact.clear();
    data::put(f.CON.NAME, "Alice");
    f.contact.add();
  });
  const fs::path cards = d.io.path / "contacts";
  CommandRun r = corvprt(d.data.path, {"sync", "--contacts", cards.string(), "--calendar", d.vdir.string()});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(snapshot(cards).size(), 1u);
  EXPECT_EQ(ics_in(d.vdir).size(), 1u);
  EXPECT_NE(r.err.find("to the contacts 0 new"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("to the calendar 0 new"), std::string::npos) << r.err;
  // Arguments that cannot work end with code 2, while a sync refused for the state of its files
  // ends with 1. In the third row "x" and "x/" name the same directory, so comparing the bare
  // strings would not be enough.
  const std::vector<std::pair<std::vector<std::string>, std::string>> bad = {
      {{"sync"}, "sync needs --contacts DIR or --calendar DIR"},
      {{"sync", "--calendar"}, "--calendar needs a value"},
      {{"sync", "--calendar", "x", "--contacts", "x/"}, "name one directory"},
      {{"sync", "--calendar", "x", "--prefer", "both"}, "--prefer takes corvane or vdir"},
  };
  for (const auto& [args, says] : bad) {
    SCOPED_TRACE(args.back());
    r = corvprt(d.data.path, args);
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find(says), std::string::npos) << r.err;
  }
  // A vdir synced as cards is not taken for a calendar.
  r = corvprt(d.data.path, {"sync", "--calendar", cards.string()});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("was synced as contacts before"), std::string::npos) << r.err;
}

// The lines of both sides but the day notes, and the number of day notes of this description.
std::string without_notes(const std::string& entries) {
  std::string out;
  // Each line, the last one too, must end in a newline, as entries_in_calendar writes them.
  // Without it nl would be npos and nl + 1 would wrap to 0, starting the loop over.
  for (size_t at = 0, nl; at < entries.size(); at = nl + 1) {
    nl = entries.find('\n', at);
    const std::string line = entries.substr(at, nl - at + 1);
    // Day notes are known by the word " note " alone, so the slot and task texts used with this
    // function must not contain it.
    if (line.find(" note ") == std::string::npos) out += line;
  }
  return out;
}

size_t notes_called(const std::string& entries, const std::string& description) {
  size_t n = 0;
  for (size_t at = 0; (at = entries.find(" " + description + ": ", at)) != std::string::npos; ++at) ++n;
  return n;
}

TEST(CorvprtSyncCalendar, KilledAtEachPointThenSyncedAgainEveryItemIsThereOnceAndNothingIsLost) {
  CalDirs d;
  start_synced(d);
  // Every rule at once: changed, new and deleted on each side, moved in the file, and
  // changed on both.
  set_slots(d.data.path, monday(), {{8, "Dentist (Dr Who)"}, {13, "Meeting (room 2)"}});
  set_slots(d.data.path, tuesday(), {{1, "Gym"}});
  // Emptying row 2 deletes "Buy stamps" here, and the file of "Call the bank" is deleted in the
  // vdir further down. That is why the model below holds no to-do lines at all.
  set_task(d.data.path, monday(), 2, "", "", "");
  replace_in_file(d.vdir, "SUMMARY:Meeting",
                  {{"SUMMARY:Meeting", "SUMMARY:Call off"},
                   {"X-CORVANE-SLOT:Meeting", "X-CORVANE-SLOT:Call off"}});
  replace_in_file(d.vdir, "SUMMARY:Lunch",
                  {{"T120000", "T130000"}, {"T130000\r\nSUMMARY", "T140000\r\nSUMMARY"}});
  replace_in_file(d.vdir, "SUMMARY:Agenda", {{"DESCRIPTION:first item", "DESCRIPTION:second item"}});
  fs::remove(d.vdir / file_holding(d.vdir, "SUMMARY:Call the bank"));
  write_file(d.vdir / "khal-yoga-4711.ics", kForeignEvent);
  const std::string mon = std::to_string(monday()), tue = std::to_string(tuesday());
  // The lines are written in the order in which entries_in_calendar sorts them, since the two are
  // compared as whole strings. Meeting was changed on both sides and appears with our text; the
  // file's version is counted separately as a day note.
  const std::string model = line_of(monday(), 7, "Dentist") + line_of(monday(), 8, "Dentist (Dr Who)") +
                            line_of(monday(), 13, "Meeting (room 2)") + line_of(tuesday(), 1, "Gym") +
                            line_of(tuesday(), 25, "Lunch") + line_of(tuesday(), 26, "Lunch") +
                            line_of(tuesday(), 27, "Lunch") + line_of(tuesday(), 28, "Lunch") +
                            line_of(tuesday(), 33, "Yoga") + line_of(tuesday(), 34, "Yoga");
  // A copy of both sides after the changes and before any sync of them. Data and vdir have to be
  // put back together, or a killed run would start from two sides that do not belong together.
  TempDir image;
  restore(d.data.path, image.path / "data");
  restore(d.vdir, image.path / "vdir");
  // The first function puts the image back and runs a sync told where to die; the second syncs
  // without a kill and checks the outcome. The checks are thus about recovery, not about the state
  // the kill left behind.
  const int killed = corvane::testing::kill_at_each_call(
      [&](const std::string& killed_at) {
        restore(image.path / "data", d.data.path);
        restore(image.path / "vdir", d.vdir);
        return d.sync({}, killed_at);
      },
      [&] {
        const CommandRun r = d.sync();
        ASSERT_EQ(r.code, 0) << r.err;
        const std::string ours = entries_in_calendar(d.data.path);
        EXPECT_EQ(entries_in_vdir(d.vdir), ours) << r.err;
        EXPECT_EQ(without_notes(ours), model) << r.err;
        // Exactly one note: a sync repeated after a kill must neither lose the losing version nor
        // write it down a second time.
        EXPECT_EQ(notes_called(ours, "Sync: file lost"), 1u) << ours;
        EXPECT_EQ(notes_called(ours, "Agenda"), 1u) << ours;
        EXPECT_NE(ours.find("Agenda: second item|"), std::string::npos) << ours;
        // No file with the ending .sync-part may be left once the repeated sync has finished,
        // wherever the kill fell.
        for (const auto& [name, text] : snapshot(d.vdir))
          EXPECT_FALSE(name.ends_with(".sync-part")) << name;
        const std::string after = d.everything();
        ASSERT_EQ(d.sync().code, 0);
        EXPECT_EQ(d.everything(), after);
      });
  // Before each of the two commits, the files put in place and removed, and the state.
  EXPECT_GE(killed, 6);
  std::cerr << "killed at " << killed << " calls\n";
}

// ./test: 20 kills of a sync of 300 days (600 entries); scripts/sync_kills.sh: 100 and more.
TEST(CorvprtSyncCalendar, KilledAtRandomMomentsThenSyncedAgainBothSidesAgreeWithTheModel) {
  const size_t kills = env_or("CORVANE_SYNC_KILLS", 20), count = env_or("CORVANE_SYNC_DAYS", 300);
  // The seed is random unless set in the environment, and the trace prints it with a failure, so
  // the same choice of random numbers can be run again.
  const unsigned seed = static_cast<unsigned>(env_or("CORVANE_SYNC_SEED", std::random_device{}()));
  SCOPED_TRACE("CORVANE_SYNC_SEED=" + std::to_string(seed));
  std::mt19937 random(seed);
  CalDirs d;
  const platform::Date first = make_date(1, 1, 2027);
  auto item = [](size_t i) { return "Item " + std::to_string(i); };
  make_data_dir(d.data.path, [&](data::Files& f) {
    // One slot and one to-do per day, so two entries and two files each. Slot 5 is 08:00, the time
    // the file names are looked up by further down.
    for (size_t i = 0; i < count; ++i)
      add_day(f, {first + static_cast<platform::Date>(i), {{5, item(i)}}, {{"A1", "", "Task " + std::to_string(i)}}});
  });
  ASSERT_EQ(d.sync().code, 0);

  // The model: the lines both sides hold once they agree.
  std::multiset<std::string> model;
  // Counts the days changed on both sides; each of them must leave exactly one note about the
  // file's lost version. With 300 days that is 30.
  size_t lost = 0;
  change_calendar(d.data.path, [&](data::Files& f) {
    for (size_t i = 0; i < count; ++i) {
      const platform::Date date = first + static_cast<platform::Date>(i);
      day_of(f, date);
      model.insert(std::to_string(date) + " todo A1//Task " + std::to_string(i) + "\n");
      // The last digit of i picks the rule, and the loop over the vdir below uses the same digits.
      // The two switches and the model have to be changed together. Digits 8 and 9 are left alone
      // on both sides.
      switch (i % 10) {
        case 0:  // changed here
        case 1:  // changed on both sides: ours wins
          data::put(f.APP.DAILY[5], "Here " + std::to_string(i));
          model.insert(line_of(date, 5, "Here " + std::to_string(i)));
          lost += i % 10 == 1;
          break;
        case 2:  // new here
          data::put(f.APP.DAILY[10], "New here " + std::to_string(i));
          model.insert(line_of(date, 5, item(i)));
          model.insert(line_of(date, 10, "New here " + std::to_string(i)));
          break;
        case 5:  // deleted here
          // No line goes into the model for slot 5; the to-do of the day, added above, stays.
          data::put(f.APP.DAILY[5], "");
          break;
        case 3:  // changed in the vdir
          model.insert(line_of(date, 5, "There " + std::to_string(i)));
          break;
        case 6:  // new in the vdir
          model.insert(line_of(date, 5, item(i)));
          model.insert(line_of(date, 20, "New there " + std::to_string(i)));
          break;
        case 7:  // moved in the vdir
          // Slot 30 is 14:15, the start that the edit in the vdir gives the event below.
          model.insert(line_of(date, 30, item(i)));
          break;
        case 4:  // deleted in the vdir
          break;
        default:
          model.insert(line_of(date, 5, item(i)));
      }
      data::store_day(f);
      ASSERT_EQ(f.appoint.error_code(), 0);
    }
  });
  for (size_t i = 0; i < count; ++i) {
    const platform::Date date = first + static_cast<platform::Date>(i);
    const auto p = platform::split_date(date);
    char day[16];
    std::snprintf(day, sizeof day, "%04d%02d%02d", p.year, p.month, p.day);
    // The first sync named the event's file by its day and start: i = 0 gives
    // corvane-20270101T0800.ics. The check stops the test here if that naming changes, before the
    // edits go astray.
    const fs::path file = d.vdir / ("corvane-" + std::string(day) + "T0800.ics");
    ASSERT_TRUE(fs::exists(file)) << file;
    switch (i % 10) {
      case 1:
      case 3:
        // The line end is part of the search, so "Item 1" does not also match "Item 11" and change
        // the file of another day.
        replace_in_file(d.vdir, "SUMMARY:" + item(i) + "\r\n",
                        {{"SUMMARY:" + item(i) + "\r\n", "SUMMARY:There " + std::to_string(i) + "\r\n"},
                         {"X-CORVANE-SLOT:" + item(i) + "\r\n",
                          "X-CORVANE-SLOT:There " + std::to_string(i) + "\r\n"}});
        break;
      case 4:
        fs::remove(file);
        break;
      case 6:
        // A file with a name and UID of its own and no X-CORVANE lines, as another program would
        // make it. 11:45 to 12:00 is slot 20, which the model expects as "New there".
        write_file(d.vdir / ("there-" + std::to_string(i) + ".ics"),
                   "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Example//EN\r\nBEGIN:VEVENT\r\n"
                   "UID:there-" + std::to_string(i) + "\r\nDTSTART:" + day + "T114500\r\nDTEND:" +
                       day + "T120000\r\nSUMMARY:New there " + std::to_string(i) +
                       "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
        break;
      case 7:
        replace_in_file(d.vdir, "SUMMARY:" + item(i) + "\r\n",
                        {{"T080000", "T141500"}, {"T081500", "T143000"}});
        break;
    }
  }
  std::string expected;
  for (const auto& l : model) expected += l;

  TempDir image;
  restore(d.data.path, image.path / "data");
  restore(d.vdir, image.path / "vdir");
  const std::vector<std::string> args = {"sync", "--calendar", d.vdir.string()};
  // How long a whole run takes, for the moments to kill at.
  const auto start = std::chrono::steady_clock::now();
  // This run serves two purposes: it gives the time from which the kill moments are drawn, and it
  // shows that the model holds without any kill, so a later mismatch points to the recovery.
  const CommandRun whole_run = d.sync();
  ASSERT_EQ(whole_run.code, 0) << whole_run.err;
  const auto whole = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - start);
  ASSERT_EQ(without_notes(entries_in_calendar(d.data.path)), expected);
  // The runs to be killed start from the image, not from the directories as they are now, which
  // the timed run has already synced. The function passed in then syncs once more and checks
  // against the model.
  const size_t cut = kill_at_random_moments(kills, random, whole, image.path, d.data.path, d.vdir,
                                            args, [&] {
    const CommandRun r = d.sync();
    ASSERT_EQ(r.code, 0) << r.err;
    const std::string ours = entries_in_calendar(d.data.path);
    ASSERT_EQ(without_notes(ours), expected) << r.err;
    ASSERT_EQ(entries_in_vdir(d.vdir), ours) << r.err;
    // Compared with the exact count: fewer notes would mean a lost version dropped, more would
    // mean that the repeated sync wrote one again.
    ASSERT_EQ(notes_called(ours, "Sync: file lost"), lost);
    const std::string after = d.everything();
    ASSERT_EQ(d.sync().code, 0);
    ASSERT_EQ(d.everything(), after);
  });
  // A kill can come after the run has already ended. The printed number tells how many really cut
  // a run short, and so how much this round has tried.
  std::printf("%zu of %zu runs killed before they finished (a run takes %lld us)\n", cut, kills,
              static_cast<long long>(whole.count()));
}

}  // namespace
}  // namespace corvane::testing
