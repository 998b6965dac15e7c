#include "platform/io/terminal_paint.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/io/cp437.h"
#include "platform/ui/screen.h"

namespace corvane::platform {
namespace {

// A small xterm: what it understands is what xterm_codes() sends, and anything else (erasing
// parts of lines, scrolling, a clear in colour, a glyph beyond the edge) is recorded as an
// error, so that a painter relying on it fails here.
class FakeTerminal {
 public:
  struct Cell {
    std::string text = " ";
    int fg = -1, bg = -1;  // the program's colour numbers, -1 the terminal's default
    bool bold = false, blink = false, reverse = false, line_drawing = false;
  };

  FakeTerminal(int rows = kScreenRows, int cols = kScreenCols)
      : rows_(rows), cols_(cols), grid_(static_cast<size_t>(rows * cols)) {}

  void feed(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
      if (s[i] == '\x1b') {
        i = escape(s, i);
        continue;
      }
      char32_t ch;
      const size_t n = decode_utf8(s.substr(i), ch);
      std::string text(s.substr(i, n));
      i += n;
      if (static_cast<unsigned char>(text[0]) < 0x20) {
        error("control byte " + std::to_string(int(text[0])));
        continue;
      }
      if (row_ >= rows_ || col_ >= cols_) {
        error("glyph beyond the edge");
        continue;
      }
      if (row_ == kScreenRows - 1 && col_ == kScreenCols - 1) ++bottom_right_writes;
      Cell& c = grid_[static_cast<size_t>(row_ * cols_ + col_)];
      c = pen_;
      c.text = text;
      c.line_drawing = line_drawing_;
      ++col_;
      ++glyphs;
    }
  }

  const Cell& at(int row, int col) const {
    return grid_[static_cast<size_t>((row - 1) * cols_ + col - 1)];
  }
  int cursor_row() const { return row_ + 1; }
  int cursor_col() const { return col_ + 1; }
  bool cursor_visible = true;
  int glyphs = 0;
  int bottom_right_writes = 0;  // to the screen's bottom right cell, (25,80)
  std::string errors;

 private:
  void error(const std::string& what) { errors += what + "\n"; }

  size_t escape(std::string_view s, size_t i) {
    if (i + 2 < s.size() && s[i + 1] == '(') {
      line_drawing_ = s[i + 2] == '0';
      return i + 3;
    }
    if (i + 1 >= s.size() || s[i + 1] != '[') {
      error("unknown escape");
      return i + 1;
    }
    size_t j = i + 2;
    while (j < s.size() && (s[j] < 0x40 || s[j] > 0x7e)) ++j;
    const std::string params(s.substr(i + 2, j - i - 2));
    const char final = j < s.size() ? s[j] : '?';
    std::vector<int> p;
    for (size_t k = 0; k <= params.size();) {
      size_t e = params.find(';', k);
      if (e == std::string::npos) e = params.size();
      p.push_back(e > k && params[k] != '?' ? std::stoi(params.substr(k, e - k)) : 0);
      k = e + 1;
    }
    if (final == 'H') {
      row_ = (p.size() > 0 && p[0] > 0 ? p[0] : 1) - 1;
      col_ = (p.size() > 1 && p[1] > 0 ? p[1] : 1) - 1;
    } else if (final == 'J' && params == "2") {
      if (pen_.fg != -1 || pen_.bg != -1) error("clear in colour");
      for (auto& c : grid_) c = Cell{};
    } else if (final == 'm') {
      sgr(p);
    } else if ((final == 'l' || final == 'h') && params == "?25") {
      cursor_visible = final == 'h';
    } else {
      error("unexpected sequence ESC[" + params + final);
    }
    return j + 1;
  }

  void sgr(const std::vector<int>& p) {
    static constexpr int kProgram[8] = {0, 4, 2, 6, 1, 5, 3, 7};  // ANSI to ours
    for (int v : p) {
      if (v == 0)
        pen_ = Cell{};
      else if (v == 1)
        pen_.bold = true;
      else if (v == 5)
        pen_.blink = true;
      else if (v == 7)
        pen_.reverse = true;
      else if (v >= 30 && v <= 37)
        pen_.fg = kProgram[v - 30];
      else if (v >= 90 && v <= 97)
        pen_.fg = kProgram[v - 90] + 8;
      else if (v >= 40 && v <= 47)
        pen_.bg = kProgram[v - 40];
      else
        error("unexpected SGR " + std::to_string(v));
    }
  }

  int rows_, cols_;
  std::vector<Cell> grid_;
  int row_ = 0, col_ = 0;
  Cell pen_;
  bool line_drawing_ = false;
};

// What the fake terminal must show for a cell of the screen under the given codes.
FakeTerminal::Cell expected_cell(const Cell& cell, const TerminalCodes& codes) {
  FakeTerminal::Cell e;
  const int fg = colour::fg(cell.attr), bg = colour::bg(cell.attr);
  e.blink = (cell.attr & colour::Blink) != 0;
  if (codes.colours == 16) {
    e.fg = fg;
    e.bg = bg;
  } else {
    e.fg = fg % 8;
    e.bg = bg;
    e.bold = fg >= 8;
  }
  if (codes.utf8) {
    e.text.clear();
    append_utf8(e.text, cell.ch == 0 ? U' ' : cp437_to_unicode(cell.ch));
  } else if (const char line = glyph::line_drawing(cell.ch); line && codes.acs[line]) {
    e.text = std::string(1, codes.acs[static_cast<size_t>(line)]);
    e.line_drawing = true;
  } else {
    e.text = std::string(1, glyph::ascii(cell.ch));
  }
  return e;
}

// The cells of the screen the fake terminal shows otherwise, as "row,col" lines.
std::string differences(const FakeTerminal& t, const Screen& s, const TerminalCodes& codes) {
  std::string out;
  for (int r = 1; r <= kScreenRows; ++r) {
    for (int c = 1; c <= kScreenCols; ++c) {
      const FakeTerminal::Cell e = expected_cell(s.at(r, c), codes);
      const FakeTerminal::Cell& got = t.at(r, c);
      if (got.text != e.text || got.fg != e.fg || got.bg != e.bg || got.bold != e.bold ||
          got.blink != e.blink || got.reverse || got.line_drawing != e.line_drawing)
        out += std::to_string(r) + "," + std::to_string(c) + " '" + got.text + "' " +
               std::to_string(got.fg) + "/" + std::to_string(got.bg) + "\n";
    }
  }
  return out;
}

void present(Painter& p, FakeTerminal& t, const Screen& s) {
  std::string out;
  p.update(s.cells(), s.cursor_visible(), s.cursor_row(), s.cursor_col(), kScreenRows, kScreenCols,
           out);
  t.feed(out);
}

// Random screens changed a little or a lot, with the terminal now and then scribbled on by
// someone else (and the painter told): after every update the terminal shows each cell's
// glyph with its own foreground and background, and the screen's cursor.
TEST(Painter, TheTerminalShowsEveryCellAfterEveryUpdate) {
  struct Config {
    const char* name;
    bool utf8;
    int colours;
  } configs[] = {{"utf8, 16 colours", true, 16},
                 {"utf8, 8 colours", true, 8},
                 {"line drawing, 16 colours", false, 16}};
  for (const auto& config : configs) {
    const TerminalCodes codes = xterm_codes(config.utf8, config.colours);
    Painter painter(codes);
    painter.invalidate();
    FakeTerminal term;
    Screen s;
    std::mt19937 rng(1234);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int step = 0; step < 300; ++step) {
      const int changes = pick(0, 4);
      for (int k = 0; k < changes; ++k) {
        const uint8_t attr = static_cast<uint8_t>(pick(0, 255));
        const uint8_t ch = static_cast<uint8_t>(pick(0, 255));
        switch (pick(0, 3)) {
          case 0:
            s.put(pick(1, kScreenRows), pick(1, kScreenCols), ch, attr);
            break;
          case 1: {
            const int row = pick(1, kScreenRows), col = pick(1, kScreenCols);
            s.fill(Rect{row, col, pick(1, kScreenRows - row + 1), pick(1, kScreenCols - col + 1)},
                   pick(0, 1) ? ' ' : ch, attr);
            break;
          }
          case 2:
            s.paint(Rect{pick(1, 20), pick(1, 70), 5, 10}, attr);  // blanks change colour only
            break;
          default:
            s.scroll(Rect{2, 2, 20, 70}, pick(-3, 3), attr);
        }
      }
      const int cursor = pick(0, 3);  // mostly it stays where it was
      if (cursor == 0) s.hide_cursor();
      if (cursor == 1) s.set_cursor(pick(1, kScreenRows), pick(1, kScreenCols));
      if (pick(0, 20) == 0) {
        term.feed("\x1b[5;5H\x1b[31;42mscribble\x1b[?25h");
        painter.invalidate();
        painter.forget_cursor();
      }
      present(painter, term, s);
      ASSERT_EQ(term.errors, "") << config.name << " step " << step;
      ASSERT_EQ(differences(term, s, codes), "") << config.name << " step " << step;
      ASSERT_EQ(term.cursor_visible, s.cursor_visible()) << config.name << " step " << step;
      if (s.cursor_visible()) {
        ASSERT_EQ(term.cursor_row(), s.cursor_row()) << config.name << " step " << step;
        ASSERT_EQ(term.cursor_col(), s.cursor_col()) << config.name << " step " << step;
      }
    }
  }
}

TEST(Painter, SendsOnlyWhatChanged) {
  Painter painter(xterm_codes(true));
  FakeTerminal term;
  Screen s;
  s.fill(Rect{}, ' ', colour::attr(colour::BrightWhite, colour::Blue));
  present(painter, term, s);
  EXPECT_EQ(term.glyphs, kScreenRows * kScreenCols);

  std::string out;
  painter.update(s.cells(), false, 1, 1, kScreenRows, kScreenCols, out);
  EXPECT_EQ(out, "") << "nothing changed";

  s.set_cursor(3, 4);
  struct Case {
    int row, col;
    const char* text;
    int glyphs;  // sent for it
  } cases[] = {
      {10, 40, "x", 1},
      {1, 1, "ab", 2},
      {25, 80, "z", 1},
      {12, 10, "a      b", 8},  // a short gap is sent again rather than jumped over
      {13, 10, "a                   b", 2},
  };
  for (const auto& c : cases) {
    std::string text = c.text;
    for (size_t i = 0; i < text.size(); ++i)
      if (text[i] != ' ')
        s.put(c.row, c.col + static_cast<int>(i), static_cast<uint8_t>(text[i]),
              colour::attr(colour::Yellow, colour::Red));
    term.glyphs = 0;
    present(painter, term, s);
    EXPECT_EQ(term.glyphs, c.glyphs) << c.text;
    EXPECT_EQ(differences(term, s, xterm_codes(true)), "") << c.text;
    EXPECT_EQ(term.cursor_row(), 3) << c.text;  // back where it was after the glyphs
    EXPECT_EQ(term.cursor_col(), 4) << c.text;
  }
}

TEST(Painter, LeavesTheBottomRightCellAloneWhereWritingItScrolls) {
  struct Case {
    bool scrolls;
    int rows, cols;
    int writes;
  } cases[] = {{true, 25, 80, 0}, {true, 26, 80, 1}, {true, 25, 81, 1}, {false, 25, 80, 1}};
  for (const auto& c : cases) {
    TerminalCodes codes = xterm_codes(true);
    codes.bottom_right_scrolls = c.scrolls;
    Painter painter(codes);
    FakeTerminal term(c.rows, c.cols);
    Screen s;
    s.put(25, 80, 'x', colour::attr(colour::Yellow, colour::Red));
    std::string out;
    painter.update(s.cells(), false, 1, 1, c.rows, c.cols, out);
    term.feed(out);
    EXPECT_EQ(term.bottom_right_writes, c.writes) << c.scrolls << " " << c.rows << "x" << c.cols;
    EXPECT_EQ(term.at(25, 1).bg, colour::Black);  // the rest is painted all the same
  }
}

// On a terminal larger than the screen the screen stands in the middle (the odd row or column
// left over goes below and to the right), the rest blank in the terminal's own colours; a
// new size moves it, whatever the terminal still shows from before.
TEST(Painter, ALargerTerminalShowsTheScreenInTheMiddle) {
  struct Size {
    int rows, cols;
    int top, left;  // where the screen's (1,1) lands
  } sizes[] = {{31, 100, 4, 11},  {30, 90, 3, 6}, {26, 81, 1, 1},  {27, 82, 2, 2},
               {60, 200, 18, 61}, {25, 80, 1, 1}, {31, 100, 4, 11}};
  const TerminalCodes codes = xterm_codes(true);
  Painter painter(codes);
  Screen s;
  for (int r = 1; r <= kScreenRows; ++r)
    for (int c = 1; c <= kScreenCols; ++c)
      s.put(r, c, static_cast<uint8_t>('A' + (r + c) % 26),
            static_cast<uint8_t>(colour::attr(colour::Yellow, (r + c) % 8)));
  s.set_cursor(3, 4);
  std::string before;  // what the last size was sent, still on the terminal
  for (const auto& size : sizes) {
    const std::string name = std::to_string(size.cols) + "x" + std::to_string(size.rows);
    FakeTerminal term(size.rows, size.cols);
    FakeTerminal scribbled(size.rows, size.cols);
    scribbled.feed(before);    // as a terminal keeps its cells when it grows or shrinks
    scribbled.errors.clear();  // what fell beyond the new edge
    std::string out;
    painter.update(s.cells(), true, s.cursor_row(), s.cursor_col(), size.rows, size.cols, out);
    before = out;
    for (FakeTerminal* t : {&term, &scribbled}) {
      t->feed(out);
      ASSERT_EQ(t->errors, "") << name;
      std::string wrong;
      for (int r = 1; r <= size.rows; ++r) {
        for (int c = 1; c <= size.cols; ++c) {
          const int sr = r - size.top + 1, sc = c - size.left + 1;
          const bool inside = sr >= 1 && sr <= kScreenRows && sc >= 1 && sc <= kScreenCols;
          const FakeTerminal::Cell want =
              inside ? expected_cell(s.at(sr, sc), codes) : FakeTerminal::Cell{};
          const FakeTerminal::Cell& got = t->at(r, c);
          if (got.text != want.text || got.fg != want.fg || got.bg != want.bg)
            wrong += std::to_string(r) + "," + std::to_string(c) + " ";
        }
      }
      EXPECT_EQ(wrong, "") << name;
      EXPECT_EQ(t->cursor_row(), size.top + 2) << name;
      EXPECT_EQ(t->cursor_col(), size.left + 3) << name;
    }
    // Once placed, a change is sent where the screen stands.
    const char mark = static_cast<char>('0' + (&size - sizes));
    s.put(25, 80, static_cast<uint8_t>(mark), colour::attr(colour::BrightWhite, colour::Red));
    out.clear();
    painter.update(s.cells(), true, s.cursor_row(), s.cursor_col(), size.rows, size.cols, out);
    term.feed(out);
    EXPECT_EQ(term.glyphs, kScreenRows * kScreenCols + 1) << name;
    EXPECT_EQ(term.at(size.top + 24, size.left + 79).text, std::string(1, mark)) << name;
    before += out;
  }
}

TEST(Painter, TheRequestToEnlargeGivesWayToAFullRepaint) {
  Painter painter(xterm_codes(true));
  FakeTerminal term;
  Screen s;
  s.fill(Rect{}, '.', colour::attr(colour::LightCyan, colour::Blue));
  s.set_cursor(3, 4);
  present(painter, term, s);
  std::string out;
  painter.show_request("Please make the terminal bigger", 20, out);
  term.feed(out);
  EXPECT_EQ(term.errors, "");
  EXPECT_FALSE(term.cursor_visible);
  EXPECT_EQ(term.at(1, 20).text, "m");
  EXPECT_EQ(term.at(1, 21).text, " ");  // cut at the terminal's width
  EXPECT_EQ(term.at(2, 1).bg, -1);

  present(painter, term, s);  // the same cells: all of them come back
  EXPECT_EQ(differences(term, s, xterm_codes(true)), "");
  EXPECT_TRUE(term.cursor_visible);
  EXPECT_EQ(term.cursor_row(), 3);
  EXPECT_EQ(term.cursor_col(), 4);
}

TEST(LineDrawingLetters, TakesOnlyThePairsTheTerminalLists) {
  const std::string vt100 = "``aaffggjjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~";
  const std::string linux_console = "++,,--..00" + vt100;
  struct Case {
    std::string acsc;
    char letter, shown;
  } cases[] = {
      {vt100, 'q', 'q'},
      {vt100, '~', '~'},
      {vt100, '.', 0},
      {vt100, '0', 0},
      {vt100, '+', 0},
      {linux_console, '.', '.'},
      {linux_console, '0', '0'},
      {linux_console, 'x', 'x'},
      {"qRxS", 'q', 'R'},
      {"qRxS", 'x', 'S'},
      {"qRxS", 'l', 0},
      {"q\x01x", 'q', 0},  // not printable
      {"q\x01x", 'x', 0},  // the odd one out has no pair
      {"", 'q', 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(line_drawing_letters(c.acsc)[static_cast<size_t>(c.letter)], c.shown)
        << "acsc \"" << c.acsc << "\" letter " << c.letter;
}

// Outside UTF-8 each glyph goes out in the terminal's line-drawing set when the set has it,
// and otherwise as ASCII that reads as what it stands for.
TEST(Painter, GlyphsTheLineDrawingSetLacksFallBackToAscii) {
  const std::string vt100 = "``aaffggjjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~";
  struct Terminal {
    const char* name;
    std::string acsc;
    bool line_drawing;  // has smacs
    std::string shown;  // for each byte below; an upper case L before it: in the line set
  } terminals[] = {
      {"vt100", vt100, true, "v^><^v><LaLaLa#####LqLxLlLqLxLkLjLmLnLtLuLvLw`o"},
      {"linux console", "++,,--..00" + vt100, true,
       "L.L-L+L,L-L.L+L,LaLaLaL0####LqLxLlLqLxLkLjLmLnLtLuLvLw`o"},
      {"no line drawing", "", false, "v^><^v><########-|+=|++++++++`o"},
  };
  // Arrows, triangles, shades, blocks, single and double lines, the corners and joints, and
  // the grave accent and a letter, which are themselves.
  const std::vector<uint8_t> bytes = {25,  24,  26,  27,  30,  31,  16,  17,  176, 177, 178,
                                      219, 220, 221, 222, 223, 196, 179, 201, 205, 186, 191,
                                      217, 192, 197, 195, 180, 193, 194, '`', 'o'};
  for (const auto& term : terminals) {
    TerminalCodes codes = xterm_codes(false);
    codes.acs = line_drawing_letters(term.acsc);
    if (!term.line_drawing) codes.smacs = codes.rmacs = "";
    Painter painter(codes);
    FakeTerminal fake;
    Screen s;
    for (size_t i = 0; i < bytes.size(); ++i)
      s.put(1, static_cast<int>(i) + 1, bytes[i], colour::attr(colour::LightGrey, colour::Black));
    present(painter, fake, s);
    ASSERT_EQ(fake.errors, "") << term.name;
    std::string shown;
    for (size_t i = 0; i < bytes.size(); ++i) {
      const FakeTerminal::Cell& c = fake.at(1, static_cast<int>(i) + 1);
      if (c.line_drawing) shown += 'L';
      shown += c.text;
    }
    EXPECT_EQ(shown, term.shown) << term.name;
  }
}

}  // namespace
}  // namespace corvane::platform
