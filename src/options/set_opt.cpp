// SET_OPT: the user options menu, a row of the menu pattern.
#include "options/options.h"
#include "screens/menu.h"
#include "screens/scheme.h"

namespace corvane::options {

using namespace platform;
using screens::kMenuFrame;
using screens::kMenuOnBlue;
using screens::kMenuPanel;
using screens::kMenuShadow;
using screens::kReturn;
using screens::MenuDef;
using screens::MenuLayout;
namespace c = platform::colour;

namespace {

// clang-format off
const MenuDef kSetOpt{MenuLayout{
         .rows = 15,
         .cols = 37,
         .row = 3,
         .col = 6,
         .base = kMenuOnBlue,
         .frame = kMenuFrame,
         .title = "Set User Options Menu",
         .title_col = 9,
         .help = "HLP_OPT",
         .areas =
             {
                 area(2, 2, 1, 6, kMenuFrame),  // the ends of row 2
                 area(2, 31, 1, 6, kMenuFrame),
                 area(5, 5, 8, 29, kMenuPanel),
                 area(6, 34, 8, 1, kMenuShadow),
                 area(13, 6, 1, 29, kMenuShadow),
             },
     },
     {
         {"Set User Field Descriptions", 6, 6, USF_TAB},
         {"Reorganize Files", 7, 12, REORG_FILES},
         {"Set Word Processor", 8, 11, SET_WP},
         {"Quit", 11, 17, kReturn},
     }};
// clang-format on

}  // namespace

// The window's place is tied to REORG_FILES, which writes its progress line in screen positions.
// With the window opening at row 3 and column 6, screen row 16 is window row 14, just under the
// panel's shadow on row 13, and screen columns 10 to 39 are window columns 5 to 34. If the window
// is moved or made shorter, that line has to move with it.
void SET_OPT(App& app) {
  screens::run_menu(app, kSetOpt);
}

}  // namespace corvane::options
