// The to-do list: its window cell for cell, how rows are typed and kept, what Ctrl-Enter
// stores and Ctrl-Esc leaves in the APPOINT buffer, the appointment notebook behind Alt-N,
// and a store on a failing disk.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../contacts/contact_form_fixture.h"
#include "platform/files/storage_vfs.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/strings.h"
#include "timemgr/timemgr.h"

namespace corvane::testing {
namespace {

using namespace platform;
namespace c = platform::colour;
using c::attr;

// Monday 21 December 2026, the fixed clock's day. A function: the date tables it is built
// from may not be set up yet while this file's constants are.
int32_t the_day() {
  return make_date(12, 21, 2026);
}

// The window's top-left corner on the screen.
constexpr int kTop = 1, kLeft = 10;

struct Row {
  std::string pr, cc, task;
  bool operator==(const Row&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Row& r) {
  return os << "{'" << r.pr << "', '" << r.cc << "', '" << r.task << "'}";
}

class TodoList : public FormRun {
 protected:
  void SetUp() override {
    FormRun::SetUp();
    fresh_appoint_file(nullptr);
  }
  void TearDown() override { fault_vfs::reset(); }

  // APPOINT made afresh, empty, opened through this VFS (null: the default one).
  void fresh_appoint_file(const char* vfs) {
    KeyedFile& f = app.files.appoint;
    f.close();
    std::filesystem::remove(f.data_path());
    std::filesystem::remove(f.key_path());
    f.use_vfs(vfs);
    f.create();
    ASSERT_EQ(f.error_code(), 0) << f.error_text();
  }

  // Adds a day record with these rows (from row 1) and one appointment entry.
  void store_day(int32_t date, const std::vector<Row>& rows, std::string_view appointment = "") {
    app.files.appoint.clear();
    app.files.APP.DATE = date;
    data::put(app.files.APP.DAILY[1], appointment);
    for (size_t i = 0; i < rows.size(); ++i) {
      data::put(app.files.APP.PR_1[i + 1], rows[i].pr);
      data::put(app.files.APP.CC_1[i + 1], rows[i].cc);
      data::put(app.files.APP.PDTL[i + 1], rows[i].task);
    }
    app.files.appoint.add();
    ASSERT_EQ(app.files.appoint.error_code(), 0) << app.files.appoint.error_text();
  }

  // Runs the list on the day with the keys queued so far plus these. False when the keys
  // ran out while it still waited.
  bool run_todo(std::vector<int> keys = {}, int32_t date = the_day()) {
    for (int k : keys) terminal.push(k);
    try {
      timemgr::TODO_PROC(app, date);
      return true;
    } catch (const ScriptExhausted&) {
      return false;
    }
  }

  // The records of APPOINT in record order, read from disk. The buffer and the current
  // record are put back, so that a store after it finds them as the list left them.
  std::vector<data::AppointRecord> stored_days() {
    KeyedFile& f = app.files.appoint;
    const auto kept = std::make_unique<data::AppointRecord>(app.files.APP);
    const int32_t current = f.current();
    std::vector<data::AppointRecord> out;
    f.set_start(RecordOrder);
    while (!f.eof()) {
      f.next();
      if (f.error_code() != 0) break;
      out.push_back(app.files.APP);
    }
    if (current != 0)
      f.get(current);
    else
      f.reset_current();
    app.files.APP = *kept;
    return out;
  }

  static Row row_of(const data::AppointRecord& r, int i) {
    return {trimmed(r.PR_1[i]), trimmed(r.CC_1[i]), trimmed(r.PDTL[i])};
  }
  static std::vector<Row> rows_of(const data::AppointRecord& r, int count = 16) {
    std::vector<Row> out;
    for (int i = 1; i <= count; ++i) out.push_back(row_of(r, i));
    return out;
  }
  // What row i of the list shows on a snapshot.
  static Row shown_row(const Snapshot& s, int i) {
    auto cut = [](std::string t) {
      t.erase(t.find_last_not_of(' ') + 1);
      return t;
    };
    const int r = kTop + 5 + i - 1;
    return {cut(s.text(r, kLeft + 17, 2)), cut(s.text(r, kLeft + 20, 1)),
            cut(s.text(r, kLeft + 22, 20))};
  }
};

// Keys that type one row from its priority: the priority and the code move on when full,
// the task is completed with Enter.
std::vector<int> row_keys(const Row& r) {
  std::vector<int> keys;
  for (char ch : r.pr) keys.push_back(static_cast<uint8_t>(ch));
  if (r.pr.size() < 2) keys.push_back(key::Enter);
  for (char ch : r.cc) keys.push_back(static_cast<uint8_t>(ch));
  if (r.cc.empty()) keys.push_back(key::Enter);
  for (char ch : r.task) keys.push_back(static_cast<uint8_t>(ch));
  keys.push_back(key::Enter);
  return keys;
}

std::vector<int> then(std::vector<int> a, const std::vector<int>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// ---------------------------------------------------------------- the window

TEST_F(TodoList, TheWindowAsItsLayoutTable) {
  const Snapshot under{rt.screen().cells()};
  ASSERT_FALSE(run_todo());
  ASSERT_FALSE(waits.empty());
  const Snapshot& s = waits.front().screen;

  const uint8_t base = attr(c::BrightWhite, c::Green);
  const uint8_t yellow = attr(c::Yellow, c::Green);
  const uint8_t dark = attr(c::Black, c::Green);
  const uint8_t rows = attr(c::LightCyan, c::Black);
  const uint8_t editing = attr(c::Black, c::Cyan);
  struct Expect {
    int row, col;  // in the window
    std::string text;
    uint8_t colour;
  };
  const std::string single10 = "──────────";
  const std::vector<Expect> table = {
      {1, 1, "╔═══════════════╦═════════════════════════╦═════════════════╗", base},
      {2, 1, "║    Corvane    ║       DEC 21,2026       ║  Prioritized    ║", base},
      {3, 1, "║               ║         MONDAY          ║      Task       ║", base},
      {4, 1, "║               ║", base},
      {4, 18, "Pr C Task", dark},
      {4, 27, "                ║      List       ║", base},
      {5, 1, "╟───────────────╫─────────────────────────╫─────────────────╢", base},
      {6, 1, "║ ", base},
      {6, 3, "Pr", dark},
      {6, 5, ": Priority  ║", base},
      {6, 43, "║   Priorities    ║", base},
      {7, 1, "║ ", base},
      {7, 3, "C", dark},
      {7, 4, ": Completion ║", base},
      {7, 43, "║   A - High      ║", base},
      {8, 1, "║    Codes      ║", base},
      {8, 43, "║   B - Medium    ║", base},
      {9, 1, "║               ║", base},
      {9, 43, "║   C - Low       ║", base},
      {10, 1, "║               ║", base},
      {10, 43, "║                 ║", base},
      {11, 1, "║ Completion    ║", base},
      {11, 43, "║   Then number   ║", base},
      {12, 1, "║   Codes       ║", base},
      {12, 43, "║   Priorities.   ║", base},
      {13, 1, "║ " + single10 + "    ║", base},
      {13, 43, "║                 ║", base},
      {14, 1, "║ X - Done      ║", base},
      {14, 43, "║   A1 - First    ║", base},
      {15, 1, "║ F - Forward   ║", base},
      {15, 43, "║   A2 - Second   ║", base},
      {16, 1, "║ D - Delegated ║", base},
      {16, 43, "║   B1 - Third    ║", base},
      {17, 1, "║ C - Canceled  ║", base},
      {17, 43, "║        etc.     ║", base},
      {18, 1, "║ P - In Process║", base},
      {18, 43, "║                 ║", base},
      {21, 1, "║               ║", base},
      {21, 43, "║                 ║", base},
      {22, 1, "╟───────────────╫─────────────────────────╫─────────────────╢", base},
      {23, 1, "║               ║    ", base},
      {23, 22, "Ctrl-Enter", yellow},
      {23, 32, " To Save   ║                 ║", base},
      {24, 1, "║               ║     ", base},
      {24, 23, "Ctrl-Esc", yellow},
      {24, 31, " To Quit    ║                 ║", base},
      {25, 1, "╚═══════════════╩═════════════════════════╩═════════════════╝", base},
  };
  for (const Expect& e : table) {
    SCOPED_TRACE("row " + std::to_string(e.row) + " column " + std::to_string(e.col));
    // One cell per code point: every UTF-8 byte but the continuation bytes.
    int cells = 0;
    for (char ch : e.text) cells += (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
    EXPECT_EQ(s.text(kTop + e.row - 1, kLeft + e.col - 1, cells), e.text);
    for (int i = 0; i < cells; ++i)
      EXPECT_EQ(int(s.at(kTop + e.row - 1, kLeft + e.col - 1 + int(i)).attr), int(e.colour))
          << "cell " << i;
  }

  // The 16 rows: priority, code and task in light cyan on black, with the divider lines and
  // base-coloured gaps between; the first priority is being edited.
  for (int i = 1; i <= 16; ++i) {
    SCOPED_TRACE("to-do row " + std::to_string(i));
    const int r = kTop + 5 + i - 1;
    EXPECT_EQ(s.text(r, kLeft + 16, 27), "║" + std::string(25, ' ') + "║");
    for (int col = 18; col <= 42; ++col) {
      const bool field = (col >= 18 && col <= 19) || col == 21 || col >= 23;
      const uint8_t want = !field ? base : (i == 1 && col <= 19) ? editing : rows;
      EXPECT_EQ(int(s.at(r, kLeft + col - 1).attr), int(want)) << "column " << col;
    }
  }
  EXPECT_EQ(waits.front().cursor_row, kTop + 5);
  EXPECT_EQ(waits.front().cursor_col, kLeft + 17);
  EXPECT_TRUE(waits.front().cursor_visible);

  // Nothing outside the window changed.
  for (int r = 1; r <= 25; ++r)
    for (int col : {1, kLeft - 1, kLeft + 61, 80})
      EXPECT_EQ(s.at(r, col), under.at(r, col)) << "row " << r << " column " << col;
}

TEST_F(TodoList, TheHeaderShowsEachDateWithItsWeekday) {
  struct Case {
    int32_t date;
    const char* long_date;
    const char* weekday;
  };
  const Case cases[] = {
      {make_date(12, 20, 2026), "DEC 20,2026", " SUNDAY  "},
      {make_date(1, 1, 2027), "JAN 01,2027", " FRIDAY  "},
      {make_date(2, 29, 2028), "FEB 29,2028", "TUESDAY  "},
      {make_date(6, 3, 2026), "JUN 03,2026", "WEDNESDAY"},
      {make_date(6, 4, 2026), "JUN 04,2026", "THURSDAY "},
      {make_date(6, 6, 2026), "JUN 06,2026", "SATURDAY "},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.long_date);
    waits.clear();
    ASSERT_FALSE(run_todo({}, t.date));
    const Snapshot& s = waits.front().screen;
    EXPECT_EQ(s.text(kTop + 1, kLeft + 24, 11), t.long_date);
    EXPECT_EQ(s.text(kTop + 2, kLeft + 25, 9), t.weekday);
  }
}

TEST_F(TodoList, LeavingGivesBackTheScreenUnderneath) {
  rt.screen().write_chars(12, 5, "the day screen under the list");
  const Snapshot before{rt.screen().cells()};
  ASSERT_TRUE(run_todo({key::CtrlEsc}));
  EXPECT_EQ(Snapshot{rt.screen().cells()}.cells, before.cells);
  ASSERT_TRUE(run_todo({key::CtrlEnter}));
  EXPECT_EQ(Snapshot{rt.screen().cells()}.cells, before.cells);
}

// ---------------------------------------------------------------- typing and storing

// Whatever is typed is kept as typed, in upper case, in the rows it was typed in: no
// sorting, no validation, empty rows left where they are.
TEST_F(TodoList, RowsAreStoredInTypedOrderAsTyped) {
  const std::vector<Row> typed = {
      {"c1", "", "call the bank"},  // an open task, low priority first
      {"A1", "x", "Done already"},  // a done task
      {"", "", ""},                 // an empty row between filled ones
      {"b2", "p", "in process"},    // P closes a task too
      {"zz", "q", ""},              // priority and code, no text: no task at all
      {"", "", "no priority"},      // an open task without priority
      {"a", "f", "forwarded"},      // a one-letter priority
      {"A2", "D", "  delegated"},   // the task is left-justified
  };
  std::vector<int> keys;
  for (const Row& r : typed) keys = then(keys, row_keys(r));
  keys.push_back(key::CtrlEnter);
  ASSERT_TRUE(run_todo(keys));

  const std::vector<Row> want = {
      {"C1", "", "call the bank"},
      {"A1", "X", "Done already"},
      {"", "", ""},
      {"B2", "P", "in process"},
      {"ZZ", "Q", ""},
      {"", "", "no priority"},
      {"A", "F", "forwarded"},
      {"A2", "D", "delegated"},
  };
  const auto days = stored_days();
  ASSERT_EQ(days.size(), 1u);
  std::vector<Row> got = rows_of(days[0]);
  for (size_t i = want.size(); i < got.size(); ++i) EXPECT_EQ(got[i], Row{}) << "row " << i + 1;
  got.resize(want.size());
  EXPECT_EQ(got, want);

  // Opened again, the list shows them in the same rows.
  waits.clear();
  ASSERT_FALSE(run_todo());
  for (size_t i = 0; i < want.size(); ++i)
    EXPECT_EQ(shown_row(waits.front().screen, int(i) + 1), want[i]) << "row " << i + 1;
}

// A day without record is added, with the appointments the day screen holds in the buffer;
// opening it again reads it back and the next store changes it in place.
TEST_F(TodoList, ADayWithoutRecordIsAddedThenChangedNeverDoubled) {
  store_day(the_day() + 1, {{"A1", "", "the next day"}});
  // The day screen's buffer: this day, an appointment typed, and the rows of another day.
  app.files.appoint.clear();
  app.files.APP.DATE = the_day();
  data::put(app.files.APP.DAILY[5], "Dentist");
  data::put(app.files.APP.PR_1[3], "B1");
  data::put(app.files.APP.PDTL[3], "left over");

  ASSERT_TRUE(run_todo(then(row_keys({"A1", "", "First task"}), {key::CtrlEnter})));
  auto days = stored_days();
  ASSERT_EQ(days.size(), 2u);
  EXPECT_EQ(days[1].DATE, the_day());
  EXPECT_EQ(trimmed(days[1].DAILY[5]), "Dentist");
  EXPECT_EQ(rows_of(days[1], 3), (std::vector<Row>{{"A1", "", "First task"}, {}, {}}));
  // The to-do date comes after the write: in the buffer, not yet on file.
  EXPECT_EQ(days[1].TODO_DATE, 0);
  EXPECT_EQ(app.files.APP.TODO_DATE, the_day());

  // The day screen's store writes the buffer again, to-do date and all.
  app.files.appoint.rewrite();
  ASSERT_EQ(app.files.appoint.error_code(), 0) << app.files.appoint.error_text();
  EXPECT_EQ(stored_days()[1].TODO_DATE, the_day());

  // Again: the rows are read back and changed in place.
  waits.clear();
  ASSERT_TRUE(run_todo(then({key::Enter, key::Enter, key::CtrlEnd, key::Enter},
                            then(row_keys({"", "", "Second"}), {key::CtrlEnter}))));
  EXPECT_EQ(shown_row(waits.front().screen, 1), (Row{"A1", "", "First task"}));
  days = stored_days();
  ASSERT_EQ(days.size(), 2u);
  EXPECT_EQ(rows_of(days[1], 3), (std::vector<Row>{{"A1", "", ""}, {"", "", "Second"}, {}}));
  EXPECT_EQ(trimmed(days[1].DAILY[5]), "Dentist");
  EXPECT_EQ(rows_of(days[0], 1), (std::vector<Row>{{"A1", "", "the next day"}}));
}

// Ctrl-Enter in the middle of typing stores what the field shows, in any row and field.
TEST_F(TodoList, CtrlEnterStoresTheFieldBeingTyped) {
  struct Case {
    const char* what;
    int row;                // the row typed into, after Enter through the rows before it
    std::vector<int> keys;  // from its priority
    Row want;
  };
  const Case cases[] = {
      {"a task half typed in row 1", 1, {'A', '1', 'X', 'w', 'r', 'i', 't'}, {"A1", "X", "writ"}},
      {"a task in row 9", 9, {'B', '2', ' ', 'l', 'u', 'n', 'c', 'h'}, {"B2", "", "lunch"}},
      {"a task in the last row", 16, {key::Enter, key::Enter, 'e', 'n', 'd'}, {"", "", "end"}},
      {"one letter of a priority", 4, {'c'}, {"C", "", ""}},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.what);
    fresh_appoint_file(nullptr);
    std::vector<int> keys;
    for (int r = 1; r < t.row; ++r) keys = then(keys, {key::Enter, key::Enter, key::Enter});
    keys = then(keys, t.keys);
    keys.push_back(key::CtrlEnter);
    ASSERT_TRUE(run_todo(keys));
    const auto days = stored_days();
    ASSERT_EQ(days.size(), 1u);
    for (int i = 1; i <= 16; ++i)
      EXPECT_EQ(row_of(days[0], i), i == t.row ? t.want : Row{}) << "row " << i;
  }
}

// From the last row's task Enter comes round to the top of the list.
TEST_F(TodoList, OnFromTheLastRowGoesBackToTheFirst) {
  std::vector<int> keys;
  for (int r = 1; r <= 16; ++r) keys = then(keys, {key::Enter, key::Enter, key::Enter});
  keys = then(keys, {'A', '9', key::CtrlEnter});
  ASSERT_TRUE(run_todo(keys));
  const auto days = stored_days();
  ASSERT_EQ(days.size(), 1u);
  EXPECT_EQ(row_of(days[0], 1), (Row{"A9", "", ""}));
  EXPECT_EQ(row_of(days[0], 16), Row{});
}

// Ctrl-Esc writes nothing; what was completed stays in the buffer for the day screen's
// store, the field being typed does not.
TEST_F(TodoList, CtrlEscLeavesTheCompletedRowsInTheBuffer) {
  store_day(the_day(), {{"A1", "", "on file"}}, "Meeting");
  const auto on_file = stored_days();
  std::vector<int> keys = then(row_keys({"", "X", ""}), row_keys({"B1", "", "new task"}));
  keys = then(keys, {'C', '3', key::Enter, 'h', 'a', 'l', 'f', key::CtrlEsc});
  ASSERT_TRUE(run_todo(keys));

  const auto after = stored_days();
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(std::memcmp(&after[0], &on_file[0], sizeof after[0]), 0);

  const data::AppointRecord& buf = app.files.APP;
  EXPECT_EQ(buf.DATE, the_day());
  EXPECT_EQ(buf.TODO_DATE, 0);
  EXPECT_EQ(trimmed(buf.DAILY[1]), "Meeting");
  // Row 1 is closed, row 2 a new open task; of row 3 the completed priority and code stay.
  EXPECT_EQ(rows_of(buf, 4),
            (std::vector<Row>{{"A1", "X", "on file"}, {"B1", "", "new task"}, {"C3", "", ""}, {}}));

  // The day screen stores the buffer as it stands.
  app.files.appoint.rewrite();
  ASSERT_EQ(app.files.appoint.error_code(), 0) << app.files.appoint.error_text();
  EXPECT_EQ(rows_of(stored_days()[0], 2),
            (std::vector<Row>{{"A1", "X", "on file"}, {"B1", "", "new task"}}));
}

// ---------------------------------------------------------------- Alt-N

TEST_F(TodoList, AltNOpensTheAppointmentNotebookOfNoDay) {
  app.files.notebook.clear();
  data::put(app.files.NTE.NOTE_TYPE, "A");
  data::put(app.files.NTE.DESCRIPTION, "Of no day");
  app.files.NTE.TIME = make_time(9, 0);  // the date key leaves out notes of no date and time
  app.files.notebook.add();
  app.files.NTE.DATE = the_day();
  data::put(app.files.NTE.DESCRIPTION, "Of this day");
  app.files.notebook.add();
  ASSERT_EQ(app.files.notebook.error_code(), 0) << app.files.notebook.error_text();

  Snapshot list_before, menu, browse, list_after;
  terminal.push({'A', key::AltN});
  on_idle = [&](const Screen& s) {
    list_before = waits[waits.size() - 2].screen;
    menu = {s.cells()};
    terminal.push(key::Enter);  // "Get Notes by Date"
    on_idle = [&](const Screen& s2) {
      browse = {s2.cells()};
      terminal.push({key::Esc, key::Esc});
      on_idle = [&](const Screen& s3) {
        list_after = {s3.cells()};
        on_idle = nullptr;
        terminal.push({'1', key::CtrlEnter});
      };
    };
  };
  ASSERT_TRUE(run_todo());
  EXPECT_TRUE(menu.contains("Appointment Notebook"));
  EXPECT_TRUE(browse.contains("Of no day"));
  EXPECT_FALSE(browse.contains("Of this day"));
  // Back in the list as it was, and the priority goes on where it stood.
  EXPECT_EQ(list_after.cells, list_before.cells);
  const auto days = stored_days();
  ASSERT_EQ(days.size(), 1u);
  EXPECT_EQ(row_of(days[0], 1), (Row{"A1", "", ""}));
}

// ---------------------------------------------------------------- a failing disk

TEST_F(TodoList, AFailedWriteShowsTheErrorAndLosesNothingStored) {
  struct Case {
    const char* what;
    bool on_file;  // the day has a record: the store changes it
  };
  const Case cases[] = {{"add", false}, {"change", true}};
  for (const Case& t : cases) {
    SCOPED_TRACE(t.what);
    fresh_appoint_file(fault_vfs::install());
    store_day(the_day() - 1, {{"A1", "", "yesterday"}});
    if (t.on_file) store_day(the_day(), {{"A1", "", "stored"}}, "Lunch");
    const auto on_file = stored_days();

    std::string error;
    Snapshot box;
    for (int k : then({key::Enter, key::Enter, key::Enter}, row_keys({"B1", "", "typed"})))
      terminal.push(k);
    on_idle = [&](const Screen&) {
      on_idle = [&](const Screen& s) {  // the stop box
        on_idle = nullptr;
        box = {s.cells()};
        error = std::string(app.files.appoint.error_text());
        terminal.push(key::Enter);
      };
      fault_vfs::fail_at(1, true);
      terminal.push(key::CtrlEnter);
    };
    ASSERT_TRUE(run_todo());
    fault_vfs::reset();
    ASSERT_FALSE(error.empty());
    EXPECT_EQ(box.text(11, 17, 48), centred("Program Stop", 48));
    EXPECT_EQ(box.text(13, 17, 48), centred("'" + error.substr(0, 46) + "'", 48));

    // The files hold what they held; the buffer still holds what was typed.
    app.files.appoint.close();
    app.files.appoint.use_vfs(nullptr);
    app.files.appoint.open();
    ASSERT_EQ(app.files.appoint.error_code(), 0) << app.files.appoint.error_text();
    const auto after = stored_days();
    ASSERT_EQ(after.size(), on_file.size());
    for (size_t i = 0; i < after.size(); ++i)
      EXPECT_EQ(std::memcmp(&after[i], &on_file[i], sizeof after[i]), 0) << "record " << i + 1;
    EXPECT_EQ(rows_of(app.files.APP, 2),
              (std::vector<Row>{{t.on_file ? "A1" : "", "", t.on_file ? "stored" : ""},
                                {"B1", "", "typed"}}));
    waits.clear();
  }
}

}  // namespace
}  // namespace corvane::testing
