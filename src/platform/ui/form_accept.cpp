// The accept step: field order, alert keys, completion mode, and the editors of the entry
// field, the menu field and the list. The text area's editor is in text_area.cpp, the
// selection bar's in selection_bar.cpp.
#include <algorithm>
#include <cassert>

#include "platform/io/cp437.h"
#include "platform/io/keys.h"
#include "platform/ui/edit_line.h"
#include "platform/ui/form.h"
#include "platform/ui/help.h"
#include "platform/ui/runtime.h"

namespace corvane::platform {

namespace {
constexpr size_t kMaxAlerts = 16;
constexpr int kEntryTab = 8;  // an entry field's tab stops

// The characters a number field takes: digits, and the group separators of its picture.
// Everything else is refused while typed, "e" and "E" included: no picture holds an
// exponent, and a date's place holds only a digit.
bool number_key(const Picture& p, int k) {
  return (k >= '0' && k <= '9') || is_group_separator(p, static_cast<char>(k));
}
}  // namespace

void Window::clear_alerts() {
  alerts_.clear();
}

void Window::alert(int key) {
  alert(key, key);
}

void Window::alert(int first, int last) {
  assert(alerts_.size() < kMaxAlerts && "at most 16 alert keys");
  if (alerts_.size() < kMaxAlerts) alerts_.emplace_back(first, last);
}

bool Window::is_alert(int key) const {
  for (const auto& [lo, hi] : alerts_)
    if (key >= lo && key <= hi) return true;
  return false;
}

void Window::select(int field) {
  next_ = field;
}

void Window::complete_all() {
  completing_ = true;
}

// Reads the next key, showing help for F1 and Shift-F1 in a window that has a topic; the
// procedures never see those two keys there.
int Window::read_key() {
  for (;;) {
    const int k = rt_.read_key();
    if ((k == key::F1 || k == key::ShiftF1) && !def_.help.empty()) {
      show_help(rt_, def_.help);
      continue;
    }
    return k;
  }
}

void Window::move_on(const Field& f, int direction) {
  // Completion takes each field once, in the occurrence the index selects, in either order.
  if (f.group && !completing_) {
    const Var index = bound(f.group->var);
    const int o = occurrence_of(f);
    const bool more = direction > 0 ? o < f.group->count : direction < 0 && o > 1;
    if (f.group->row_by_row && direction != 0) {
      // The group's fields are numbered together: from its last field (or back from its
      // first) the next (previous) occurrence starts over.
      int first = field_, last = field_;
      while (first > 1 && fields_[static_cast<size_t>(first - 2)].group_no == f.group_no) --first;
      while (last < field_count() && fields_[static_cast<size_t>(last)].group_no == f.group_no)
        ++last;
      const bool at_edge = direction > 0 ? field_ == last : field_ == first;
      if (at_edge && more) {
        index.set_number(o + direction);
        next_ = direction > 0 ? first : last;
        return;
      }
    } else if (f.e->kind == ElementKind::Entry && more) {
      // Column order: an entry field moves over its occurrences first.
      index.set_number(o + direction);
      next_ = field_;
      return;
    }
  }
  next_ = field_ + direction;
  // Back from the first field stays there; on from the last starts again at the first.
  if (next_ < 1) next_ = 1;
  if (next_ > field_count()) next_ = 1;
}

// The field just left is the last area written: pop-ups open beside it.
void Window::leave(const Field& f) {
  const FieldPlace p = place(static_cast<int>(&f - fields_.data()) + 1);
  rt_.screen().set_last_area(Area{p.row, p.col, p.width});
  rt_.screen().hide_cursor();
}

void Window::accept() {
  assert(rt_.current_window() == this && "the accept step works on the current window");
  choice_ = 0;
  if (fields_.empty()) {
    field_ = 0;
    last_key_ = read_key();
    return;
  }
  for (;;) {
    if (next_ < 1 || next_ > field_count()) next_ = 1;
    field_ = next_;
    Field& f = fields_[static_cast<size_t>(field_ - 1)];
    const ElementKind kind = f.e->kind;
    const bool passed_over =
        kind == ElementKind::StopPoint || (kind == ElementKind::Entry && f.e->picture.width == 0);

    if (completing_) {
      if (kind == ElementKind::Entry && !passed_over) {
        const int o = occurrence_of(f);
        const std::string text = entry_text(f, o);
        if (!complete_entry(f, o, text)) {
          // A field that refuses its value ends the pass; the user edits it, from the first
          // group in the way.
          completing_ = false;
          rt_.beep();
          if (run_entry(f, first_wrong_slot(f.e->picture, text, current_year()))) return;
          continue;
        }
        leave(f);
      } else if (kind == ElementKind::TextArea) {
        update(field_);
        areas_[static_cast<size_t>(f.area)].resume = false;
        leave(f);
      } else if (kind == ElementKind::Menu) {
        choose(f);
      } else if (kind == ElementKind::List || kind == ElementKind::SelectionBar) {
        // Completing a list chooses the row the bar stands on, as Enter would; the list stays
        // the field the next accept step starts on. A selection bar likewise.
        last_key_ = key::None;
        completing_ = false;
        next_ = field_;
        return;
      }
      last_key_ = key::None;
      // The pass ends after the last field, and leaves every group's index where it was.
      const bool was_last = field_ == field_count();
      move_on(f, +1);
      if (was_last) completing_ = false;
      return;
    }

    if (passed_over) {
      move_on(f, +1);
      return;
    }
    if (kind == ElementKind::KeyWait) {
      last_key_ = read_key();
      move_on(f, +1);
      return;
    }
    if (kind == ElementKind::List           ? run_list(f)
        : kind == ElementKind::Menu         ? run_menu(f)
        : kind == ElementKind::TextArea     ? run_text_area(f)
        : kind == ElementKind::SelectionBar ? run_selection_bar(f)
                                            : run_entry(f))
      return;
  }
}

// ---- the entry field ----

bool Window::run_entry(Field& f, int start_cursor) {
  const Element& e = *f.e;
  const int o = occurrence_of(f);
  const Pos p = pos(e, f.group, o);
  const uint8_t normal = colour_at(e.colour, p);
  const uint8_t selected = selected_for(e.selected, normal);
  const bool numeric = e.picture.numeric();
  const std::vector<int> offsets = slot_offsets(e.picture);
  const int width = static_cast<int>(offsets.size());

  const std::string now = entry_text(f, o);
  std::string slots;
  for (int off : offsets) slots.push_back(now[static_cast<size_t>(off)]);
  std::string kept = slots;
  EditLine line(slots.data(), width);
  // A number field without a value shows blank, not its literals, until something is typed
  // into it.
  bool typed = false;
  if (resume_.field == field_ && resume_.occurrence == o) {
    kept = resume_.kept;
    typed = resume_.typed;
    line.set_cursor(resume_.cursor);
  }
  resume_ = {};
  if (start_cursor >= 0) line.set_cursor(start_cursor);

  auto text_now = [&] {
    if (numeric && !typed && slots.find_first_not_of(' ') == std::string::npos)
      return std::string(static_cast<size_t>(e.picture.width), ' ');
    return fill_slots(e.picture, slots);
  };
  auto redraw = [&](uint8_t attr) {
    const std::string text = text_now();
    if (numeric) numbers_[{&e, o}].text = text;
    put(p, text, attr);
  };
  auto finish = [&](int k, int direction) {
    redraw(normal);
    last_key_ = k;
    leave(f);
    move_on(f, direction);
  };
  // Completing applies the picture's check and the options; a refused value keeps the
  // cursor in the field, on the first group in the way.
  auto complete = [&](int k) {
    const std::string text = text_now();
    if (!complete_entry(f, o, text)) {
      rt_.beep();
      if (const int wrong = first_wrong_slot(e.picture, text, current_year()); wrong >= 0)
        line.set_cursor(wrong);
      return false;
    }
    last_key_ = k;
    leave(f);
    move_on(f, +1);
    return true;
  };
  auto restore_kept = [&] {
    std::copy(kept.begin(), kept.end(), slots.begin());
    typed = false;
  };
  const bool auto_advance = e.options & opt::auto_advance;

  redraw(selected);
  for (;;) {
    const bool insert = (e.options & opt::overwrite) ? false
                        : (e.options & opt::insert)  ? true
                                                     : rt_.insert_mode();
    rt_.screen().set_cursor(rect_.row + p.row - 1,
                            rect_.col + p.col - 1 + offsets[static_cast<size_t>(line.cursor())]);
    const int k = read_key();
    if (is_alert(k)) {
      resume_ = {field_, o, line.cursor(), kept, typed};
      finish(k, 0);
      next_ = field_;
      return true;
    }
    switch (k) {
      case key::Enter:
      case key::Down:
        if (complete(k)) return true;
        break;
      case key::Esc:
        if (slots != kept) {
          restore_kept();
          line.home();
          break;
        }
        restore_kept();  // a separator typed at a group's start changed nothing
        finish(k, -1);
        return true;
      case key::Up:
        restore_kept();
        finish(k, -1);
        return true;
      case key::Left:
        if (!line.left()) rt_.beep();
        break;
      case key::Right:
        if (line.right()) break;
        if (!auto_advance)
          rt_.beep();
        else if (complete(k))
          return true;
        break;
      case key::Home:
        line.home();
        break;
      case key::End:
        line.end();
        break;
      case key::Tab:
        if (auto_advance && !line.stop_ahead(kEntryTab)) {
          if (complete(k)) return true;
        } else if (!line.tab(kEntryTab)) {
          rt_.beep();
        }
        break;
      case key::ShiftTab:
        if (!line.back_tab(kEntryTab)) rt_.beep();
        break;
      case key::Backspace:
        if (!line.backspace(insert)) rt_.beep();
        break;
      case key::Del:
        line.del();
        break;
      case key::Ins:
        rt_.set_insert_mode(!rt_.insert_mode());
        break;
      case key::CtrlHome:
        line.blank();
        break;
      case key::CtrlEnd:
        line.blank_to_end();
        break;
      case key::CtrlLeft:
        if (!line.word_left()) rt_.beep();
        break;
      case key::CtrlRight:
        if (!line.word_right()) rt_.beep();
        break;
      default: {
        if (!key::is_character(k) || (numeric && !number_key(e.picture, k))) {
          rt_.beep();
          break;
        }
        if (numeric && is_group_separator(e.picture, static_cast<char>(k))) {
          int cursor = line.cursor();
          if (type_group_separator(e.picture, slots, cursor)) {
            line.set_cursor(cursor);
            typed = true;
          } else {
            rt_.beep();
          }
          break;
        }
        uint8_t ch = static_cast<uint8_t>(k);
        if (e.options & opt::upper) ch = cp437_upper(ch);
        const bool on_last = line.at_last();
        if (!line.type(static_cast<char>(ch), insert)) {
          rt_.beep();
          break;
        }
        typed = true;
        if (on_last && auto_advance) {
          redraw(selected);
          if (complete(k)) return true;
        }
        break;
      }
    }
    redraw(selected);
  }
}

// ---- the menu field ----

void Window::choose(Field& f) {
  const size_t n = static_cast<size_t>(&f - fields_.data());
  const int bar = bars_[n];
  const MenuItem& it = f.e->items[static_cast<size_t>(bar)];
  choice_ = bar + 1;
  bound(f.e->var).set_text(it.text);
  draw_item(*f.e, bar, true);
  rt_.screen().set_last_area(
      Area{rect_.row + it.row - 1, rect_.col + it.col - 1, static_cast<int>(it.text.size())});
  rt_.screen().hide_cursor();
}

bool Window::run_menu(Field& f) {
  const Element& e = *f.e;
  const size_t n = static_cast<size_t>(&f - fields_.data());
  const int count = static_cast<int>(e.items.size());
  if (count == 0) {
    move_on(f, +1);
    return true;
  }
  int& bar = bars_[n];
  draw_item(e, bar, false);
  bar = matching_item(f);
  rt_.screen().hide_cursor();
  for (;;) {
    draw_item(e, bar, true);
    const int k = read_key();
    if (is_alert(k)) {
      last_key_ = k;
      next_ = field_;
      return true;
    }
    const int was = bar;
    switch (k) {
      case key::Up:
      case key::ShiftTab:
        bar = (bar + count - 1) % count;
        break;
      case key::Down:
      case key::Tab:
        bar = (bar + 1) % count;
        break;
      case key::Home:
        bar = 0;
        break;
      case key::End:
        bar = count - 1;
        break;
      case key::Enter:
        choose(f);
        last_key_ = k;
        move_on(f, +1);
        return true;
      case key::Esc:
        draw_item(e, bar, false);
        last_key_ = k;
        move_on(f, -1);
        return true;
      default: {
        if (!key::is_character(k)) {
          rt_.beep();
          break;
        }
        const uint8_t want = cp437_upper(static_cast<uint8_t>(k));
        int found = -1;
        for (int i = 1; i <= count && found < 0; ++i) {
          const int j = (bar + i) % count;
          const std::string& t = e.items[static_cast<size_t>(j)].text;
          if (!t.empty() && cp437_upper(static_cast<uint8_t>(t[0])) == want) found = j;
        }
        if (found < 0)
          rt_.beep();
        else
          bar = found;
        break;
      }
    }
    if (bar != was) draw_item(e, was, false);
  }
}

// ---- the list ----

bool Window::list_row_empty(const Element& e, int row) const {
  const int r = rect_.row + e.row + row - 2;
  for (int i = 0; i < e.cols; ++i) {
    const int c = rect_.col + e.col - 1 + i;
    if (r < 1 || r > kScreenRows || c < 1 || c > kScreenCols) continue;
    if (rt_.screen().at(r, c).ch != ' ') return false;
  }
  return true;
}

// The bar only recolours its row; the characters stay the procedure's.
void Window::paint_list_bar(const Element& e, int row, bool highlighted) {
  const Pos p{e.row + row - 1, e.col};
  const uint8_t normal = colour_at(e.colour, p);
  const uint8_t attr = highlighted ? selected_for(e.selected, normal) : normal;
  const int cols = std::min(e.cols, rect_.cols - p.col + 1);
  if (p.row < 1 || p.row > rect_.rows || cols <= 0) return;
  rt_.screen().paint(Rect{rect_.row + p.row - 1, rect_.col + p.col - 1, 1, cols}, attr);
}

bool Window::run_list(Field& f) {
  const Element& e = *f.e;
  const Var index = bound(e.var);
  const int count = e.count;
  auto filled = [&](int row) { return row >= 1 && row <= count && !list_row_empty(e, row); };
  auto first_filled = [&] {
    for (int r = 1; r <= count; ++r)
      if (filled(r)) return r;
    return 0;
  };
  auto last_filled = [&] {
    for (int r = count; r >= 1; --r)
      if (filled(r)) return r;
    return 0;
  };
  // The next row with text from `row` in direction `step`, or 0 when only blanks lie there.
  auto next_filled = [&](int row, int step) {
    for (int r = row + step; r >= 1 && r <= count; r += step)
      if (filled(r)) return r;
    return 0;
  };

  int bar = static_cast<int>(std::clamp<int64_t>(index.number(), 1, count));
  if (!filled(bar)) bar = first_filled();
  // A list with nothing in it ends at once; the procedure sees the list field, no key.
  auto end = [&](int k, int row, int next) {
    if (row >= 1) paint_list_bar(e, row, false);
    last_key_ = k;
    next_ = next;
    const Pos p{e.row + std::max(row, 1) - 1, e.col};
    rt_.screen().set_last_area(Area{rect_.row + p.row - 1, rect_.col + p.col - 1, e.cols});
    return true;
  };
  if (bar == 0) return end(key::None, 0, field_);
  index.set_number(bar);

  for (;;) {
    paint_list_bar(e, bar, true);
    const int k = read_key();
    if (is_alert(k)) return end(k, bar, field_);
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
          return end(k, bar, field_);
        }
        if (k == key::Up) return end(k, bar, field_);
        if (down) return end(key::Tab, bar, field_);
        return end(key::ShiftTab, bar, field_ - 1);  // back to the field before the list
      }
      case key::Home:
        bar = first_filled();
        break;
      case key::End:
        bar = last_filled();
        break;
      case key::Esc:
        return end(k, bar, field_ - 1);
      case key::Enter:
      case key::Backspace:
      case key::PgUp:
      case key::PgDn:
      case key::Ins:
      case key::Del:
      case key::CtrlPgUp:
      case key::CtrlPgDn:
        return end(k, bar, field_);
      default:
        if (k >= 32 && k <= 255) return end(k, bar, field_);
        rt_.beep();
        break;
    }
    if (bar != was) {
      paint_list_bar(e, was, false);
      index.set_number(bar);
    }
  }
}

}  // namespace corvane::platform
