// Leaving the program for the word processor or the reporting program and coming back: the
// announcing windows cell for cell, the command handed over, the files closed and the lock
// let go while the other program runs, the cleared screen it starts on, and the main menu
// and every file back afterwards.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "data/records.h"
#include "platform/io/keys.h"
#include "scenario.h"

namespace corvane::testing {
namespace {

using platform::colour::attr;
namespace c = platform::colour;
namespace key = platform::key;
using namespace std::chrono_literals;

constexpr uint8_t kAnnounce = attr(c::BrightWhite, c::Brown);

// What the other program found when it ran.
struct OtherRun {
  std::string command;
  platform::ProgramSearch where;
  std::vector<platform::Cell> screen;  // as the terminal showed it when handed over
  int cursor_row = 0, cursor_col = 0;
  bool files_closed = false;
  bool lock_free = false;
};

class RecordingRunner : public platform::CommandRunner {
 public:
  RecordingRunner(Program& program, fs::path dir) : program_(program), dir_(std::move(dir)) {}
  void run(std::string_view command, platform::ProgramSearch where) override {
    OtherRun r{std::string(command), where, program_.keys().screen_at_suspend()};
    r.cursor_row = program_.screen().cursor_row();
    r.cursor_col = program_.screen().cursor_col();
    r.files_closed = true;
    for (const platform::KeyedFile* f : program_.app().files.all)
      r.files_closed = r.files_closed && !f->is_open();
    platform::DirectoryLock other(dir_, data::kLockFileName);
    r.lock_free = other.acquire() == 0;
    if (r.lock_free) other.release();
    runs.push_back(std::move(r));
    if (while_running) while_running();
  }
  std::vector<OtherRun> runs;
  std::function<void()> while_running;

 private:
  Program& program_;
  fs::path dir_;
};

class RunProgram : public ::testing::Test {
 protected:
  RunProgram() {
    fs::copy_file(delivered_control(), dir.path / "CONTROL.DAT");
    program.rt().set_command_runner(&runner);
  }
  void set_command(std::string_view command) {
    data::ControlRecord ctl{};
    platform::KeyedFile file(data::kControlSpec, dir.path, &ctl);
    file.open();
    file.get(1);
    ASSERT_EQ(file.error_code(), 0) << file.error_text();
    data::put(ctl.WP_PATH, command);
    file.rewrite();
    ASSERT_EQ(file.error_code(), 0) << file.error_text();
  }
  // Chooses a main menu item by its letter, then ends the program from the menu.
  void choose(std::vector<int> keys) {
    for (int k : keys) program.keys().push(k);
    program.keys().push(key::CtrlEsc);
    ASSERT_EQ(program.run(), 0);
  }
  // The first screen presented that shows text at row, col.
  const Snapshot* presented(int row, int col, std::string_view text) {
    for (const Snapshot& s : program.presents())
      if (s.text(row, col, static_cast<int>(text.size())) == text) return &s;
    return nullptr;
  }

  TempDir dir;
  Program program{dir.path};
  RecordingRunner runner{program, dir.path};
};

TEST_F(RunProgram, WordProcessorWindowShowsTheCommandAndRunsItOnAClearedScreen) {
  set_command("NANO NOTES.TXT");
  choose({'w', key::Enter});
  ASSERT_EQ(runner.runs.size(), 1u);
  const OtherRun& r = runner.runs[0];
  EXPECT_EQ(r.command, "NANO NOTES.TXT");  // the trailing blanks of the field dropped
  EXPECT_EQ(r.where, platform::ProgramSearch::Path);
  EXPECT_TRUE(r.files_closed);
  EXPECT_TRUE(r.lock_free);
  EXPECT_EQ(r.cursor_row, 25);
  EXPECT_EQ(r.cursor_col, 1);
  ASSERT_EQ(r.screen.size(), 25u * 80u);
  for (const platform::Cell& cell : r.screen) {
    ASSERT_EQ(cell.ch, ' ');
    ASSERT_EQ(cell.attr, attr(c::LightGrey, c::Black));
  }

  const Snapshot* window = presented(10, 26, "Running Word Processor");
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->text(9, 21, 37), "╔═══════════════════════════════════╗");
  EXPECT_EQ(window->text(11, 21, 37), "║                                   ║");
  EXPECT_EQ(window->text(12, 21, 37), "║   NANO NOTES.TXT                  ║");
  EXPECT_EQ(window->text(14, 21, 37), "╚═══════════════════════════════════╝");
  for (int row = 9; row <= 14; ++row)
    for (int col = 21; col <= 57; ++col) EXPECT_EQ(window->at(row, col).attr, kAnnounce);
  EXPECT_NE(presented(10, 26, "Leaving Word Processor"), nullptr);

  for (const platform::KeyedFile* f : program.app().files.all) EXPECT_TRUE(f->is_open());
}

TEST_F(RunProgram, MainMenuComesBackExactly) {
  for (std::vector<int> keys : {std::vector<int>{'w', key::Enter}, {'r', key::CtrlEnter}}) {
    TempDir d;
    fs::copy_file(delivered_control(), d.path / "CONTROL.DAT");
    Program p(d.path);
    RecordingRunner r(p, d.path);
    p.rt().set_command_runner(&r);
    for (int k : keys) p.keys().push(k);
    EXPECT_FALSE(p.run().has_value());
    ASSERT_EQ(r.runs.size(), 1u);
    const auto& waits = p.waits();
    ASSERT_GE(waits.size(), 3u);
    // Before the last key of the choice, and after the return (where the keys run out).
    const auto& before = waits[waits.size() - 2].cells;
    const auto& after = waits[waits.size() - 1].cells;
    for (size_t i = 0; i < before.size(); ++i)
      if (before[i].ch != after[i].ch || before[i].attr != after[i].attr)
        ADD_FAILURE() << "row " << i / 80 + 1 << " col " << i % 80 + 1 << " " << keys[0];
    EXPECT_TRUE(waits.back().contains("Corvane - Personal Contact Organizer"));
    EXPECT_FALSE(waits.back().contains("Leaving"));
  }
}

TEST_F(RunProgram, CommandsOfEveryLengthRunAsStored) {
  const std::string thirty = "ABCDEFGHIJ KLMNOPQRST UVWXYZ12";
  ASSERT_EQ(thirty.size(), 30u);
  set_command(thirty);
  choose({'w', key::Enter});
  ASSERT_EQ(runner.runs.size(), 1u);
  EXPECT_EQ(runner.runs[0].command, thirty);
  const Snapshot* window = presented(10, 26, "Running Word Processor");
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->text(12, 25, 30), thirty);
}

TEST_F(RunProgram, BlankCommandRunsTheCommandProcessorOnNothing) {
  set_command("");
  choose({'w', key::Enter});
  ASSERT_EQ(runner.runs.size(), 1u);
  EXPECT_EQ(runner.runs[0].command, "");
  const Snapshot* window = presented(10, 26, "Running Word Processor");
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->text(12, 25, 30), std::string(30, ' '));
  EXPECT_EQ(window->at(12, 25).attr, kAnnounce);
  EXPECT_TRUE(program.waits().back().contains("Corvane - Personal Contact Organizer"));
}

TEST_F(RunProgram, ReportingSystemRunsTheDeliveredProgram) {
  choose({'r', key::Enter});
  ASSERT_EQ(runner.runs.size(), 1u);
  EXPECT_EQ(runner.runs[0].command, "CORVPRT.EXE");
  EXPECT_EQ(runner.runs[0].where, platform::ProgramSearch::InstalledFirst);
  EXPECT_TRUE(runner.runs[0].files_closed);
  EXPECT_TRUE(runner.runs[0].lock_free);
  const Snapshot* window = presented(10, 26, "Running Reporting System");
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->text(12, 21, 37), "║                                   ║");  // no field
  EXPECT_EQ(window->at(9, 21).attr, kAnnounce);
  EXPECT_NE(presented(10, 26, "Leaving Reporting System"), nullptr);
}

// The word processor pauses before every run; the reporting program only before its first.
TEST_F(RunProgram, PauseBeforeTheRun) {
  std::vector<std::chrono::milliseconds> paused;  // before each run, added up
  runner.while_running = [&] { paused.push_back(program.keys().paused()); };
  choose({'r', key::Enter, 'r', key::Enter, 'w', key::Enter, 'w', key::Enter});
  ASSERT_EQ(paused.size(), 4u);
  EXPECT_GT(paused[0], 0ms);
  EXPECT_EQ(paused[1], paused[0]);
  EXPECT_GT(paused[2], paused[1]);
  EXPECT_EQ(paused[3] - paused[2], paused[2] - paused[1]);
}

// After the other program the files work as before: a contact stored through the form is
// there, and the settings store without a message.
TEST_F(RunProgram, FilesWorkAfterTheReturn) {
  choose({'w', key::Enter, 'r', key::Enter});
  EXPECT_EQ(runner.runs.size(), 2u);
  data::Files& files = program.app().files;
  for (const platform::KeyedFile* f : files.all) ASSERT_TRUE(f->is_open());
  files.control.get(1);
  data::put(files.CTL.USERD[3], "Birthday");
  files.control.rewrite();
  EXPECT_EQ(files.control.error_code(), 0) << files.control.error_text();
  files.contact.clear();
  data::put(files.CON.NAME, "Ada");
  files.contact.add();
  EXPECT_EQ(files.contact.error_code(), 0) << files.contact.error_text();
}

// A program that takes a data file away while it runs: the return is quiet, and the error
// shows up where the file is used next.
TEST_F(RunProgram, AFileGoneMeanwhileOnlyFailsLaterUses) {
  runner.while_running = [&] {
    fs::remove(dir.path / "APPOINT.DAT");
    fs::remove(dir.path / "APPOINT.KEY");
  };
  choose({'w', key::Enter});
  const Snapshot& menu = program.waits().back();
  EXPECT_TRUE(menu.contains("Corvane - Personal Contact Organizer"));
  EXPECT_FALSE(menu.contains("Program Stop"));
  data::Files& files = program.app().files;
  EXPECT_TRUE(files.contact.is_open());
  EXPECT_FALSE(files.appoint.is_open());
  EXPECT_EQ(files.appoint.error_code(), platform::err::FileNotFound);
  files.appoint.get(1);
  EXPECT_NE(files.appoint.error_code(), 0);
}

// The directory lock is let go while the other program runs. A second copy of Corvane
// started meanwhile holds it when the other program ends: this copy cannot go on with its
// files closed, and stops as the second copy would have at start-up, with the stop box
// again after Enter until Esc, and the note after it; the second copy goes on unharmed.
TEST_F(RunProgram, ASecondCopyStartedMeanwhileStopsThisOneAsAtStartUp) {
  for (std::vector<int> keys : {std::vector<int>{'w', key::Enter}, {'r', key::Enter}}) {
    TempDir d;
    fs::copy_file(delivered_control(), d.path / "CONTROL.DAT");
    Program p(d.path);
    RecordingRunner r(p, d.path);
    p.rt().set_command_runner(&r);
    std::optional<data::Files> second;
    r.while_running = [&] {
      second.emplace(d.path);
      ASSERT_TRUE(second->open_all());
    };
    for (int k : keys) p.keys().push(k);
    p.keys().push({key::Enter, key::Esc});
    ASSERT_EQ(p.run(), 0) << keys[0];
    ASSERT_EQ(r.runs.size(), 1u) << keys[0];
    const auto& waits = p.waits();
    ASSERT_GE(waits.size(), 2u) << keys[0];
    for (size_t i = waits.size() - 2; i < waits.size(); ++i) {
      EXPECT_TRUE(waits[i].contains("Program Stop")) << keys[0];
      EXPECT_TRUE(waits[i].contains("'Cannot Open CONTACT - Error: FILE IS ALREADY")) << keys[0];
    }
    EXPECT_EQ(p.rt().exit_note(), "another copy of Corvane (process " + std::to_string(getpid()) +
                                      ") is using this directory; end it first, or run Corvane "
                                      "in another directory")
        << keys[0];

    second->contact.clear();
    data::put(second->CON.NAME, "Second, Sam");
    second->contact.add();
    EXPECT_EQ(second->contact.error_code(), 0) << second->contact.error_text();
  }
}

}  // namespace
}  // namespace corvane::testing
