// The menus: each shows its window, lets the user choose an item, calls the item's
// procedure and shows the menu again, until Quit, Esc or Ctrl-Esc returns to the caller.
// All six, MAIN included, are rows of one menu table run by the menu pattern.
#pragma once

#include <cstdint>

#include "screens/app.h"
#include "screens/menu.h"

namespace corvane::shell {

using screens::App;

void CON_MGR(App& app);   // the contact manager: the five contact browses
void NOTEBOOK(App& app);  // the contact notebook, from the contact form
void NB_MAIN(App& app);   // the general notebook
// The appointment notebook; date is passed on to each browse (0 when the caller has none).
void NB_APPT(App& app, int32_t date = 0);
void SET_OPT(App& app);  // the user options

// The rows of the menu table.
enum class MenuRow { MAIN, CON_MGR, NOTEBOOK, NB_MAIN, NB_APPT, SET_OPT };
const screens::MenuDef& menu_row(MenuRow row);

}  // namespace corvane::shell
