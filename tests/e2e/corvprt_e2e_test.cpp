// The reporting program in a real terminal: reached from corvane's main menu, a report shown
// in its viewer, and corvane's main menu back exactly afterwards; and the terminal it
// cannot use refused with a message, as corvane refuses it.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "data/records.h"
#include "program.h"

namespace corvane::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kMainTitle = "Corvane - Personal Contact Organizer";
constexpr const char* kReportsTitle = "Corvane - Reporting System";
const std::string kReporting = std::string(CORVANE_BINARY_DIR) + "/corvprt";

// The data files made as corvane makes them, with a few contacts (names and companies in
// CP437).
void add_contacts(const fs::path& dir,
                  const std::vector<std::pair<std::string, std::string>>& contacts) {
  data::Files files(dir);
  for (platform::KeyedFile* f : {&files.contact, &files.notebook, &files.appoint}) {
    f->create();
    ASSERT_EQ(f->error_code(), 0) << f->display_name();
  }
  for (const auto& [name, company] : contacts) {
    files.contact.clear();
    data::put(files.CON.NAME, name);
    data::put(files.CON.COMPANY, company);
    files.contact.add();
    ASSERT_EQ(files.contact.error_code(), 0);
  }
  files.close_all();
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

// The row (from 1) that shows text first, or 0.
int row_of(const std::vector<std::string>& lines, std::string_view text) {
  for (size_t r = 0; r < lines.size(); ++r)
    if (lines[r].find(text) != std::string::npos) return static_cast<int>(r) + 1;
  return 0;
}

TEST(ReportingE2E, FromTheMainMenuAReportIsShownAndTheMainMenuComesBackExactly) {
  SKIP_WITHOUT_TMUX();
  DataDir dir;
  add_contacts(dir.path(), {{"Smith, Anna", "Acme Ltd"},
                            {"M\x81ller, J\x81rgen", "Z\x81rich AG"},
                            {"Brown, Bob", "Box \xB3 Co"}});
  TmuxSession t(corvane_in(dir.path()));
  ASSERT_TRUE(t.wait_for_text(kMainTitle)) << t.dump();
  t.send_text("r");  // the bar to "Reporting System"
  std::this_thread::sleep_for(200ms);
  const auto before = t.cells();
  t.send_keys({"Enter"});
  ASSERT_TRUE(t.wait_for_text("Running Reporting System")) << t.dump();
  ASSERT_TRUE(t.wait_for_text(kReportsTitle)) << t.dump();
  ASSERT_TRUE(t.wait_for_text("Month Calendar")) << t.dump();
  {
    const auto cells = t.cells();
    const auto lines = t.lines();
    const int title = row_of(lines, kReportsTitle);
    EXPECT_EQ(title, 5);
    EXPECT_EQ(cells[4][27].bg, 1 /* blue */) << t.dump();
    const int bar = row_of(lines, "Contact List");
    const size_t col = lines[static_cast<size_t>(bar - 1)].find("Contact List");
    // The bar in the menu highlight on the first report.
    EXPECT_EQ(cells[static_cast<size_t>(bar - 1)][col + 3].bg, 4 /* red */) << t.dump();
  }

  // Contact List, to the screen: Enter through its three fields.
  t.send_keys({"Enter"});
  ASSERT_TRUE(t.wait_for_text("Ctrl-Enter to Run")) << t.dump();
  t.send_keys({"Enter", "Enter", "Enter"});
  ASSERT_TRUE(t.wait_for_text("Smith, Anna")) << t.dump();
  {
    const auto lines = t.lines();
    const int brown = row_of(lines, "Brown, Bob"), muller = row_of(lines, "Müller, Jürgen"),
              smith = row_of(lines, "Smith, Anna");
    EXPECT_GT(brown, 3) << t.dump();
    EXPECT_GT(muller, brown) << t.dump();
    EXPECT_GT(smith, muller) << t.dump();
    EXPECT_NE(row_of(lines, "Zürich AG"), 0) << t.dump();
    EXPECT_NE(row_of(lines, "Box │ Co"), 0) << t.dump();
    EXPECT_NE(row_of(lines, "Esc to Return"), 0) << t.dump();
    EXPECT_EQ(lines[0].substr(0, 3), "╔") << t.dump();
  }

  // Esc back to the menu, Quit: corvane's main menu as it was.
  send_esc(t);
  ASSERT_TRUE(t.wait_until([](const auto& lines) {
    return row_of(lines, "Smith, Anna") == 0 && row_of(lines, "Month Calendar") != 0;
  })) << t.dump();
  t.send_keys({"End", "Enter"});
  ASSERT_TRUE(t.wait_until([](const auto& lines) { return row_of(lines, kReportsTitle) == 0; }))
      << t.dump();
  std::string where;
  EXPECT_TRUE(t.wait_until([&](const auto&) { return same_cells(before, t.cells(), where); }))
      << where << "\n"
      << t.dump();
  t.send_keys({"F12"});
  EXPECT_EQ(t.wait_for_exit(), 0) << t.dump();
}

TEST(ReportingE2E, ATerminalThatCannotShowTheScreenIsRefusedWith255) {
  SKIP_WITHOUT_TMUX();
  DataDir dir;
  TmuxSession::Options o;
  o.directory = dir.path().string();
  // The status goes to a file: tmux can lose a dead pane's status, and now and then the
  // shell's own line too.
  o.command = "TERM=dumb '" + kReporting + "' 2>stderr.txt; echo $? >status.txt";
  TmuxSession t(o);
  std::string status;
  for (int i = 0; i < 500 && status.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::ifstream st(dir.path() / "status.txt");
    std::getline(st, status);
  }
  EXPECT_EQ(status, "255") << t.dump();
  std::ifstream in(dir.path() / "stderr.txt");
  std::string message;
  std::getline(in, message);
  EXPECT_EQ(message.rfind("corvprt: the terminal type TERM=dumb cannot place the cursor", 0), 0)
      << message;
  // Nothing but the control file, the message and the status: no data file made, none touched.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 3);
}

TEST(ReportingE2E, StartedOnItsOwnItLeavesWithZeroOnCtrlEsc) {
  SKIP_WITHOUT_TMUX();
  DataDir dir;
  TmuxSession::Options o;
  o.directory = dir.path().string();
  o.command = "'" + kReporting + "'";
  TmuxSession t(o);
  ASSERT_TRUE(t.wait_for_text(kReportsTitle)) << t.dump();
  // A report of files that are not there: the message names the file, the program goes on.
  t.send_keys({"Enter"});
  ASSERT_TRUE(t.wait_for_text("Ctrl-Enter to Run")) << t.dump();
  t.send_keys({"Enter", "Enter", "Enter"});
  ASSERT_TRUE(t.wait_for_text("Report Failed")) << t.dump();
  EXPECT_TRUE(t.wait_for_text("CONTACT")) << t.dump();
  t.send_keys({"F12"});
  EXPECT_EQ(t.wait_for_exit(), 0) << t.dump();
}

}  // namespace
}  // namespace corvane::e2e
