// The end of the program: exit code 0 after Quit or Esc in a stop box, 255 after a fatal
// error. Thrown from wherever the end is decided and caught only in main, so that every way
// out unwinds through the destructors that give the terminal back.
#pragma once

namespace corvane::platform {

struct ProgramExit {
  int code;
};

}  // namespace corvane::platform
