// NB_MAIN, the general notebook's menu, and NB_APPT, the appointment notebook's, whose items
// take the menu's date: rows of the menu pattern.
#include "notebook/notebook.h"
#include "screens/menu.h"
#include "screens/scheme.h"

namespace corvane::notebook {

using namespace platform;
using screens::kMenuFrame;
using screens::kMenuOnBlue;
using screens::kMenuPanel;
using screens::kReturn;
using screens::MenuDef;
using screens::MenuLayout;
namespace c = platform::colour;
using screens::attr;

namespace {

// clang-format off
const MenuDef kNbMain{MenuLayout{
         .rows = 15,
         .cols = 33,
         .base = attr(c::Blue, c::Black),
         .frame = kMenuFrame,
         .title = "Notebook Main Menu",
         .title_col = 9,
         .help = "HLP_NB",
         .areas =
             {
                 area(2, 2, 1, 6, kMenuFrame),  // the ends of row 2
                 area(2, 28, 1, 5, kMenuFrame),
                 area(2, 8, 1, 20, kMenuOnBlue),  // title area
                 area(4, 2, 1, 31, kMenuOnBlue),
                 area(5, 2, 8, 5, kMenuOnBlue),  // margins beside the panel
                 area(5, 29, 8, 4, kMenuOnBlue),
                 area(5, 7, 8, 22, kMenuPanel),
             },
     },
     {
         {"Notes by Date", 6, 8, NB_DATE},
         {"Notes by Name", 7, 8, NB_NAME},
         {"Notes by Company", 8, 8, NB_COMP},
         {"Notes by Description", 9, 8, NB_DESC},
         {"Quit", 11, 14, kReturn},
     }};

// Each label has its own column, chosen to centre it in the 50 columns: "Get Notes by Description"
// is 24 long and starts at 14, which leaves 13 columns on either side. A label of another length
// needs its column worked out again. The browses here take the date as a second argument, so the
// table must be run with one; kReturn serves in both menus.
const MenuDef kNbAppt{MenuLayout{
         .rows = 15,
         .cols = 50,
         .base = attr(c::LightCyan, c::Black),
         .title = "Appointment Notebook",
         .title_col = 14,
         .help = "NB_APPT",
         .item_colour = attr(c::Cyan, c::Black),
     },
     {
         {"Get Notes by Date", 5, 18, APNB_DATE},
         {"Get Notes by Name", 7, 18, APNB_NAME},
         {"Get Notes by Company", 9, 16, APNB_COMP},
         {"Get Notes by Description", 11, 14, APNB_DESC},
         {"Quit", 13, 24, kReturn},
     }};
// clang-format on

}  // namespace

// Passes no date, since the browses in its table take the App alone.
void NB_MAIN(App& app) {
  screens::run_menu(app, kNbMain);
}
// The date goes to the chosen browse unchecked. Called without one, it is 0, and APNB_DATE then
// lists the notes that belong to no day, not those of every day.
void NB_APPT(App& app, int32_t date) {
  screens::run_menu(app, kNbAppt, date);
}

}  // namespace corvane::notebook
