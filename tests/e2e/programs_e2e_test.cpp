// Leaving Corvane for another program in a real terminal: the word processor set through the
// options and typed in lower case, the reporting program found beside the program and never
// in the data directory, the cleared screen they start on, and the main menu back exactly.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "program.h"

namespace corvane::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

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
  // Other Options, Set Word Processor: the command typed as it stands, stored in capitals.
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
    EXPECT_EQ(args, "NOTES.TXT");  // the arguments as stored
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
