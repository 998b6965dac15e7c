// MAIN: the main menu, from which every function of the program is reached.
#include "platform/ui/form.h"
#include "platform/io/keys.h"
#include "platform/ui/strings.h"
#include "screens/scheme.h"
#include "shell/app.h"

namespace corvane::shell {

using namespace platform;
using screens::attr;
namespace c = platform::colour;

namespace {

const ScreenDef kMainMenu{
    .rows = 25,
    .cols = 55,
    .base = attr(c::LightCyan, c::Black),
    .help = "HLP_MAIN",
    .elements =
        {
            // The inside area and its narrow margins.
            area(4, 3, 18, 3, attr(c::Black, c::Blue)),
            area(4, 53, 18, 1, attr(c::Black, c::Blue)),
            area(4, 6, 18, 47, attr(c::BrightWhite, c::Blue)),
            // The upper item panel, its items area and its shadow.
            area(6, 19, 7, 20, attr(c::Blue, c::LightGrey)),
            area(7, 21, 5, 16, attr(c::Black, c::LightGrey)),
            area(7, 39, 7, 1, attr(c::BrightWhite, c::Black)),
            area(13, 20, 1, 20, attr(c::BrightWhite, c::Black)),
            // The lower item panel, its items area and its shadow.
            area(16, 19, 1, 20, attr(c::BrightWhite, c::LightGrey)),
            area(17, 19, 3, 20, attr(c::Blue, c::LightGrey)),
            area(17, 23, 2, 13, attr(c::Black, c::LightGrey)),
            area(17, 39, 4, 1, attr(c::Green, c::Black)),
            area(20, 20, 1, 20, attr(c::Green, c::Black)),
            frame(1, 1, 25, 55),
            separator(3, 1, 55),
            separator(22, 1, 55),
            text(2, 11, "Corvane - Personal Contact Organizer", attr(c::BrightWhite, c::Blue)),
            text(23, 2, centred("Corvane 1.5 - your contacts, calendar and notes", 53)),
            text(24, 2, centred("(c) 2026 The Corvane developers. No warranty.", 53)),
            hidden_entry(2, 54),
            hidden_entry(2, 54),
            menu("MenuChoice",
                 {
                     {"Contact Manager", 7, 22, 0, screens::kMenuHighlight},
                     {"Time Manager", 8, 23, 0, screens::kMenuHighlight},
                     {"Notebook", 9, 25, 0, screens::kMenuHighlight},
                     {"Reporting System", 10, 21, 0, screens::kMenuHighlight},
                     {"Word Processor", 11, 22, 0, screens::kMenuHighlight},
                     {"Other Options", 17, 23, 0, screens::kMenuHighlight},
                     {"Quit", 18, 27, 0, screens::kMenuHighlight},
                 }),
        },
};

constexpr int kQuit = 7;

// What each choice calls. The procedures of the items not listed come with later work;
// until then choosing them offers the menu again.
struct MenuAction {
  int choice;
  void (*call)(App&);
};
constexpr MenuAction kActions[] = {
    {0, nullptr},
};

}  // namespace

void MAIN(App& app) {
  char choice_text[32];
  Window w(app.rt, kMainMenu, {{"MenuChoice", choice_text}});
  app.rt.screen().hide_cursor();
  data::put(choice_text, "");
  for (;;) {
    w.clear_alerts();
    w.alert(key::CtrlEsc);
    w.alert(key::CtrlEnter);
    w.accept();
    if (w.last_key() == key::CtrlEsc) return;
    if (w.last_key() == key::CtrlEnter) {
      w.update();
      w.select(w.field());
      w.complete_all();
      continue;
    }
    const int choice = w.choice();
    if (choice == kQuit) return;
    for (const MenuAction& action : kActions)
      if (action.choice == choice && action.call) action.call(app);
  }
}

}  // namespace corvane::shell
