// Corvane's entry point: sets up the terminal, the clock and the run time, runs the program
// in the current directory and hands back its exit code. The terminal is given back by the
// CursesTerminal's destructor on every way out that unwinds here.
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/ui/datetime.h"
#include "platform/ui/runtime.h"
#include "platform/io/terminal_curses.h"
#include "shell/app.h"

namespace {

// The directory the program was started from, where the delivered help file lies beside it.
std::vector<std::string> install_dirs() {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return {exe.parent_path().string()};
}

}  // namespace

int main() {
  using namespace corvane;
  try {
    platform::CursesTerminal terminal;
    platform::SystemClock clock;
    platform::Runtime rt(terminal, clock);
    shell::App app(rt, ".");
    return shell::run(app, install_dirs());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "corvane: %s\n", e.what());
    return 255;
  }
}
