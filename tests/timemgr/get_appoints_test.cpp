// The day's appointments screen: its layout cell for cell, the messages in its header, and
// how it stores the day record (added or rewritten, never doubled, never half written).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../contacts/contact_form_fixture.h"
#include "platform/files/storage_vfs.h"
#include "platform/io/keys.h"
#include "platform/ui/strings.h"
#include "timemgr/timemgr.h"

namespace corvane::testing {
namespace {

namespace key = platform::key;
namespace c = platform::colour;
using data::AppointRecord;

constexpr uint8_t kBase = c::attr(c::BrightWhite, c::Blue);
constexpr uint8_t kYellow = c::attr(c::Yellow, c::Blue);
constexpr uint8_t kSlot = c::attr(c::Cyan, c::Black);
// The colours of kSlot exchanged; day_layout expects this attribute on one slot at a time, the one
// the cursor is in.
constexpr uint8_t kSlotEditing = c::attr(c::Black, c::Cyan);

// Tests queue keys or set on_idle, call run_day, then read the waits for what was drawn and the
// file for what was stored. The screen works in the shared buffer app.files.APP, so the helpers
// that pass records through it save and restore its contents.
class DayScreen : public FormRun {
 protected:
  void SetUp() override {
    FormRun::SetUp();
    open_appoint(nullptr);
  }
  // The fault VFS is set through free functions and not through a member of the fixture, so a test
  // that stops at a fatal assertion could leave a failure armed. The reset keeps it from reaching
  // the next test.
  void TearDown() override { platform::fault_vfs::reset(); }

  // Closes the file before changing its VFS, then opens or creates it under the new one. It can be
  // called again in the middle of a test, which is how the failed-write test rereads the file from
  // disk.
  void open_appoint(const char* vfs) {
    app.files.appoint.close();
    app.files.appoint.use_vfs(vfs);
    // A test may have removed the files just before the call; then there is nothing to open and an
    // empty file is created.
    if (std::filesystem::exists(app.files.appoint.data_path()))
      app.files.appoint.open();
    else
      app.files.appoint.create();
    ASSERT_EQ(app.files.appoint.error_code(), 0) << app.files.appoint.error_text();
  }

  static AppointRecord blank_day(int32_t date) {
    AppointRecord r;
    // Blanks the whole object, any padding included, so that same() can compare records byte by
    // byte. Spaces are not zero in a binary field, so both dates must be set after this.
    std::memset(&r, ' ', sizeof r);
    r.DATE = date;
    r.TODO_DATE = 0;
    return r;
  }
  // Adds a day record through the file, leaving the buffer as it found it.
  int32_t store_day(const AppointRecord& r) {
    const AppointRecord kept = app.files.APP;
    app.files.APP = r;
    app.files.appoint.add();
    // EXPECT and not ASSERT: a fatal gtest assertion returns without a value, which this int32_t
    // function cannot do.
    EXPECT_EQ(app.files.appoint.error_code(), 0) << app.files.appoint.error_text();
    // The number of the record just added; tests use it to fetch that record again without going
    // through its date.
    const int32_t no = app.files.appoint.current();
    app.files.APP = kept;
    return no;
  }
  // Unlike store_day, this leaves the note in the notebook's buffer; a test that cares about the
  // buffer must set it afterwards.
  void store_note(int32_t date, const char* type) {
    app.files.notebook.clear();
    app.files.NTE.DATE = date;
    data::put(app.files.NTE.NOTE_TYPE, type);
    data::put(app.files.NTE.DESCRIPTION, "a note");
    app.files.notebook.add();
    ASSERT_EQ(app.files.notebook.error_code(), 0) << app.files.notebook.error_text();
  }

  // The records of APPOINT in record order, through a buffer of the test's own.
  std::vector<AppointRecord> stored_days() {
    std::vector<AppointRecord> out;
    // The records are read through app.files.APP, so its contents are set aside here and put back
    // at the end. The file's own position is not restored.
    const AppointRecord kept = app.files.APP;
    app.files.appoint.set_start(platform::RecordOrder);
    while (!app.files.appoint.eof()) {
      app.files.appoint.next();
      // A read error ends the list early, so a caller sees it as a missing record in its size
      // check.
      if (app.files.appoint.error_code() != 0) break;
      out.push_back(app.files.APP);
    }
    app.files.APP = kept;
    return out;
  }
  // Returns a list and not a single record so that a doubled day shows up: callers assert a size
  // of 1 before looking at the contents.
  std::vector<AppointRecord> days_of(int32_t date) {
    std::vector<AppointRecord> out;
    for (const AppointRecord& r : stored_days())
      if (r.DATE == date) out.push_back(r);
    return out;
  }

  // The keys go behind whatever the test has queued already: type("Dentist") followed by
  // run_day(today, {Enter}) gives the text first, then Enter. True means that the screen returned;
  // false means that it was still waiting when the script ran out, and the last wait then holds
  // the screen as it stood.
  bool run_day(int32_t date, std::vector<int> keys = {}) {
    for (int k : keys) terminal.push(k);
    try {
      timemgr::GET_APPOINTS(app, date);
      return true;
    } catch (const platform::ScriptExhausted&) {
      return false;
    }
  }
  void type(std::string_view s) { terminal.type(s); }

  const int32_t today = platform::make_date(12, 21, 2026);  // a Monday
};

// Compares bytes, so a change to a field that no test names is caught as well. It relies on both
// records having started from a fully blanked buffer, as blank_day makes them.
bool same(const AppointRecord& a, const AppointRecord& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}
// Slots are numbered from 1 to 48, as DAILY is indexed here; an empty slot gives an empty string.
std::string slot_text(const AppointRecord& r, int k) {
  return std::string(data::text(r.DAILY[k]));
}

// ---------------------------------------------------------------- the screen

// The screen as the layout table draws it, built here cell by cell.
struct Expected {
  // Cells lie row by row while rows and columns count from 1: row 6, column 6 is index 5 * 80 + 5
  // = 405. Neither put checks its range, and a later put replaces an earlier one, which day_layout
  // relies on.
  std::vector<platform::Cell> cells = std::vector<platform::Cell>(25 * 80, {' ', kBase});
  void put(int row, int col, std::string_view cp437, uint8_t attr = kBase) {
    for (size_t i = 0; i < cp437.size(); ++i)
      cells[(row - 1) * 80 + col - 1 + static_cast<int>(i)] = {static_cast<uint8_t>(cp437[i]),
                                                               attr};
  }
  void put(int row, int col, uint8_t ch, uint8_t attr = kBase) {
    cells[(row - 1) * 80 + col - 1] = {ch, attr};
  }
};

// Draws in layers: lines first, then the corners and junctions over them, then the texts. Slots
// beyond the end of entries are expected blank.
Expected day_layout(const std::string& long_date, const std::string& weekday, bool todo, bool notes,
                    const std::vector<std::string>& entries) {
  Expected e;
  for (int col = 2; col <= 79; ++col) {
    for (int row : {1, 5, 22, 25}) e.put(row, col, uint8_t{205});
  }
  for (int row = 2; row <= 24; ++row) e.put(row, 1, uint8_t{186}), e.put(row, 80, uint8_t{186});
  e.put(1, 1, uint8_t{201}), e.put(1, 80, uint8_t{187});
  e.put(25, 1, uint8_t{200}), e.put(25, 80, uint8_t{188});
  for (int row : {5, 22}) e.put(row, 1, uint8_t{204}), e.put(row, 80, uint8_t{185});
  // The dividers replace the double line at rows 1 and 5 with junctions but stop at row 21, so the
  // line in row 22 runs through unbroken.
  for (int col : {26, 52}) {
    e.put(1, col, uint8_t{209});
    e.put(5, col, uint8_t{215});
    for (int row = 2; row <= 21; ++row)
      if (row != 5) e.put(row, col, uint8_t{179});
  }
  e.put(2, 32, "Appointments For:");
  e.put(3, 35, long_date);
  e.put(4, 36, weekday);
  if (todo) e.put(2, 6, "THERE ARE TODO'S"), e.put(3, 6, "   FOR TODAY    ");
  if (notes) e.put(2, 59, "THERE ARE NOTES"), e.put(3, 59, "   FOR TODAY   ");
  for (int k = 1; k <= 48; ++k) {
    // Three blocks of 16 slots, each 26 columns wide, a quarter of an hour per slot from 07:00.
    // Slot 17 gives block 1, row 6 and 420 + 240 = 660 minutes, labelled 1100 at column 28; slot
    // 48 gives block 2, row 21 and 1125 minutes, labelled 1845 at column 54.
    const int block = (k - 1) / 16, row = 6 + (k - 1) % 16;
    const int minutes = 7 * 60 + 15 * (k - 1);
    char label[5];
    std::snprintf(label, sizeof label, "%02d%02d", minutes / 60, minutes % 60);
    e.put(row, 2 + 26 * block, label);
    std::string entry = k <= static_cast<int>(entries.size()) ? entries[k - 1] : "";
    // Pads the entry to the full 20 columns, so the slot's colour is checked over the whole field
    // and not just under the text.
    entry.resize(20, ' ');
    // The first slot is being edited while the screen waits.
    e.put(row, 6 + 26 * block, entry, k == 1 ? kSlotEditing : kSlot);
  }
  e.put(23, 4, "Press Ctrl-Enter to Save");
  // Written again over the line above to change the colour alone: "Press " takes six columns, so
  // the key name starts at 4 + 6 = 10, and in the right half at 45 + 6 = 51.
  e.put(23, 10, "Ctrl-Enter", kYellow);
  e.put(23, 45, "Press Ctrl-N to Open Notes Window");
  e.put(23, 51, "Ctrl-N", kYellow);
  e.put(24, 4, "Press Ctrl-Esc To Quit");
  e.put(24, 10, "Ctrl-Esc", kYellow);
  e.put(24, 45, "Press Ctrl-T to Open ToDo Window");
  e.put(24, 51, "Ctrl-T", kYellow);
  return e;
}

// Reports the first ten differing cells and then the total, so a shifted layout does not flood the
// output with up to 2000 failures.
void expect_screen(const Snapshot& got, const Expected& want) {
  int wrong = 0;
  for (int row = 1; row <= 25; ++row)
    for (int col = 1; col <= 80; ++col) {
      const platform::Cell& g = got.at(row, col);
      const platform::Cell& w = want.cells[(row - 1) * 80 + col - 1];
      if (g == w) continue;
      if (++wrong <= 10)
        ADD_FAILURE() << "row " << row << " col " << col << ": got " << int(g.ch) << "/"
                      << int(g.attr) << ", want " << int(w.ch) << "/" << int(w.attr);
    }
  EXPECT_EQ(wrong, 0);
}

TEST_F(DayScreen, ShowsTheLayoutCellForCell) {
  struct Case {
    const char* what;
    int32_t date;
    const char* long_date;
    const char* weekday;
    bool open_task, appointment_note;
  };
  const Case cases[] = {
      {"a Monday with an open task and an appointment note", today, "DEC 21,2026", " MONDAY  ",
       true, true},
      {"a Wednesday without either", platform::make_date(1, 6, 2027), "JAN 06,2027", "WEDNESDAY",
       false, false},
      {"a Sunday", platform::make_date(2, 28, 2027), "FEB 28,2027", " SUNDAY  ", false, false},
      {"a Saturday", platform::make_date(7, 4, 2026), "JUL 04,2026", "SATURDAY ", false, false},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.what);
    waits.clear();
    AppointRecord r = blank_day(t.date);
    data::put(r.DAILY[1], "Dentist");
    data::put(r.DAILY[16], "Ten forty-five");
    data::put(r.DAILY[17], "Eleven");
    data::put(r.DAILY[48], "Last of the day");
    if (t.open_task) data::put(r.PDTL[3], "Call the bank");
    data::put(r.PDTL[1], "Done already");  // completed: no open task
    data::put(r.CC_1[1], "X");
    store_day(r);
    if (t.appointment_note) store_note(t.date, "A");

    // No key is queued, so the script runs out at the first wait and run_day gives false. The last
    // wait is then the screen as opened, with slot 1 being edited.
    ASSERT_FALSE(run_day(t.date));
    std::vector<std::string> entries(48);
    // The vector counts from 0 and DAILY from 1: index 15 is slot 16 (10:45, the foot of the left
    // block) and index 16 is slot 17 (11:00, the top of the middle one).
    entries[0] = "Dentist", entries[15] = "Ten forty-five", entries[16] = "Eleven";
    entries[47] = "Last of the day";
    expect_screen(last_wait().screen,
                  day_layout(t.long_date, t.weekday, t.open_task, t.appointment_note, entries));
    EXPECT_EQ(last_wait().cursor_row, 6);
    EXPECT_EQ(last_wait().cursor_col, 6);
  }
}

// ---------------------------------------------------------------- storing

TEST_F(DayScreen, ADateWithoutRecordOpensEmptyIsAddedThenStoredByChange) {
  // The buffer still holds another day with an open task and entries.
  app.files.APP = blank_day(today + 1);
  data::put(app.files.APP.PDTL[1], "Left over");
  data::put(app.files.APP.DAILY[5], "Left over");
  // The buffer keeps this other day after the call, so the screen has to clear the leftovers
  // itself when it opens a date without a record.
  const int32_t other = store_day(app.files.APP);

  type("Dentist");
  ASSERT_TRUE(run_day(today, {key::Enter, key::Enter, key::CtrlEnter}));
  const Snapshot& opened = waits.front().screen;
  EXPECT_EQ(opened.text(2, 6, 16), std::string(16, ' '));
  // Row 10 is slot 5 (6 + 4), where the other day's entry would show if the buffer were not
  // cleared.
  EXPECT_EQ(opened.text(10, 6, 20), std::string(20, ' '));

  auto days = days_of(today);
  ASSERT_EQ(days.size(), 1u);
  EXPECT_EQ(slot_text(days[0], 1), "Dentist");
  for (int k = 2; k <= 48; ++k) EXPECT_EQ(slot_text(days[0], k), "") << k;
  for (int i = 1; i <= 16; ++i) EXPECT_EQ(std::string(data::text(days[0].PDTL[i])), "") << i;
  EXPECT_EQ(days[0].TODO_DATE, 0);

  // Reopened: the entry is shown, and the store changes the record rather than adding one.
  waits.clear();
  // Passes slot 1 unchanged, so the text typed next lands in slot 2.
  terminal.push(key::Enter);
  type("Lunch with Ann");
  ASSERT_TRUE(run_day(today, {key::Enter, key::CtrlEnter}));
  EXPECT_EQ(waits.front().screen.text(6, 6, 20), "Dentist             ");
  days = days_of(today);
  ASSERT_EQ(days.size(), 1u);
  EXPECT_EQ(slot_text(days[0], 1), "Dentist");
  EXPECT_EQ(slot_text(days[0], 2), "Lunch with Ann");
  EXPECT_EQ(stored_days().size(), 2u);
  app.files.appoint.get(other);
  EXPECT_EQ(slot_text(app.files.APP, 5), "Left over");
}

TEST_F(DayScreen, CtrlEnterStoresTheEntryBeingEdited) {
  struct Case {
    const char* what;
    int enters;  // slots passed before typing
    int slot;
  };
  const Case cases[] = {
      {"the first slot", 0, 1},
      {"the last of the left block", 15, 16},
      {"in the middle block", 20, 21},
      {"the last slot", 47, 48},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.what);
    // A date of its own for each case (today + 11, 26, 31 and 58), so that days_of finds just the
    // record this case stored.
    const int32_t date = today + 10 + t.slot;
    AppointRecord r = blank_day(date);
    data::put(r.DAILY[t.slot], "Old text");
    store_day(r);
    for (int i = 0; i < t.enters; ++i) terminal.push(key::Enter);
    terminal.push(key::CtrlHome);  // blanks the field
    type("Typed, not completed");
    ASSERT_TRUE(run_day(date, {key::CtrlEnter}));
    const auto days = days_of(date);
    ASSERT_EQ(days.size(), 1u);
    EXPECT_EQ(slot_text(days[0], t.slot), "Typed, not completed");
  }
}

TEST_F(DayScreen, CtrlEscStoresNothing) {
  AppointRecord r = blank_day(today);
  data::put(r.DAILY[1], "Old");
  store_day(r);
  const auto before = stored_days();

  // Edited, one entry completed and one half typed, then left; a date without record too.
  terminal.push(key::CtrlHome);
  type("New");
  terminal.push(key::Enter);
  type("Half");
  ASSERT_TRUE(run_day(today, {key::CtrlEsc}));
  type("Never stored");
  ASSERT_TRUE(run_day(today + 1, {key::Enter, key::CtrlEsc}));

  const auto after = stored_days();
  // An equal count shows that the date without a record gained none, although its first entry was
  // completed with Enter.
  ASSERT_EQ(after.size(), before.size());
  EXPECT_TRUE(same(after[0], before[0]));
}

// ---------------------------------------------------------------- the header messages

TEST_F(DayScreen, TheNotesMessageNeedsAnAppointmentNoteOfTheDate) {
  struct Case {
    const char* what;
    int32_t note_date;
    const char* type;
    bool shown;
  };
  const Case cases[] = {
      {"an appointment note of the date", today, "A", true},
      {"a general note of the date", today, "G", false},
      {"a contact note of the date", today, "C", false},
      {"an appointment note of the day before", today - 1, "A", false},
      {"an appointment note of the day after", today + 1, "A", false},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.what);
    // Starts each case with an empty notebook; otherwise the matching note of the first case would
    // still raise the message in the later ones.
    app.files.notebook.close();
    std::filesystem::remove(app.files.notebook.data_path());
    std::filesystem::remove(app.files.notebook.key_path());
    app.files.notebook.create();
    ASSERT_EQ(app.files.notebook.error_code(), 0);
    store_note(t.note_date, t.type);
    // What the notebook's buffer holds is the browses'; the screen reads nothing into it.
    app.files.notebook.clear();
    data::put(app.files.NTE.DESCRIPTION, "in the buffer");
    const data::NoteRecord kept = app.files.NTE;

    waits.clear();
    ASSERT_TRUE(run_day(today, {key::CtrlEsc}));
    const Snapshot& s = waits.front().screen;
    EXPECT_EQ(s.text(2, 59, 15), t.shown ? "THERE ARE NOTES" : std::string(15, ' '));
    EXPECT_EQ(s.text(3, 59, 15), t.shown ? "   FOR TODAY   " : std::string(15, ' '));
    EXPECT_EQ(std::memcmp(&kept, &app.files.NTE, sizeof kept), 0);
  }
}

// What the to-do list leaves in the shared buffer and the file changes the message as soon
// as it returns. The changes are made as the to-do list would make them, just before Ctrl-T;
// when the to-do list itself opens over the day screen, it is left with Ctrl-Esc.
TEST_F(DayScreen, TheTodoMessageFollowsWhatTheTodoListLeaves) {
  const std::string none(16, ' ');
  std::vector<std::string> shown;
  int step = 0;
  on_idle = [&](const platform::Screen& s) {
    // Index 9 is row 1, column 10. The day screen has its horizontal line there (205), so a corner
    // (201) means that another window lies on top.
    if (s.cells()[9].ch == 201) {  // the to-do list's window, at column 10
      terminal.push(key::CtrlEsc);
      return;
    }
    const Snapshot day{s.cells()};
    // The screen is recorded before this step's change is made, so each entry of shown reflects
    // the steps before it: the task added in step 0 appears as the second entry.
    shown.push_back(day.text(2, 6, 16) + "|" + day.text(3, 6, 16));
    AppointRecord& rec = app.files.APP;
    switch (step++) {
      case 0:  // a task added
        data::put(rec.PDTL[2], "Buy stamps");
        break;
      case 1:  // the task done
        data::put(rec.CC_1[2], "X");
        break;
      case 2:  // a row with a priority and a code but no text is no open task
        data::put(rec.PR_1[3], "A1");
        data::put(rec.CC_1[3], "F");
        break;
      case 3:  // "in process" is not open; a task on the last row is
        data::put(rec.CC_1[2], "P");
        data::put(rec.PDTL[16], "Last row");
        break;
      default:
        on_idle = nullptr;
        terminal.push(key::CtrlEsc);
        return;
    }
    // Stored as the to-do list stores: the date's record rewritten, or added.
    rec.TODO_DATE = rec.DATE;
    // get_by_key reads the stored record over the buffer. The changed day is kept here and put
    // back before the write; otherwise the old contents would be written again.
    const AppointRecord left = rec;
    app.files.appoint.get_by_key(data::AppointKey::KEY_DATE);
    const bool found = app.files.appoint.error_code() == 0;
    rec = left;
    if (found)
      app.files.appoint.rewrite();
    else
      app.files.appoint.add();
    ASSERT_EQ(app.files.appoint.error_code(), 0);
    terminal.push(key::CtrlT);
  };
  ASSERT_TRUE(run_day(today));
  const std::string yes = "THERE ARE TODO'S|   FOR TODAY    ";
  const std::string no = none + "|" + none;
  EXPECT_EQ(shown, (std::vector<std::string>{no, yes, no, no, yes}));
}

// ---------------------------------------------------------------- one record per date

TEST_F(DayScreen, StoresIntoTheRecordTheTodoListWroteMeanwhile) {
  struct Case {
    const char* what;
    bool had_record;
    bool other_record_current;  // the to-do list read another day last
  };
  const Case cases[] = {
      {"the to-do list added the day record", false, false},
      {"... and left another day current", false, true},
      {"the day record existed; another day left current", true, true},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.what);
    // The cases use today, today + 1 and today + 101, and their other days lie 50 later, so no
    // case meets a record left by an earlier one.
    const int32_t date = today + (t.had_record ? 100 : 0) + (t.other_record_current ? 1 : 0);
    AppointRecord other = blank_day(date + 50);
    data::put(other.DAILY[1], "Another day");
    const int32_t other_no = store_day(other);
    if (t.had_record) store_day(blank_day(date));

    on_idle = [&](const platform::Screen&) {
      on_idle = nullptr;
      AppointRecord& rec = app.files.APP;
      data::put(rec.PR_1[1], "A1");
      data::put(rec.PDTL[1], "From the to-do list");
      rec.TODO_DATE = rec.DATE;
      const AppointRecord left = rec;
      if (t.had_record) {
        app.files.appoint.get_by_key(data::AppointKey::KEY_DATE);
        rec = left;
        app.files.appoint.rewrite();
      } else {
        app.files.appoint.add();
      }
      ASSERT_EQ(app.files.appoint.error_code(), 0);
      if (t.other_record_current) {
        // Makes the other day the file's current record while the buffer goes back to the edited
        // day. A screen that rewrote whatever record is current would overwrite the other day,
        // which the last check below would show.
        app.files.appoint.get(other_no);
        rec = left;
      }
      type("Meeting");
      terminal.push(key::CtrlEnter);
    };
    ASSERT_TRUE(run_day(date));
    const auto days = days_of(date);
    ASSERT_EQ(days.size(), 1u);
    EXPECT_EQ(slot_text(days[0], 1), "Meeting");
    EXPECT_EQ(std::string(data::text(days[0].PDTL[1])), "From the to-do list");
    EXPECT_EQ(std::string(data::text(days[0].PR_1[1])), "A1");
    EXPECT_EQ(days[0].TODO_DATE, date);
    const auto others = days_of(date + 50);
    ASSERT_EQ(others.size(), 1u);
    EXPECT_TRUE(same(others[0], other));
  }
}

// ---------------------------------------------------------------- failed writes

// A write that fails (at any of its disk writes and syncs) shows the error in the stop box;
// the disk then holds the old record or the new one, whole, and never a second one.
TEST_F(DayScreen, AFailedWriteShowsTheStopBoxAndLeavesOldOrNewWhole) {
  for (bool had_record : {true, false}) {
    // n chooses which operation of the store fails. Once n exceeds the number the store performs,
    // nothing fails, and the same checks then cover an ordinary store.
    for (long n = 1; n <= 12; ++n) {
      SCOPED_TRACE(std::string(had_record ? "change" : "add") + ", failing at " +
                   std::to_string(n));
      app.files.appoint.close();
      std::filesystem::remove(app.files.appoint.data_path());
      std::filesystem::remove(app.files.appoint.key_path());
      open_appoint(platform::fault_vfs::install());
      AppointRecord old = blank_day(today);
      // Gives all 48 slots a text that differs between old and new, so a record written in part
      // would match neither.
      for (int k = 1; k <= 48; ++k) data::put(old.DAILY[k], "old " + std::to_string(k));
      if (had_record) store_day(old);
      AppointRecord edited = had_record ? old : blank_day(today);
      for (int k = 1; k <= 48; ++k) data::put(edited.DAILY[k], "new " + std::to_string(k));

      for (int k = 1; k <= 48; ++k) {
        terminal.push(key::CtrlHome);
        type("new " + std::to_string(k));
        // No Enter after the last slot: it is still being edited when the store is asked for.
        if (k < 48) terminal.push(key::Enter);
      }
      std::string error;
      bool boxed = false;
      waits.clear();
      on_idle = [&](const platform::Screen&) {
        // Armed when the typed keys are used up, so the count starts at the store and not at
        // opening the file or adding the old record.
        platform::fault_vfs::fail_at(n, false);
        terminal.push(key::CtrlEnter);
        on_idle = [&](const platform::Screen& s) {  // the stop box, when the write failed
          on_idle = nullptr;
          boxed = true;
          error = std::string(app.files.appoint.error_text());
          EXPECT_EQ(Snapshot{s.cells()}.text(11, 17, 48), platform::centred("Program Stop", 48));
          // The error text is cut to 46 characters, which with its two quotes fills the 48 columns
          // of the box.
          EXPECT_EQ(Snapshot{s.cells()}.text(13, 17, 48),
                    platform::centred("'" + error.substr(0, 46) + "'", 48));
          terminal.push(key::Enter);
        };
      };
      ASSERT_TRUE(run_day(today));
      // Read before reset() and before the file is reopened, while it still describes this store.
      const bool failed = platform::fault_vfs::failed();
      platform::fault_vfs::reset();
      EXPECT_EQ(boxed, failed);
      if (failed) {
        EXPECT_FALSE(error.empty());
      }
      // The buffer keeps the edited day.
      for (int k = 1; k <= 48; ++k)
        EXPECT_EQ(slot_text(app.files.APP, k), "new " + std::to_string(k));

      open_appoint(nullptr);  // read afresh from disk
      const auto days = days_of(today);
      if (failed && !had_record) {
        // A failed add may have left no record or the complete new one; both are accepted, a
        // second record is not.
        ASSERT_LE(days.size(), 1u);
        if (days.size() == 1) {
          EXPECT_TRUE(same(days[0], edited));
        }
      } else {
        ASSERT_EQ(days.size(), 1u);
        // After a failed change either version may be on the disk, but it must match in full;
        // after a success only the new one passes, as the next check demands.
        EXPECT_TRUE(same(days[0], edited) || (failed && same(days[0], old)));
        if (!failed) {
          EXPECT_TRUE(same(days[0], edited));
        }
      }
      // When no box appeared, the inner handler is still set and refers to locals of this pass, so
      // it must be dropped before they go out of scope.
      on_idle = nullptr;
    }
  }
}

}  // namespace
}  // namespace corvane::testing
