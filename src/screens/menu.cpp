// The menu pattern: the window built from a menu's row, and the one loop every menu runs.
#include "screens/menu.h"

#include <cassert>
#include <cstring>

#include "platform/io/keys.h"
#include "platform/ui/runtime.h"
#include "screens/scheme.h"

namespace corvane::screens {

using namespace platform;

namespace {

// Field numbers in every menu window.
constexpr int kBackField = 1, kForwardField = 2, kMenuField = 3;

ScreenDef menu_window(MenuLayout l, const std::vector<MenuEntry>& entries) {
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
  for (const MenuEntry& e : entries)
    items.push_back({e.text, e.row, e.col, l.item_colour, kMenuHighlight});
  s.elements.push_back(menu("MenuChoice", std::move(items)));
  return s;
}

std::vector<MenuAction> actions_of(const std::vector<MenuEntry>& entries) {
  std::vector<MenuAction> actions;
  for (const MenuEntry& e : entries) actions.push_back(e.action);
  return actions;
}

}  // namespace

MenuDef::MenuDef(MenuLayout layout, std::vector<MenuEntry> entries, OnEsc esc)
    : window(menu_window(std::move(layout), entries)), actions(actions_of(entries)), on_esc(esc) {
  assert(!actions.empty() && actions.back().kind == MenuAction::Kind::Return &&
         "the last item of every menu is its Quit");
}

void run_menu(App& app, const MenuDef& menu, int32_t date) {
  // The menu variable: the chosen item's text. Blank, so the bar starts on the first item.
  char MenuChoice[32];
  std::memset(MenuChoice, ' ', sizeof MenuChoice);
  Window w(app.rt, menu.window, {{"MenuChoice", MenuChoice}});
  app.rt.screen().hide_cursor();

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
    if (menu.on_esc == OnEsc::Stay && w.field() != kMenuField) continue;
    switch (w.field()) {
      case kBackField:
        if (w.last_key() == key::Esc) return;
        break;
      case kForwardField:
        w.select(w.last_key() == key::Esc ? kBackField : kMenuField);
        break;
      case kMenuField: {
        const int choice = w.choice();
        if (choice < 1 || choice > static_cast<int>(menu.actions.size())) break;
        const MenuAction& a = menu.actions[static_cast<size_t>(choice - 1)];
        switch (a.kind) {
          case MenuAction::Kind::Return:
            return;
          case MenuAction::Kind::Call:
            a.call(app);
            break;
          case MenuAction::Kind::CallWithDate:
            a.call_with_date(app, date);
            break;
          case MenuAction::Kind::Nothing:
            break;
        }
        break;
      }
      default:
        break;
    }
  }
}

}  // namespace corvane::screens
