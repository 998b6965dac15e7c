/*
 * Keeps the cell buffer that windows and procedures draw into, and works out where a new window
 * opens. Drawing ends in bounds-checked cell writes, so shapes may hang over the screen's edge.
 * show_text and clear also apply the override colour and record the area that place_window later
 * starts from. Windows nest: push_window must come before the window is drawn, and pop_window
 * undoes the latest push still open.
 */
#include "platform/ui/screen.h"

#include <algorithm>
#include <cassert>

#include "platform/io/cp437.h"

namespace corvane::platform {

Rect place_window(int rows, int cols, const Area& last) {
  Rect r{1, 1, rows, cols};
  const int ar = last.row;
  // Below the area if the rows fit, else centred if they don't fit above either, else ending on
  // the row just above it: 10 rows from row 20 have 5 below and 19 above, so they take rows 10-19.
  if (kScreenRows - ar >= rows) {
    r.row = ar + 1;
  } else if (ar - 1 < rows) {
    r.row = (kScreenRows - rows) / 2 + 1;
  } else {
    r.row = ar - rows;
  }
  const int c = std::clamp(last.col, 1, kScreenCols);
  const int w = last.width;
  // Right of the area if the columns fit, else centred, else with the right edge on the area's
  // first column: 20 columns from column 70, width 5, take 51-70.
  if (kScreenCols + 1 - c - w >= cols) {
    r.col = c + w;
  } else if (c < cols) {
    r.col = (kScreenCols - cols) / 2 + 1;
  } else {
    r.col = c - cols + 1;
  }
  return r;
}

Rect place_window_at(int rows, int cols, int row, int col) {
  // The corner holds only while the window fits there: 10 rows asked for at row 20 open at row 9
  // instead.
  return place_window(rows, cols, Area{row - 1, col, 0});
}

void Screen::put(int row, int col, uint8_t ch, uint8_t attr) {
  if (row < 1 || row > kScreenRows || col < 1 || col > kScreenCols) return;
  cells_[(row - 1) * kScreenCols + (col - 1)] = Cell{ch, attr};
}

void Screen::put_char(int row, int col, uint8_t ch) {
  if (row < 1 || row > kScreenRows || col < 1 || col > kScreenCols) return;
  cells_[(row - 1) * kScreenCols + (col - 1)].ch = ch;
}

void Screen::write(int row, int col, std::string_view text, uint8_t attr) {
  for (size_t i = 0; i < text.size(); ++i)
    put(row, col + static_cast<int>(i), static_cast<uint8_t>(text[i]), attr);
}

void Screen::write_chars(int row, int col, std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i)
    put_char(row, col + static_cast<int>(i), static_cast<uint8_t>(text[i]));
}

void Screen::fill(const Rect& r, uint8_t ch, uint8_t attr) {
  for (int y = r.row; y < r.row + r.rows; ++y)
    for (int x = r.col; x < r.col + r.cols; ++x) put(y, x, ch, attr);
}

void Screen::paint(const Rect& r, uint8_t attr) {
  for (int y = std::max(r.row, 1); y < std::min(r.row + r.rows, kScreenRows + 1); ++y)
    for (int x = std::max(r.col, 1); x < std::min(r.col + r.cols, kScreenCols + 1); ++x)
      cells_[(y - 1) * kScreenCols + (x - 1)].attr = attr;
}

void Screen::scroll(const Rect& r, int count, uint8_t attr) {
  if (count == 0) return;
  // A count of the full height or more copies nothing and just blanks the rectangle.
  const int n = std::min(std::abs(count), r.rows);
  auto copy_row = [&](int from, int to) {
    for (int x = r.col; x < r.col + r.cols; ++x) put(to, x, at(from, x).ch, at(from, x).attr);
  };
  if (count > 0) {
    // Top row first, so each row is read before it is overwritten; scrolling down runs from the
    // bottom for the same reason.
    for (int y = r.row; y + n < r.row + r.rows; ++y) copy_row(y + n, y);
    fill(Rect{r.row + r.rows - n, r.col, n, r.cols}, ' ', attr);
  } else {
    for (int y = r.row + r.rows - 1; y - n >= r.row; --y) copy_row(y - n, y);
    fill(Rect{r.row, r.col, n, r.cols}, ' ', attr);
  }
}

void Screen::show_text(int row, int col, std::string_view text, uint8_t attr) {
  write(row, col, text, override_.value_or(attr));
  last_area_ = Area{row, col, static_cast<int>(text.size())};
}

void Screen::clear(const Rect& r, uint8_t attr) {
  fill(r, ' ', override_.value_or(attr));
  // Only the top row is kept, not the height, so a window placed from here may open over the
  // cleared rectangle.
  last_area_ = Area{r.row, r.col, r.cols};
}

void Screen::push_window(const Rect& r) {
  Saved s{r, {}};
  s.cells.reserve(static_cast<size_t>(r.rows * r.cols));
  // Cells off the screen get a filler, which keeps the list in step with pop_window's walk; put
  // drops them there.
  for (int y = r.row; y < r.row + r.rows; ++y)
    for (int x = r.col; x < r.col + r.cols; ++x)
      s.cells.push_back(y >= 1 && y <= kScreenRows && x >= 1 && x <= kScreenCols ? at(y, x)
                                                                                 : Cell{});
  saved_.push_back(std::move(s));
}

void Screen::pop_window() {
  assert(!saved_.empty());
  const Saved& s = saved_.back();
  size_t i = 0;
  for (int y = s.rect.row; y < s.rect.row + s.rect.rows; ++y)
    for (int x = s.rect.col; x < s.rect.col + s.rect.cols; ++x, ++i)
      put(y, x, s.cells[i].ch, s.cells[i].attr);
  saved_.pop_back();
}

void Screen::set_cursor(int row, int col) {
  cursor_row_ = std::clamp(row, 1, kScreenRows);
  cursor_col_ = std::clamp(col, 1, kScreenCols);
  cursor_visible_ = true;
}

std::string Screen::text(int row, int col, int width) const {
  std::string out;
  for (int x = col; x < col + width && x <= kScreenCols; ++x) {
    const uint8_t ch = at(row, x).ch;
    // A zero byte reads as a blank. Other characters may take several UTF-8 bytes, so the result
    // can be longer than width.
    append_utf8(out, ch == 0 ? U' ' : cp437_to_unicode(ch));
  }
  return out;
}

}  // namespace corvane::platform
