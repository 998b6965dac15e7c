// The program itself in a real terminal: started in a data directory inside tmux at 80x25,
// driven with keys as a person would, its screen read back with colours.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <thread>

#include "data/records.h"
#include "platform/ui/screen.h"
#include "program.h"

namespace corvane::e2e {
namespace {

namespace fs = std::filesystem;
namespace colour = platform::colour;

constexpr const char* kTitle = "Corvane - Personal Contact Organizer";

TEST(StartupE2E, MainMenuAppearsWithItsGlyphsAndColoursAndQuitEnds) {
  SKIP_WITHOUT_TMUX();
  DataDir dir(true);
  TmuxSession t(corvane_in(dir.path()));
  ASSERT_TRUE(t.wait_for_text(kTitle)) << t.dump();
  const auto cells = t.cells();
  auto at = [&](int row, int col) { return cells[row - 1][col - 1]; };
  EXPECT_EQ(at(1, 13).text, "╔");
  EXPECT_EQ(at(1, 14).text, "═");
  EXPECT_EQ(at(1, 67).text, "╗");
  EXPECT_EQ(at(3, 13).text, "╠");
  EXPECT_EQ(at(3, 67).text, "╣");
  EXPECT_EQ(at(25, 13).text, "╚");
  EXPECT_EQ(at(25, 67).text, "╝");
  EXPECT_EQ(at(10, 13).text, "║");
  EXPECT_EQ(t.text_at(2, 23, 36), kTitle);
  struct Colour {
    int row, col, fg, bg;
  } colours[] = {
      {2, 23, colour::BrightWhite, colour::Blue},    // title
      {1, 13, colour::LightCyan, colour::Black},     // frame
      {7, 34, colour::BrightWhite, colour::Red},     // the bar on "Contact Manager"
      {8, 35, colour::Black, colour::LightGrey},     // "Time Manager"
      {5, 20, colour::BrightWhite, colour::Blue},    // inside area
      {5, 16, colour::Black, colour::Blue},          // margin
      {13, 51, colour::BrightWhite, colour::Black},  // shadow of the upper panel
      {20, 51, colour::Green, colour::Black},        // shadow of the lower panel
  };
  for (const auto& c : colours) {
    EXPECT_EQ(at(c.row, c.col).fg, c.fg) << c.row << "," << c.col << "\n" << t.dump();
    EXPECT_EQ(at(c.row, c.col).bg, c.bg) << c.row << "," << c.col;
  }
  for (const char* f : {"CONTACT.DAT", "NOTEBOOK.DAT", "APPOINT.DAT"})
    EXPECT_TRUE(fs::exists(dir.path() / f)) << f;

  t.send_text("q");
  t.send_keys({"Enter"});
  EXPECT_EQ(t.wait_for_exit(), 0) << t.dump();
}

TEST(StartupE2E, TerminalAlternatesForCtrlEscAndCtrlEnter) {
  SKIP_WITHOUT_TMUX();
  const struct {
    std::vector<std::string> keys;
  } cases[] = {{{"F12"}}, {{"C-q"}}, {{"q", "F10"}}, {{"q", "C-s"}}};
  for (const auto& c : cases) {
    DataDir dir(true);
    TmuxSession t(corvane_in(dir.path()));
    ASSERT_TRUE(t.wait_for_text(kTitle)) << t.dump();
    for (const auto& k : c.keys) {
      if (k.size() == 1) {
        t.send_text(k);
      } else {
        t.send_keys({k});
      }
    }
    EXPECT_EQ(t.wait_for_exit(), 0) << c.keys.back() << "\n" << t.dump();
  }
}

TEST(StartupE2E, EscKeepsTheMenuAndHelpComesAndGoes) {
  SKIP_WITHOUT_TMUX();
  DataDir dir(true);
  fs::copy_file(fs::path(CORVANE_BINARY_DIR) / "CORVANE.HLP", dir.path() / "CORVANE.HLP");
  TmuxSession t(corvane_in(dir.path()));
  ASSERT_TRUE(t.wait_for_text(kTitle)) << t.dump();
  t.send_keys({"Escape"});
  // The terminal tells Esc alone from the start of a sequence by a pause after it.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  t.send_text("w");
  ASSERT_TRUE(t.wait_until([&](const auto&) {
    const auto cells = t.cells();
    return cells[10][33].bg == colour::Red;  // the bar on "Word Processor"
  })) << t.dump();
  // Cells the terminal never had written and cells written blank look alike to a person.
  auto trimmed = [](std::vector<std::string> lines) {
    for (auto& l : lines) l.erase(l.find_last_not_of(' ') + 1);
    return lines;
  };
  const auto before = trimmed(t.lines());
  t.send_keys({"F1"});
  ASSERT_TRUE(t.wait_for_text("MAIN MENU")) << t.dump();
  t.send_keys({"Escape"});
  ASSERT_TRUE(t.wait_until([&](const auto& lines) { return trimmed(lines) == before; }))
      << t.dump();
  EXPECT_EQ(t.cells()[10][33].bg, colour::Red);
  t.send_keys({"F12"});
  EXPECT_EQ(t.wait_for_exit(), 0);
}

TEST(StartupE2E, EmptyDirectoryStopsOnTheMissingControlFile) {
  SKIP_WITHOUT_TMUX();
  DataDir dir(false), elsewhere(false);
  const fs::path err = elsewhere.path() / "err";
  TmuxSession::Options o = corvane_in(dir.path());
  o.command = "'" + kProgram + "' 2>'" + err.string() + "'";
  TmuxSession t(o);
  ASSERT_TRUE(t.wait_for_text("'Cannot Open CONTROL - Error: FILE NOT FOUND'")) << t.dump();
  EXPECT_TRUE(t.wait_for_text("Program Stop"));
  t.send_keys({"Enter"});
  ASSERT_TRUE(t.wait_for_text("Press Esc to quit program, Enter to continue")) << t.dump();
  t.send_keys({"Escape"});
  EXPECT_EQ(t.wait_for_exit(), 0) << t.dump();
  std::ifstream in(err);
  const std::string said((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(said, "corvane: CONTROL.DAT is missing; Corvane needs the one delivered with it\n");
}

TEST(StartupE2E, ReadOnlyControlFileStopsAgainAfterEnterUntilEsc) {
  SKIP_WITHOUT_TMUX();
  DataDir dir(true);
  fs::permissions(dir.path() / "CONTROL.DAT", fs::perms(0444));
  TmuxSession t(corvane_in(dir.path()));
  // The message is cut to 46 characters.
  const char* message = "'Cannot Open CONTROL - Error: FILE OPENED READ-'";
  ASSERT_TRUE(t.wait_for_text(message)) << t.dump();
  t.send_keys({"Enter"});
  ASSERT_TRUE(t.wait_for_text(message)) << t.dump();
  EXPECT_FALSE(t.wait_for_exit(std::chrono::milliseconds(300)).has_value()) << t.dump();
  t.send_keys({"Escape"});
  EXPECT_EQ(t.wait_for_exit(), 0) << t.dump();
}

// Whether the program's standard error, kept in err, is the one line saying that another
// copy holds the directory.
::testing::AssertionResult says_another_copy_holds_the_directory(const fs::path& err) {
  std::ifstream in(err);
  const std::string said((std::istreambuf_iterator<char>(in)), {});
  if (std::regex_match(said, std::regex("corvane: another copy of Corvane \\(process [0-9]+\\) "
                                        "is using this directory; end it first, or run Corvane "
                                        "in another directory\n")))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "standard error: " << said;
}

TEST(StartupE2E, SecondCopyIsKeptOutAndTheFirstGoesOn) {
  SKIP_WITHOUT_TMUX();
  DataDir dir(true);
  TmuxSession first(corvane_in(dir.path()));
  ASSERT_TRUE(first.wait_for_text(kTitle)) << first.dump();
  {
    const fs::path err = dir.path() / "second.err";
    TmuxSession::Options o = corvane_in(dir.path());
    o.command = "'" + kProgram + "' 2>'" + err.string() + "'";
    TmuxSession second(o);
    // The message is cut to 46 characters.
    ASSERT_TRUE(second.wait_for_text("'Cannot Open CONTACT - Error: FILE IS ALREADY L'"))
        << second.dump();
    second.send_keys({"Escape"});
    EXPECT_EQ(second.wait_for_exit(), 0) << second.dump();
    // After the terminal is given back, one plain line says what happened.
    EXPECT_TRUE(says_another_copy_holds_the_directory(err));
  }
  first.send_text("q");
  first.send_keys({"Enter"});
  EXPECT_EQ(first.wait_for_exit(), 0) << first.dump();
}

// The directory lock is let go while the word processor runs. A second copy started then
// has the directory when the word processor ends: the first copy stops as the second one
// would have at start-up, and the second goes on.
TEST(StartupE2E, ASecondCopyStartedWhileTheWordProcessorRunsStopsTheFirst) {
  SKIP_WITHOUT_TMUX();
  DataDir dir(true), bin;
  const fs::path go = dir.path() / "go";
  {
    // A word processor that says it runs and waits for the test to let it end. Named in
    // capitals, as the command field may store it.
    std::ofstream(bin.path() / "WPWAIT")
        << "#!/bin/sh\necho OTHER PROGRAM RUNS\n"
        << "while [ ! -e '" << go.string() << "' ]; do sleep 0.05; done\n";
    fs::permissions(bin.path() / "WPWAIT", fs::perms::owner_all);
    data::ControlRecord ctl{};
    platform::KeyedFile control(data::kControlSpec, dir.path(), &ctl);
    control.open();
    control.get(1);
    ASSERT_EQ(control.error_code(), 0) << control.error_text();
    data::put(ctl.WP_PATH, "WPWAIT");
    control.rewrite();
    ASSERT_EQ(control.error_code(), 0) << control.error_text();
  }
  const fs::path err = dir.path() / "first.err";
  TmuxSession::Options o = corvane_in(dir.path());
  o.command = "PATH='" + bin.path().string() + "':\"$PATH\" exec '" + kProgram + "' 2>'" +
              err.string() + "'";
  TmuxSession first(o);
  ASSERT_TRUE(first.wait_for_text(kTitle)) << first.dump();
  first.send_text("w");
  first.send_keys({"Enter"});
  ASSERT_TRUE(first.wait_for_text("OTHER PROGRAM RUNS")) << first.dump();

  TmuxSession second(corvane_in(dir.path()));
  ASSERT_TRUE(second.wait_for_text(kTitle)) << second.dump();
  std::ofstream{go};
  const std::string message = "'Cannot Open CONTACT - Error: FILE IS ALREADY L'";
  ASSERT_TRUE(first.wait_for_text(message)) << first.dump();
  first.send_keys({"Enter"});
  ASSERT_TRUE(first.wait_for_text(message)) << first.dump();
  EXPECT_FALSE(first.wait_for_exit(std::chrono::milliseconds(300)).has_value()) << first.dump();
  send_esc(first);
  EXPECT_EQ(first.wait_for_exit(), 0) << first.dump();
  EXPECT_TRUE(says_another_copy_holds_the_directory(err));

  // The second copy has every file: the contact manager offers the form to add the first.
  second.send_keys({"Enter"});
  ASSERT_TRUE(second.wait_for_text("Corvane - Contact Manager")) << second.dump();
  second.send_keys({"Enter"});
  ASSERT_TRUE(second.wait_for_text("Record will be Added")) << second.dump();
  EXPECT_EQ(second.dump().find("Program Stop"), std::string::npos) << second.dump();
  second.send_keys({"F12", "F12", "F12", "F12"});
  EXPECT_EQ(second.wait_for_exit(), 0) << second.dump();
}

// --help and --version answer without a terminal and leave the directory as it was.
TEST(StartupE2E, HelpAndVersionPrintAndTouchNothing) {
  DataDir dir(false);
  struct Case {
    const char* args;
    int status;
    const char* starts;
  } cases[] = {
      {"--help", 0, "Usage: corvane [--help | --version]"},
      {"-h", 0, "Usage: corvane [--help | --version]"},
      {"--version", 0, "corvane 1.5"},
      {"--frobnicate", 2, ""},
  };
  for (const Case& c : cases) {
    const std::string command = "cd '" + dir.path().string() + "' && '" + kProgram + "' " +
                                c.args + " </dev/null 2>/dev/null";
    FILE* p = popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[512];
    while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    const int status = pclose(p);
    EXPECT_EQ(WEXITSTATUS(status), c.status) << c.args;
    EXPECT_EQ(out.rfind(c.starts, 0), 0u) << c.args << ": " << out;
    EXPECT_TRUE(fs::is_empty(dir.path())) << c.args;
  }
}

}  // namespace
}  // namespace corvane::e2e
