// The three note forms as a person uses them: the general and the appointment note form's
// screens cell for cell; what each writes (its type, the typed heading, the appointment
// form's day and time); and, for all three, deleting, leaving without a write, Ctrl-Enter
// from any field, the memo coming back as typed, failed writes and help.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "contacts/contacts.h"
#include "note_form_fixture.h"
#include "notebook/notebook.h"
#include "platform/files/storage_vfs.h"
#include "platform/ui/strings.h"

namespace corvane::testing {
namespace {

using platform::colour::attr;
namespace c = platform::colour;
namespace key = platform::key;

constexpr uint8_t kScreen = attr(c::LightGrey, c::Black);  // what lies under the window
constexpr uint8_t kBase = attr(c::Cyan, c::Black), kYellow = attr(c::Yellow, c::Black);

// The day the appointment notebook is opened for in these tests.
int32_t the_day() {
  return platform::make_date(12, 24, 2026);
}
void appointment_form(screens::App& app) {
  notebook::APNB_ADD(app, the_day());
}

struct Form {
  const char* name;
  void (*run)(screens::App&);
  char type;
  int message_row;     // the screen row of the action message (column 26)
  int to_description;  // Enters from the first data field to the description
  int to_memo;         // and to the memo
  const char* topic;   // the title of its help topic
};
const Form kForms[] = {
    {"ADD_NOTE", contacts::ADD_NOTE, 'C', 2, 0, 1, "CONTACT NOTE"},
    {"ADD_NB", notebook::ADD_NB, 'G', 5, 2, 5, "GENERAL NOTE"},
    {"APNB_ADD", appointment_form, 'A', 5, 0, 3, "APPOINTMENT NOTE"},
};

std::vector<int> enters(int n) {
  return std::vector<int>(static_cast<size_t>(n), key::Enter);
}
std::vector<int> operator+(std::vector<int> a, const std::vector<int>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
std::vector<int> typed(std::string_view s) {
  std::vector<int> keys;
  for (char ch : s) keys.push_back(static_cast<uint8_t>(ch));
  return keys;
}

class NoteForms : public NoteFormRun {
 protected:
  void SetUp() override {
    NoteFormRun::SetUp();
    // The contact whose form the contact note form runs over.
    data::put(app.files.CON.NAME, "Ann Smith");
    data::put(app.files.CON.COMPANY, "Acme Widgets");
  }
  // A note of the form's own kind, as its browse would list it.
  int32_t store_note_of(const Form& f, std::vector<std::string> memo = {"old memo"}) {
    return store_note_record({.date = the_day(),
                              .time = platform::make_time(9, 0),
                              .description = "Old desc",
                              .name = "Ann Smith",
                              .company = "Acme Widgets",
                              .type = std::string(1, f.type),
                              .memo = std::move(memo)});
  }
  // The note numbered recno, read afresh into the buffer; false when there is none.
  bool read_back(int32_t recno) {
    app.files.notebook.clear();
    app.files.notebook.get(recno);
    return app.files.notebook.error_code() == 0;
  }
};

// The frame, labels and key legend of the general and the appointment note forms.
void note_form_frame(ScreenPicture& p) {
  p.at(1, 1, U"╔").repeat(1, 2, U'═', 78).at(1, 80, U"╗");
  p.down(2, 1, U'║', 17).down(2, 80, U'║', 17);
  p.at(5, 1, U"╟").repeat(5, 2, U'─', 78).at(5, 80, U"╢").at(5, 21, U"┬").at(5, 61, U"┬");
  p.down(6, 21, U'│', 13).down(6, 61, U'│', 13);
  p.at(19, 1, U"╚").repeat(19, 2, U'═', 78).at(19, 80, U"╝").at(19, 21, U"╧").at(19, 61, U"╧");
  p.at(3, 3, U"Date:").at(3, 40, U"Description:").at(4, 3, U"Name:").at(4, 40, U"Company:");
  p.at(6, 62, U"↓↑").at(6, 65, U"to Select");
  p.at(7, 62, U"Enter").at(7, 68, U"to Advance");
  p.at(8, 62, U"Esc").at(8, 66, U"to Return");
  p.at(9, 62, U"INS").at(9, 66, U"toggle INS/OVR");
  p.at(11, 62, U"CTRL-Enter").at(11, 73, U"to Save");
  p.at(12, 62, U"CTRL-Esc").at(12, 71, U"to Quit");
  p.at(14, 62, U"F1").at(14, 65, U"- HELP");
}

// ---------------------------------------------------------------- the screens

TEST_F(NoteForms, GeneralNoteScreenCellForCell) {
  store_note_record({.date = platform::make_date(1, 5, 2027),
                     .time = platform::make_time(9, 30),
                     .description = "Budget meeting",
                     .name = "Carl Berg",
                     .company = "Berg & Sons Trading",
                     .type = "G",
                     .memo = {"Bring the figures for", "the third quarter."}});
  EXPECT_FALSE(run_note(notebook::ADD_NB, 2));

  // Placed below the last area written (row 3): rows 4 to 22.
  ScreenPicture want(kScreen);
  want.origin(4, 1).paint(1, 1, 19, 80, kBase);
  note_form_frame(want);
  for (const auto& [row, col, rows, width] : std::vector<std::array<int, 4>>{{6, 62, 1, 2},
                                                                             {7, 62, 1, 5},
                                                                             {8, 62, 2, 3},
                                                                             {10, 62, 2, 10},
                                                                             {12, 62, 1, 8},
                                                                             {13, 62, 2, 2}})
    want.paint(row, col, rows, width, kYellow);
  want.at(2, 26, U"    Record will be Changed    ")
      .paint(2, 26, 1, 30, attr(c::LightRed, c::Black));
  want.at(2, 78, U"G");
  want.at(3, 9, U"01/05/27").paint(3, 9, 1, 8, attr(c::Black, c::Cyan));  // being edited
  want.at(3, 18, U"09:30").at(3, 53, U"Budget meeting");
  want.at(4, 9, U"Carl Berg").at(4, 49, U"Berg & Sons Trading");
  want.at(6, 22, U"Bring the figures for").at(7, 22, U"the third quarter.");
  want.expect_on(last_wait().screen);

  EXPECT_TRUE(last_wait().cursor_visible);
  EXPECT_EQ(last_wait().cursor_row, 6);
  EXPECT_EQ(last_wait().cursor_col, 9);
}

TEST_F(NoteForms, AppointmentNoteScreenCellForCell) {
  store_note_record({.date = the_day(),
                     .time = platform::make_time(9, 30),
                     .description = "Dentist",
                     .name = "Dr Mary Holm",
                     .company = "Holm Dental Care",
                     .type = "A",
                     .memo = {"Ask about the crown."}});
  EXPECT_FALSE(run_note(appointment_form, 2));

  ScreenPicture want(kScreen);
  want.origin(4, 1).paint(1, 1, 19, 80, kBase);
  note_form_frame(want);
  for (const auto& [row, col, rows, width] : std::vector<std::array<int, 4>>{{6, 62, 1, 2},
                                                                             {7, 62, 1, 5},
                                                                             {8, 62, 2, 3},
                                                                             {10, 62, 1, 10},
                                                                             {11, 62, 2, 8},
                                                                             {11, 70, 1, 2},
                                                                             {13, 62, 2, 2}})
    want.paint(row, col, rows, width, kYellow);
  want.at(2, 26, U"    Record will be Changed    ")
      .paint(2, 26, 1, 30, attr(c::BrightWhite, c::Red));
  want.at(2, 77, U"A");
  // The day and the time of this wait, not the note's 09:30.
  want.at(3, 9, U"12/24/26").at(3, 18, U"12:00");
  want.at(3, 54, U"Dentist").paint(3, 54, 1, 20, attr(c::LightCyan, c::Black));  // being edited
  want.at(4, 9, U"Dr Mary Holm").at(4, 49, U"Holm Dental Care");
  want.at(6, 22, U"Ask about the crown.");
  want.expect_on(last_wait().screen);

  EXPECT_TRUE(last_wait().cursor_visible);
  EXPECT_EQ(last_wait().cursor_row, 6);
  EXPECT_EQ(last_wait().cursor_col, 54);
}

// ---------------------------------------------------------------- what each form writes

TEST_F(NoteForms, AGeneralNoteIsWrittenAsTypedWithTypeG) {
  new_note();
  // The date and the time move on by themselves when full.
  terminal.type("010527");
  terminal.type("0930");
  for (const char* t : {"Budget", "Carl Berg"}) {
    terminal.type(t);
    terminal.push(key::Enter);
  }
  terminal.type("Berg & Sons");  // saved from the company field before it is completed
  terminal.push(key::Enter);
  terminal.type("first line");
  terminal.push(key::Enter);
  terminal.type("second");
  terminal.push(key::CtrlEnter);
  ASSERT_TRUE(run_note(notebook::ADD_NB, 1));

  EXPECT_EQ(app.RecordAction, screens::Request::None);
  EXPECT_EQ(terminal.beeps(), 0);
  const auto notes = stored_notes();
  ASSERT_EQ(notes.size(), 1u);
  const data::NoteRecord& n = notes[0];
  EXPECT_EQ(n.DATE, platform::make_date(1, 5, 2027));
  EXPECT_EQ(n.TIME, platform::make_time(9, 30));
  EXPECT_EQ(trimmed(n.DESCRIPTION), "Budget");
  EXPECT_EQ(trimmed(n.NAME), "Carl Berg");
  EXPECT_EQ(trimmed(n.COMPANY), "Berg & Sons");
  EXPECT_EQ(trimmed(n.NOTE_TYPE), "G");
  EXPECT_EQ(memo_lines(n), (std::vector<std::string>{"first line", "second"}));
  // The file's current record is the new note.
  EXPECT_EQ(app.files.notebook.current(), 1);
}

// The appointment form writes the day it was given and the time of day of the last wait
// before the write, over whatever the note held.
TEST_F(NoteForms, AnAppointmentNoteCarriesTheDayAndTheTimeOfTheLastWait) {
  struct Case {
    const char* what;
    int32_t date;
    int16_t action;
  };
  const Case cases[] = {
      {"a new note of the day", the_day(), 1},
      {"a new note of no day", 0, 1},
      {"a note of the day, changed", the_day(), 2},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.what);
    fresh_notebook_file(nullptr);
    waits.clear();
    clock.set(platform::make_date(12, 21, 2026), platform::make_time(12, 0));
    int32_t recno = 0;
    if (t.action == 1) {
      new_note();
    } else {
      recno = store_note_record({.date = t.date,
                                 .time = platform::make_time(9, 0),
                                 .description = "",
                                 .name = "",
                                 .company = "",
                                 .type = "A",
                                 .memo = {}});
    }
    // Seven minutes pass at the first wait; the description is completed, which ends a wait
    // of its own, and the note is saved from the name field.
    on_idle = [this](const platform::Screen&) {
      on_idle = nullptr;
      clock.set(platform::make_date(12, 21, 2026), platform::make_time(12, 7));
      terminal.type("Dentist");
      terminal.push(key::Enter);
      terminal.type("Dr Holm");
      terminal.push(key::CtrlEnter);
    };
    const int32_t day = t.date;
    ASSERT_TRUE(run_note([day](screens::App& a) { notebook::APNB_ADD(a, day); }, t.action));

    // Before anything is typed the form shows the day and the time of the wait; after the
    // description, the time of that wait.
    const std::string day_shown = t.date == 0 ? std::string(8, ' ') : "12/24/26";
    EXPECT_EQ(waits.front().screen.text(6, 9, 14), day_shown + " 12:00");
    EXPECT_EQ(waits.back().screen.text(6, 9, 14), day_shown + " 12:07");
    EXPECT_EQ(app.RecordAction, screens::Request::None);
    const auto notes = stored_notes();
    ASSERT_EQ(notes.size(), 1u);
    const data::NoteRecord& n = notes[0];
    EXPECT_EQ(n.DATE, t.date);
    EXPECT_EQ(n.TIME, platform::make_time(12, 7));
    EXPECT_EQ(trimmed(n.NOTE_TYPE), "A");
    EXPECT_EQ(trimmed(n.DESCRIPTION), "Dentist");
    EXPECT_EQ(trimmed(n.NAME), "Dr Holm");
    if (t.action == 2) {
      EXPECT_EQ(app.files.notebook.current(), recno);
    }
  }
}

// ---------------------------------------------------------------- all three forms

TEST_F(NoteForms, DeleteModeWaitsAtThePromptUntilEnterOrEsc) {
  struct Case {
    const char* what;
    std::vector<int> keys;
    bool deleted;
    int beeps;
  };
  const Case cases[] = {
      {"Enter", {key::Enter}, true, 0},
      {"Ctrl-Enter", {key::CtrlEnter}, true, 0},
      {"Esc", {key::Esc}, false, 0},
      {"Ctrl-Esc", {key::CtrlEsc}, false, 0},
      {"a letter, then Enter", {'y', key::Enter}, true, 1},
  };
  for (const Form& f : kForms) {
    for (const Case& t : cases) {
      SCOPED_TRACE(std::string(f.name) + ", " + t.what);
      fresh_notebook_file(nullptr);
      store_note_of(f, {"keep me"});
      const int32_t recno = store_note_of(f, {"the memo goes too"});
      waits.clear();
      const int beeps = terminal.beeps();
      ASSERT_TRUE(run_note(f.run, 3, t.keys));

      // Every wait was at the prompt: the message centred, no cursor.
      ASSERT_EQ(waits.size(), t.keys.size());
      for (const Wait& w : waits) {
        EXPECT_EQ(w.screen.text(f.message_row, 26, 30),
                  platform::centred("Press Enter to Delete", 30));
        EXPECT_FALSE(w.cursor_visible);
      }
      EXPECT_EQ(terminal.beeps() - beeps, t.beeps);
      EXPECT_EQ(app.RecordAction, screens::Request(t.deleted ? 0 : 3));
      const auto notes = stored_notes();
      ASSERT_EQ(notes.size(), t.deleted ? 1u : 2u);
      EXPECT_EQ(memo_lines(notes[0]), std::vector<std::string>{"keep me"});
      EXPECT_EQ(read_back(recno), !t.deleted);
    }
  }
}

TEST_F(NoteForms, LeavingWithoutSavingWritesNothingAndKeepsTheAction) {
  for (const Form& f : kForms) {
    struct Case {
      const char* what;
      int16_t action;
      std::vector<int> keys;
    };
    const Case cases[] = {
        {"Esc on the first data field of a new note", 1, {key::Esc}},
        {"Esc on the first data field of a note", 2, {key::Esc}},
        {"Ctrl-Esc in the memo of a new note", 1,
         enters(f.to_memo) + typed("new") + std::vector{key::CtrlEsc}},
        {"Ctrl-Esc after changing the description and the memo", 2,
         enters(f.to_description) + std::vector{key::CtrlHome} + typed("New desc") +
             enters(f.to_memo - f.to_description) + typed("NEW") + std::vector{key::CtrlEsc}},
    };
    for (const Case& t : cases) {
      SCOPED_TRACE(std::string(f.name) + ": " + t.what);
      fresh_notebook_file(nullptr);
      const int32_t recno = store_note_of(f);
      const auto before = stored_notes();
      if (t.action == 1) new_note();
      ASSERT_TRUE(run_note(f.run, t.action, t.keys));
      EXPECT_EQ(app.RecordAction, screens::Request(t.action));
      const auto after = stored_notes();
      ASSERT_EQ(after.size(), 1u);
      EXPECT_EQ(std::memcmp(&after[0], &before[0], sizeof after[0]), 0);
      if (t.action == 2) {
        EXPECT_EQ(app.files.notebook.current(), recno);
      }
    }
  }
}

// Ctrl-Enter saves from wherever the cursor is, with every field as the screen shows it: the
// one being typed in, and the memo, included.
TEST_F(NoteForms, CtrlEnterOnAnyFieldWritesEveryFieldAsShown) {
  for (const Form& f : kForms) {
    struct Case {
      const char* what;
      std::vector<int> keys;
      const char* description;
      const char* memo;
    };
    const Case cases[] = {
        {"on the first data field", {}, "Old desc", "old memo"},
        {"in the description, half typed",
         enters(f.to_description) + std::vector{key::CtrlHome} + typed("New"), "New", "old memo"},
        // The memo is typed over: its text area overwrites.
        {"in the memo",
         enters(f.to_description) + std::vector{key::CtrlHome} + typed("New desc") +
             enters(f.to_memo - f.to_description) + typed("NEW"),
         "New desc", "NEW memo"},
    };
    for (const Case& t : cases) {
      SCOPED_TRACE(std::string(f.name) + ", " + t.what);
      fresh_notebook_file(nullptr);
      store_note_of(f, {"another"});
      const int32_t recno = store_note_of(f);
      ASSERT_TRUE(run_note(f.run, 2, t.keys + std::vector{key::CtrlEnter}));
      EXPECT_EQ(app.RecordAction, screens::Request::None);
      EXPECT_EQ(stored_notes().size(), 2u);
      ASSERT_TRUE(read_back(recno));
      const data::NoteRecord& n = app.files.NTE;
      EXPECT_EQ(trimmed(n.DESCRIPTION), t.description);
      EXPECT_EQ(memo_lines(n), std::vector<std::string>{t.memo});
      EXPECT_EQ(trimmed(n.NAME), "Ann Smith");
      EXPECT_EQ(trimmed(n.COMPANY), "Acme Widgets");
      EXPECT_EQ(n.NOTE_TYPE[0], f.type);
    }
  }
}

// Typed into the memo and saved, the note's memo reads back by its record number line for
// line: leading blanks kept, a line typed past the area's width carried on to the next.
TEST_F(NoteForms, TheMemoComesBackAsTyped) {
  const std::string long_line = "The quick brown fox jumps over the lazy dog!!";
  const std::vector<std::string> want = {"Line one", "  indented", long_line.substr(0, 39),
                                         long_line.substr(39)};
  struct Save {
    const char* how;
    std::vector<int> keys;
  };
  const Save saves[] = {
      {"Ctrl-Enter in the memo", {key::CtrlEnter}},
      {"leaving the memo forward from its last line", {key::CtrlPgDn, key::Enter}},
  };
  for (const Form& f : kForms) {
    for (const Save& s : saves) {
      SCOPED_TRACE(std::string(f.name) + ", " + s.how);
      fresh_notebook_file(nullptr);
      new_note();
      ASSERT_TRUE(run_note(f.run, 1,
                           enters(f.to_memo) + typed("Line one") + std::vector{key::Enter} +
                               typed("  indented") + std::vector{key::Enter} + typed(long_line) +
                               s.keys));
      EXPECT_EQ(app.RecordAction, screens::Request::None);
      const int32_t recno = app.files.notebook.current();
      ASSERT_NE(recno, 0);
      reopen_notebook();
      std::memset(app.files.NTE.NOTES, 'x', sizeof app.files.NTE.NOTES);
      ASSERT_TRUE(read_back(recno));
      EXPECT_EQ(memo_lines(app.files.NTE), want);
      EXPECT_EQ(app.files.NTE.NOTE_TYPE[0], f.type);
      if (f.type == 'G') {  // its date and time were left blank
        EXPECT_EQ(app.files.NTE.DATE, 0);
        EXPECT_EQ(app.files.NTE.TIME, 0);
      }
    }
  }
}

// A new general note waits in its date, which shows blank until something is typed; so does
// the time once the cursor is in it.
TEST_F(NoteForms, ANewGeneralNoteShowsItsDateAndTimeBlankUntilTyped) {
  new_note();
  EXPECT_FALSE(run_note(notebook::ADD_NB, 1, {int{'1'}, key::Backspace, key::Enter, int{'-'}}));
  ASSERT_EQ(waits.size(), 5u);
  // The window starts on screen row 4: the date at (6, 9), the time at (6, 18).
  const auto date_time = [&](size_t i) { return waits[i].screen.text(6, 9, 14); };
  EXPECT_EQ(date_time(0), "              ");
  EXPECT_EQ(waits[0].cursor_row, 6);
  EXPECT_EQ(waits[0].cursor_col, 9);
  EXPECT_EQ(date_time(1), "1 /  /        ");
  EXPECT_EQ(date_time(2), "  /  /        ");  // taken back: the literals stay
  EXPECT_EQ(date_time(3), "              ");  // completed without a date; in the time
  EXPECT_EQ(waits[3].cursor_col, 18);
  EXPECT_EQ(date_time(4), "           :  ");
}

// The memo opens in overwrite; Ins switches it to insert, as the legend says, and in insert
// mode a line whose last column is taken refuses a character with a beep (nothing moves on
// to the next line).
TEST_F(NoteForms, InsInTheMemoSwitchesToInsert) {
  const std::string full(39, 'x');
  struct Case {
    const char* what;
    std::vector<std::string> memo;
    std::vector<int> keys;  // in the memo
    std::vector<std::string> want;
    int beeps;
  };
  const Case cases[] = {
      {"typed over without Ins", {"abcdef"}, typed("XY"), {"XYcdef"}, 0},
      {"inserted after Ins", {"abcdef"}, std::vector{key::Ins} + typed("XY"), {"XYabcdef"}, 0},
      {"typed over again after a second Ins",
       {"abcdef"},
       std::vector{key::Ins, int{'X'}, key::Ins, int{'Y'}},
       {"XYbcdef"},
       0},
      {"a full line refuses an inserted character",
       {full, "next"},
       std::vector{key::Ins, key::Right, int{'Y'}},
       {full, "next"},
       1},
  };
  for (const Form& f : kForms) {
    for (const Case& t : cases) {
      SCOPED_TRACE(std::string(f.name) + ", " + t.what);
      fresh_notebook_file(nullptr);
      const int32_t recno = store_note_of(f, t.memo);
      const int beeps = terminal.beeps();
      ASSERT_TRUE(run_note(f.run, 2, enters(f.to_memo) + t.keys + std::vector{key::CtrlEnter}));
      EXPECT_EQ(terminal.beeps() - beeps, t.beeps);
      ASSERT_TRUE(read_back(recno));
      EXPECT_EQ(memo_lines(app.files.NTE), t.want);
    }
  }
}

std::string stop_box_line(const std::string& message) {
  return "'" + message.substr(0, 46) + "'";
}

// A write that fails shows why in the stop box; Enter there lets the form return as after a
// write, and the file holds what it held before, memos included.
TEST_F(NoteForms, AFailedWriteShowsTheErrorInTheStopBoxAndLosesNothingStored) {
  struct Case {
    const char* what;
    int16_t action;
    bool vanished;  // the note was deleted under the form
    bool disk_fails;
    const char* operation;
  };
  const Case cases[] = {
      {"add on a failing disk", 1, false, true, "Adding to NOTEBOOK"},
      {"change on a failing disk", 2, false, true, "Changing NOTEBOOK"},
      {"delete on a failing disk", 3, false, true, "Deleting from NOTEBOOK"},
      {"change of a note that is gone", 2, true, false, "Changing NOTEBOOK"},
      {"delete of a note that is gone", 3, true, false, "Deleting from NOTEBOOK"},
  };
  for (const Form& f : kForms) {
    for (const Case& t : cases) {
      SCOPED_TRACE(std::string(f.name) + ", " + t.what);
      fresh_notebook_file(platform::fault_vfs::install());
      store_note_of(f, {"keep me"});
      store_note_of(f, {"and me"});
      if (t.vanished) app.files.notebook.erase();
      if (t.action == 1) new_note();
      const auto on_file = stored_notes();
      waits.clear();
      std::string error;
      on_idle = [&](const platform::Screen&) {
        // The first wait is the form's (at the prompt, in delete mode); from there the write.
        on_idle = nullptr;
        if (t.disk_fails) platform::fault_vfs::fail_at(1, true);
        // A change changes something: a rewrite of the very same record writes nothing.
        if (t.action == 2)
          for (int k : enters(f.to_description) + std::vector{key::End, int{'!'}}) terminal.push(k);
        terminal.push(t.action == 3 ? key::Enter : key::CtrlEnter);
        on_idle = [&](const platform::Screen&) {  // the stop box
          on_idle = nullptr;
          error = std::string(app.files.notebook.error_text());
          terminal.push(key::Enter);
        };
      };
      ASSERT_TRUE(run_note(f.run, t.action));
      platform::fault_vfs::reset();
      ASSERT_FALSE(error.empty());
      if (t.vanished) {
        EXPECT_EQ(error, "RECORD NOT AVAILABLE");
      }
      const Snapshot& box = waits.back().screen;
      EXPECT_EQ(box.text(11, 17, 48), platform::centred("Program Stop", 48));
      EXPECT_EQ(box.text(13, 17, 48),
                platform::centred(stop_box_line("Error: " + error + " " + t.operation), 48));
      EXPECT_EQ(app.RecordAction, screens::Request::None);

      // What the file holds, read afresh from disk, is what it held before the write.
      reopen_notebook();
      const auto after = stored_notes();
      ASSERT_EQ(after.size(), on_file.size());
      for (size_t i = 0; i < after.size(); ++i)
        EXPECT_EQ(std::memcmp(&after[i], &on_file[i], sizeof after[i]), 0) << "note " << i + 1;
    }
  }
  // The longest of the messages, cut to the stop box's 46 characters.
  EXPECT_EQ(waits.back().screen.text(13, 17, 48),
            platform::centred("'Error: RECORD NOT AVAILABLE Deleting from NOTE'", 48));
}

TEST_F(NoteForms, F1ShowsEachFormsHelpTopicAndGivesTheScreenBack) {
  for (const Form& f : kForms) {
    SCOPED_TRACE(f.name);
    fresh_notebook_file(nullptr);
    store_note_of(f);
    waits.clear();
    ASSERT_TRUE(run_note(f.run, 2, {key::F1, key::Esc, key::CtrlEsc}));
    ASSERT_EQ(waits.size(), 3u);
    EXPECT_FALSE(waits[0].screen.contains(f.topic));
    EXPECT_TRUE(waits[1].screen.contains(f.topic));
    EXPECT_EQ(waits[2].screen.cells, waits[0].screen.cells);
    EXPECT_EQ(app.RecordAction, screens::Request::Change);
  }
}

}  // namespace
}  // namespace corvane::testing
