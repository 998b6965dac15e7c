// The sub-menus: each shows its window, lets the user choose an item, calls the item's
// procedure and shows the menu again, until Quit, Esc or Ctrl-Esc returns to the caller.
#pragma once

#include <cstdint>

#include "screens/app.h"

namespace corvane::shell {

using screens::App;

void CON_MGR(App& app);   // the contact manager: the five contact browses
void NOTEBOOK(App& app);  // the contact notebook, from the contact form
void NB_MAIN(App& app);   // the general notebook
// The appointment notebook; date is passed on to each browse (0 when the caller has none).
void NB_APPT(App& app, int32_t date = 0);
void SET_OPT(App& app);   // the user options

}  // namespace corvane::shell
