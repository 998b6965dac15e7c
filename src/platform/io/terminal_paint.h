// Turns the screen's cells into the bytes a terminal needs to show them. The painter keeps a
// copy of what the terminal shows and sends only the cells that changed: per run of changed
// cells a cursor move, the run's colours in full (foreground and background every time), and
// its glyphs. It never erases: a terminal that erases fills the cells with the background
// colour and its default foreground, and the cells would no longer be what was painted.
// On a terminal larger than the screen the screen stands in the middle, the rest left blank.
//
// The painter knows the terminal only through TerminalCodes, filled from terminfo by
// CursesTerminal; it writes nothing itself, so tests and benchmarks can run it in memory.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/io/cells.h"

namespace corvane::platform {

// The escape sequences of one terminal, already expanded. An empty string means the terminal
// has no such thing.
struct TerminalCodes {
  int colours = 16;  // 16: bright foregrounds of their own; 8: bright as bold; 0: none
  bool utf8 = true;  // glyphs as UTF-8, else line drawing and ASCII stand-ins
  std::string clear, sgr0, bold, blink, reverse;
  std::array<std::string, 16> fg;  // by the program's colour number
  std::array<std::string, 8> bg;
  std::string smacs, rmacs;  // the line-drawing set; empty smacs: ASCII stand-ins only
  // The byte that shows a VT100 line-drawing letter ('q', 'x', 'l' ...) in the line-drawing
  // set, 0 where the terminal has none.
  std::array<char, 128> acs{};
  std::string civis, cnorm;
  // The cursor move to a cell of the terminal, row and column counted from 0.
  std::function<std::string(int row, int col)> cup;
  // Writing the bottom right cell scrolls the screen (automatic margins without the
  // delayed wrap), so that cell is left alone when the terminal is just 80x25.
  bool bottom_right_scrolls = false;
};

// The line-drawing letters a terminal has, from its terminfo acsc string: pairs of a VT100
// letter and the byte that shows it in the terminal's line-drawing set. Letters the string
// does not list stay 0 (the painter falls back to ASCII for them), as do pairs whose byte is
// not printable ASCII.
std::array<char, 128> line_drawing_letters(std::string_view acsc);

// An xterm-like terminal (ANSI colours, CSI cursor moves, DEC line drawing): for tests and
// benchmarks, which have no terminfo entry to read.
TerminalCodes xterm_codes(bool utf8, int colours = 16);

class Painter {
 public:
  explicit Painter(TerminalCodes codes);

  // Appends to out what brings the terminal from what it shows to cells (kScreenRows *
  // kScreenCols, row by row) with the cursor at (row, col) from 1, shown or hidden.
  // terminal_rows and terminal_cols are the terminal's size; requires: at least 80x25. A
  // size that moves the middle repaints everything there.
  void update(const std::vector<Cell>& cells, bool cursor_visible, int row, int col,
              int terminal_rows, int terminal_cols, std::string& out);

  // The terminal's screen is no longer known (first use, a resize, another program had it):
  // the next update clears it and paints every cell.
  void invalidate();

  // Appends the request shown instead of the screen while the terminal is too small: the
  // text at the top left of a cleared screen, the cursor hidden. Invalidates.
  void show_request(std::string_view ascii, int terminal_cols, std::string& out);

  // The cursor was shown by someone else (handing the terminal over): the next update says
  // again whether it is visible.
  void forget_cursor() { cursor_state_ = -1; }

  const TerminalCodes& codes() const { return codes_; }

 private:
  struct Glyph {
    char bytes[4];
    uint8_t length;
    bool line_drawing;
  };
  void append_run(const std::vector<Cell>& cells, int index, int end, std::string& out);
  // Where the screen's top left cell goes on a terminal of that size, from 0.
  static std::pair<int, int> origin_on(int terminal_rows, int terminal_cols);
  void place_at(std::pair<int, int> origin);

  TerminalCodes codes_;
  // The cursor move to each cell of the screen where it stands now, row by row from (1,1).
  std::vector<std::string> moves_;
  std::pair<int, int> origin_{0, 0};
  std::array<std::string, 256> sgr_;  // the full pen for each attribute byte
  std::array<Glyph, 256> glyphs_;
  bool sgr0_ends_line_drawing_ = false;  // xterm's sgr0 selects the ASCII set as well
  std::vector<Cell> on_terminal_;
  bool valid_ = false;
  int cursor_state_ = -1;  // -1 unknown, 0 hidden, 1 shown
  int cursor_row_ = 0, cursor_col_ = 0;
};

namespace glyph {
// How a code page 437 byte is drawn where the locale is not UTF-8: the VT100 line-drawing
// letter for the lines, blocks and arrows that have one (0 when none), and otherwise a
// printable ASCII stand-in (every byte has one; byte 0 is a blank).
char line_drawing(uint8_t byte);
char ascii(uint8_t byte);
}  // namespace glyph

}  // namespace corvane::platform
