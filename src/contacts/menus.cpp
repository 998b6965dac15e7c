// CON_MGR, the contact manager's menu of the five contact browses, and NOTEBOOK, the menu of
// the open contact's notes that the contact form opens: rows of the menu pattern.
#include "contacts/contacts.h"
#include "screens/menu.h"
#include "screens/scheme.h"

namespace corvane::contacts {

using namespace platform;
using screens::kMenuFrame;
using screens::kMenuOnBlue;
using screens::kMenuPanel;
using screens::kMenuShadow;
using screens::kReturn;
using screens::MenuDef;
using screens::MenuLayout;
namespace c = platform::colour;
using screens::attr;

namespace {

// clang-format off
const MenuDef kConMgr{MenuLayout{
         .rows = 16,
         .cols = 30,
         .base = attr(c::BrightWhite, c::Black),
         .frame = kMenuFrame,
         .title = "Corvane - Contact Manager",
         .title_col = 4,
         .help = "HLP_GETR",
         .areas =
             {
                 area(2, 2, 1, 28, kMenuOnBlue),  // title row
                 area(4, 2, 1, 28, kMenuOnBlue),
                 area(5, 2, 9, 5, kMenuOnBlue),  // margins beside the panel
                 area(5, 26, 9, 4, kMenuOnBlue),
                 area(5, 7, 9, 19, kMenuPanel),
             },
     },
     {
         {"Record by Date", 6, 8, GET_DATE},
         {"Record by Name", 7, 8, GET_NAME},
         {"Record by Company", 8, 8, GET_COMP},
         {"Record by User 1", 9, 8, GET_USR1},
         {"Record by User 2", 10, 8, GET_USR2},
         {"Quit", 12, 14, kReturn},
     }};

const MenuDef kNotebook{MenuLayout{
         .rows = 15,
         .cols = 31,
         .row = 6,
         .col = 46,
         .base = kMenuOnBlue,
         .frame = kMenuFrame,
         .title = "Notebook Menu",
         .title_col = 10,
         .help = "CON_NB",
         .areas =
             {
                 area(2, 2, 1, 29, attr(c::BrightWhite, c::Black)),  // row 2 around the title
                 area(2, 9, 1, 15, kMenuOnBlue),
                 area(5, 6, 8, 22, kMenuPanel),
                 area(6, 28, 8, 1, kMenuShadow),
                 area(13, 7, 1, 22, kMenuShadow),
             },
     },
     {
         {"Notes by Description", 6, 7, NTE_DESC},
         {"Notes by Name", 7, 7, NTE_NAME},
         {"Notes by Company", 8, 7, NTE_COMP},
         {"Notes by Date", 9, 7, NTE_DATE},
         {"Quit", 11, 13, kReturn},
     }};
// clang-format on

}  // namespace

void CON_MGR(App& app) {
  screens::run_menu(app, kConMgr);
}
void NOTEBOOK(App& app) {
  screens::run_menu(app, kNotebook);
}

}  // namespace corvane::contacts
