// The terminal backend in a real terminal: keyecho, built from the same run time as the
// program, runs in tmux at 80x25; the tests look at what tmux shows and what it receives.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "data/records.h"
#include "platform/ui/screen.h"
#include "program.h"
#include "tmux.h"

namespace corvane::e2e {
namespace {

namespace colour = platform::colour;

const std::string kKeyecho = std::string(CORVANE_BINARY_DIR) + "/keyecho";

TmuxSession::Options keyecho(std::string lang = "C.UTF-8") {
  TmuxSession::Options o;
  o.command = kKeyecho;
  o.directory = CORVANE_BINARY_DIR;
  o.lang = std::move(lang);
  return o;
}

// A plain shell without line editing, so it works only if the terminal modes are right.
TmuxSession::Options shell(std::string directory = CORVANE_BINARY_DIR,
                           std::string term = "xterm-256color", std::string lang = "C.UTF-8") {
  TmuxSession::Options o;
  o.command = "/bin/sh";
  o.directory = std::move(directory);
  o.term = std::move(term);
  o.lang = std::move(lang);
  o.env = {{"ENV", ""}};
  return o;
}

bool is_prompt(const std::string& row) {
  return row.rfind("$ ", 0) == 0 || row.rfind("# ", 0) == 0;
}

bool wait_for_prompt(TmuxSession& t) {
  return t.wait_until([](const std::vector<std::string>& screen) { return is_prompt(screen[0]); });
}

void type_line(TmuxSession& t, const std::string& line) {
  t.send_text(line);
  t.send_keys({"Enter"});
}

// Rows from .. to - 1 of the screen as one line, as a text wrapped at the right edge was
// written, trailing blanks dropped.
std::string joined(const std::vector<std::string>& screen, size_t from, size_t to) {
  std::string out;
  for (size_t r = from; r < to && r < screen.size(); ++r) out += screen[r];
  return out.substr(0, out.find_last_not_of(' ') + 1);
}

// The first row that starts with prefix, or the number of rows.
size_t row_starting(const std::vector<std::string>& screen, std::string_view prefix) {
  for (size_t r = 0; r < screen.size(); ++r)
    if (screen[r].rfind(prefix, 0) == 0) return r;
  return screen.size();
}

// Whether a row starts with "rc=" and the shell's prompt follows it.
bool status_then_prompt(const std::vector<std::string>& screen) {
  const size_t r = row_starting(screen, "rc=");
  return r + 1 < screen.size() && is_prompt(screen[r + 1]);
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
  EXPECT_EQ(t.text_at(4, 33, 8), "↓↑→←▲▼►◄");
  EXPECT_EQ(t.text_at(4, 53, 5), "éüä ½");
  EXPECT_EQ(t.text_at(4, 68, 8), "░▒▓█▄▌▐▀");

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

// The cells outside the screen standing at (top, left) that are not blank in the terminal's
// own colours, as "row,col" lines.
std::string wrong_outside(const std::vector<std::vector<ScreenCell>>& cells, int top, int left) {
  std::string wrong;
  for (int r = 1; r <= static_cast<int>(cells.size()); ++r)
    for (int c = 1; c <= static_cast<int>(cells[r - 1].size()); ++c) {
      if (r >= top && r < top + 25 && c >= left && c < left + 80) continue;
      const ScreenCell& cell = cells[r - 1][c - 1];
      if (cell.text != " " || cell.bg != -1)
        wrong += std::to_string(r) + "," + std::to_string(c) + " '" + cell.text + "'\n";
    }
  return wrong;
}

// A larger terminal shows the screen in the middle, the rest blank, and a resize moves it
// there again; keys typed at any size that shows it arrive as ever.
TEST(TerminalE2E, ALargerTerminalShowsTheScreenInTheMiddleAndResizingKeepsItThere) {
  SKIP_WITHOUT_TMUX();
  auto o = keyecho();
  o.cols = 100;
  o.rows = 31;
  TmuxSession t(o);
  ASSERT_TRUE(t.wait_for_text("Corvane key echo")) << t.dump();
  struct Size {
    int cols, rows;
    int top, left;  // where the screen's (1,1) stands
  } sizes[] = {{100, 31, 4, 11}, {90, 30, 3, 6}, {81, 26, 1, 1}, {120, 40, 8, 21}, {80, 25, 1, 1}};
  int keys = 0;
  for (const auto& size : sizes) {
    const std::string name = std::to_string(size.cols) + "x" + std::to_string(size.rows);
    if (keys > 0) t.resize(size.cols, size.rows);
    // The frame's corners where the screen's corners are.
    ASSERT_TRUE(t.wait_until([&](const std::vector<std::string>&) {
      return t.text_at(size.top, size.left, 1) == "╔" &&
             t.text_at(size.top + 24, size.left + 79, 1) == "╝";
    })) << name
        << "\n"
        << t.dump();
    EXPECT_EQ(t.text_at(size.top, size.left + 79, 1), "╗") << name;
    EXPECT_EQ(t.text_at(size.top + 24, size.left, 1), "╚") << name;
    EXPECT_EQ(t.text_at(size.top + 1, size.left + 32, 16), "Corvane key echo") << name;
    auto cells = t.cells();
    EXPECT_EQ(wrong_outside(cells, size.top, size.left), "") << name << "\n" << t.dump();
    // Blank cells keep their colours where they stand now.
    EXPECT_EQ(
        wrong_blanks(
            cells, {{size.top + 6, size.left + 11, 30, colour::Yellow, colour::Red, false},
                    {size.top + 11, size.left + 1, 78, colour::BrightWhite, colour::Blue, false}}),
        "")
        << name;
    // A key is echoed, and the cursor put after it, where the screen stands.
    t.send_keys({"a"});
    const std::string echo = "#" + std::to_string(++keys) + " KEY 97";
    ASSERT_TRUE(t.wait_until([&](const std::vector<std::string>&) {
      return t.text_at(size.top + 5, size.left + 8, static_cast<int>(echo.size())) == echo;
    })) << name
        << "\n"
        << t.dump();
    const auto cursor = t.cursor();
    EXPECT_TRUE(cursor.visible) << name;
    EXPECT_EQ(cursor.row, size.top + 5) << name;
    EXPECT_EQ(cursor.col, size.left + 8 + static_cast<int>(echo.size())) << name;
    EXPECT_EQ(wrong_outside(t.cells(), size.top, size.left), "") << name << "\n" << t.dump();
  }
  t.send_keys({"x"});
  EXPECT_EQ(t.wait_for_exit(), 0);
}

// Keys typed while the terminal is too small to show the screen would act on what nobody
// sees: they are dropped, but for Ctrl-Esc (here as Ctrl-Q), which leaves without saving.
TEST(TerminalE2E, KeysTypedWhileTheTerminalIsTooSmallAreDroppedButCtrlEsc) {
  SKIP_WITHOUT_TMUX();
  TmuxSession t(keyecho());
  ASSERT_TRUE(t.wait_for_text("Corvane key echo")) << t.dump();
  t.resize(60, 20);
  ASSERT_TRUE(t.wait_for_text("at least 80x25 (it is 60x20)")) << t.dump();
  t.send_keys({"a", "DC", "Enter", "C-q", "b"});
  // Another size, still too small: once its message is up the keys typed before it have
  // been read at the small size.
  t.resize(61, 20);
  ASSERT_TRUE(t.wait_for_text("at least 80x25 (it is 61x20)")) << t.dump();
  t.resize(80, 25);
  ASSERT_TRUE(t.wait_for_text("#1 KEY 279")) << t.dump();
  t.send_keys({"c"});
  ASSERT_TRUE(t.wait_for_text("#2 KEY 99")) << t.dump();
  const std::string screen = t.dump();
  for (const char* dropped : {"KEY 97", "KEY 272", "KEY 257", "KEY 98"})
    EXPECT_EQ(screen.find(dropped), std::string::npos) << dropped << "\n" << screen;
  EXPECT_EQ(t.text_at(1, 80, 1), "╗");
  t.send_keys({"x"});
  EXPECT_EQ(t.wait_for_exit(), 0);
}

// The names of the contacts on disk, in record order, as another program reads them.
std::vector<std::string> stored_names(const std::filesystem::path& dir) {
  std::vector<std::string> out;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2((dir / "CONTACT.DAT").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) ==
      SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT NAME FROM records ORDER BY RECNO", -1, &st, nullptr);
    while (st && sqlite3_step(st) == SQLITE_ROW)
      out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  return out;
}

// The program itself: Del and Enter in the name browse delete the contact under the bar, but
// not when typed at a size where the browse cannot be seen. Ctrl-Esc still leaves, screen by
// screen, and ends the program from the main menu.
TEST(TerminalE2E, ATooSmallTerminalDeletesNothingButCtrlEscStillLeaves) {
  SKIP_WITHOUT_TMUX();
  DataDir dir;
  {
    data::Files files(dir.path());
    for (platform::KeyedFile* f : {&files.contact, &files.notebook, &files.appoint}) {
      f->create();
      ASSERT_EQ(f->error_code(), 0) << f->display_name();
    }
    for (const char* name : {"Doe, Jane", "Roe, Rick"}) {
      files.contact.clear();
      data::put(files.CON.NAME, name);
      files.contact.add();
      ASSERT_EQ(files.contact.error_code(), 0);
    }
  }
  TmuxSession t(corvane_in(dir.path()));
  ASSERT_TRUE(t.wait_for_text("Corvane - Personal Contact Organizer")) << t.dump();
  t.send_keys({"Enter"});
  ASSERT_TRUE(t.wait_for_text("Corvane - Contact Manager")) << t.dump();
  t.send_text("r");
  t.send_keys({"Enter"});
  ASSERT_TRUE(t.wait_for_text("Contact Record by Name")) << t.dump();
  ASSERT_TRUE(t.wait_for_text("Doe, Jane")) << t.dump();

  t.resize(40, 10);
  ASSERT_TRUE(t.wait_for_text("at least 80x25")) << t.dump();
  t.send_keys({"DC", "Enter"});
  t.resize(60, 10);  // its message up: the keys before it have been read at a small size
  ASSERT_TRUE(t.wait_for_text("at least 80x25 (it is 60x10)")) << t.dump();
  t.resize(80, 25);
  ASSERT_TRUE(t.wait_for_text("Contact Record by Name")) << t.dump();
  EXPECT_TRUE(t.wait_for_text("Roe, Rick")) << t.dump();
  EXPECT_EQ(t.dump().find("Press Enter to Delete"), std::string::npos) << t.dump();
  EXPECT_EQ(stored_names(dir.path()), (std::vector<std::string>{"Doe, Jane", "Roe, Rick"}));

  // The browse, the contact manager's menu and the main menu, each left with Ctrl-Esc.
  t.resize(40, 10);
  ASSERT_TRUE(t.wait_for_text("at least 80x25")) << t.dump();
  t.send_keys({"F12", "F12", "F12"});
  EXPECT_EQ(t.wait_for_exit(), 0) << t.dump();
  EXPECT_EQ(stored_names(dir.path()), (std::vector<std::string>{"Doe, Jane", "Roe, Rick"}));
}

// Every cell of the two screens that differs, outside the rows skipped, as "row,col" lines.
std::string changed_cells(const std::vector<std::vector<ScreenCell>>& before,
                          const std::vector<std::vector<ScreenCell>>& after,
                          const std::vector<int>& skipped_rows) {
  std::string out;
  for (size_t r = 0; r < before.size() && r < after.size(); ++r) {
    if (std::find(skipped_rows.begin(), skipped_rows.end(), static_cast<int>(r) + 1) !=
        skipped_rows.end())
      continue;
    for (size_t c = 0; c < before[r].size() && c < after[r].size(); ++c) {
      const ScreenCell &a = before[r][c], &b = after[r][c];
      if (a.text != b.text || a.fg != b.fg || a.bg != b.bg || a.bold != b.bold ||
          a.blink != b.blink || a.line_drawing != b.line_drawing)
        out += std::to_string(r + 1) + "," + std::to_string(c + 1) + " '" + a.text + "' -> '" +
               b.text + "'\n";
    }
  }
  return out;
}

bool is_blank(const std::string& row) {
  return row.find_first_not_of(' ') == std::string::npos;
}

// F5 makes keyecho hand the terminal to a shell command that writes "outside the program"
// where the cursor was left and sleeps a moment.
TEST(TerminalE2E, AnotherProgramGetsTheTerminalAndGivesItBack) {
  SKIP_WITHOUT_TMUX();
  TmuxSession t(keyecho());
  ASSERT_TRUE(t.wait_for_text("Corvane key echo")) << t.dump();
  for (int round = 1; round <= 3; ++round) {
    const auto before = t.cells();
    if (round == 2) {
      t.send_keys({"F5", "a", "b"});  // a and b are read with F5, and dropped on the way back
    } else {
      t.send_keys({"F5"});
    }
    // A cleared screen with the other program's output at the start of row 25.
    ASSERT_TRUE(t.wait_until([](const std::vector<std::string>& screen) {
      if (screen[24].rfind("outside the program", 0) != 0) return false;
      for (int r = 0; r < 24; ++r)
        if (!is_blank(screen[static_cast<size_t>(r)])) return false;
      return true;
    })) << "round "
        << round << "\n"
        << t.dump();
    const std::string logged = "#" + std::to_string(round) + " KEY 2053";
    ASSERT_TRUE(t.wait_for_text(logged)) << "round " << round << "\n" << t.dump();
    // Every cell comes back, apart from the two rows the key was written to.
    EXPECT_EQ(changed_cells(before, t.cells(), {6, 8 + round - 1}), "") << "round " << round;
    EXPECT_EQ(t.text_at(8 + round - 1, 3, static_cast<int>(logged.size())), logged);
  }
  t.send_keys({"c"});
  ASSERT_TRUE(t.wait_for_text("#4 KEY 99")) << t.dump();
  const std::string screen = t.dump();
  EXPECT_EQ(screen.find("KEY 97"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("KEY 98"), std::string::npos) << screen;
  EXPECT_EQ(wrong_blanks(t.cells(), {{7, 44, 30, colour::LightCyan, colour::Magenta, false},
                                     {20, 2, 78, colour::BrightWhite, colour::Blue, false}}),
            "");
  t.send_keys({"x"});
  EXPECT_EQ(t.wait_for_exit(), 0);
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
  EXPECT_EQ(t.text_at(4, 53, 5), "eua %");  // letters beyond ASCII as close stand-ins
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

// Where the screen cannot be shown the program does not start: the message alone reaches the
// terminal, which is left as it was found.
TEST(TerminalE2E, TerminalsThatCannotShowTheScreenAreRefused) {
  SKIP_WITHOUT_TMUX();
  struct Case {
    std::string how;  // put before the program on the shell's command line
    std::string message;
  } cases[] = {
      {"TERM=dumb",
       "the terminal type TERM=dumb cannot place the cursor; run Corvane in a terminal such as "
       "xterm, and set TERM to match it (for example TERM=xterm-256color)"},
      {"TERM=no-such-terminal",
       "the terminal type TERM=no-such-terminal is unknown to this system; set TERM to the type "
       "of this terminal (for example TERM=xterm-256color)"},
      {"env -u TERM",
       "TERM is not set; set it to the type of this terminal (for example TERM=xterm-256color)"},
      // Reported, not obeyed: the escape would clear the screen.
      {"TERM=\"$(printf 'x\\033[2Jy')\"",
       "the terminal type TERM=x?[2Jy is unknown to this system; set TERM to the type of this "
       "terminal (for example TERM=xterm-256color)"},
  };
  for (const auto& c : cases) {
    DataDir data;
    TmuxSession t(shell(data.path().string()));
    ASSERT_TRUE(wait_for_prompt(t)) << t.dump();
    const std::string command = c.how + " " + kProgram + "; echo \"rc=$?\"";
    type_line(t, command);
    ASSERT_TRUE(t.wait_until(status_then_prompt)) << c.how << "\n" << t.dump();
    const auto screen = t.lines();
    const size_t message = row_starting(screen, "corvane: ");
    const size_t status = row_starting(screen, "rc=");
    ASSERT_LT(message, status) << c.how << "\n" << t.dump();
    ASSERT_LT(status + 1, screen.size()) << c.how << "\n" << t.dump();
    EXPECT_EQ(joined(screen, 0, message), screen[0].substr(0, 2) + command) << c.how;
    EXPECT_EQ(joined(screen, message, status), "corvane: " + c.message) << c.how;
    EXPECT_EQ(joined(screen, status, status + 1), "rc=255") << c.how;
    EXPECT_TRUE(is_prompt(screen[status + 1])) << c.how << "\n" << t.dump();
    // Cooked mode: the typed line echoes and Enter runs it.
    type_line(t, "echo ok$((40+2))");
    EXPECT_TRUE(t.wait_for_text("ok42")) << c.how << "\n" << t.dump();
    EXPECT_TRUE(t.wait_for_text("echo ok$((40+2))")) << c.how << "\n" << t.dump();
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(data.path()),
                            std::filesystem::directory_iterator()),
              1)
        << c.how << ": only the control file";
  }
}

// keyecho started from the interactive shell through a shell that reports its exit status.
// Not started directly: an interactive shell whose command dies of SIGINT takes it as its own
// interrupt and drops the rest of the line.
const std::string kKeyechoWithStatus = "sh -c '" + kKeyecho + "; echo \"rc=$?\"'";

// keyecho's process id under the interactive shell, or 0 when it is not running (alone).
int keyecho_under(int shell_pid) {
  const auto runner = children(shell_pid);
  if (runner.size() != 1) return 0;
  const auto kids = children(runner[0]);
  return kids.size() == 1 ? kids[0] : 0;
}

// A program ended by a signal tells its caller so: the shell sees 128 + the signal's number.
TEST(TerminalE2E, SignalsEndTheProgramWithTheirOwnStatus) {
  SKIP_WITHOUT_TMUX();
  DataDir data(false);
  TmuxSession t(shell(data.path().string()));
  ASSERT_TRUE(wait_for_prompt(t)) << t.dump();
  type_line(t, "ulimit -c 0");  // SIGQUIT leaves no core file behind
  const int shell_pid = t.pane_pid();
  struct Way {
    const char* name;
    int signal, status;
  } ways[] = {{"SIGTERM", SIGTERM, 143},
              {"SIGINT", SIGINT, 130},
              {"SIGHUP", SIGHUP, 129},
              {"SIGQUIT", SIGQUIT, 131}};
  for (const auto& way : ways) {
    type_line(t, kKeyechoWithStatus);
    ASSERT_TRUE(t.wait_for_text("Corvane key echo")) << way.name << "\n" << t.dump();
    const int pid = keyecho_under(shell_pid);
    ASSERT_NE(pid, 0) << way.name;
    ASSERT_EQ(kill(pid, way.signal), 0) << way.name;
    const std::string status = "rc=" + std::to_string(way.status);
    EXPECT_TRUE(t.wait_until([&](const std::vector<std::string>& screen) {
      return row_starting(screen, status) < screen.size();
    })) << way.name
        << "\n"
        << t.dump();
    const std::string answer = std::string("back after ") + way.name;
    type_line(t, "echo back after $(echo " + std::string(way.name) + ")");
    ASSERT_TRUE(t.wait_for_text(answer)) << way.name << "\n" << t.dump();
  }
}

// Without an alternate screen to leave, the last frame would stay on the terminal around the
// shell's prompt; with one, the shell's screen comes back as it was.
TEST(TerminalE2E, WithoutAnAlternateScreenTheFrameIsClearedOnTheWayOut) {
  SKIP_WITHOUT_TMUX();
  struct Case {
    const char* term;
    int signal;  // 0: the user ends it with x
    bool cleared;
    std::string note;  // the line the shell writes about how its command ended, if any
  } cases[] = {{"vt220", 0, true, ""},
               {"linux", SIGTERM, true, "Terminated"},
               {"vt100", SIGINT, true, ""},
               {"xterm-256color", 0, false, ""},
               {"xterm-256color", SIGTERM, false, "Terminated"}};
  for (const auto& c : cases) {
    const std::string name = std::string(c.term) + " signal " + std::to_string(c.signal);
    DataDir data(false);
    TmuxSession t(shell(data.path().string(), c.term, "C"));
    ASSERT_TRUE(wait_for_prompt(t)) << t.dump();
    type_line(t, "echo before$((1+1))");
    ASSERT_TRUE(t.wait_for_text("before2")) << name << "\n" << t.dump();
    const int shell_pid = t.pane_pid();
    type_line(t, kKeyechoWithStatus);
    ASSERT_TRUE(t.wait_for_text("Press x to end")) << name << "\n" << t.dump();
    if (c.signal == 0) {
      t.send_keys({"x"});
    } else {
      const int pid = keyecho_under(shell_pid);
      ASSERT_NE(pid, 0) << name;
      ASSERT_EQ(kill(pid, c.signal), 0) << name;
    }
    ASSERT_TRUE(t.wait_until(status_then_prompt)) << name << "\n" << t.dump();
    const auto screen = t.lines();
    const size_t status = row_starting(screen, "rc=");
    const size_t first = c.cleared ? 0 : 3;  // where the shell went on writing
    // On a cleared screen: the shell's lines from the top, nothing of the frame, nor of what
    // the shell showed before. Otherwise the shell's screen as it was, and its lines after it.
    EXPECT_EQ(status, first + (c.note.empty() ? 0 : 1)) << name << "\n" << t.dump();
    EXPECT_EQ(joined(screen, first, status), c.note) << name << "\n" << t.dump();
    for (size_t r = status + 2; r < screen.size(); ++r)
      EXPECT_TRUE(is_blank(screen[r])) << name << " row " << r + 1 << "\n" << t.dump();
    if (!c.cleared) {
      EXPECT_EQ(joined(screen, 1, 2), "before2") << name << "\n" << t.dump();
    }
  }
}

// The glyphs of a row from col on, and which of them are in the line-drawing set (L) or not
// (.), as two strings.
std::pair<std::string, std::string> glyphs_at(const std::vector<std::vector<ScreenCell>>& cells,
                                              int row, int col, int width) {
  std::pair<std::string, std::string> out;
  for (int c = col; c < col + width; ++c) {
    const ScreenCell& cell = cells[static_cast<size_t>(row - 1)][static_cast<size_t>(c - 1)];
    out.first += cell.text;
    out.second += cell.line_drawing ? 'L' : '.';
  }
  return out;
}

// Outside UTF-8 a glyph the terminal's line-drawing set lacks shows as ASCII that reads as
// what it stands for; what the set has (the Linux console has arrows and a block) is used.
TEST(TerminalE2E, WithoutUtf8ArrowsAndBlocksShowAsTheTerminalCan) {
  SKIP_WITHOUT_TMUX();
  struct Case {
    const char* term;
    // Row 4: the arrows ↓↑→←▲▼►◄ from column 33, the blocks ░▒▓█▄▌▐▀ from column 68.
    std::pair<std::string, std::string> arrows, blocks;
  } cases[] = {
      {"vt100", {"v^><^v><", "........"}, {"aaa#####", "LLL....."}},
      {"xterm-256color", {"v^><^v><", "........"}, {"aaa#####", "LLL....."}},
      {"linux", {".-+,-.+,", "LLLLLLLL"}, {"aaa0####", "LLLL...."}},
  };
  for (const auto& c : cases) {
    auto o = keyecho("C");
    o.term = c.term;
    TmuxSession t(o);
    ASSERT_TRUE(t.wait_for_text("Corvane key echo")) << c.term << "\n" << t.dump();
    const auto cells = t.cells();
    EXPECT_EQ(glyphs_at(cells, 4, 33, 8), c.arrows) << c.term << "\n" << t.dump();
    EXPECT_EQ(glyphs_at(cells, 4, 68, 8), c.blocks) << c.term << "\n" << t.dump();
    // The frame's double lines are single lines of the line-drawing set everywhere.
    EXPECT_EQ(glyphs_at(cells, 1, 1, 3), std::make_pair(std::string("lqq"), std::string("LLL")))
        << c.term;
    EXPECT_EQ(glyphs_at(cells, 2, 80, 1), std::make_pair(std::string("x"), std::string("L")))
        << c.term;
    t.send_keys({"x"});
    EXPECT_EQ(t.wait_for_exit(), 0) << c.term;
  }
}

}  // namespace
}  // namespace corvane::e2e
