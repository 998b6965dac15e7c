// The selection bar: a highlight that moves over the occurrences of a repeat group laid out
// in blocks (the calendar's days down seven weekday columns). What an occurrence shows is
// the procedure's; the bar reads only whether its area is blank, and recolours it.
#include <algorithm>
#include <cassert>

#include "platform/io/keys.h"
#include "platform/ui/field.h"
#include "platform/ui/runtime.h"

namespace corvane::platform {

namespace {

// Occurrences as blocks and places within a block, from 0; the last block may be short.
struct BlockGrid {
  int count, per_block, blocks;

  explicit BlockGrid(const Element& group)
      : count(group.count),
        per_block(std::max(group.per_block > 0 ? group.per_block : group.count, 1)),
        blocks((group.count + per_block - 1) / per_block) {}

  int block(int o) const { return (o - 1) / per_block; }
  int place(int o) const { return (o - 1) % per_block; }
  int size(int b) const { return std::min(per_block, count - b * per_block); }
  int at(int b, int p) const { return b * per_block + p + 1; }

  // The neighbour of o for a key, blanks not considered: within the block for Up and Down,
  // to the next block that has o's place for Left and Right, by number for the rest; each
  // wraps around.
  int step(int o, int k) const {
    const int b = block(o), p = place(o);
    switch (k) {
      case key::Up:
        return at(b, (p + size(b) - 1) % size(b));
      case key::Down:
        return at(b, (p + 1) % size(b));
      case key::Left:
      case key::Right: {
        const int d = k == key::Right ? 1 : blocks - 1;
        int n = (b + d) % blocks;
        while (p >= size(n)) n = (n + d) % blocks;
        return at(n, p);
      }
      case key::Tab:
        return o % count + 1;
      default:  // Shift-Tab
        return (o + count - 2) % count + 1;
    }
  }
};

bool chooses(int k) {
  return k == key::Enter || k == key::Ins || k == key::Del || k == key::Backspace ||
         (k >= 32 && k <= 255);
}

class SelectionBar final : public Field {
 public:
  using Field::Field;

  void show(int) override {}  // what the occurrences show is the procedure's
  FieldEnd edit() override;
  Completion complete() override { return Completion::Chooses; }

  FieldPlace place() const override {
    const Pos p = pos(occurrence());
    return {rect().row + p.row - 1, rect().col + p.col - 1, element().cols, element().rows};
  }

 private:
  // Every cell of an occurrence's area, in order, for a visit.
  template <typename Visit>
  void each_cell(int occurrence, Visit visit) const {
    const Pos p = pos(occurrence);
    for (int r = p.row; r < p.row + element().rows; ++r)
      for (int c = p.col; c < p.col + element().cols; ++c) {
        if (r < 1 || r > rect().rows || c < 1 || c > rect().cols) continue;
        visit(Pos{r, c});
      }
  }
  bool empty(int occurrence) const {
    bool blank = true;
    each_cell(occurrence, [&](Pos p) { blank = blank && char_at(p) == ' '; });
    return blank;
  }
  // Paints the bar over an occurrence's area and gives back the attributes it covered.
  std::vector<uint8_t> paint_bar(int occurrence) const {
    const uint8_t attr =
        selected_for(element().selected, colour_at(element().colour, pos(occurrence)));
    std::vector<uint8_t> under;
    each_cell(occurrence, [&](Pos p) {
      under.push_back(attr_at(p));
      paint(p, attr);
    });
    return under;
  }
  void unpaint_bar(int occurrence, const std::vector<uint8_t>& under) const {
    size_t i = 0;
    each_cell(occurrence, [&](Pos p) {
      if (i < under.size()) paint(p, under[i++]);
    });
  }
};

FieldEnd SelectionBar::edit() {
  const Element& e = element();
  assert(group() && "a selection bar lies in a repeat group");
  const Var index = index_var();
  const BlockGrid grid(*group());
  const int count = grid.count;
  auto filled = [&](int o) { return o >= 1 && o <= count && !empty(o); };
  auto lowest = [&] {
    for (int o = 1; o <= count; ++o)
      if (filled(o)) return o;
    return 0;
  };
  auto highest = [&] {
    for (int o = count; o >= 1; --o)
      if (filled(o)) return o;
    return 0;
  };
  // Where a move from `from` stops: the first occurrence with something in it along the
  // key's way; a way that comes round to `from` again goes on by number instead.
  auto move = [&](int from, int k) {
    for (int o = grid.step(from, k), n = 0; n < count; o = grid.step(o, k), ++n) {
      if (o == from) break;
      if (filled(o)) return o;
    }
    if (k == key::Tab || k == key::ShiftTab) return from;
    const int by_number = k == key::Up || k == key::Left ? key::ShiftTab : key::Tab;
    for (int o = grid.step(from, by_number); o != from; o = grid.step(o, by_number))
      if (filled(o)) return o;
    return from;
  };

  int bar = count >= 1 ? static_cast<int>(std::clamp<int64_t>(index.number(), 1, count)) : 0;
  if (bar != 0 && !filled(bar)) bar = lowest();
  if (bar != 0) index.set_number(bar);
  std::vector<uint8_t> under;
  if (bar != 0) under = paint_bar(bar);
  rt().screen().hide_cursor();

  auto end = [&](int k, FieldEnd::Go go, int to = 0) {
    const Pos p = pos(std::max(bar, 1));
    if (bar != 0) unpaint_bar(bar, under);
    rt().screen().set_last_area(Area{rect().row + p.row - 1, rect().col + p.col - 1, e.cols});
    return FieldEnd{k, go, to};
  };

  for (;;) {
    const int k = read_key();
    if (is_alert(k)) return end(k, FieldEnd::Go::Stay);
    int to = bar;
    switch (k) {
      case key::Esc:
        return end(k, FieldEnd::Go::To, std::max(number() - 1, 1));
      case key::PgUp:
      case key::PgDn:
      case key::CtrlPgUp:
      case key::CtrlPgDn:
      case key::CtrlHome:
        return end(k, FieldEnd::Go::Stay);
      case key::Up:
      case key::Down:
      case key::Left:
      case key::Right:
      case key::Tab:
      case key::ShiftTab:
        if (bar == 0)
          rt().beep();
        else
          to = move(bar, k);
        break;
      case key::Home:
        to = lowest();
        break;
      case key::End:
        to = highest();
        break;
      default:
        // With nothing to choose from, the keys that choose have nothing to act on.
        if (chooses(k) && bar != 0) return end(k, FieldEnd::Go::Stay);
        rt().beep();
        break;
    }
    if (to != bar) {
      unpaint_bar(bar, under);
      bar = to;
      index.set_number(bar);
      under = paint_bar(bar);
    }
  }
}

std::unique_ptr<Field> make_selection_bar(Window& w, const FieldSite& site) {
  return std::make_unique<SelectionBar>(w, site);
}

}  // namespace

Element selection_bar(int row, int col, int rows, int cols, uint8_t selected) {
  Element e = area(row, col, rows, cols, 0);
  e.kind = ElementKind::SelectionBar;
  e.selected = selected;
  e.make = make_selection_bar;
  return e;
}

}  // namespace corvane::platform
