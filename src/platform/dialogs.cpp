// Stand-in until the real boxes land: the stop box ends the program, as Esc in it would.
#include "platform/dialogs.h"

#include "platform/runtime.h"

namespace corvane::platform {

void stop_box(Runtime&, std::string_view) { throw ProgramExit{0}; }

void fatal_error(Runtime&, std::string_view, int, std::string_view) { throw ProgramExit{255}; }

}  // namespace corvane::platform
