/*
 * Tests the reading of topics from a help file and the scrolling window that shows one. The reader
 * tests write a small file into a temporary directory, name it to a HelpFile and compare the
 * topics that come back, turned from code page 437 into UTF-8. The window tests give a scripted
 * terminal a list of keys, run show_help until the closing key, and then look at the copies of the
 * screen taken while it waited for a key. Copy n therefore shows the screen after the first n
 * keys.
 */
#include "platform/ui/help.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "../temp_dir.h"
#include "platform/io/cp437.h"
#include "platform/io/keys.h"
#include "platform/ui/runtime.h"

namespace corvane::platform {
namespace {

namespace fs = std::filesystem;

// A fresh directory per test, removed afterwards.
class HelpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = corvane::testing::make_temp_dir("corvane-help").string();
  }
  void TearDown() override { fs::remove_all(dir_); }
  void write(const std::string& name, const std::string& text) {
    // An output stream does not create directories, so a name such as "cwd/CORVANE.HLP" needs its
    // parent made first. The stream below is a temporary: it closes at the end of the statement,
    // and the text is on disk before a reader opens it.
    fs::create_directories((fs::path(dir_) / name).parent_path());
    std::ofstream(fs::path(dir_) / name, std::ios::binary) << text;
  }
  // A help file found through the fallback directory (a name the current directory lacks).
  HelpFile file(const std::string& text) {
    write("FALLBACK_TEST.HLP", text);
    HelpFile h;
    // The first fallback directory does not exist, so finding the file also shows that the search
    // goes on past a directory it cannot use.
    h.name("FALLBACK_TEST.HLP", {dir_ + "/nowhere", dir_});
    return h;
  }
  std::string dir_;
};

// Topics come back in code page 437 while the expected texts are UTF-8 literals, so the lines are
// converted before they are compared.
std::vector<std::string> utf8_lines(const std::vector<std::string>& cp437) {
  std::vector<std::string> out;
  for (const auto& l : cp437) out.push_back(cp437_to_utf8(l));
  return out;
}

using Lines = std::vector<std::string>;

TEST_F(HelpTest, ReadsTopicsAsTheFormatSays) {
  HelpFile h = file(
      "Text before the first topic is a comment.\n"
      "[HLP_MAIN]\n"
      "The main menu.\n"
      "# a comment inside a topic\n"
      "  Indented line\twith a tab\n"
      "\n"
      " # not a comment: not in column 1\n"
      "\n"
      "\n"
      "[ add_recd ]\r\n"
      "Windows line ends\r\n"
      "Frames \xe2\x95\x90 and caf\xc3\xa9, and \xe2\x82\xac\r\n"
      "[EMPTY]\n"
      "[HLP_MAIN]\n"
      "A second text for the same topic is ignored.\n"
      "[not a topic\n");
  // Blank lines inside a topic stay and those at its end go: HLP_MAIN keeps the one after the tab
  // line and loses the two before the next heading. The tab follows 15 characters, so a single
  // blank is right both for plain replacement and for stops of 8. The last line has no closing
  // bracket; it falls under the repeated HLP_MAIN and is ignored with it.
  struct Case {
    const char* topic;
    std::optional<Lines> text;
  } cases[] = {
      {"HLP_MAIN", Lines{"The main menu.", "  Indented line with a tab", "",
                         " # not a comment: not in column 1"}},
      {"hlp_main", Lines{"The main menu.", "  Indented line with a tab", "",
                         " # not a comment: not in column 1"}},
      {"ADD_RECD", Lines{"Windows line ends", "Frames ═ and café, and ?"}},
      {"EMPTY", Lines{}},
      {"HLP_GETN", std::nullopt},
  };
  EXPECT_TRUE(h.found());
  for (const auto& c : cases) {
    auto got = h.topic(c.topic);
    // Presence is compared before the text, because EMPTY must give a topic with no lines while
    // HLP_GETN must give no topic at all. The assertion also guards the dereference of c.text
    // below.
    ASSERT_EQ(got.has_value(), c.text.has_value()) << c.topic;
    if (got) {
      EXPECT_EQ(utf8_lines(*got), *c.text) << c.topic;
    }
  }
}

TEST_F(HelpTest, TheCurrentDirectoryComesFirst) {
  write("CORVANE.HLP", "[T]\nfrom the fallback\n");
  write("cwd/CORVANE.HLP", "[T]\nfrom the current directory\n");
  // The current directory belongs to the whole process. It is put back before the first assertion,
  // since a failed ASSERT returns at once and would leave later tests in a directory that TearDown
  // removes. The topic must be asked for before that, while the relative name still leads to cwd.
  const fs::path old = fs::current_path();
  fs::current_path(fs::path(dir_) / "cwd");
  HelpFile h;
  h.name("CORVANE.HLP", {dir_});
  auto got = h.topic("T");
  fs::current_path(old);
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, Lines{"from the current directory"});
}

TEST_F(HelpTest, AMissingOrStrangeFileGivesNoTopicAndNoError) {
  HelpFile missing;
  missing.name("NOFILE_TEST.HLP", {dir_});
  EXPECT_FALSE(missing.found());
  EXPECT_FALSE(missing.topic("HLP_MAIN"));

  // The length 10 is given because the bytes contain zeros, and a string built from the bare
  // literal would end at the first one. A file without usable topics still counts as found.
  HelpFile junk = file(std::string("\x00\x01\xff\xfe[\x00]\n\x80\x81", 10));
  EXPECT_TRUE(junk.found());
  EXPECT_FALSE(junk.topic("HLP_MAIN"));

  // A file that turns up later is found then.
  write("NOFILE_TEST.HLP", "[HLP_MAIN]\nhere now\n");
  // This is the same object that has already failed to find the file twice, so a failed search
  // must not be remembered.
  EXPECT_EQ(missing.topic("HLP_MAIN"), Lines{"here now"});
}

// The help window, driven through the scripted terminal.
struct Window {
  // Members are built in the order of their declaration, so term and clock must stay above rt,
  // which is constructed from them.
  ScriptedTerminal term;
  FixedClock clock{0, 0};
  Runtime rt{term, clock};
  std::vector<std::vector<Cell>> seen;  // the screen at each wait for a key

  // The dots, the "abc" and the cursor position give the screen a known state, so that a test can
  // tell whether the window restored it. The callback holds this, so a Window must stay where it
  // was built: a copy or a move would leave the callback pointing at the old object.
  Window(std::vector<int> keys, const std::string& help_path) : term(std::move(keys)) {
    rt.help().name(help_path);
    rt.screen().fill(Rect{}, '.', colour::attr(colour::Yellow, colour::Black));
    rt.screen().show_text(7, 20, "abc", colour::attr(colour::Yellow, colour::Black));
    rt.screen().set_cursor(7, 21);
    term.on_wait([this](const ScreenCells& s) { seen.push_back(s.cells()); });
  }
  // Rows and columns count from 1 and the cells from 0, so row 6, column 12 is cell 5 *
  // kScreenCols + 11.
  static std::string text(const std::vector<Cell>& cells, int row, int col, int width) {
    std::string cp;
    for (int c = col; c < col + width; ++c)
      cp += static_cast<char>(cells[(row - 1) * kScreenCols + c - 1].ch);
    return cp437_to_utf8(cp);
  }
  // The text lines of the window as shown at wait number i.
  Lines text_rows(size_t i) const {
    Lines out;
    // The text area is 14 rows, 6 to 19, of 58 columns, 12 to 69. Trailing blanks are cut, so a
    // row without text comes out as an empty string.
    for (int r = 6; r <= 19; ++r) {
      std::string t = text(seen[i], r, 12, 58);
      while (!t.empty() && t.back() == ' ') t.pop_back();
      out.push_back(t);
    }
    return out;
  }
};

std::string numbered_topic(int lines) {
  std::string t = "[HLP_MAIN]\n";
  for (int i = 1; i <= lines; ++i) t += "line " + std::to_string(i) + "\n";
  return t;
}

Lines numbered(int from, int to) {
  Lines out;
  for (int i = from; i <= to; ++i) out.push_back(i > 0 ? "line " + std::to_string(i) : "");
  return out;
}

TEST_F(HelpTest, TheWindowScrollsAndGivesTheScreenBack) {
  write("CORVANE.HLP", numbered_topic(40));
  // Eight keys mean eight waits. The z stands for a key the window has no use for, and Esc must
  // come last because it ends show_help.
  Window w({key::Down, key::PgDn, key::End, key::Up, key::Home, key::PgUp, 'z', key::Esc},
           dir_ + "/CORVANE.HLP");
  const auto before = w.rt.screen().cells();
  show_help(w.rt, "HLP_MAIN");

  ASSERT_EQ(w.seen.size(), 8u);
  const auto& first = w.seen[0];
  // The frame is 62 columns wide, 10 to 71: two corners and 60 bars. Columns 11 and 70 stay free
  // between the frame and the 58 columns of text.
  EXPECT_EQ(
      Window::text(first, 3, 10, 62), "╔" + std::string() + [] {
        std::string s;
        for (int i = 0; i < 60; ++i) s += "═";
        return s;
      }() + "╗");
  EXPECT_EQ(Window::text(first, 4, 39, 4), "Help");
  EXPECT_EQ(Window::text(first, 22, 10, 1), "╚");
  EXPECT_EQ(Window::text(first, 22, 71, 1), "╝");
  EXPECT_NE(Window::text(first, 21, 11, 60).find("Esc to Close"), std::string::npos);
  // The rows just above and below the frame must still hold the dots of the background.
  EXPECT_EQ(Window::text(first, 2, 10, 62), std::string(62, '.'));
  EXPECT_EQ(Window::text(first, 23, 10, 62), std::string(62, '.'));
  EXPECT_EQ(Window::text(first, 19, 71, 1), "↓");  // more below
  EXPECT_EQ(Window::text(first, 6, 71, 1), "║");   // nothing above

  // With 40 lines in 14 rows the last top line is 40 - 14 + 1 = 27. Down goes from 1 to 2, PgDn
  // adds 14 and gives 16, End gives 27, Up 26 and Home 1. PgUp at the top and the z then leave the
  // view at 1.
  struct Step {
    size_t wait;
    int first_line;
  } steps[] = {{0, 1}, {1, 2}, {2, 16}, {3, 27}, {4, 26}, {5, 1}, {6, 1}, {7, 1}};
  for (const auto& s : steps)
    EXPECT_EQ(w.text_rows(s.wait), numbered(s.first_line, s.first_line + 13)) << "wait " << s.wait;
  // After End the marks are the reverse of the first screen: an arrow at the top and plain frame
  // at the bottom.
  EXPECT_EQ(Window::text(w.seen[3], 6, 71, 1), "↑");
  EXPECT_EQ(Window::text(w.seen[3], 19, 71, 1), "║");
  EXPECT_EQ(w.term.beeps(), 1);  // the z

  EXPECT_EQ(w.rt.screen().cells(), before);
  EXPECT_EQ(w.rt.screen().window_depth(), 0u);
  EXPECT_TRUE(w.rt.screen().cursor_visible());
  EXPECT_EQ(w.rt.screen().cursor_row(), 7);
  EXPECT_EQ(w.rt.screen().cursor_col(), 21);
  // This is the "abc" shown by the Window constructor, 3 columns from row 7, column 20, so the
  // help window's own output must not remain as the last area.
  EXPECT_EQ(w.rt.screen().last_area(), (Area{7, 20, 3}));
}

TEST_F(HelpTest, LongLinesWrapAtBlanks) {
  const std::string words = "alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu";
  write("CORVANE.HLP", "[T]\n" + words + "\n" + std::string(70, 'x') + "\n");
  Window w({key::Enter}, dir_ + "/CORVANE.HLP");
  show_help(w.rt, "T");
  const Lines rows = w.text_rows(0);
  // The line up to kappa has 56 characters; a blank and lambda would make 63, more than the 58
  // that fit, so the break falls before lambda.
  EXPECT_EQ(rows[0], "alpha beta gamma delta epsilon zeta eta theta iota kappa");
  EXPECT_EQ(rows[1], "lambda mu");
  // A word of 70 characters has no blank to break at and is cut at the full width, 58 and then 12.
  EXPECT_EQ(rows[2], std::string(58, 'x'));
  EXPECT_EQ(rows[3], std::string(12, 'x'));
}

TEST_F(HelpTest, AMissingTopicOrFileSaysThereIsNoHelp) {
  write("CORVANE.HLP", "[HLP_MAIN]\ntext\n");
  struct Case {
    std::string path, topic, expected;
  } cases[] = {
      {dir_ + "/CORVANE.HLP", "HLP_GETN", "No help is available for HLP_GETN."},
      {dir_ + "/MISSING.HLP", "HLP_MAIN", "was not found"},
  };
  for (const auto& c : cases) {
    Window w({key::Esc}, c.path);
    show_help(w.rt, c.topic);
    ASSERT_EQ(w.seen.size(), 1u);
    std::string all;
    // The message may hold the path of the temporary directory, whose length varies, so the place
    // where it wraps is not fixed. Joining the rows with a blank lets the phrase be found even
    // when it is split between two of them.
    for (const auto& l : w.text_rows(0)) all += l + " ";  // wrapped lines joined
    EXPECT_NE(all.find(c.expected), std::string::npos) << all;
    EXPECT_EQ(w.rt.screen().window_depth(), 0u);
  }
}

}  // namespace
}  // namespace corvane::platform
