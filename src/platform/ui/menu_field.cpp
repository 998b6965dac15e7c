// The menu field: a bar over the menu's items. Choosing one puts its text in the menu's
// variable and its number in the window's choice.
#include "platform/io/cp437.h"
#include "platform/io/keys.h"
#include "platform/ui/field.h"
#include "platform/ui/runtime.h"
#include "platform/ui/strings.h"

namespace corvane::platform {

namespace {

// The variable holds an item's text, not its number, so show() and edit() each look the bar's item
// up again from that text. In between, bar_ keeps it for place() and complete().
class MenuField final : public Field {
 public:
  MenuField(Window& w, const FieldSite& site) : Field(w, site), bar_(matching_item()) {}

  // The bar goes to the item that the variable names (the first when none does).
  void show(int) override {
    bar_ = matching_item();
    for (size_t i = 0; i < element().items.size(); ++i) draw_item(static_cast<int>(i), false);
  }

  // Enter stores the item; an alert key or Esc leaves the variable and the choice as they were.
  FieldEnd edit() override;

  // Takes the item under the bar just as Enter does in edit(), but without waiting for a key.
  Completion complete() override {
    choose();
    return Completion::Done;
  }

  FieldPlace place() const override {
    const Element& e = element();
    if (e.items.empty()) return Field::place();
    const MenuItem& it = e.items[static_cast<size_t>(bar_)];
    return {rect().row + it.row - 1, rect().col + it.col - 1, static_cast<int>(it.text.size()), 1};
  }

 private:
  // Trailing blanks are ignored on both sides, so a padded variable still matches, but case
  // counts. Of two equal texts the first wins.
  int matching_item() const {
    const Var v = var();
    if (v.is_none()) return 0;
    const std::string text = v.text();
    const std::string_view want = rtrim(text);
    const auto& items = element().items;
    for (size_t i = 0; i < items.size(); ++i)
      if (rtrim(items[i].text) == want) return static_cast<int>(i);
    return 0;
  }

  void draw_item(int item, bool highlighted) const {
    const MenuItem& it = element().items[static_cast<size_t>(item)];
    const Pos p{it.row, it.col};
    const uint8_t normal = colour_at(it.colour, p);
    put(p, it.text, highlighted ? selected_for(it.selected, normal) : normal);
  }

  void choose() {
    const MenuItem& it = element().items[static_cast<size_t>(bar_)];
    // bar_ counts from 0 and the choice from 1.
    set_choice(bar_ + 1);
    var().set_text(it.text);
    draw_item(bar_, true);
    rt().screen().set_last_area(
        Area{rect().row + it.row - 1, rect().col + it.col - 1, static_cast<int>(it.text.size())});
    rt().screen().hide_cursor();
  }

  int bar_;  // the item the bar is on, from 0
};

FieldEnd MenuField::edit() {
  const Element& e = element();
  const int count = static_cast<int>(e.items.size());
  // Besides having nothing to choose, an empty menu must leave here because the key steps below
  // divide by count.
  if (count == 0) return FieldEnd{std::nullopt, FieldEnd::Go::Forward};
  // The old item is put back to normal before bar_ changes; otherwise a bar left by an earlier
  // edit() would stay lit beside the new one.
  draw_item(bar_, false);
  bar_ = matching_item();
  rt().screen().hide_cursor();
  for (;;) {
    draw_item(bar_, true);
    const int k = read_key();
    if (is_alert(k)) return FieldEnd{k, FieldEnd::Go::Stay};
    const int was = bar_;
    switch (k) {
      case key::Up:
      case key::ShiftTab:
        // Adding count first keeps the remainder from going negative: from item 0 of 5, (0 + 5 -
        // 1) % 5 is 4, the last item.
        bar_ = (bar_ + count - 1) % count;
        break;
      case key::Down:
      case key::Tab:
        bar_ = (bar_ + 1) % count;
        break;
      case key::Home:
        bar_ = 0;
        break;
      case key::End:
        bar_ = count - 1;
        break;
      case key::Enter:
        choose();
        return FieldEnd{k, FieldEnd::Go::Forward};
      case key::Esc:
        draw_item(bar_, false);
        return FieldEnd{k, FieldEnd::Go::Back};
      default: {
        if (!key::is_character(k)) {
          rt().beep();
          break;
        }
        // To the next item whose text starts with the letter, whatever its case.
        const uint8_t want = cp437_upper(static_cast<uint8_t>(k));
        int found = -1;
        // The search starts after the bar and reaches the bar's own item last, at i == count. With
        // 3 items and the bar on 1 it tries 2, 0, 1, so repeating a letter steps through its
        // items, and a letter only the current item has does not beep.
        for (int i = 1; i <= count && found < 0; ++i) {
          const int j = (bar_ + i) % count;
          const std::string& t = e.items[static_cast<size_t>(j)].text;
          if (!t.empty() && cp437_upper(static_cast<uint8_t>(t[0])) == want) found = j;
        }
        if (found < 0)
          rt().beep();
        else
          bar_ = found;
        break;
      }
    }
    // Only the old item is redrawn here; the next pass of the loop lights the new one.
    if (bar_ != was) draw_item(was, false);
  }
}

std::unique_ptr<Field> make_menu(Window& w, const FieldSite& site) {
  return std::make_unique<MenuField>(w, site);
}

}  // namespace

Element menu(VarRef var, std::vector<MenuItem> items) {
  Element e;
  e.kind = ElementKind::Menu;
  e.var = std::move(var);
  e.items = std::move(items);
  // The element takes its first item's position as its own; with no items it keeps the default.
  if (!e.items.empty()) e.row = e.items.front().row, e.col = e.items.front().col;
  e.make = make_menu;
  return e;
}

}  // namespace corvane::platform
