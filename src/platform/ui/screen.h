// The 80x25 cell buffer: the one truth about what the user sees. Each cell is a CP437 byte
// and an attribute byte (background * 16 + foreground, +128 to blink). The buffer also keeps
// the stack of saved rectangles under open windows, the cursor, the colour override and the
// last area written, which the placement rule of new windows starts from.
// It knows nothing of terminals: the terminal module presents it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::platform {

inline constexpr int kScreenRows = 25;
inline constexpr int kScreenCols = 80;

namespace colour {
inline constexpr uint8_t Black = 0, Blue = 1, Green = 2, Cyan = 3, Red = 4, Magenta = 5,
                         Brown = 6, LightGrey = 7, DarkGrey = 8, LightBlue = 9,
                         LightGreen = 10, LightCyan = 11, LightRed = 12, LightMagenta = 13,
                         Yellow = 14, BrightWhite = 15;
inline constexpr uint8_t Blink = 128;
constexpr uint8_t attr(uint8_t fg, uint8_t bg) { return static_cast<uint8_t>(bg * 16 + fg); }
constexpr uint8_t fg(uint8_t a) { return a & 0x0F; }
constexpr uint8_t bg(uint8_t a) { return (a >> 4) & 0x07; }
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

// A rectangle in screen coordinates, rows and columns counted from 1.
struct Rect {
  int row = 1, col = 1, rows = kScreenRows, cols = kScreenCols;
  bool operator==(const Rect&) const = default;
};

// The last area written: where a window without a fixed position is placed from.
struct Area {
  int row = 1, col = 1, width = kScreenCols;
  bool operator==(const Area&) const = default;
};

// The placement rule: where a window of rows x cols opens, given the last area written.
Rect place_window(int rows, int cols, const Area& last);
// A fixed position keeps the given corner (the rule applied one row above it, width 0).
Rect place_window_at(int rows, int cols, int row, int col);

class Screen {
 public:
  Screen();
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;

  // Cell access; rows 1-25, columns 1-80. Writes outside the screen are dropped.
  const Cell& at(int row, int col) const;
  void put(int row, int col, uint8_t ch, uint8_t attr);
  // Characters only, keeping the colours already painted there.
  void put_char(int row, int col, uint8_t ch);

  // Drawing primitives used by windows; they do not change the last area written.
  void write(int row, int col, std::string_view cp437, uint8_t attr);
  void write_chars(int row, int col, std::string_view cp437);  // keeps colours
  void fill(const Rect& r, uint8_t ch, uint8_t attr);
  void paint(const Rect& r, uint8_t attr);  // colour only
  // Scrolls the rectangle up by count rows (down when negative), blanking what comes in.
  void scroll(const Rect& r, int count, uint8_t attr);

  // What a procedure writes at an absolute position, or a rectangle it clears: drawn in the
  // override colour when one is set, and remembered as the last area written.
  void show_text(int row, int col, std::string_view cp437, uint8_t attr);
  void clear(const Rect& r, uint8_t attr);

  // The colour override: while set, show_text and clear use it instead of their own colour.
  void set_override(std::optional<uint8_t> attr) { override_ = attr; }
  std::optional<uint8_t> colour_override() const { return override_; }

  const Area& last_area() const { return last_area_; }
  void set_last_area(const Area& a) { last_area_ = a; }

  // Windows: push saves the cells under the rectangle, pop puts them back exactly.
  void push_window(const Rect& r);
  void pop_window();
  size_t window_depth() const { return saved_.size(); }

  void set_cursor(int row, int col);
  void hide_cursor() { cursor_visible_ = false; }
  bool cursor_visible() const { return cursor_visible_; }
  int cursor_row() const { return cursor_row_; }
  int cursor_col() const { return cursor_col_; }

  // For tests and the terminal: the characters of a stretch of a row, as UTF-8.
  std::string text(int row, int col, int width) const;
  std::string row_text(int row) const { return text(row, 1, kScreenCols); }

  // The whole buffer, row by row.
  const std::vector<Cell>& cells() const { return cells_; }

 private:
  struct Saved {
    Rect rect;
    std::vector<Cell> cells;
  };
  std::vector<Cell> cells_;
  std::vector<Saved> saved_;
  std::optional<uint8_t> override_;
  Area last_area_;
  int cursor_row_ = 1, cursor_col_ = 1;
  bool cursor_visible_ = false;
};

}  // namespace corvane::platform
