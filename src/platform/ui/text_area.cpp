// The text area's editor: a memo of many lines seen through a window of a few rows.
//
// The memo is a grid: line i is bytes [cols * i, cols * i + cols) of the copy. Text never
// moves from one line to another. Each line is edited like an entry field (the one
// EditLine), so in insert mode a character that would push a non-blank character out of
// its line is refused, and typing into the last cell of the memo leaves nowhere to go: the
// next character is refused too. Either way the memo never holds more than its width and
// nothing typed is lost. A character typed on a line's last column goes on to column 1 of
// the next line, so that running text is not typed over itself.
//
// Per key only the cursor's line is drawn again, or the rows shown when the area scrolls.
#include <algorithm>
#include <cassert>

#include "platform/io/cp437.h"
#include "platform/io/keys.h"
#include "platform/ui/edit_line.h"
#include "platform/ui/form.h"
#include "platform/ui/runtime.h"

namespace corvane::platform {

namespace {
constexpr int kAreaTab = 10;  // a text area's tab stops
}  // namespace

Window::TextAreaState& Window::area_for(const Element& e) {
  for (TextAreaState& a : areas_)
    if (a.e == &e) return a;
  assert(false && "every text area has its state");
  return areas_.front();
}

// A fresh copy of the memo, shown from its first line.
void Window::load_area(TextAreaState& a) {
  const Var v = bound(a.e->var);
  assert(v.is_string() && v.width() >= a.e->cols && v.width() % a.e->cols == 0 &&
         "a text area's memo is a whole number of lines");
  a.copy = v.text();
  a.kept.clear();
  a.top = a.line = a.col = 0;
  a.resume = a.past_end = false;
}

uint8_t Window::area_colour(const TextAreaState& a) const {
  return colour_at(a.e->colour, Pos{a.e->row, a.e->col});
}

void Window::draw_area_line(const TextAreaState& a, int line, uint8_t attr) {
  const Element& e = *a.e;
  const int row = line - a.top;
  if (row < 0 || row >= e.rows) return;
  const auto cols = static_cast<size_t>(e.cols);
  const auto at = static_cast<size_t>(line) * cols;
  const std::string_view text =
      at < a.copy.size() ? std::string_view(a.copy).substr(at, cols) : std::string_view{};
  put(Pos{e.row + row, e.col}, text, attr);
  if (text.size() < cols)  // rows below a short memo
    put(Pos{e.row + row, e.col + static_cast<int>(text.size())},
        std::string(cols - text.size(), ' '), attr);
}

void Window::draw_area(const TextAreaState& a, uint8_t attr) {
  for (int r = 0; r < a.e->rows; ++r) draw_area_line(a, a.top + r, attr);
}

bool Window::run_text_area(Field& f) {
  const Element& e = *f.e;
  TextAreaState& a = areas_[static_cast<size_t>(f.area)];
  const int cols = e.cols, rows = e.rows;
  const int last = static_cast<int>(a.copy.size()) / cols - 1;  // the memo's last line
  const int max_top = std::max(0, last + 1 - rows);
  const uint8_t normal = area_colour(a);
  const uint8_t selected = selected_for(e.selected, normal);

  const bool own_mode = e.options & (opt::overwrite | opt::insert);
  if (!a.resume) {
    a.kept = a.copy;
    a.top = a.line = a.col = 0;
    a.past_end = false;
    a.insert = (e.options & opt::overwrite) ? false
               : (e.options & opt::insert)  ? true
                                            : rt_.insert_mode();
  }
  a.resume = false;

  auto leave_area = [&](int k, int direction) {
    draw_area(a, normal);
    last_key_ = k;
    leave(f);
    move_on(f, direction);
    return true;
  };
  auto complete = [&](int k) {
    update(field_);
    return leave_area(k, +1);
  };
  auto line_of = [&](int i) {
    return EditLine(a.copy.data() + static_cast<size_t>(i) * static_cast<size_t>(cols), cols);
  };
  auto go_to = [&](int line, int col) {
    a.line = line;
    a.col = col;
  };

  draw_area(a, selected);
  for (;;) {
    if (!own_mode) a.insert = rt_.insert_mode();
    const bool insert = a.insert;
    rt_.screen().set_cursor(rect_.row + e.row - 1 + a.line - a.top, rect_.col + e.col - 1 + a.col);
    const int k = read_key();
    if (is_alert(k)) {
      // The copy, the kept memo and the cursor stay: the next accept step goes on here.
      a.resume = true;
      leave_area(k, 0);
      next_ = field_;
      return true;
    }
    if (!key::is_character(k)) a.past_end = false;

    const int edited = a.line, top = a.top;
    EditLine line = line_of(a.line);
    line.set_cursor(a.col);
    bool all_changed = false;
    switch (k) {
      case key::Enter:
        if (a.line < last)
          go_to(a.line + 1, 0);
        else if (a.col == 0)
          return complete(k);
        else
          a.col = 0;
        break;
      case key::Down:
        if (a.line < last)
          ++a.line;
        else if (a.col == 0)
          return complete(k);
        else
          rt_.beep();
        break;
      case key::Up:
        if (a.line > 0)
          --a.line;
        else
          rt_.beep();
        break;
      case key::Esc:
        if (a.copy != a.kept) {
          a.copy = a.kept;
          go_to(0, 0);
          all_changed = true;
          break;
        }
        return leave_area(k, -1);
      case key::PgUp:
        if (a.line == 0) {
          rt_.beep();
          break;
        }
        a.top = std::max(0, a.top - rows);
        a.line = std::max(0, a.line - rows);
        break;
      case key::PgDn:
        if (a.line == last) {
          rt_.beep();
          break;
        }
        a.top = std::min(max_top, a.top + rows);
        a.line = std::min(last, a.line + rows);
        break;
      case key::CtrlPgUp:
        go_to(0, 0);
        break;
      case key::CtrlPgDn:
        go_to(last, 0);
        break;
      case key::Left:
        if (!line.left()) rt_.beep();
        a.col = line.cursor();
        break;
      case key::Right:
        if (!line.right()) rt_.beep();
        a.col = line.cursor();
        break;
      case key::Home:
        a.col = std::max(line.first_filled(), 0);
        break;
      case key::End:
        line.end();
        a.col = line.cursor();
        break;
      case key::Tab:
        if (!line.tab(kAreaTab)) rt_.beep();
        a.col = line.cursor();
        break;
      case key::ShiftTab:
        if (!line.back_tab(kAreaTab)) rt_.beep();
        a.col = line.cursor();
        break;
      case key::Backspace:
        if (!line.backspace(insert)) rt_.beep();
        a.col = line.cursor();
        break;
      case key::Del:
        line.del();
        break;
      case key::Ins:
        a.insert = !a.insert;
        if (!own_mode) rt_.set_insert_mode(a.insert);
        break;
      case key::CtrlHome:
        line.blank();
        a.col = 0;
        break;
      case key::CtrlEnd:
        line.blank_to_end();
        break;
      case key::CtrlLeft: {
        // To the start of the word before the cursor, on this line or the nearest line above
        // that has text.
        if (const int w = line.word_before(a.col); w >= 0) {
          a.col = w;
          break;
        }
        int i = a.line - 1, w = -1;
        for (; i >= 0 && w < 0; --i) w = line_of(i).word_before(cols);
        if (w >= 0)
          go_to(i + 1, w);
        else if (a.col > 0)
          a.col = 0;
        else
          rt_.beep();
        break;
      }
      case key::CtrlRight: {
        if (const int w = line.word_after(a.col); w >= 0) {
          a.col = w;
          break;
        }
        int i = a.line + 1, w = -1;
        for (; i <= last && w < 0; ++i) w = line_of(i).first_filled();
        if (w >= 0)
          go_to(i - 1, w);
        else
          rt_.beep();
        break;
      }
      default: {
        if (!key::is_character(k) || a.past_end) {
          rt_.beep();
          break;
        }
        uint8_t ch = static_cast<uint8_t>(k);
        if (e.options & opt::upper) ch = cp437_upper(ch);
        const bool on_last = line.at_last();
        if (!line.type(static_cast<char>(ch), insert)) {
          rt_.beep();
          break;
        }
        if (!on_last)
          a.col = line.cursor();
        else if (a.line < last)
          go_to(a.line + 1, 0);
        else
          a.past_end = true;
        break;
      }
    }

    // Keep the cursor's line in view, scrolling by single rows.
    if (a.line < a.top) a.top = a.line;
    if (a.line > a.top + rows - 1) a.top = a.line - rows + 1;
    if (all_changed || a.top != top)
      draw_area(a, selected);
    else
      draw_area_line(a, edited, selected);
  }
}

}  // namespace corvane::platform
