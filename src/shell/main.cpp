// Corvane's entry point: answers --help and --version, sets up the terminal, the clock and the
// run time, runs the program in the current directory and hands back its exit code. The
// terminal is given back by the CursesTerminal's destructor on every way out that unwinds
// here; only then is the line saying why the program ended written.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/io/command.h"
#include "platform/io/terminal_curses.h"
#include "platform/ui/datetime.h"
#include "platform/ui/runtime.h"
#include "shell/shell.h"

namespace {

constexpr const char* kUsage =
    "Usage: corvane [--help | --version]\n"
    "\n"
    "Corvane is a personal contact organizer for the terminal: contacts, a calendar with\n"
    "appointments and to-do lists, and notebooks. It keeps its data files (CONTACT.DAT,\n"
    "NOTEBOOK.DAT, APPOINT.DAT and their .KEY files) in the current directory, creating them\n"
    "when missing, and needs CONTROL.DAT (your settings) there. The help file CORVANE.HLP is\n"
    "looked for in the current directory, then beside the program. The reporting program\n"
    "corvprt is looked for beside the program, then on PATH.\n"
    "\n"
    "The terminal must be at least 80 columns by 25 rows. F1 shows help on every screen.\n"
    "\n"
    "  --help     show this text and exit\n"
    "  --version  show the version and exit\n";

// The note may name a link's target, which is anybody's bytes: none of them reaches the
// terminal as a control character.
std::string printable(std::string text) {
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace corvane;
  if (argc > 1) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
      std::puts("corvane 1.5");
      return 0;
    }
    std::fprintf(stderr, "corvane: unknown argument '%s'\n\n%s", argv[1], kUsage);
    return 2;
  }

  std::string note;
  int code = 0;
  try {
    const std::vector<std::string> dirs = platform::install_dirs();
    platform::CursesTerminal terminal;
    platform::SystemClock clock;
    platform::Runtime rt(terminal, clock);
    platform::SystemCommandRunner runner(dirs);
    rt.set_command_runner(&runner);
    shell::App app(rt, ".");
    code = shell::run(app, dirs);
    note = rt.exit_note();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "corvane: %s\n", e.what());
    return 255;
  }
  if (!note.empty()) std::fprintf(stderr, "corvane: %s\n", printable(note).c_str());
  return code;
}
