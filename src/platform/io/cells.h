// What a terminal shows: 80 x 25 cells, each a CP437 byte and an attribute byte (background *
// 16 + foreground, +128 to blink), and the cursor. ScreenCells holds them and lets them be
// read; the screen (ui/screen.h) is the one that writes them, and a terminal presents them.
#pragma once

#include <cassert>
#include <cstdint>
#include <vector>

namespace corvane::platform {

inline constexpr int kScreenRows = 25;
inline constexpr int kScreenCols = 80;

namespace colour {
inline constexpr uint8_t Black = 0, Blue = 1, Green = 2, Cyan = 3, Red = 4, Magenta = 5, Brown = 6,
                         LightGrey = 7, DarkGrey = 8, LightBlue = 9, LightGreen = 10,
                         LightCyan = 11, LightRed = 12, LightMagenta = 13, Yellow = 14,
                         BrightWhite = 15;
inline constexpr uint8_t Blink = 128;
constexpr uint8_t attr(uint8_t fg, uint8_t bg) {
  return static_cast<uint8_t>(bg * 16 + fg);
}
constexpr uint8_t fg(uint8_t a) {
  return a & 0x0F;
}
constexpr uint8_t bg(uint8_t a) {
  return (a >> 4) & 0x07;
}
// The selected colour of an element that has none of its own: foreground and background
// swap, the new background loses its intensity, blinking is kept.
constexpr uint8_t reverse(uint8_t a) {
  return static_cast<uint8_t>((a & Blink) | ((fg(a) % 8) << 4) | bg(a));
}
}  // namespace colour

struct Cell {
  uint8_t ch = ' ';
  uint8_t attr = colour::attr(colour::LightGrey, colour::Black);
  bool operator==(const Cell&) const = default;
};

class ScreenCells {
 public:
  ScreenCells() : cells_(kScreenRows * kScreenCols) {}
  ScreenCells(const ScreenCells&) = delete;
  ScreenCells& operator=(const ScreenCells&) = delete;

  // requires: row 1-25, column 1-80.
  const Cell& at(int row, int col) const {
    assert(row >= 1 && row <= kScreenRows && col >= 1 && col <= kScreenCols);
    return cells_[static_cast<size_t>((row - 1) * kScreenCols + (col - 1))];
  }
  // The whole buffer, row by row.
  const std::vector<Cell>& cells() const { return cells_; }

  bool cursor_visible() const { return cursor_visible_; }
  int cursor_row() const { return cursor_row_; }
  int cursor_col() const { return cursor_col_; }

 protected:
  ~ScreenCells() = default;
  std::vector<Cell> cells_;
  int cursor_row_ = 1, cursor_col_ = 1;
  bool cursor_visible_ = false;
};

}  // namespace corvane::platform
