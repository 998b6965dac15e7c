// The stop box and the fatal-error report: the two ways the run time itself may end the
// program. Both draw over the current screen and give it back when they return.
#pragma once

#include <string_view>

namespace corvane::platform {

class Runtime;

// The 7x50 "Program Stop" box at row 10, column 16 with the message (CP437) in single quotes,
// cut to 46 characters and centred. Returns when the user presses Enter or Ctrl-Enter;
// Esc, Ctrl-Esc and Ctrl-Q end the program with exit code 0 (throws ProgramExit).
void stop_box(Runtime& rt, std::string_view message);

// The "Program Halt" window naming the failing operation ("ERROR IN BUILD") with the error
// code and text; waits for a key, then ends the program with exit code 255.
[[noreturn]] void fatal_error(Runtime& rt, std::string_view operation, int code,
                              std::string_view text);

}  // namespace corvane::platform
