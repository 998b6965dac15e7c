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
#include "platform/ui/field.h"
#include "platform/ui/runtime.h"

namespace corvane::platform {

namespace {

constexpr int kAreaTab = 10;  // a text area's tab stops

class TextArea final : public Field {
 public:
  using Field::Field;

  bool shown_by_display() const override { return true; }

  // A fresh copy of the memo, shown from its first line.
  void show(int) override {
    const Var v = var();
    assert(v.is_string() && v.width() >= element().cols && v.width() % element().cols == 0 &&
           "a text area's memo is a whole number of lines");
    copy_ = v.text();
    kept_.clear();
    top_ = line_ = col_ = 0;
    resume_ = past_end_ = false;
    draw(normal());
  }

  FieldEnd edit() override;

  Completion complete() override {
    store();
    resume_ = false;
    leave();
    return Completion::Done;
  }

  void store() override { var().set_text(copy_); }

  FieldPlace place() const override {
    FieldPlace p = Field::place();
    p.height = element().rows;
    return p;
  }

 private:
  uint8_t normal() const { return colour_at(element().colour, Pos{element().row, element().col}); }
  int last_line() const { return static_cast<int>(copy_.size()) / element().cols - 1; }
  EditLine line_of(int i) {
    const int cols = element().cols;
    return EditLine(copy_.data() + static_cast<size_t>(i) * static_cast<size_t>(cols), cols);
  }
  void go_to(int line, int col) {
    line_ = line;
    col_ = col;
  }

  void draw_line(int line, uint8_t attr) const {
    const Element& e = element();
    const int row = line - top_;
    if (row < 0 || row >= e.rows) return;
    const auto cols = static_cast<size_t>(e.cols);
    const auto at = static_cast<size_t>(line) * cols;
    const std::string_view text =
        at < copy_.size() ? std::string_view(copy_).substr(at, cols) : std::string_view{};
    put(Pos{e.row + row, e.col}, text, attr);
    if (text.size() < cols)  // rows below a short memo
      put(Pos{e.row + row, e.col + static_cast<int>(text.size())},
          std::string(cols - text.size(), ' '), attr);
  }
  void draw(uint8_t attr) const {
    for (int r = 0; r < element().rows; ++r) draw_line(top_ + r, attr);
  }

  // Forward out of the area (Enter or Down on column 1 of its last line): the memo is stored.
  FieldEnd complete_with(int k) {
    store();
    return leave_area(k, FieldEnd::Go::Forward);
  }
  FieldEnd leave_area(int k, FieldEnd::Go go) {
    draw(normal());
    leave();
    return FieldEnd{k, go};
  }

  // Ctrl-Left and Ctrl-Right go to the word before or after the cursor, on this line or the
  // nearest one that has text; false when there is none.
  bool word_left(EditLine& line);
  bool word_right(EditLine& line);

  std::string copy_;  // the memo as edited, cols bytes a line
  std::string kept_;  // the memo as it was when the area was entered, for Esc
  // From 0: the first line shown, the cursor's line and column.
  int top_ = 0, line_ = 0, col_ = 0;
  // Left by an alert key: the next accept step goes on from where it stood.
  bool resume_ = false;
  // The memo's last cell has just been typed: no further character fits.
  bool past_end_ = false;
  // Typing inserts rather than overwrites. Each time the area is entered it starts in the
  // mode of its options (overwrite, insert, else the shared mode); Ins switches it there.
  bool insert_ = false;
};

bool TextArea::word_left(EditLine& line) {
  if (const int w = line.word_before(col_); w >= 0) {
    col_ = w;
    return true;
  }
  int i = line_ - 1, w = -1;
  for (; i >= 0 && w < 0; --i) w = line_of(i).word_before(element().cols);
  if (w >= 0) {
    go_to(i + 1, w);
    return true;
  }
  if (col_ == 0) return false;
  col_ = 0;
  return true;
}

bool TextArea::word_right(EditLine& line) {
  if (const int w = line.word_after(col_); w >= 0) {
    col_ = w;
    return true;
  }
  int i = line_ + 1, w = -1;
  for (; i <= last_line() && w < 0; ++i) w = line_of(i).first_filled();
  if (w < 0) return false;
  go_to(i - 1, w);
  return true;
}

FieldEnd TextArea::edit() {
  const Element& e = element();
  const int rows = e.rows;
  const int last = last_line();
  const int max_top = std::max(0, last + 1 - rows);
  const uint8_t selected = selected_for(e.selected, normal());

  const bool own_mode = e.options & (opt::overwrite | opt::insert);
  if (!resume_) {
    kept_ = copy_;
    top_ = line_ = col_ = 0;
    past_end_ = false;
    insert_ = (e.options & opt::overwrite) ? false
              : (e.options & opt::insert)  ? true
                                           : rt().insert_mode();
  }
  resume_ = false;

  draw(selected);
  for (;;) {
    if (!own_mode) insert_ = rt().insert_mode();
    rt().screen().set_cursor(rect().row + e.row - 1 + line_ - top_, rect().col + e.col - 1 + col_);
    const int k = read_key();
    if (is_alert(k)) {
      // The copy, the kept memo and the cursor stay: the next accept step goes on here.
      resume_ = true;
      return leave_area(k, FieldEnd::Go::Stay);
    }
    if (!key::is_character(k)) past_end_ = false;

    const int edited = line_, top = top_;
    EditLine line = line_of(line_);
    line.set_cursor(col_);
    bool all_changed = false;
    switch (k) {
      case key::Enter:
        if (line_ < last)
          go_to(line_ + 1, 0);
        else if (col_ == 0)
          return complete_with(k);
        else
          col_ = 0;
        break;
      case key::Down:
        if (line_ < last)
          ++line_;
        else if (col_ == 0)
          return complete_with(k);
        else
          rt().beep();
        break;
      case key::Up:
        if (line_ > 0)
          --line_;
        else
          rt().beep();
        break;
      case key::Esc:
        if (copy_ != kept_) {
          copy_ = kept_;
          go_to(0, 0);
          all_changed = true;
          break;
        }
        return leave_area(k, FieldEnd::Go::Back);
      case key::PgUp:
        if (line_ == 0) {
          rt().beep();
          break;
        }
        top_ = std::max(0, top_ - rows);
        line_ = std::max(0, line_ - rows);
        break;
      case key::PgDn:
        if (line_ == last) {
          rt().beep();
          break;
        }
        top_ = std::min(max_top, top_ + rows);
        line_ = std::min(last, line_ + rows);
        break;
      case key::CtrlPgUp:
        go_to(0, 0);
        break;
      case key::CtrlPgDn:
        go_to(last, 0);
        break;
      case key::Ins:
        insert_ = !insert_;
        if (!own_mode) rt().set_insert_mode(insert_);
        break;
      case key::CtrlLeft:
        if (!word_left(line)) rt().beep();
        break;
      case key::CtrlRight:
        if (!word_right(line)) rt().beep();
        break;
      default: {
        const LineKey done = edit_line_key(line, k, insert_, {kAreaTab, true});
        if (done == LineKey::Refused) rt().beep();
        if (done != LineKey::NotMine) {
          col_ = line.cursor();
          break;
        }
        if (!key::is_character(k) || past_end_) {
          rt().beep();
          break;
        }
        const bool on_last = line.at_last();
        if (!type_on_line(line, k, insert_, e.options & opt::upper)) {
          rt().beep();
          break;
        }
        // A character typed on a line's last column goes on to the next line.
        if (!on_last)
          col_ = line.cursor();
        else if (line_ < last)
          go_to(line_ + 1, 0);
        else
          past_end_ = true;
        break;
      }
    }

    // Keep the cursor's line in view, scrolling by single rows.
    if (line_ < top_) top_ = line_;
    if (line_ > top_ + rows - 1) top_ = line_ - rows + 1;
    if (all_changed || top_ != top)
      draw(selected);
    else
      draw_line(edited, selected);
  }
}

std::unique_ptr<Field> make_text_area(Window& w, const FieldSite& site) {
  return std::make_unique<TextArea>(w, site);
}

}  // namespace

Element text_area(int row, int col, int rows, int cols, VarRef var, unsigned options,
                  uint8_t colour, uint8_t selected) {
  Element e = entry(row, col, pic::string(cols), std::move(var), options, colour, selected);
  e.kind = ElementKind::TextArea;
  e.rows = rows;
  e.make = make_text_area;
  return e;
}

}  // namespace corvane::platform
