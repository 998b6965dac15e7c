// The sub-menus (being built; until then each returns at once).
#include "shell/menus.h"

namespace corvane::shell {

void CON_MGR(App&) {}
void NOTEBOOK(App&) {}
void NB_MAIN(App&) {}
void NB_APPT(App&, int32_t) {}
void SET_OPT(App&) {}

}  // namespace corvane::shell
