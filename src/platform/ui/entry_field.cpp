// The entry field: a line of text or a number through its picture, edited in place. The
// field keeps, per occurrence, the text it shows; a number field also the number it was
// given and the text for that number, so that while the text is unchanged it stores that
// number exactly (a number the picture cannot show whole, a time with seconds, a date
// outside the two-digit year's window). Only the picture's slots are edited: the literals
// ("/", "(") stay where they are.
#include <map>

#include "platform/io/keys.h"
#include "platform/ui/edit_line.h"
#include "platform/ui/field.h"
#include "platform/ui/runtime.h"

namespace corvane::platform {

namespace {

constexpr int kEntryTab = 8;  // an entry field's tab stops

// The characters a number field takes: digits, and the group separators of its picture.
// Everything else is refused while typed, "e" and "E" included: no picture holds an
// exponent, and a date's place holds only a digit.
bool number_key(const Picture& p, int k) {
  return (k >= '0' && k <= '9') || is_group_separator(p, static_cast<char>(k));
}

class EntryField final : public Field {
 public:
  using Field::Field;

  bool passed_over() const override { return element().picture.width == 0; }
  bool shown_by_display() const override { return true; }

  void show(int occurrence) override { put(pos(occurrence), load(occurrence), colour(occurrence)); }

  FieldEnd edit() override { return run(-1); }
  FieldEnd edit_refused() override {
    const int o = occurrence();
    return run(first_wrong_slot(element().picture, text_of(o), current_year()));
  }

  Completion complete() override {
    if (passed_over()) return Completion::Done;
    if (!complete_with(occurrence(), text_of(occurrence()))) return Completion::Refused;
    leave();
    return Completion::Done;
  }

  void store() override {
    if (passed_over()) return;
    const int o = occurrence();
    const std::string text = text_of(o);
    if (numeric()) {
      if (const auto value = number_value(o, text, false)) var().set_number(*value, o);
    } else if (const auto t = checked(text, false)) {
      var().set_text(*t, o);
    }
  }

 private:
  struct Buffer {
    std::string text;       // what the field shows now
    int64_t held = 0;       // a number field: the number it was last given
    std::string held_text;  // and the text that shows that number
  };

  bool numeric() const { return element().picture.numeric(); }
  uint8_t colour(int occurrence) const { return normal_colour(occurrence); }

  // Takes the variable's value afresh; the text that shows it.
  const std::string& load(int occurrence) {
    const Element& e = element();
    const Var v = var();
    Buffer& b = buffers_[occurrence];
    if (numeric()) {
      b.held = v.is_none() ? 0 : v.number(occurrence);
      b.held_text = format_number(e.picture, b.held);
      b.text = b.held_text;
    } else {
      b.text = v.is_none() ? std::string(static_cast<size_t>(e.picture.width), ' ')
                           : format_text(e.picture, v.text(occurrence));
    }
    return b.text;
  }

  std::string text_of(int occurrence) {
    const auto it = buffers_.find(occurrence);
    return it != buffers_.end() ? it->second.text : load(occurrence);
  }

  // The text a text field completes to: left-justified when it asks for it; nothing when
  // the required option refuses it.
  std::optional<std::string> checked(std::string text, bool for_completion) const {
    const Element& e = element();
    if (e.options & opt::left_justify) {
      const size_t first = text.find_first_not_of(' ');
      text = first == std::string::npos ? "" : text.substr(first);
      text.resize(static_cast<size_t>(e.picture.width), ' ');
    }
    if (for_completion && (e.options & opt::required) &&
        text.find_first_not_of(' ') == std::string::npos)
      return std::nullopt;
    return text;
  }

  // The number a number field's text stands for: the number the field holds while the
  // text is the one shown for it, else what the text reads as; nothing when the picture
  // refuses the text or, on completion, the required option refuses 0.
  std::optional<int64_t> number_value(int occurrence, const std::string& text,
                                      bool for_completion) const {
    const Picture& p = element().picture;
    std::optional<int64_t> value;
    const auto it = buffers_.find(occurrence);
    if (it != buffers_.end() && text == it->second.held_text) {
      value = it->second.held;
    } else if (first_wrong_slot(p, text, current_year()) < 0) {
      value = parse_number(p, text, current_year());
    }
    if (!value || (for_completion && (element().options & opt::required) && *value == 0))
      return std::nullopt;
    return value;
  }

  // Stores the value of this text into the variable and shows it as stored; false, with
  // nothing stored, when the field refuses the text.
  bool complete_with(int occurrence, const std::string& text) {
    if (numeric()) {
      const auto value = number_value(occurrence, text, true);
      if (!value) return false;
      var().set_number(*value, occurrence);
    } else {
      const auto t = checked(text, true);
      if (!t) return false;
      var().set_text(*t, occurrence);
    }
    show(occurrence);
    return true;
  }

  FieldEnd run(int start_cursor);

  std::map<int, Buffer> buffers_;  // by occurrence
};

FieldEnd EntryField::run(int start_cursor) {
  const Element& e = element();
  const int o = occurrence();
  const Pos p = pos(o);
  const uint8_t normal = colour(o);
  const uint8_t selected = selected_for(e.selected, normal);
  const std::vector<int> offsets = slot_offsets(e.picture);
  const int width = static_cast<int>(offsets.size());

  const std::string now = text_of(o);
  std::string slots;
  for (int off : offsets) slots.push_back(now[static_cast<size_t>(off)]);
  std::string kept = slots;
  EditLine line(slots.data(), width);
  // A number field without a value shows blank, not its literals, until something is typed
  // into it.
  bool typed = false;
  if (auto r = take_resume(o)) {
    kept = r->kept;
    typed = r->typed;
    line.set_cursor(r->cursor);
  }
  if (start_cursor >= 0) line.set_cursor(start_cursor);

  auto text_now = [&] {
    if (numeric() && !typed && slots.find_first_not_of(' ') == std::string::npos)
      return std::string(static_cast<size_t>(e.picture.width), ' ');
    return fill_slots(e.picture, slots);
  };
  auto redraw = [&](uint8_t attr) {
    Buffer& b = buffers_[o];
    b.text = text_now();
    put(p, b.text, attr);
  };
  auto finish = [&](int k, FieldEnd::Go go) {
    redraw(normal);
    leave();
    return FieldEnd{k, go};
  };
  // Completing applies the picture's check and the options; a refused value keeps the
  // cursor in the field, on the first group in the way.
  auto complete = [&](int k) -> std::optional<FieldEnd> {
    const std::string text = text_now();
    if (!complete_with(o, text)) {
      rt().beep();
      if (const int wrong = first_wrong_slot(e.picture, text, current_year()); wrong >= 0)
        line.set_cursor(wrong);
      return std::nullopt;
    }
    leave();
    return FieldEnd{k, FieldEnd::Go::Forward};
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
                                                     : rt().insert_mode();
    rt().screen().set_cursor(rect().row + p.row - 1,
                             rect().col + p.col - 1 + offsets[static_cast<size_t>(line.cursor())]);
    const int k = read_key();
    if (is_alert(k)) {
      keep_resume({o, line.cursor(), kept, typed});
      return finish(k, FieldEnd::Go::Stay);
    }
    switch (k) {
      case key::Enter:
      case key::Down:
        if (auto end = complete(k)) return *end;
        break;
      case key::Esc:
        if (slots != kept) {
          restore_kept();
          line.home();
          break;
        }
        restore_kept();  // a separator typed at a group's start changed nothing
        return finish(k, FieldEnd::Go::Back);
      case key::Up:
        restore_kept();
        return finish(k, FieldEnd::Go::Back);
      case key::Ins:
        rt().set_insert_mode(!rt().insert_mode());
        break;
      case key::Right:
      case key::Tab: {
        // At its end a field that advances by itself is completed.
        const bool at_end = k == key::Right ? line.at_last() : !line.stop_ahead(kEntryTab);
        if (auto_advance && at_end) {
          if (auto end = complete(k)) return *end;
          break;
        }
        [[fallthrough]];
      }
      default: {
        const LineKey done = edit_line_key(line, k, insert, {kEntryTab, false});
        if (done == LineKey::Refused) rt().beep();
        if (done != LineKey::NotMine) break;
        if (!key::is_character(k) || (numeric() && !number_key(e.picture, k))) {
          rt().beep();
          break;
        }
        if (numeric() && is_group_separator(e.picture, static_cast<char>(k))) {
          int cursor = line.cursor();
          if (type_group_separator(e.picture, slots, cursor)) {
            line.set_cursor(cursor);
            typed = true;
          } else {
            rt().beep();
          }
          break;
        }
        const bool on_last = line.at_last();
        if (!type_on_line(line, k, insert, e.options & opt::upper)) {
          rt().beep();
          break;
        }
        typed = true;
        if (on_last && auto_advance) {
          redraw(selected);
          if (auto end = complete(k)) return *end;
        }
        break;
      }
    }
    redraw(selected);
  }
}

std::unique_ptr<Field> make_entry(Window& w, const FieldSite& site) {
  return std::make_unique<EntryField>(w, site);
}

}  // namespace

Element entry(int row, int col, Picture p, VarRef var, unsigned options, uint8_t colour,
              uint8_t selected) {
  Element e;
  e.kind = ElementKind::Entry;
  e.row = row, e.col = col, e.cols = p.width;
  e.picture = p;
  e.var = std::move(var);
  e.colour = colour;
  e.options = options;
  e.selected = selected;
  e.make = make_entry;
  return e;
}

Element hidden_entry(int row, int col) {
  return entry(row, col, pic::string(0), VarRef{});
}

}  // namespace corvane::platform
