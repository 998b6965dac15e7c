// MAIN: the main menu, from which every function of the program is reached. Its Quit and
// Ctrl-Esc end the program by returning.
#include "contacts/contacts.h"
#include "notebook/notebook.h"
#include "options/options.h"
#include "platform/ui/strings.h"
#include "screens/menu.h"
#include "screens/scheme.h"
#include "shell/shell.h"
#include "timemgr/timemgr.h"

namespace corvane::shell {

using namespace platform;
using screens::kMenuOnBlue;
using screens::kMenuPanel;
using screens::kMenuShadow;
using screens::kReturn;
using screens::MenuDef;
using screens::MenuLayout;
namespace c = platform::colour;
using screens::attr;
using screens::OnEsc;

namespace {

// clang-format off
const MenuDef kMain{MenuLayout{
         .rows = 25,
         .cols = 55,
         .base = attr(c::LightCyan, c::Black),
         .title = "Corvane - Personal Contact Organizer",
         .title_col = 11,
         .title_colour = kMenuOnBlue,
         .help = "HLP_MAIN",
         .areas =
             {
                 // The inside area and its narrow margins.
                 area(4, 3, 18, 3, attr(c::Black, c::Blue)),
                 area(4, 53, 18, 1, attr(c::Black, c::Blue)),
                 area(4, 6, 18, 47, kMenuOnBlue),
                 // The upper item panel, its items area and its shadow.
                 area(6, 19, 7, 20, attr(c::Blue, c::LightGrey)),
                 area(7, 21, 5, 16, kMenuPanel),
                 area(7, 39, 7, 1, kMenuShadow),
                 area(13, 20, 1, 20, kMenuShadow),
                 // The lower item panel, its items area and its shadow.
                 area(16, 19, 1, 20, attr(c::BrightWhite, c::LightGrey)),
                 area(17, 19, 3, 20, attr(c::Blue, c::LightGrey)),
                 area(17, 23, 2, 13, kMenuPanel),
                 area(17, 39, 4, 1, attr(c::Green, c::Black)),
                 area(20, 20, 1, 20, attr(c::Green, c::Black)),
             },
         .extras =
             {
                 separator(22, 1, 55),
                 text(23, 2, centred("Corvane 1.5 - your contacts, calendar and notes", 53)),
                 text(24, 2, centred("(c) 2026 The Corvane developers. No warranty.", 53)),
             },
     },
     {
         {"Contact Manager", 7, 22, contacts::CON_MGR},
         {"Time Manager", 8, 23, timemgr::CALENDAR},
         {"Notebook", 9, 25, notebook::NB_MAIN},
         {"Reporting System", 10, 21, RUN_PRT},
         {"Word Processor", 11, 22, RUN_WP},
         {"Other Options", 17, 23, options::SET_OPT},
         {"Quit", 18, 27, kReturn},
     },
     OnEsc::Stay};
// clang-format on

}  // namespace

void MAIN(App& app) {
  screens::run_menu(app, kMain);
}

}  // namespace corvane::shell
