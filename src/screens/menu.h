// The menu: a framed window with a title, a separator under it and one menu field of items;
// the user moves the bar, chooses an item, the item's procedure runs, and the menu is
// offered again until Quit, Esc or Ctrl-Esc returns to the caller.
//
// Every menu is one MenuDef, a row of values: the window's size, position, colours, title and
// help topic, and the items with what each does. run_menu() runs any of them; the window is
// built once from the row, so a new menu is a new row, never new code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/form.h"
#include "screens/app.h"

namespace corvane::screens {

// What choosing an item does: call a procedure (with the menu's date when it takes one),
// return to the menu's caller, or nothing (the menu is offered again).
struct MenuAction {
  enum class Kind : uint8_t { Nothing, Call, CallWithDate, Return };
  Kind kind = Kind::Nothing;
  Procedure call = nullptr;
  DatedProcedure call_with_date = nullptr;

  constexpr MenuAction() = default;
  constexpr MenuAction(Procedure p) : kind(Kind::Call), call(p) {}
  constexpr MenuAction(DatedProcedure p) : kind(Kind::CallWithDate), call_with_date(p) {}
  explicit constexpr MenuAction(Kind k) : kind(k) {}
};

// Quit: back to whoever called the menu.
inline constexpr MenuAction kReturn{MenuAction::Kind::Return};

struct MenuEntry {
  std::string text;  // CP437
  int row, col;      // window position of its first character
  MenuAction action;
};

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

// One row of the menu table.
struct MenuDef {
  MenuDef(MenuLayout layout, std::vector<MenuEntry> entries, OnEsc on_esc = OnEsc::Return);

  platform::ScreenDef window;       // fields: 1 and 2 invisible, 3 the menu ("MenuChoice")
  std::vector<MenuAction> actions;  // by choice number, from 1
  OnEsc on_esc;
};

// Runs the menu until the user leaves it, calling the chosen items' procedures in between;
// date is handed to every item that takes one. Leaving closes the window and gives back
// what lay under it.
void run_menu(App& app, const MenuDef& menu, int32_t date = 0);

}  // namespace corvane::screens
