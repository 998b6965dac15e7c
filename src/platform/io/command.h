// Running another program: a command line handed to the command processor, and the search
// that lets a command name its program the way this program's users always have (letter case
// does not matter, a ".EXE", ".COM" or ".BAT" ending may be left on).
//
// The command processor is the program COMSPEC names, or /bin/sh; it gets the command as its
// "-c" argument. The data directory is never searched for the reporting program, so a file
// dropped there cannot stand in for it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace corvane::platform {

// Where the program a command names is looked for when its first word is not found as typed.
enum class ProgramSearch {
  Path,            // the user's own command: the directories of PATH, as the shell would
  InstalledFirst,  // a program delivered with this one: beside it, then PATH's absolute dirs
};

struct CommandSearch {
  ProgramSearch where = ProgramSearch::Path;
  std::vector<std::string> install_dirs;  // for InstalledFirst
  std::string path;                       // PATH as it stands in the environment
};

// The command with its first word replaced by the program found for it (an absolute or
// PATH-relative file name, quoted for the shell where needed) and its arguments unchanged; the
// command as it stands when there is nothing to find or nothing found. For InstalledFirst the
// program is always named by its full file name, so the shell does no search of its own.
std::string resolve_command(std::string_view command, const CommandSearch& search);

// PATH without the entries that name the current directory (here the data directory): the
// empty and relative ones, and any other for the same directory.
std::string absolute_path_entries(std::string_view path);

// Runs a command line and waits for it to end. The real one (SystemCommandRunner) starts the
// command processor; tests put in one that records the commands.
class CommandRunner {
 public:
  virtual ~CommandRunner() = default;
  // Nothing is reported when the command cannot be run: the command processor says so on
  // the screen, or nothing runs at all.
  virtual void run(std::string_view command, ProgramSearch where) = 0;
};

class SystemCommandRunner : public CommandRunner {
 public:
  explicit SystemCommandRunner(std::vector<std::string> install_dirs = {})
      : install_dirs_(std::move(install_dirs)) {}
  // Looks the program up (resolve_command, with PATH from the environment), then runs the
  // command processor on it with SIGINT and SIGQUIT ignored here meanwhile (Ctrl-C belongs to
  // the child, which gets them at their defaults). For a delivered program the child's PATH
  // keeps only absolute entries.
  void run(std::string_view command, ProgramSearch where) override;

 private:
  std::vector<std::string> install_dirs_;
};

// The directory the running program was started from (what it was delivered with lies beside
// it): one directory, or none when the system does not say.
std::vector<std::string> install_dirs();

}  // namespace corvane::platform
