// The menu table: every menu of the program as a row of the menu pattern, and the
// procedures that run them.
#include "shell/menus.h"

#include "contacts/contacts.h"
#include "notebook/notebook.h"
#include "options/options.h"
#include "platform/ui/strings.h"
#include "screens/scheme.h"
#include "shell/app.h"
#include "timemgr/timemgr.h"

namespace corvane::shell {

using namespace platform;
using screens::attr;
using screens::kReturn;
using screens::MenuDef;
using screens::MenuLayout;
using screens::OnEsc;
namespace c = platform::colour;

namespace {

// This and the next three colours have the same values as kMenuPanel, kMenuOnBlue, kMenuFrame and
// kMenuShadow in screens/scheme.h. The two sets are separate constants, so a change of scheme has
// to be made in both.
constexpr uint8_t kPanel = attr(c::Black, c::LightGrey);
// NOTEBOOK and SET_OPT use this as the base of the whole window and paint only what differs;
// CON_MGR and NB_MAIN paint it as areas over a dark base. The order of areas matters where they
// overlap: NOTEBOOK paints row 2 from column 2 to 30 in black first, then columns 9 to 23 in this
// colour for the title.
constexpr uint8_t kOnBlue = attr(c::BrightWhite, c::Blue);
// MAIN and NB_APPT give no frame colour, so theirs stays 0 and the frame takes the base painted
// under it, light cyan on black.
constexpr uint8_t kFrame = attr(c::Yellow, c::Black);
// A shadow is two strips, one row down and one column right of its panel. In SET_OPT the panel
// covers rows 5 to 12 and columns 5 to 33, so the strips are column 34 from row 6 to 13 and row 13
// from column 6 to 34. When a panel moves or grows, both strips have to follow.
constexpr uint8_t kShadow = attr(c::BrightWhite, c::Black);

// In the order of MenuRow.
// clang-format off
const MenuDef kMenuTable[] = {
    // MAIN
    {MenuLayout{
         .rows = 25,
         .cols = 55,
         .base = attr(c::LightCyan, c::Black),
         .title = "Corvane - Personal Contact Organizer",
         .title_col = 11,
         .title_colour = kOnBlue,
         .help = "HLP_MAIN",
         .areas =
             {
                 // The inside area and its narrow margins.
                 area(4, 3, 18, 3, attr(c::Black, c::Blue)),
                 area(4, 53, 18, 1, attr(c::Black, c::Blue)),
                 area(4, 6, 18, 47, kOnBlue),
                 // The upper item panel, its items area and its shadow.
                 area(6, 19, 7, 20, attr(c::Blue, c::LightGrey)),
                 area(7, 21, 5, 16, kPanel),
                 area(7, 39, 7, 1, kShadow),
                 area(13, 20, 1, 20, kShadow),
                 // The lower item panel, its items area and its shadow.
                 area(16, 19, 1, 20, attr(c::BrightWhite, c::LightGrey)),
                 area(17, 19, 3, 20, attr(c::Blue, c::LightGrey)),
                 area(17, 23, 2, 13, kPanel),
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
         {"Contact Manager", 7, 22, CON_MGR},
         {"Time Manager", 8, 23, timemgr::CALENDAR},
         {"Notebook", 9, 25, NB_MAIN},
         {"Reporting System", 10, 21, RUN_PRT},
         {"Word Processor", 11, 22, RUN_WP},
         {"Other Options", 17, 23, SET_OPT},
         {"Quit", 18, 27, kReturn},
     },
     OnEsc::Stay},

    // CON_MGR
    {MenuLayout{
         .rows = 16,
         .cols = 30,
         .base = attr(c::BrightWhite, c::Black),
         .frame = kFrame,
         .title = "Corvane - Contact Manager",
         .title_col = 4,
         .help = "HLP_GETR",
         .areas =
             {
                 area(2, 2, 1, 28, kOnBlue),  // title row
                 area(4, 2, 1, 28, kOnBlue),
                 area(5, 2, 9, 5, kOnBlue),  // margins beside the panel
                 area(5, 26, 9, 4, kOnBlue),
                 area(5, 7, 9, 19, kPanel),
             },
     },
     {
         {"Record by Date", 6, 8, contacts::GET_DATE},
         {"Record by Name", 7, 8, contacts::GET_NAME},
         {"Record by Company", 8, 8, contacts::GET_COMP},
         {"Record by User 1", 9, 8, contacts::GET_USR1},
         {"Record by User 2", 10, 8, contacts::GET_USR2},
         {"Quit", 12, 14, kReturn},
     }},

    // NOTEBOOK
    {MenuLayout{
         .rows = 15,
         .cols = 31,
         .row = 6,
         .col = 46,
         .base = kOnBlue,
         .frame = kFrame,
         .title = "Notebook Menu",
         .title_col = 10,
         .help = "CON_NB",
         .areas =
             {
                 area(2, 2, 1, 29, attr(c::BrightWhite, c::Black)),  // row 2 around the title
                 area(2, 9, 1, 15, kOnBlue),
                 area(5, 6, 8, 22, kPanel),
                 area(6, 28, 8, 1, kShadow),
                 area(13, 7, 1, 22, kShadow),
             },
     },
     {
         {"Notes by Description", 6, 7, contacts::NTE_DESC},
         {"Notes by Name", 7, 7, contacts::NTE_NAME},
         {"Notes by Company", 8, 7, contacts::NTE_COMP},
         {"Notes by Date", 9, 7, contacts::NTE_DATE},
         {"Quit", 11, 13, kReturn},
     }},

    // NB_MAIN
    {MenuLayout{
         .rows = 15,
         .cols = 33,
         .base = attr(c::Blue, c::Black),
         .frame = kFrame,
         .title = "Notebook Main Menu",
         .title_col = 9,
         .help = "HLP_NB",
         .areas =
             {
                 area(2, 2, 1, 6, kFrame),  // the ends of row 2
                 area(2, 28, 1, 5, kFrame),
                 area(2, 8, 1, 20, kOnBlue),  // title area
                 area(4, 2, 1, 31, kOnBlue),
                 area(5, 2, 8, 5, kOnBlue),  // margins beside the panel
                 area(5, 29, 8, 4, kOnBlue),
                 area(5, 7, 8, 22, kPanel),
             },
     },
     {
         {"Notes by Date", 6, 8, notebook::NB_DATE},
         {"Notes by Name", 7, 8, notebook::NB_NAME},
         {"Notes by Company", 8, 8, notebook::NB_COMP},
         {"Notes by Description", 9, 8, notebook::NB_DESC},
         {"Quit", 11, 14, kReturn},
     }},

    // NB_APPT: its items take the menu's date.
    {MenuLayout{
         .rows = 15,
         .cols = 50,
         .base = attr(c::LightCyan, c::Black),
         .title = "Appointment Notebook",
         .title_col = 14,
         .help = "NB_APPT",
         .item_colour = attr(c::Cyan, c::Black),
     },
     {
         {"Get Notes by Date", 5, 18, notebook::APNB_DATE},
         {"Get Notes by Name", 7, 18, notebook::APNB_NAME},
         {"Get Notes by Company", 9, 16, notebook::APNB_COMP},
         {"Get Notes by Description", 11, 14, notebook::APNB_DESC},
         {"Quit", 13, 24, kReturn},
     }},

    // SET_OPT
    {MenuLayout{
         .rows = 15,
         .cols = 37,
         .row = 3,
         .col = 6,
         .base = kOnBlue,
         .frame = kFrame,
         .title = "Set User Options Menu",
         .title_col = 9,
         .help = "HLP_OPT",
         .areas =
             {
                 area(2, 2, 1, 6, kFrame),  // the ends of row 2
                 area(2, 31, 1, 6, kFrame),
                 area(5, 5, 8, 29, kPanel),
                 area(6, 34, 8, 1, kShadow),
                 area(13, 6, 1, 29, kShadow),
             },
     },
     {
         {"Set User Field Descriptions", 6, 6, options::USF_TAB},
         {"Reorganize Files", 7, 12, options::REORG_FILES},
         {"Set Word Processor", 8, 11, options::SET_WP},
         {"Quit", 11, 17, kReturn},
     }},
};
// clang-format on

}  // namespace

// The result refers into the table, which lives as long as the program, so run_menu can keep using
// it while nested menus run. The table is filled during static initialization, when MenuOf's
// constructor also throws if a row doesn't end with its Quit; calling this from another file's
// static initializer could find it still empty.
const MenuDef& menu_row(MenuRow row) {
  // The enumerator's value is the index and nothing checks it, so it must lie between 0 and 5 and
  // a new row must go in at the same place in both lists. SET_OPT, the sixth row, needs the value
  // 5.
  return kMenuTable[static_cast<int>(row)];
}

// Returns only when the user leaves the menu. The row names no OnEsc, so it gets Return: Esc on
// invisible field 2 selects field 1, and Esc there ends the loop, where the MAIN row's Stay would
// offer the menu again.
void CON_MGR(App& app) {
  screens::run_menu(app, menu_row(MenuRow::CON_MGR));
}
// The row fixes the window at row 6, column 46. With 15 rows and 31 columns it reaches row 20 and
// column 76, so widening it by more than four columns would pass the edge of an 80-column screen.
void NOTEBOOK(App& app) {
  screens::run_menu(app, menu_row(MenuRow::NOTEBOOK));
}
// The items stand in another order than NOTEBOOK's: choice 1 is by date here and by description
// there. Text and action share one entry, so items can be reordered freely as long as Quit stays
// last.
void NB_MAIN(App& app) {
  screens::run_menu(app, menu_row(MenuRow::NB_MAIN));
}
// The date is passed by value to each chosen item that takes one, so it stays the same until the
// menu is left, whatever an item does with its copy.
void NB_APPT(App& app, int32_t date) {
  // Leaving out the third argument would still compile, and the items would then be given date 0.
  screens::run_menu(app, menu_row(MenuRow::NB_APPT), date);
}
// The window stays open under the procedures it calls, and the menu is offered again after each of
// them. Choice 4, Quit, finds actions[3], whose kind Return makes the callback answer false; the
// loop then ends and the window closes.
void SET_OPT(App& app) {
  screens::run_menu(app, menu_row(MenuRow::SET_OPT));
}

}  // namespace corvane::shell
