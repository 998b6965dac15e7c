// The list: a bar over rows that the procedure writes into the window (a browse's page). The
// list's value is the bar's row, in its index variable; which rows have something in them
// it tells from what the procedure wrote there, and the bar only recolours its row.
#include <algorithm>

#include "platform/io/keys.h"
#include "platform/ui/field.h"
#include "platform/ui/runtime.h"

namespace corvane::platform {

namespace {

class ListField final : public Field {
 public:
  using Field::Field;

  void show(int) override {}  // the rows are the procedure's
  FieldEnd edit() override;
  Completion complete() override { return Completion::Chooses; }

  FieldPlace place() const override {
    const Element& e = element();
    const int row = static_cast<int>(std::clamp<int64_t>(var().number(), 1, e.count));
    const Pos p = pos(1);
    return {rect().row + p.row + row - 2, rect().col + p.col - 1, e.cols, 1};
  }

 private:
  bool filled(int row) const {
    const Element& e = element();
    if (row < 1 || row > e.count) return false;
    for (int i = 0; i < e.cols; ++i)
      if (char_at(Pos{e.row + row - 1, e.col + i}) != ' ') return true;
    return false;
  }
  int first_filled() const {
    for (int r = 1; r <= element().count; ++r)
      if (filled(r)) return r;
    return 0;
  }
  int last_filled() const {
    for (int r = element().count; r >= 1; --r)
      if (filled(r)) return r;
    return 0;
  }
  // The next row with text from `row` in direction `step`, or 0 when only blanks lie there.
  int next_filled(int row, int step) const {
    for (int r = row + step; r >= 1 && r <= element().count; r += step)
      if (filled(r)) return r;
    return 0;
  }

  void paint_bar(int row, bool highlighted) const {
    const Element& e = element();
    const Pos p{e.row + row - 1, e.col};
    const uint8_t normal = colour_at(e.colour, p);
    const uint8_t attr = highlighted ? selected_for(e.selected, normal) : normal;
    for (int i = 0; i < e.cols; ++i) paint(Pos{p.row, p.col + i}, attr);
  }

  // Ends the list: the bar off its row, which is the last area written.
  FieldEnd end(int k, int row, FieldEnd::Go go, int to = 0) const {
    const Element& e = element();
    if (row >= 1) paint_bar(row, false);
    rt().screen().set_last_area(
        Area{rect().row + e.row + std::max(row, 1) - 2, rect().col + e.col - 1, e.cols});
    return FieldEnd{k, go, to};
  }
};

FieldEnd ListField::edit() {
  const Element& e = element();
  const Var index = var();
  const int count = e.count;
  int bar = static_cast<int>(std::clamp<int64_t>(index.number(), 1, count));
  if (!filled(bar)) bar = first_filled();
  // A list with nothing in it ends at once; the procedure sees the list field, no key.
  if (bar == 0) return end(key::None, 0, FieldEnd::Go::Stay);
  index.set_number(bar);
  const auto stay = FieldEnd::Go::Stay;
  const auto before = FieldEnd::Go::To;  // the field before the list

  for (;;) {
    paint_bar(bar, true);
    const int k = read_key();
    if (is_alert(k)) return end(k, bar, stay);
    const int was = bar;
    switch (k) {
      case key::Up:
      case key::Down:
      case key::Tab:
      case key::Right:
      case key::ShiftTab:
      case key::Left: {
        const bool down = k == key::Down || k == key::Tab || k == key::Right;
        const int to = next_filled(bar, down ? +1 : -1);
        if (to != 0) {
          bar = to;
          break;
        }
        if (k == key::Down) {
          index.set_number(count);
          return end(k, bar, stay);
        }
        if (k == key::Up) return end(k, bar, stay);
        if (down) return end(key::Tab, bar, stay);
        return end(key::ShiftTab, bar, before, number() - 1);
      }
      case key::Home:
        bar = first_filled();
        break;
      case key::End:
        bar = last_filled();
        break;
      case key::Esc:
        return end(k, bar, before, number() - 1);
      case key::Enter:
      case key::Backspace:
      case key::PgUp:
      case key::PgDn:
      case key::Ins:
      case key::Del:
      case key::CtrlPgUp:
      case key::CtrlPgDn:
        return end(k, bar, stay);
      default:
        if (k >= 32 && k <= 255) return end(k, bar, stay);
        rt().beep();
        break;
    }
    if (bar != was) {
      paint_bar(was, false);
      index.set_number(bar);
    }
  }
}

std::unique_ptr<Field> make_list(Window& w, const FieldSite& site) {
  return std::make_unique<ListField>(w, site);
}

}  // namespace

Element list(int row, int col, int width, int count, VarRef index_var, uint8_t selected) {
  Element e;
  e.kind = ElementKind::List;
  e.row = row, e.col = col, e.cols = width, e.rows = count, e.count = count;
  e.var = std::move(index_var);
  e.selected = selected;
  e.make = make_list;
  return e;
}

}  // namespace corvane::platform
