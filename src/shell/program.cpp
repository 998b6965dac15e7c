// The main body and the program procedure.
#include "platform/ui/dialogs.h"
#include "screens/scheme.h"
#include "shell/shell.h"

namespace corvane::shell {

using namespace platform;

// Opens the files, then runs the main menu, and turns a ProgramExit thrown anywhere beneath into
// the returned code.
int run(App& app, std::vector<std::string> help_dirs) {
  try {
    program_procedure(app, std::move(help_dirs));
  } catch (const ProgramExit& e) {
    return e.code;
  }
  return 0;
}

void program_procedure(App& app, std::vector<std::string> help_dirs) {
  Screen& screen = app.rt.screen();
  screen.clear(Rect{}, screens::kPlainScreen);
  app.rt.help().name("CORVANE.HLP", std::move(help_dirs));
  G_OPENFILES(app);
  screen.set_override(std::nullopt);
  // Reached only when G_OPENFILES returns; a ProgramExit from it skips the menu.
  MAIN(app);
}

}  // namespace corvane::shell
