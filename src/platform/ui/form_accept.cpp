// The accept step: field order, alert keys and completion mode. What each kind of field does
// with the keys is its own (field.h).
#include <algorithm>
#include <cassert>

#include "platform/io/keys.h"
#include "platform/ui/field.h"
#include "platform/ui/form.h"
#include "platform/ui/help.h"
#include "platform/ui/runtime.h"

namespace corvane::platform {

namespace {
constexpr size_t kMaxAlerts = 16;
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
  const Element* group = f.group();
  // Completion takes each field once, in the occurrence the index selects, in either order.
  if (group && !completing_) {
    const Var index = bound(group->var);
    const int o = occurrence_of(group);
    const bool more = direction > 0 ? o < group->count : direction < 0 && o > 1;
    if (group->row_by_row && direction != 0) {
      // The group's fields are numbered together: from its last field (or back from its
      // first) the next (previous) occurrence starts over.
      int first = field_, last = field_;
      while (first > 1 && fields_[static_cast<size_t>(first - 2)]->group_no() == f.group_no())
        --first;
      while (last < field_count() && fields_[static_cast<size_t>(last)]->group_no() == f.group_no())
        ++last;
      const bool at_edge = direction > 0 ? field_ == last : field_ == first;
      if (at_edge && more) {
        index.set_number(o + direction);
        next_ = direction > 0 ? first : last;
        return;
      }
    } else if (f.element().kind == ElementKind::Entry && more) {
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

void Window::finish(const Field& f, const FieldEnd& end) {
  if (end.key) last_key_ = *end.key;
  switch (end.go) {
    case FieldEnd::Go::Forward:
      move_on(f, +1);
      break;
    case FieldEnd::Go::Back:
      move_on(f, -1);
      break;
    case FieldEnd::Go::Stay:
      next_ = field_;
      break;
    case FieldEnd::Go::To:
      next_ = end.to;
      break;
  }
}

// The field just left is the last area written: pop-ups open beside it.
void Window::leave(const Field& f) {
  const FieldPlace p = f.place();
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
  if (next_ < 1 || next_ > field_count()) next_ = 1;
  field_ = next_;
  Field& f = *fields_[static_cast<size_t>(field_ - 1)];

  if (completing_) {
    switch (f.complete()) {
      case Completion::Refused:
        // A field that refuses its value ends the pass; the user edits it.
        completing_ = false;
        rt_.beep();
        finish(f, f.edit_refused());
        return;
      case Completion::Chooses:
        // Completing a list chooses the row the bar stands on, as Enter would; the list
        // stays the field the next accept step starts on. A selection bar likewise.
        last_key_ = key::None;
        completing_ = false;
        next_ = field_;
        return;
      case Completion::Done:
        break;
    }
    last_key_ = key::None;
    // The pass ends after the last field, and leaves every group's index where it was.
    const bool was_last = field_ == field_count();
    move_on(f, +1);
    if (was_last) completing_ = false;
    return;
  }

  if (f.passed_over()) {
    move_on(f, +1);
    return;
  }
  finish(f, f.edit());
}

}  // namespace corvane::platform
