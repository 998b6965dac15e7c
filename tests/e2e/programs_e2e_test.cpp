// Leaving Corvane for another program in a real terminal: the word processor set through the
// options and stored as typed (nano opening the file its argument names), the command typed
// over a control file without its record, the reporting program found beside the program and
// never in the data directory, the cleared screen they start on, and the main menu back
// exactly.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "../command_output.h"
#include "program.h"

namespace corvane::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using corvane::testing::output_of;

constexpr const char* kMainTitle = "Corvane - Personal Contact Organizer";

// A script that says it runs, notes its arguments in a file, and waits for the test to let
// it end, so the screen can be looked at while it runs.
void write_script(const fs::path& file, const fs::path& marker) {
  std::ofstream(file) << "#!/bin/sh\n"
                      << "echo \"$*\" > '" << marker.string() << "'\n"
                      << "echo OTHER PROGRAM RUNS\n"
                      << "while [ ! -e '" << marker.string() << ".go' ]; do sleep 0.05; done\n";
  fs::permissions(file, fs::perms::owner_all);
}

// The pane's shell command that starts program with dir first on PATH (set here, since the
// pane's environment may have PATH set afresh).
std::string with_path_first(const std::string& dir, const std::string& program) {
  return "PATH='" + dir + "':\"$PATH\" exec '" + program + "'";
}

// Waits until no row of the screen shows text (a window has closed).
bool wait_until_gone(TmuxSession& t, std::string_view text) {
  return t.wait_until([&](const auto& lines) {
    for (const std::string& line : lines)
      if (line.find(text) != std::string::npos) return false;
    return true;
  });
}

bool wait_for_file(const fs::path& file) {
  for (int i = 0; i < 200 && !fs::exists(file); ++i) std::this_thread::sleep_for(50ms);
  return fs::exists(file);
}

// CTL:WP_PATH of record 1 as the sqlite3 shell reads it from CONTROL.DAT.
std::string stored_command(const fs::path& dir) {
  return output_of("sqlite3 '" + (dir / "CONTROL.DAT").string() +
                   "' 'SELECT WP_PATH FROM records WHERE RECNO = 1'");
}

std::string slurp(const fs::path& file) {
  std::ifstream in(file);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// From the main menu to the word processor setting, its field emptied of the delivered
// command; returns the screen row and column of the field.
std::pair<int, int> open_word_processor_setting(TmuxSession& t) {
  t.send_text("o");
  t.send_keys({"Enter"});
  EXPECT_TRUE(t.wait_for_text("Set User Options Menu")) << t.dump();
  t.send_text("s");
  t.send_keys({"Enter"});
  EXPECT_TRUE(t.wait_for_text("Enter Word Processor")) << t.dump();
  const auto lines = t.lines();
  for (size_t r = 0; r < lines.size(); ++r) {
    const size_t at = lines[r].find("Enter Word Processor");
    if (at == std::string::npos) continue;
    int col = 1;  // the title's column: the characters before it, not their UTF-8 bytes
    for (size_t i = 0; i < at; ++i) col += (static_cast<unsigned char>(lines[r][i]) & 0xC0) != 0x80;
    // The title stands at window row 3, column 10; the field at row 6, column 5.
    return {static_cast<int>(r) + 4, col - 5};
  }
  return {0, 0};
}

// Stores the setting with Ctrl-Enter and goes back to the main menu.
void store_and_leave_the_options(TmuxSession& t) {
  t.send_keys({"F10"});
  ASSERT_TRUE(wait_until_gone(t, "Enter Word Processor")) << t.dump();
  t.send_text("q");
  t.send_keys({"Enter"});
  ASSERT_TRUE(wait_until_gone(t, "Set User Options")) << t.dump();
}

bool same_cells(const std::vector<std::vector<ScreenCell>>& a,
                const std::vector<std::vector<ScreenCell>>& b, std::string& where) {
  for (size_t r = 0; r < a.size() && r < b.size(); ++r)
    for (size_t c = 0; c < a[r].size() && c < b[r].size(); ++c) {
      const ScreenCell &x = a[r][c], &y = b[r][c];
      if (x.text != y.text || x.fg != y.fg || x.bg != y.bg || x.blink != y.blink) {
        where = "row " + std::to_string(r + 1) + " col " + std::to_string(c + 1);
        return false;
      }
    }
  return a.size() == b.size();
}

// While the other program runs the screen holds only what it wrote, from row 25 up.
void expect_only_the_other_program(TmuxSession& t) {
  const auto lines = t.lines();
  ASSERT_EQ(lines.size(), 25u);
  int shown = 0;
  for (size_t r = 0; r < lines.size(); ++r) {
    const bool blank = lines[r].find_first_not_of(' ') == std::string::npos;
    if (blank) continue;
    ++shown;
    EXPECT_EQ(lines[r].substr(0, 18), "OTHER PROGRAM RUNS") << t.dump();
    EXPECT_GE(r, 23u) << "its output starts on row 25\n" << t.dump();
  }
  EXPECT_EQ(shown, 1) << t.dump();
}

TEST(ProgramsE2E, WordProcessorTypedInLowerCaseRunsAndTheMenuComesBackExactly) {
  SKIP_WITHOUT_TMUX();
  DataDir dir, bin;
  const fs::path marker = dir.path() / "ran";
  write_script(bin.path() / "mywp", marker);
  const std::string command = "mywp notes.txt";

  TmuxSession::Options o = corvane_in(dir.path());
  o.command = with_path_first(bin.path().string(), kProgram);
  TmuxSession t(o);
  ASSERT_TRUE(t.wait_for_text(kMainTitle)) << t.dump();
  // Other Options, Set Word Processor: the command typed as it stands, stored as typed.
  t.send_text("o");
  t.send_keys({"Enter"});
  ASSERT_TRUE(t.wait_for_text("Set User Options Menu")) << t.dump();
  t.send_text("s");
  t.send_keys({"Enter"});
  ASSERT_TRUE(t.wait_for_text("Enter Word Processor")) << t.dump();
  t.send_keys({"DC", "DC", "DC"});  // the delivered command goes first
  t.send_text(command);
  t.send_keys({"F10"});
  ASSERT_TRUE(wait_until_gone(t, "Enter Word Processor")) << t.dump();
  t.send_text("q");
  t.send_keys({"Enter"});
  ASSERT_TRUE(wait_until_gone(t, "Set User Options")) << t.dump();

  t.send_text("w");
  std::this_thread::sleep_for(200ms);
  const auto before = t.cells();
  t.send_keys({"Enter"});
  ASSERT_TRUE(t.wait_for_text("OTHER PROGRAM RUNS")) << t.dump();
  expect_only_the_other_program(t);
  ASSERT_TRUE(wait_for_file(marker));
  {
    std::ifstream in(marker);
    std::string args;
    std::getline(in, args);
    EXPECT_EQ(args, "notes.txt");  // the arguments as typed
  }
  std::ofstream(marker.string() + ".go");
  ASSERT_TRUE(t.wait_for_text(kMainTitle)) << t.dump();
  std::string where;
  EXPECT_TRUE(t.wait_until([&](const auto&) { return same_cells(before, t.cells(), where); }))
      << where << "\n"
      << t.dump();

  // The files work after the return: the empty contact file offers the form to add one.
  t.send_text("c");
  t.send_keys({"Enter"});
  ASSERT_TRUE(t.wait_for_text("Corvane - Contact Manager")) << t.dump();
  t.send_keys({"Enter"});
  ASSERT_TRUE(t.wait_for_text("Record will be Added")) << t.dump();
  EXPECT_EQ(t.dump().find("Program Stop"), std::string::npos) << t.dump();
  t.send_keys({"F12"});
  ASSERT_TRUE(t.wait_until([&](const auto& lines) {
    return lines[1].find("Record will be Added") == std::string::npos;
  })) << t.dump();
  t.send_keys({"F12"});
  ASSERT_TRUE(t.wait_for_text(kMainTitle)) << t.dump();
  t.send_keys({"F12"});
  EXPECT_EQ(t.wait_for_exit(), 0) << t.dump();
}

// The command keeps its letters: nano gets "Letters/June.txt" and opens that file, where
// capitals would name a directory that does not exist. Real nano where it is installed; else
// a stand-in of that name shows the arguments it got.
TEST(ProgramsE2E, WordProcessorCommandKeepsItsCaseAndRunsWithThatArgument) {
  SKIP_WITHOUT_TMUX();
  DataDir dir, bin;
  fs::create_directory(dir.path() / "Letters");
  const fs::path letter = dir.path() / "Letters" / "June.txt";
  std::ofstream(letter) << "Dear June,\n";
  const bool real_nano = output_of("command -v nano").find("/nano") != std::string::npos;
  const fs::path marker = dir.path() / "ran";
  if (!real_nano) write_script(bin.path() / "nano", marker);
  const std::string command = "nano Letters/June.txt";

  TmuxSession::Options o = corvane_in(dir.path());
  o.command = real_nano ? kProgram : with_path_first(bin.path().string(), kProgram);
  TmuxSession t(o);
  ASSERT_TRUE(t.wait_for_text(kMainTitle)) << t.dump();
  const auto [row, col] = open_word_processor_setting(t);
  t.send_keys({"C-Home"});
  t.send_text(command);
  ASSERT_TRUE(t.wait_until([&, row = row, col = col](const auto&) {
    return t.text_at(row, col, 30) == command + std::string(30 - command.size(), ' ');
  })) << t.dump();
  store_and_leave_the_options(t);
  EXPECT_EQ(stored_command(dir.path()), command + "\n");

  t.send_text("w");
  t.send_keys({"Enter"});
  if (real_nano) {
    ASSERT_TRUE(t.wait_for_text("Dear June,")) << t.dump();
    EXPECT_NE(t.lines()[0].find("Letters/June.txt"), std::string::npos) << t.dump();
    // A word typed and written out lands in the file the argument names.
    t.send_text("Hello. ");
    t.send_keys({"C-o"});
    ASSERT_TRUE(t.wait_for_text("File Name to Write: Letters/June.txt")) << t.dump();
    t.send_keys({"Enter"});
    ASSERT_TRUE(t.wait_for_text("Wrote 1 line")) << t.dump();
    t.send_keys({"C-x"});
    EXPECT_EQ(slurp(letter), "Hello. Dear June,\n");
  } else {
    ASSERT_TRUE(wait_for_file(marker));
    EXPECT_EQ(slurp(marker), "Letters/June.txt\n");
    std::ofstream(marker.string() + ".go");
  }
  ASSERT_TRUE(t.wait_for_text(kMainTitle)) << t.dump();
  t.send_keys({"F12"});
  EXPECT_EQ(t.wait_for_exit(), 0) << t.dump();
}

// A control file without record 1: the setting's field is blank and takes what is typed in
// insert mode; storing it fails and says so, and the word processor item then runs what was
// typed, as the buffer holds it.
TEST(ProgramsE2E, WithoutTheControlRecordTheTypedCommandRunsWithItsArguments) {
  SKIP_WITHOUT_TMUX();
  DataDir dir, bin;
  output_of("sqlite3 '" + (dir.path() / "CONTROL.DAT").string() + "' 'DELETE FROM records'");
  ASSERT_EQ(stored_command(dir.path()), "");
  const fs::path marker = dir.path() / "ran";
  write_script(bin.path() / "mywp", marker);

  TmuxSession::Options o = corvane_in(dir.path());
  o.command = with_path_first(bin.path().string(), kProgram);
  TmuxSession t(o);
  ASSERT_TRUE(t.wait_for_text(kMainTitle)) << t.dump();
  const auto [row, col] = open_word_processor_setting(t);
  EXPECT_EQ(t.text_at(row, col, 30), std::string(30, ' ')) << t.dump();
  t.send_keys({"IC"});
  t.send_text("mywp june.txt");
  ASSERT_TRUE(t.wait_until([&, row = row, col = col](const auto&) {
    return t.text_at(row, col, 30) == "mywp june.txt" + std::string(17, ' ');
  })) << t.dump();
  t.send_keys({"IC"});
  t.send_keys({"F10"});
  ASSERT_TRUE(t.wait_for_text("RECORD NOT AVAILABLE")) << t.dump();
  t.send_keys({"Enter"});
  ASSERT_TRUE(wait_until_gone(t, "Enter Word Processor")) << t.dump();
  t.send_text("q");
  t.send_keys({"Enter"});
  ASSERT_TRUE(wait_until_gone(t, "Set User Options")) << t.dump();

  t.send_text("w");
  t.send_keys({"Enter"});
  ASSERT_TRUE(t.wait_for_text("OTHER PROGRAM RUNS")) << t.dump();
  ASSERT_TRUE(wait_for_file(marker));
  EXPECT_EQ(slurp(marker), "june.txt\n");
  std::ofstream(marker.string() + ".go");
  ASSERT_TRUE(t.wait_for_text(kMainTitle)) << t.dump();
  t.send_keys({"F12"});
  EXPECT_EQ(t.wait_for_exit(), 0) << t.dump();
}

// The program installed in a directory of its own, with the reporting program beside it; a
// CORVPRT.EXE dropped into the data directory must never run.
TEST(ProgramsE2E, ReportingProgramIsFoundBesideCorvaneAndNeverInTheDataDirectory) {
  SKIP_WITHOUT_TMUX();
  DataDir dir, installed_dir;
  const fs::path program = installed_dir.path() / "corvane";
  fs::copy_file(kProgram, program);
  const fs::path marker = dir.path() / "ran", planted = dir.path() / "planted";
  write_script(installed_dir.path() / "corvprt", marker);
  std::ofstream(dir.path() / "CORVPRT.EXE") << "#!/bin/sh\ntouch '" << planted.string() << "'\n";
  fs::permissions(dir.path() / "CORVPRT.EXE", fs::perms::owner_all);

  TmuxSession::Options o = corvane_in(dir.path());
  o.command = with_path_first(".", program.string());
  TmuxSession t(o);
  ASSERT_TRUE(t.wait_for_text(kMainTitle)) << t.dump();
  t.send_text("r");
  std::this_thread::sleep_for(200ms);
  const auto before = t.cells();
  t.send_keys({"Enter"});
  ASSERT_TRUE(t.wait_for_text("OTHER PROGRAM RUNS")) << t.dump();
  expect_only_the_other_program(t);
  std::ofstream(marker.string() + ".go");
  ASSERT_TRUE(t.wait_for_text(kMainTitle)) << t.dump();
  std::string where;
  EXPECT_TRUE(t.wait_until([&](const auto&) { return same_cells(before, t.cells(), where); }))
      << where << "\n"
      << t.dump();
  EXPECT_FALSE(fs::exists(planted));

  // Not installed: the command processor says so, and the menu comes back all the same.
  fs::remove(installed_dir.path() / "corvprt");
  t.send_keys({"Enter"});
  std::this_thread::sleep_for(300ms);
  ASSERT_TRUE(t.wait_for_text(kMainTitle)) << t.dump();
  EXPECT_TRUE(t.wait_until([&](const auto&) { return same_cells(before, t.cells(), where); }))
      << where << "\n"
      << t.dump();
  EXPECT_FALSE(fs::exists(planted));
  t.send_keys({"F12"});
  EXPECT_EQ(t.wait_for_exit(), 0) << t.dump();
}

}  // namespace
}  // namespace corvane::e2e
