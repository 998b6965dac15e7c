// The menu pattern: the window built from a menu's row, and the one loop every menu runs.
#include "screens/menu.h"

#include <cstring>

#include "platform/io/keys.h"
#include "platform/ui/runtime.h"
#include "screens/scheme.h"

namespace corvane::screens {

using namespace platform;

namespace {

// Field numbers in every menu window.
constexpr int kBackField = 1, kForwardField = 2, kMenuField = 3;

// The menu variable: the chosen item's text.
struct MenuVariables {
  char MenuChoice[32];
};

}  // namespace

ScreenDef menu_window(MenuLayout l, const std::vector<MenuItemPlace>& places) {
  ScreenDef s{.rows = l.rows,
              .cols = l.cols,
              .row = l.row,
              .col = l.col,
              .base = l.base,
              .help = std::move(l.help)};
  s.elements = std::move(l.areas);
  s.elements.push_back(frame(1, 1, l.rows, l.cols, l.frame));
  s.elements.push_back(separator(3, 1, l.cols, l.frame));
  s.elements.push_back(text(2, l.title_col, std::move(l.title), l.title_colour));
  for (Element& e : l.extras) s.elements.push_back(std::move(e));
  s.elements.push_back(hidden_entry(2, l.cols - 1));
  s.elements.push_back(hidden_entry(2, l.cols - 1));
  std::vector<MenuItem> items;
  for (const MenuItemPlace& p : places)
    items.push_back({p.text, p.row, p.col, l.item_colour, kMenuHighlight});
  s.elements.push_back(menu(&MenuVariables::MenuChoice, std::move(items)));
  return s;
}

void run_menu_loop(Session& session, const ScreenDef& window, OnEsc on_esc,
                   const std::function<bool(int choice)>& chosen) {
  // Blank, so the bar starts on the first item.
  MenuVariables v;
  std::memset(v.MenuChoice, ' ', sizeof v.MenuChoice);
  Window w(session.rt, window, {v});
  session.rt.screen().hide_cursor();

  for (;;) {
    w.clear_alerts();
    w.alert(key::CtrlEsc);
    w.alert(key::CtrlEnter);
    w.accept();
    if (w.last_key() == key::CtrlEsc) return;
    if (w.last_key() == key::CtrlEnter) {
      w.update();
      w.select(w.field());
      w.complete_all();
      continue;
    }
    // The main menu never walks back through the invisible fields: Esc there only leaves
    // the menu field, which offers itself again.
    if (on_esc == OnEsc::Stay && w.field() != kMenuField) continue;
    switch (w.field()) {
      case kBackField:
        if (w.last_key() == key::Esc) return;
        break;
      case kForwardField:
        w.select(w.last_key() == key::Esc ? kBackField : kMenuField);
        break;
      case kMenuField:
        if (!chosen(w.choice())) return;
        break;
      default:
        break;
    }
  }
}

}  // namespace corvane::screens
