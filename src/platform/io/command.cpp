/*
 * Runs a command line through a command processor, after looking its first word up the way DOS
 * would: in any letter case, with the .EXE, .COM or .BAT ending optional. resolve_command swaps
 * the word for the program found, quoted where needed, and hands the command back unchanged when
 * nothing fits or the word holds shell syntax. SystemCommandRunner::run gives it the PATH and the
 * install directories, prepares the child's environment and signals, and waits for the child to
 * end. With InstalledFirst, both the lookup of a bare name and the child's PATH leave out relative
 * entries and the current directory.
 */
#include "platform/io/command.h"

#include <dirent.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>

extern char** environ;

namespace corvane::platform {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kBlanks = " \t";
// A first word with any of these is shell syntax (quoting, expansion, redirection,
// assignment), not a program name to look up: it goes to the shell as it stands.
constexpr std::string_view kShellSyntax = "\"'\\$`;&|<>()*?[]{}~=#!";
// Used only when PATH is unset; a PATH that is set but empty is taken as it stands.
constexpr std::string_view kDefaultPath = "/usr/local/bin:/usr/bin:/bin";

char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool same_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

// stat follows symbolic links, so a link to a program counts. The regular-file test is needed
// because directories carry the execute bit too.
bool is_program(const std::string& file) {
  struct stat st {};
  return ::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(file.c_str(), X_OK) == 0;
}

std::string joined(const std::string& dir, std::string_view name) {
  if (dir.empty() || dir.back() == '/') return dir + std::string(name);
  return dir + "/" + std::string(name);
}

// "/bin::lib" gives "/bin", "." and "lib", or just "/bin" with absolute_only. Without
// absolute_only an empty path still gives one entry, ".".
std::vector<std::string> split_path(std::string_view path, bool absolute_only) {
  std::vector<std::string> dirs;
  size_t start = 0;
  for (;;) {
    const size_t end = path.find(':', start);
    std::string dir(path.substr(start, end == std::string_view::npos ? path.npos : end - start));
    if (absolute_only) {
      if (!dir.empty() && dir.front() == '/') dirs.push_back(dir);
    } else {
      dirs.push_back(dir.empty() ? "." : dir);  // an empty entry is the current directory
    }
    if (end == std::string_view::npos) return dirs;
    start = end + 1;
  }
}

// The name without a ".EXE", ".COM" or ".BAT" ending, in any case.
std::string_view without_dos_ending(std::string_view name) {
  // At most one ending comes off: "EDIT.COM" gives "EDIT", "a.bat.exe" gives "a.bat". A name that
  // is nothing but an ending stays whole, so the result is not empty unless the name was.
  for (std::string_view ending : {".exe", ".com", ".bat"}) {
    if (name.size() > ending.size() &&
        same_ignoring_case(name.substr(name.size() - ending.size()), ending))
      return name.substr(0, name.size() - ending.size());
  }
  return name;
}

bool is_directory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The name of a directory in dir that is part, ignoring case; as typed wins.
std::optional<std::string> find_directory_ignoring_case(const std::string& dir,
                                                        std::string_view part) {
  if (part == "." || part == ".." || is_directory(joined(dir, part))) return std::string(part);
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return std::nullopt;
  std::optional<std::string> found;
  while (const dirent* e = ::readdir(d)) {
    if (same_ignoring_case(e->d_name, part) && is_directory(joined(dir, e->d_name))) {
      found = e->d_name;
      break;
    }
  }
  ::closedir(d);
  return found;
}

// The name of a program in dir that is one of names, ignoring case; one spelt exactly wins.
std::optional<std::string> program_name_ignoring_case(
    const std::string& dir, std::initializer_list<std::string_view> names) {
  // The order of names counts only in this exact pass. In the scan below, the first directory
  // entry that matches any of them and is a program wins, in whatever order readdir returns them.
  for (std::string_view name : names)
    if (is_program(joined(dir, name))) return std::string(name);
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return std::nullopt;
  std::optional<std::string> found;
  while (const dirent* e = ::readdir(d)) {
    const std::string_view entry(e->d_name);
    bool match = false;
    for (std::string_view name : names) match = match || same_ignoring_case(entry, name);
    if (match && is_program(joined(dir, entry))) {
      found = std::string(entry);
      break;
    }
  }
  ::closedir(d);
  return found;
}

std::optional<std::string> find_ignoring_case(const std::string& dir,
                                              std::initializer_list<std::string_view> names) {
  auto name = program_name_ignoring_case(dir, names);
  if (!name) return std::nullopt;
  return joined(dir, *name);
}

// A file name with directories, each part matched ignoring case where it is not there as
// typed; the last part may also leave out a DOS ending.
std::optional<std::string> find_path_ignoring_case(std::string_view name) {
  // dir is where to look next, built is what the caller gets back. They differ for a relative
  // name: "Tools/EDIT.EXE" is searched for in "." and then "./tools", yet comes back as
  // "tools/edit". The name must not be empty.
  std::string dir = name.front() == '/' ? "/" : ".";
  std::string built = name.front() == '/' ? "/" : "";
  size_t start = name.find_first_not_of('/');
  while (start != std::string_view::npos) {
    const size_t end = std::min(name.find('/', start), name.size());
    const std::string_view part = name.substr(start, end - start);
    // Runs of slashes are skipped as one, and trailing ones are dropped, so npos here means that
    // part is the last.
    start = name.find_first_not_of('/', end);
    if (start == std::string_view::npos) {  // the program itself
      auto found = program_name_ignoring_case(dir, {part, without_dos_ending(part)});
      if (!found) return std::nullopt;
      return built + *found;
    }
    auto sub = find_directory_ignoring_case(dir, part);
    if (!sub) return std::nullopt;
    built += *sub + "/";
    dir = joined(dir, *sub);
  }
  return std::nullopt;
}

bool safe_for_shell(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("_./-+,:@%").find(c) != std::string_view::npos;
}

std::string quoted(const std::string& file) {
  bool plain = !file.empty();
  for (char c : file) plain = plain && safe_for_shell(c);
  if (plain) return file;
  std::string out = "'";
  // Nothing can be escaped inside single quotes, so a quote in the name closes them, adds an
  // escaped quote and opens them again: it's becomes 'it'\''s'.
  for (char c : file) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace

namespace {
bool is_current_directory(const std::string& dir) {
  std::error_code ec;
  const fs::path here = fs::current_path(ec);
  // Compares the directories themselves, not their spelling, so a link to the current directory or
  // a path ending in "/." is recognised. A directory that cannot be examined counts as a different
  // one.
  return !ec && fs::equivalent(dir, here, ec);
}
}  // namespace

// With /data as the current directory, "/usr/bin:.:/data:/bin" becomes "/usr/bin:/bin". The result
// may be empty.
std::string absolute_path_entries(std::string_view path) {
  std::string out;
  for (const std::string& dir : split_path(path, true))
    if (!is_current_directory(dir)) out += (out.empty() ? "" : ":") + dir;
  return out;
}

std::string resolve_command(std::string_view command, const CommandSearch& search) {
  const size_t start = command.find_first_not_of(kBlanks);
  if (start == std::string_view::npos) return std::string(command);
  const size_t end = std::min(command.find_first_of(kBlanks, start), command.size());
  const std::string_view word = command.substr(start, end - start);
  if (word.find_first_of(kShellSyntax) != std::string_view::npos) return std::string(command);

  // Swaps only the first word; leading blanks and the arguments are kept byte for byte, as the
  // shell has yet to parse them.
  auto replaced = [&](const std::string& program) {
    return std::string(command.substr(0, start)) + quoted(program) +
           std::string(command.substr(end));
  };
  const std::string_view stem = without_dos_ending(word);

  // A word with a slash names its own place, so neither PATH nor the install directories are
  // consulted, whatever search.where says.
  if (word.find('/') != std::string_view::npos) {
    if (is_program(std::string(word))) return std::string(command);
    if (auto found = find_path_ignoring_case(word)) return replaced(*found);
    return std::string(command);
  }

  if (search.where == ProgramSearch::InstalledFirst) {
    // Directory by directory, beside this program first; the data directory (the current
    // one) is passed over however PATH names it.
    std::vector<std::string> dirs = search.install_dirs;
    for (std::string& dir : split_path(search.path, true)) dirs.push_back(std::move(dir));
    for (const std::string& dir : dirs) {
      // The test covers the install directories as well as the PATH entries.
      if (is_current_directory(dir)) continue;
      if (auto found = find_ignoring_case(dir, {word, stem})) return replaced(*found);
    }
    return std::string(command);
  }

  // As typed first: where the shell would find it too, the command needs no change.
  const std::vector<std::string> dirs = split_path(search.path, false);
  // This pass finishes all directories before the looser one starts, so an exact name late in PATH
  // beats a near match early in it: with /a/Edit and /b/edit on "/a:/b", "edit" is left for the
  // shell to find in /b.
  for (const std::string& dir : dirs)
    if (is_program(joined(dir, word))) return std::string(command);
  for (const std::string& dir : dirs) {
    if (auto found = find_ignoring_case(dir, {stem, word})) return replaced(*found);
  }
  return std::string(command);
}

void SystemCommandRunner::run(std::string_view command, ProgramSearch where) {
  const char* env_path = std::getenv("PATH");
  const std::string path = env_path != nullptr ? env_path : std::string(kDefaultPath);
  const std::string line = resolve_command(command, {where, install_dirs_, path});
  const char* comspec = std::getenv("COMSPEC");
  // Whatever COMSPEC names is started with "-c" and the line, so it must be a shell that takes
  // that option. An empty COMSPEC counts as unset.
  const std::string processor = comspec != nullptr && *comspec != 0 ? comspec : "/bin/sh";

  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    // The shell does lookups of its own, for a line left unchanged or for later commands in it, so
    // its PATH has to be filtered just as the search above was.
    if (where == ProgramSearch::InstalledFirst && std::strncmp(*e, "PATH=", 5) == 0)
      env.push_back("PATH=" + absolute_path_entries(*e + 5));
    else
      env.emplace_back(*e);
  }
  // The pointers are taken once env is complete: adding to it could move the strings and leave
  // them dangling.
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string arg0 = processor, arg1 = "-c", arg2 = line;
  char* argv[] = {arg0.data(), arg1.data(), arg2.data(), nullptr};

  // Ctrl-C and Ctrl-\ while the other program runs are its own: ignored here, at their
  // defaults there.
  struct sigaction ignore {
  }, old_int{}, old_quit{};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  // Set before the child starts, so that no Ctrl-C can end this program while the child is
  // running.
  sigaction(SIGINT, &ignore, &old_int);
  sigaction(SIGQUIT, &ignore, &old_quit);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults, none;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGQUIT);
  sigemptyset(&none);
  // An ignored signal stays ignored across exec, so without this the child would inherit the
  // SIG_IGN set above. The empty mask likewise keeps it from inheriting signals blocked here.
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  pid_t pid = 0;
  if (posix_spawnp(&pid, processor.c_str(), nullptr, &attr, argv, envp.data()) == 0) {
    int status = 0;
    // A handler for some other signal can interrupt the wait; going round again keeps run from
    // returning while the child still has the terminal. The exit status is not passed on.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  posix_spawnattr_destroy(&attr);
  // Reached after a failed start too, so the earlier signal handling comes back either way.
  sigaction(SIGINT, &old_int, nullptr);
  sigaction(SIGQUIT, &old_quit, nullptr);
}

// The link leads to the executable itself, so a program started through a symbolic link gets the
// directory of the real file. Where the link cannot be read, the list is empty.
std::vector<std::string> install_dirs() {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return {exe.parent_path().string()};
}

}  // namespace corvane::platform
