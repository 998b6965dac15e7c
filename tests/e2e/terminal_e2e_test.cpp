// The terminal backend in a real terminal: keyecho, built from the same run time as the
// program, runs in tmux at 80x25; the tests look at what tmux shows and what it receives.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/ui/screen.h"
#include "tmux.h"

namespace corvane::e2e {
namespace {

namespace colour = platform::colour;

const std::string kKeyecho = std::string(CORVANE_BINARY_DIR) + "/keyecho";

#define SKIP_WITHOUT_TMUX() \
  if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed"

TmuxSession::Options keyecho(std::string lang = "C.UTF-8") {
  TmuxSession::Options o;
  o.command = kKeyecho;
  o.directory = CORVANE_BINARY_DIR;
  o.lang = std::move(lang);
  return o;
}

// A plain shell without line editing, so it works only if the terminal modes are right.
TmuxSession::Options shell() {
  TmuxSession::Options o;
  o.command = "/bin/sh";
  o.directory = CORVANE_BINARY_DIR;
  o.env = {{"ENV", ""}};
  return o;
}

TEST(TerminalE2E, FirstScreenShowsTheGlyphsAndColours) {
  SKIP_WITHOUT_TMUX();
  TmuxSession t(keyecho());
  ASSERT_TRUE(t.wait_for_text("Corvane key echo")) << t.dump();
  const auto cells = t.cells();
  auto at = [&](int row, int col) { return cells[row - 1][col - 1]; };
  struct Glyph {
    int row, col;
    const char* text;
  } glyphs[] = {{1, 1, "╔"}, {1, 2, "═"},  {1, 80, "╗"}, {2, 1, "║"},
                {3, 1, "╠"}, {3, 80, "╣"}, {25, 1, "╚"}, {25, 80, "╝"}};
  for (const auto& g : glyphs) EXPECT_EQ(at(g.row, g.col).text, g.text) << g.row << "," << g.col;
  EXPECT_EQ(t.text_at(4, 10, 13), "─│┬┴┼╟╢ ╤╧╦╩╫");
  EXPECT_EQ(t.text_at(4, 33, 2), "↓↑");
  EXPECT_EQ(t.text_at(4, 49, 5), "éüä ½");

  struct Colour {
    int row, col, fg, bg;
    bool blink;
  } colours[] = {
      {2, 1, colour::BrightWhite, colour::Blue, false},  // frame
      {2, 33, colour::Yellow, colour::Blue, false},      // title
      {5, 13, colour::Black, colour::Cyan, false},
      {5, 29, colour::BrightWhite, colour::Red, false},
      {5, 51, colour::LightGreen, colour::Black, true},
  };
  for (const auto& c : colours) {
    const ScreenCell cell = at(c.row, c.col);
    EXPECT_EQ(cell.fg, c.fg) << c.row << "," << c.col;
    EXPECT_EQ(cell.bg, c.bg) << c.row << "," << c.col;
    EXPECT_EQ(cell.blink, c.blink) << c.row << "," << c.col;
  }
  t.send_keys({"x"});
  EXPECT_EQ(t.wait_for_exit(), 0);
}

// Blank cells are where a terminal that erases would lose the foreground: it fills them with
// the background colour and its own default foreground. keyecho's first screen is mostly
// blanks in bright white on blue, with two blank stretches in other colours on row 7.
struct BlankArea {
  int row, col, width;
  int fg, bg;
  bool bold;  // 8-colour terminals show bright foregrounds as bold
};

// The cells of the areas whose colours are not as given, as "row,col fg/bg bold" lines.
std::string wrong_blanks(const std::vector<std::vector<ScreenCell>>& cells,
                         const std::vector<BlankArea>& areas) {
  std::string wrong;
  for (const auto& a : areas) {
    for (int c = a.col; c < a.col + a.width; ++c) {
      const ScreenCell& cell = cells[a.row - 1][c - 1];
      if (cell.text == " " && cell.fg == a.fg && cell.bg == a.bg && cell.bold == a.bold) continue;
      wrong += std::to_string(a.row) + "," + std::to_string(c) + " '" + cell.text + "' " +
               std::to_string(cell.fg) + "/" + std::to_string(cell.bg) +
               (cell.bold ? " bold" : "") + "\n";
    }
  }
  return wrong;
}

TEST(TerminalE2E, BlankCellsKeepTheirForegroundAndBackground) {
  SKIP_WITHOUT_TMUX();
  struct Case {
    const char* term;
    std::vector<BlankArea> first;  // on the first screen
    std::vector<BlankArea> after;  // after one key: written, or untouched around the writing
  } cases[] = {
      {"xterm-256color",
       {{7, 12, 30, colour::Yellow, colour::Red, false},
        {7, 44, 30, colour::LightCyan, colour::Magenta, false},
        {2, 2, 30, colour::BrightWhite, colour::Blue, false},
        {12, 2, 78, colour::BrightWhite, colour::Blue, false},
        {23, 2, 78, colour::BrightWhite, colour::Blue, false}},
       {{6, 19, 20, colour::BrightWhite, colour::Blue, false},  // beside the echoed key
        {8, 12, 68, colour::BrightWhite, colour::Blue, false},
        {7, 12, 30, colour::Yellow, colour::Red, false},
        {7, 44, 30, colour::LightCyan, colour::Magenta, false},
        {9, 2, 78, colour::BrightWhite, colour::Blue, false}}},
      {"xterm",
       {{7, 12, 30, colour::Brown, colour::Red, true},
        {7, 44, 30, colour::Cyan, colour::Magenta, true},
        {12, 2, 78, colour::LightGrey, colour::Blue, true}},
       {{6, 19, 20, colour::LightGrey, colour::Blue, true},
        {7, 12, 30, colour::Brown, colour::Red, true},
        {9, 2, 78, colour::LightGrey, colour::Blue, true}}},
  };
  for (const auto& c : cases) {
    auto o = keyecho();
    o.term = c.term;
    TmuxSession t(o);
    ASSERT_TRUE(t.wait_for_text("Corvane key echo")) << c.term << "\n" << t.dump();
    EXPECT_EQ(wrong_blanks(t.cells(), c.first), "") << c.term << " first screen";
    t.send_keys({"a"});
    ASSERT_TRUE(t.wait_for_text("#1 KEY 97")) << c.term << "\n" << t.dump();
    const auto cells = t.cells();
    EXPECT_EQ(wrong_blanks(cells, c.after), "") << c.term << " after a key";
    EXPECT_EQ(cells[5][8].text, "#") << c.term;  // the written text has its colours too
    EXPECT_EQ(cells[5][8].bg, colour::Blue) << c.term;
  }
}

TEST(TerminalE2E, KeysArriveAsTheirCodes) {
  SKIP_WITHOUT_TMUX();
  struct Key {
    std::vector<std::string> names;  // tmux key names, or
    std::string text;                // literal text, or
    std::string bytes;               // raw bytes
    int code;
  } keys[] = {
      {{"C-NPage"}, "", "", 288},
      {{"F10"}, "", "", 280},
      {{"C-q"}, "", "", 279},
      {{"M-n"}, "", "", 1102},
      {{"Escape"}, "", "", 256},
      {{"BTab"}, "", "", 276},
      {{}, "é", "", 130},
      {{"C-c"}, "", "", 579},  // raw mode: a key, not an interrupt
      {{"C-s"}, "", "", 280},  // no flow control
      {{"C-n"}, "", "", 590},
      {{"C-t"}, "", "", 596},
      {{"F12"}, "", "", 279},
      {{"F1"}, "", "", 2049},
      {{"S-F1"}, "", "", 3585},
      {{"C-Home"}, "", "", 283},
      {{"C-PPage"}, "", "", 284},
      {{"Home"}, "", "", 261},
      {{"End"}, "", "", 268},
      {{"Enter"}, "", "", 257},
      {{"BSpace"}, "", "", 258},
      {{"Up"}, "", "", 262},
      {{}, "", "\x1b[27;5;13~", 280},
      {{}, "", "\x1b[27;5;27~", 279},
      {{}, "€", "", -1},  // refused with a beep: must not show up
      {{}, "A", "", 65},
  };
  TmuxSession t(keyecho());
  ASSERT_TRUE(t.wait_for_text("Corvane key echo")) << t.dump();
  int n = 0;
  for (const auto& k : keys) {
    if (!k.names.empty()) t.send_keys(k.names);
    if (!k.text.empty()) t.send_text(k.text);
    if (!k.bytes.empty()) t.send_bytes(k.bytes);
    if (k.code < 0) continue;
    const std::string expected = "#" + std::to_string(++n) + " KEY " + std::to_string(k.code);
    ASSERT_TRUE(t.wait_for_text(expected)) << "expected " << expected << "\n" << t.dump();
  }
  t.send_keys({"x"});
  EXPECT_EQ(t.wait_for_exit(), 0);
}

TEST(TerminalE2E, TheCursorIsHiddenOrPlaced) {
  SKIP_WITHOUT_TMUX();
  TmuxSession t(keyecho());
  ASSERT_TRUE(t.wait_for_text("Corvane key echo")) << t.dump();
  EXPECT_FALSE(t.cursor().visible);
  t.send_keys({"Up"});
  ASSERT_TRUE(t.wait_for_text("#1 KEY 262")) << t.dump();
  const auto c = t.cursor();
  EXPECT_TRUE(c.visible);
  EXPECT_EQ(c.row, 6);
  EXPECT_EQ(c.col, 9 + 10);  // just after "#1 KEY 262"
}

TEST(TerminalE2E, EightColourTerminalsShowBrightColoursAsBold) {
  SKIP_WITHOUT_TMUX();
  auto o = keyecho();
  o.term = "xterm";  // 8 colours
  TmuxSession t(o);
  ASSERT_TRUE(t.wait_for_text("Corvane key echo")) << t.dump();
  const auto cells = t.cells();
  struct Case {
    int row, col, fg, bg;
    bool bold;
  } cases[] = {
      {2, 1, colour::LightGrey, colour::Blue, true},  // bright white: light grey, bold
      {2, 33, colour::Brown, colour::Blue, true},     // yellow: brown, bold
      {5, 13, colour::Black, colour::Cyan, false},
      {5, 51, colour::Green, colour::Black, true},  // light green
  };
  for (const auto& c : cases) {
    const ScreenCell& cell = cells[c.row - 1][c.col - 1];
    EXPECT_EQ(cell.fg, c.fg) << c.row << "," << c.col;
    EXPECT_EQ(cell.bg, c.bg) << c.row << "," << c.col;
    EXPECT_EQ(cell.bold, c.bold) << c.row << "," << c.col;
  }
}

TEST(TerminalE2E, ResizingBringsTheScreenBackAndLosesNoKey) {
  SKIP_WITHOUT_TMUX();
  TmuxSession t(keyecho());
  ASSERT_TRUE(t.wait_for_text("Corvane key echo")) << t.dump();
  t.resize(60, 20);
  ASSERT_TRUE(t.wait_for_text("at least 80x25")) << t.dump();
  t.send_keys({"a"});
  t.send_keys({"b"});
  t.resize(90, 30);
  ASSERT_TRUE(t.wait_for_text("#2 KEY 98")) << t.dump();
  EXPECT_TRUE(t.wait_for_text("#1 KEY 97")) << t.dump();
  EXPECT_EQ(t.text_at(1, 80, 1), "╗");
  EXPECT_EQ(t.text_at(25, 1, 1), "╚");
  EXPECT_EQ(t.text_at(1, 81, 10), std::string(10, ' '));  // the rest stays blank
  EXPECT_EQ(t.text_at(26, 1, 10), std::string(10, ' '));
  EXPECT_EQ(wrong_blanks(t.cells(), {{7, 12, 30, colour::Yellow, colour::Red, false},
                                     {12, 2, 78, colour::BrightWhite, colour::Blue, false}}),
            "");
}

TEST(TerminalE2E, AnotherProgramGetsTheTerminalAndGivesItBack) {
  SKIP_WITHOUT_TMUX();
  TmuxSession t(keyecho());
  ASSERT_TRUE(t.wait_for_text("Corvane key echo")) << t.dump();
  t.send_keys({"F5"});
  ASSERT_TRUE(t.wait_for_text("outside the program")) << t.dump();
  ASSERT_TRUE(t.wait_for_text("#1 KEY 2053")) << t.dump();
  EXPECT_EQ(t.text_at(1, 1, 1), "╔");
  EXPECT_EQ(wrong_blanks(t.cells(), {{7, 44, 30, colour::LightCyan, colour::Magenta, false},
                                     {20, 2, 78, colour::BrightWhite, colour::Blue, false}}),
            "");
  t.send_keys({"C-NPage"});
  EXPECT_TRUE(t.wait_for_text("#2 KEY 288")) << t.dump();
}

TEST(TerminalE2E, WithoutUtf8LinesUseTheLineDrawingSet) {
  SKIP_WITHOUT_TMUX();
  TmuxSession t(keyecho("C"));
  ASSERT_TRUE(t.wait_for_text("Corvane key echo")) << t.dump();
  const auto cells = t.cells();
  EXPECT_TRUE(cells[0][0].line_drawing);
  EXPECT_EQ(cells[0][0].text, "l");
  EXPECT_EQ(cells[0][1].text, "q");
  EXPECT_TRUE(cells[1][0].line_drawing);
  EXPECT_EQ(cells[1][0].text, "x");
  EXPECT_FALSE(cells[1][33].line_drawing);
  EXPECT_EQ(t.text_at(4, 49, 5), "eua %");  // letters beyond ASCII as close stand-ins
  for (const auto& row : cells)
    for (const auto& c : row) ASSERT_EQ(c.text.size(), 1u) << t.dump();  // never raw bytes
}

// The children of a process, from /proc.
std::vector<int> children(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  std::vector<int> out;
  int child;
  while (in >> child) out.push_back(child);
  return out;
}

TEST(TerminalE2E, TheShellWorksAgainAfterEveryWayOut) {
  SKIP_WITHOUT_TMUX();
  TmuxSession t(shell());
  ASSERT_TRUE(t.wait_until([](const std::vector<std::string>& screen) {
    return screen[0].rfind("$ ", 0) == 0 || screen[0].rfind("# ", 0) == 0;
  })) << t.dump();
  const int shell_pid = t.pane_pid();
  struct Way {
    const char* name;
    int signal;  // 0: the user ends it with x
  } ways[] = {{"x", 0}, {"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}, {"SIGSEGV", SIGSEGV}};
  int round = 0;
  for (const auto& way : ways) {
    t.send_text(kKeyecho);
    t.send_keys({"Enter"});
    ASSERT_TRUE(t.wait_for_text("Corvane key echo")) << way.name << "\n" << t.dump();
    if (way.signal == 0) {
      t.send_keys({"x"});
    } else {
      const auto kids = children(shell_pid);
      ASSERT_EQ(kids.size(), 1u) << way.name;
      ASSERT_EQ(kill(kids[0], way.signal), 0) << way.name;
    }
    // Typed text echoes and Enter ends the line only if the terminal modes came back.
    ++round;
    const std::string command = "echo done$((" + std::to_string(round) + "+1000))";
    const std::string answer = "done" + std::to_string(round + 1000);
    ASSERT_TRUE(t.wait_until([](const std::vector<std::string>& screen) {
      for (const auto& l : screen)
        if (l.find("Corvane key echo") != std::string::npos) return false;
      return true;
    })) << way.name
        << "\n"
        << t.dump();
    t.send_text(command);
    t.send_keys({"Enter"});
    ASSERT_TRUE(t.wait_for_text(answer)) << way.name << "\n" << t.dump();
    EXPECT_TRUE(t.wait_for_text(command)) << way.name << "\n" << t.dump();
  }
}

}  // namespace
}  // namespace corvane::e2e
