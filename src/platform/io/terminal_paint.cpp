/*
 * Turns a frame of character cells into the bytes that bring the terminal up to date, appended to
 * the caller's string for the caller to send. The painter expands the terminal's codes beforehand
 * into tables of pens, glyphs and cursor moves, so that painting is mostly lookup. update()
 * compares the new cells with its copy of the previous frame and passes each changed stretch to
 * append_run(). After invalidate(), show_request() or a shift of the origin that copy no longer
 * counts, and the next update() clears the terminal and sends the frame afresh.
 */
#include "platform/io/terminal_paint.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/io/cp437.h"

namespace corvane::platform {

namespace glyph {

// Gives the terminfo acsc letter for a byte, or 0 where there is none. Double lines fall back on
// single ones: 196 and 205 reach kLines[20] and kLines[29], both 'q'.
char line_drawing(uint8_t b) {
  // 176-219: shades, the single and double lines (ACS has single lines only), full block.
  static constexpr std::string_view kLines =
      "aaa"
      "xuuukkuxkjjjk"
      "mvwtqnttmlvwtqnv"
      "vwwmmllnnjl"
      "0";
  if (b >= 176 && b <= 219) return kLines[b - 176];
  switch (b) {
    case 4:
      return '`';  // diamond
    case 16:
    case 26:
      return '+';  // right arrows
    case 17:
    case 27:
      return ',';  // left arrows
    case 24:
    case 30:
      return '-';  // up arrows
    case 25:
    case 31:
      return '.';  // down arrows
    case 156:
      return '}';  // pound sign
    case 227:
      return '{';  // pi
    case 241:
      return 'g';  // plus/minus
    case 242:
      return 'z';  // greater or equal
    case 243:
      return 'y';  // less or equal
    case 248:
      return 'f';  // degree
    case 249:
    case 250:
    case 254:
      return '~';  // bullets
    default:
      return 0;
  }
}

// One printable character for each byte, so columns stay aligned and control codes never reach the
// terminal. Here 196 and 205 stay distinct, as '-' and '='; 0 and 255 become spaces.
char ascii(uint8_t b) {
  static constexpr std::string_view kLow = " oo*****#o#oo***><|!PS-|^v><L-^v";
  static constexpr std::string_view kHigh =
      "CueaaaaceeeiiiAA"
      "EaAooouuyOUcLYPf"
      "aiounNao?--%%!<>"
      "###|++++++|+++++"
      "++++-++++++++=++"
      "+++++++++++#####"
      "aBGpSsutFOOd8fen"
      "=+><||/~o..vn2# ";
  if (b < 32) return kLow[b];
  if (b == 127) return '^';
  if (b < 128) return static_cast<char>(b);
  return kHigh[b - 128];
}

}  // namespace glyph

namespace {

// Unchanged cells up to this many between two changed ones are sent again rather than
// jumped over: a cursor move costs about as many bytes.
constexpr int kMergeGap = 6;

}  // namespace

std::array<char, 128> line_drawing_letters(std::string_view acsc) {
  std::array<char, 128> letters{};
  // acsc is a list of pairs: the standard letter, then the character this terminal wants for it.
  // An odd last character is ignored, and letters without a printable partner stay 0, which the
  // painter takes as not available.
  for (size_t i = 0; i + 1 < acsc.size(); i += 2) {
    const auto letter = static_cast<unsigned char>(acsc[i]);
    const char shown = acsc[i + 1];
    if (letter < letters.size() && shown >= 0x20 && shown <= 0x7e) letters[letter] = shown;
  }
  return letters;
}

TerminalCodes xterm_codes(bool utf8, int colours) {
  // The program's colours in ANSI order: blue is 4, red is 1 and so on.
  static constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  TerminalCodes t;
  t.colours = colours;
  t.utf8 = utf8;
  t.clear = "\x1b[H\x1b[2J";
  t.sgr0 = "\x1b[0m";
  t.bold = "\x1b[1m";
  t.blink = "\x1b[5m";
  t.reverse = "\x1b[7m";
  // Colour 3 gives 30 + 6, so "36"; its bright partner 11 gives 90 + 6, so "96".
  for (int c = 0; c < 16; ++c)
    t.fg[c] = "\x1b[" + std::to_string((c < 8 ? 30 : 90) + kAnsi[c % 8]) + "m";
  for (int c = 0; c < 8; ++c) t.bg[c] = "\x1b[" + std::to_string(40 + kAnsi[c]) + "m";
  t.smacs = "\x1b(0";
  t.rmacs = "\x1b(B";
  t.acs = line_drawing_letters("``aaffggiijjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~");
  t.civis = "\x1b[?25l";
  t.cnorm = "\x1b[?25h";
  t.cup = [](int row, int col) {
    return "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(col + 1) + "H";
  };
  return t;
}

Painter::Painter(TerminalCodes codes) : codes_(std::move(codes)) {
  place_at({0, 0});
  // Some terminals' sgr0 also leaves the line-drawing set; append_run() then need not send rmacs
  // before a new pen.
  sgr0_ends_line_drawing_ =
      !codes_.rmacs.empty() && codes_.sgr0.find(codes_.rmacs) != std::string::npos;
  for (int a = 0; a < 256; ++a) {
    const int fg = colour::fg(static_cast<uint8_t>(a)), bg = colour::bg(static_cast<uint8_t>(a));
    std::string& s = sgr_[static_cast<size_t>(a)];
    // Starting from sgr0 makes each pen complete in itself, whatever attributes were on before.
    s = codes_.sgr0;
    if (codes_.colours == 16) {
      s += codes_.fg[static_cast<size_t>(fg)];
    } else if (codes_.colours == 8) {
      // With 8 colours the bright half is made with bold: colour 14 becomes bold plus colour 6.
      if (fg >= 8) s += codes_.bold;
      s += codes_.fg[static_cast<size_t>(fg % 8)];
    } else {
      // Without colours, bold still marks bright text and reverse any background but black.
      if (fg >= 8) s += codes_.bold;
      if (bg != colour::Black) s += codes_.reverse;
    }
    if (codes_.colours != 0) s += codes_.bg[static_cast<size_t>(bg)];
    if (a & colour::Blink) s += codes_.blink;
  }
  for (int b = 0; b < 256; ++b) {
    Glyph& g = glyphs_[static_cast<size_t>(b)];
    g = Glyph{{}, 1, false};
    const uint8_t byte = static_cast<uint8_t>(b);
    if (codes_.utf8) {
      std::string u;
      append_utf8(u, byte == 0 ? U' ' : cp437_to_unicode(byte));
      g.length = static_cast<uint8_t>(std::min(u.size(), sizeof g.bytes));
      std::memcpy(g.bytes, u.data(), g.length);
      continue;
    }
    const char line = glyph::line_drawing(byte);
    const char shown = line ? codes_.acs[static_cast<size_t>(line)] : 0;
    if (shown != 0 && !codes_.smacs.empty()) {
      g.bytes[0] = shown;
      g.line_drawing = true;
    } else {
      g.bytes[0] = glyph::ascii(byte);
    }
  }
}

// Zero-based top left corner that centres the screen: 30 rows by 100 columns give {2, 10}. A
// smaller terminal gives 0, not a negative offset.
std::pair<int, int> Painter::origin_on(int terminal_rows, int terminal_cols) {
  return {std::max(terminal_rows - kScreenRows, 0) / 2,
          std::max(terminal_cols - kScreenCols, 0) / 2};
}

// Rebuilds the cursor moves for the new origin, indexed like the cells. It leaves valid_ alone, so
// a caller that moves a painted screen must clear that itself.
void Painter::place_at(std::pair<int, int> origin) {
  origin_ = origin;
  moves_.clear();
  moves_.reserve(static_cast<size_t>(kScreenRows * kScreenCols));
  for (int r = 0; r < kScreenRows; ++r)
    for (int c = 0; c < kScreenCols; ++c)
      moves_.push_back(codes_.cup ? codes_.cup(origin.first + r, origin.second + c) : "");
}

void Painter::invalidate() {
  valid_ = false;
}

void Painter::show_request(std::string_view ascii, int terminal_cols, std::string& out) {
  out += codes_.sgr0;
  out += codes_.clear;
  // Cut to the terminal's width so that the text does not wrap; being ASCII, one byte is one
  // column.
  out += ascii.substr(0, static_cast<size_t>(std::max(terminal_cols, 0)));
  if (cursor_state_ != 0) out += codes_.civis;
  cursor_state_ = 0;
  valid_ = false;
}

// Sends cells index to end - 1 after a single cursor move, so the run must stay within one row. No
// pen is carried over from earlier output: -1 matches no attribute, and the first cell sends its
// own.
void Painter::append_run(const std::vector<Cell>& cells, int index, int end, std::string& out) {
  out += moves_[static_cast<size_t>(index)];
  int pen = -1;
  bool line_drawing = false;
  for (int i = index; i < end; ++i) {
    const Cell& cell = cells[static_cast<size_t>(i)];
    if (cell.attr != pen) {
      if (line_drawing && !sgr0_ends_line_drawing_) out += codes_.rmacs;
      line_drawing = false;
      out += sgr_[cell.attr];
      pen = cell.attr;
    }
    const Glyph& g = glyphs_[cell.ch];
    if (g.line_drawing != line_drawing) {
      out += g.line_drawing ? codes_.smacs : codes_.rmacs;
      line_drawing = g.line_drawing;
    }
    out.append(g.bytes, g.length);
  }
  // Left on, the line-drawing set would turn later plain letters into line glyphs.
  if (line_drawing) out += codes_.rmacs;
}

void Painter::update(const std::vector<Cell>& cells, bool cursor_visible, int row, int col,
                     int terminal_rows, int terminal_cols, std::string& out) {
  constexpr int kCells = kScreenRows * kScreenCols;
  if (const auto origin = origin_on(terminal_rows, terminal_cols); origin != origin_) {
    place_at(origin);
    valid_ = false;  // the screen has to move over: cleared, and every cell sent again
  }
  const bool repaint = !valid_ || on_terminal_.size() != cells.size();
  if (repaint) {
    out += codes_.sgr0;
    out += codes_.clear;
    on_terminal_ = cells;
  }
  auto changed = [&](int i) {
    return repaint || cells[static_cast<size_t>(i)] != on_terminal_[static_cast<size_t>(i)];
  };
  // When the screen fills the terminal exactly, writing the bottom right cell could scroll
  // everything up a row, so on such terminals that cell is left out.
  const int last =
      codes_.bottom_right_scrolls && terminal_rows == kScreenRows && terminal_cols == kScreenCols
          ? kCells - 1
          : kCells;
  bool wrote = false;
  for (int r = 0; r < kScreenRows; ++r) {
    const int row_end = std::min((r + 1) * kScreenCols, last);
    int i = r * kScreenCols;
    while (i < row_end) {
      if (!changed(i)) {
        ++i;
        continue;
      }
      int end = i + 1;  // one past the last changed cell of the run
      // Each changed cell found moves end and restarts the gap count. With changes at 10 and 17,
      // six cells lie between and one run covers both; with 10 and 18 there are seven, making two
      // runs.
      for (int j = end; j < row_end && j - end <= kMergeGap; ++j)
        if (changed(j)) end = j + 1;
      append_run(cells, i, end, out);
      wrote = true;
      i = end;
    }
  }
  if (!repaint) on_terminal_ = cells;
  valid_ = true;

  row = std::clamp(row, 1, kScreenRows);
  col = std::clamp(col, 1, kScreenCols);
  // Sending cells or clearing moves the terminal's cursor, so it is placed again even if the
  // requested position is unchanged. Positions count from 1: row 25, column 1 is index 1920.
  if (wrote || repaint || row != cursor_row_ || col != cursor_col_)
    out += moves_[static_cast<size_t>((row - 1) * kScreenCols + col - 1)];
  cursor_row_ = row;
  cursor_col_ = col;
  const int state = cursor_visible ? 1 : 0;
  if (state != cursor_state_) out += cursor_visible ? codes_.cnorm : codes_.civis;
  cursor_state_ = state;
}

}  // namespace corvane::platform
