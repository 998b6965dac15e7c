// MAIN: the main menu, from which every function of the program is reached. It is the menu
// table's first row; its Quit and Ctrl-Esc end the program by returning.
#include "shell/app.h"
#include "shell/menus.h"

namespace corvane::shell {

void MAIN(App& app) {
  screens::run_menu(app, menu_row(MenuRow::MAIN));
}

}  // namespace corvane::shell
