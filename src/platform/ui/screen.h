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

#include "platform/io/cells.h"

namespace corvane::platform {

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

class Screen : public ScreenCells {
 public:
  Screen() = default;

  // Cell access (at() and cells() of ScreenCells read them); rows 1-25, columns 1-80. Writes
  // outside the screen are dropped.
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

  // For tests and the terminal: the characters of a stretch of a row, as UTF-8.
  std::string text(int row, int col, int width) const;
  std::string row_text(int row) const { return text(row, 1, kScreenCols); }

 private:
  struct Saved {
    Rect rect;
    std::vector<Cell> cells;
  };
  std::vector<Saved> saved_;
  std::optional<uint8_t> override_;
  Area last_area_;
};

}  // namespace corvane::platform
