// The menu: a framed window with a title, a separator under it and one menu field of items;
// the user moves the bar, chooses an item, the item's procedure runs, and the menu is
// offered again until Quit, Esc or Ctrl-Esc returns to the caller.
//
// Every menu is one MenuDef, a row of values: the window's size, position, colours, title and
// help topic, and the items with what each does. run_menu() runs any of them; the window is
// built once from the row, so a new menu is a new row, never new code. The pattern needs only
// the Session of the program it runs in, so the reporting program's menu is a row too
// (MenuOf its own state).
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/ui/form.h"
#include "screens/app.h"

namespace corvane::screens {

// A menu's window, in window units. The pattern adds what every menu has: the double-line
// frame and the separator under the title in the frame colour, two invisible fields at the
// end of the title row, and the menu field with the items in item_colour and the bar in the
// menu highlight.
struct MenuLayout {
  int rows, cols;
  int row = 0, col = 0;  // fixed top-left screen position; 0: placed by the placement rule
  uint8_t base;
  uint8_t frame = 0;  // 0: the colour painted under each part of it
  std::string title;
  int title_col;
  uint8_t title_colour = 0;  // 0: the colour painted under it
  std::string help;
  // Colour areas (title row, margins, item panel, shadows), painted before anything is drawn.
  std::vector<platform::Element> areas = {};
  // Whatever else the window shows, drawn after the frame and title.
  std::vector<platform::Element> extras = {};
  uint8_t item_colour = 0;  // 0: the colour painted under each item
};

// Whether Esc can leave the menu: a sub-menu gives way to its caller, the main menu only
// offers itself again.
enum class OnEsc : uint8_t { Return, Stay };

// Quit: back to whoever called the menu.
struct MenuReturn {};
inline constexpr MenuReturn kReturn{};

// What choosing an item does: call a procedure of the program `Ctx` runs (with the menu's
// date when it takes one), return to the menu's caller, or nothing (the menu is offered
// again).
template <class Ctx>
struct MenuActionOf {
  enum class Kind : uint8_t { Nothing, Call, CallWithDate, Return };
  Kind kind = Kind::Nothing;
  void (*call)(Ctx&) = nullptr;
  void (*call_with_date)(Ctx&, int32_t) = nullptr;

  constexpr MenuActionOf() = default;
  constexpr MenuActionOf(void (*p)(Ctx&)) : kind(Kind::Call), call(p) {}
  constexpr MenuActionOf(void (*p)(Ctx&, int32_t)) : kind(Kind::CallWithDate), call_with_date(p) {}
  constexpr MenuActionOf(MenuReturn) : kind(Kind::Return) {}
};

template <class Ctx>
struct MenuEntryOf {
  std::string text;  // CP437
  int row, col;      // window position of its first character
  MenuActionOf<Ctx> action;
};

// The menu's window: the layout, with the items' texts at their places.
struct MenuItemPlace {
  std::string text;  // CP437
  int row, col;
};
platform::ScreenDef menu_window(MenuLayout layout, const std::vector<MenuItemPlace>& items);

// The loop every menu runs until the user leaves it: `chosen` gets the number (from 1) of
// each item chosen and says whether the menu goes on (true) or returns to its caller.
// Leaving closes the window and gives back what lay under it.
void run_menu_loop(Session& session, const platform::ScreenDef& window, OnEsc on_esc,
                   const std::function<bool(int choice)>& chosen);

// One row of a menu table, for a program whose procedures take a Ctx (a Session).
template <class Ctx>
struct MenuOf {
  MenuOf(MenuLayout layout, std::vector<MenuEntryOf<Ctx>> entries, OnEsc esc = OnEsc::Return)
      : window(menu_window(std::move(layout), places(entries))), on_esc(esc) {
    for (const auto& e : entries) actions.push_back(e.action);
    if (actions.empty() || actions.back().kind != MenuActionOf<Ctx>::Kind::Return)
      throw std::logic_error("menu " + window.help + ": its last item must be its Quit");
  }

  platform::ScreenDef window;              // fields: 1 and 2 invisible, 3 the menu ("MenuChoice")
  std::vector<MenuActionOf<Ctx>> actions;  // by choice number, from 1
  OnEsc on_esc;

 private:
  static std::vector<MenuItemPlace> places(const std::vector<MenuEntryOf<Ctx>>& entries) {
    std::vector<MenuItemPlace> out;
    for (const auto& e : entries) out.push_back({e.text, e.row, e.col});
    return out;
  }
};

// Runs the menu until the user leaves it, calling the chosen items' procedures in between;
// date is handed to every item that takes one.
template <class Ctx>
void run_menu(Ctx& ctx, const MenuOf<Ctx>& menu, int32_t date = 0) {
  using Kind = typename MenuActionOf<Ctx>::Kind;
  run_menu_loop(ctx, menu.window, menu.on_esc, [&](int choice) {
    if (choice < 1 || choice > static_cast<int>(menu.actions.size())) return true;
    const MenuActionOf<Ctx>& a = menu.actions[static_cast<size_t>(choice - 1)];
    switch (a.kind) {
      case Kind::Return:
        return false;
      case Kind::Call:
        a.call(ctx);
        break;
      case Kind::CallWithDate:
        a.call_with_date(ctx, date);
        break;
      case Kind::Nothing:
        break;
    }
    return true;
  });
}

// Corvane's own menus, whose procedures take the App.
using MenuAction = MenuActionOf<App>;
using MenuEntry = MenuEntryOf<App>;
using MenuDef = MenuOf<App>;

}  // namespace corvane::screens
