// Running work in a child process and reading its time and peak resident memory (wait4).
// The peak the kernel reports for a child counts the memory it had from its parent before
// it exec'd or began its work, so the benchmark process itself must stay small: data sets
// are made in children too (in_child), never in the process that spawns the measured runs.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

extern char** environ;

namespace corvane::bench {

struct ChildRun {
  double seconds = 0;
  long peak_kb = 0;  // the child's own peak resident memory
};

// Waits for the child pid, started at t0. A child that did not exit with 0 ends this process
// (exit code 1), after `failed` on stderr when that is not empty: a benchmark of a failed run
// would measure nothing.
inline ChildRun wait_for_child(pid_t pid, std::chrono::steady_clock::time_point t0,
                               const std::string& failed = "") {
  int status = 0;
  rusage ru{};
  ::wait4(pid, &status, 0, &ru);
  const auto t1 = std::chrono::steady_clock::now();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    if (!failed.empty()) std::fprintf(stderr, "%s\n", failed.c_str());
    std::exit(1);
  }
  return {std::chrono::duration<double>(t1 - t0).count(), ru.ru_maxrss};
}

// Runs body in a forked child, which exits 0 when body returns (body may _exit otherwise).
// Making data sets this way keeps this process small, whose size a spawned child's peak
// would start from.
template <class Body>
ChildRun in_child(Body body) {
  const auto t0 = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    body();
    ::_exit(0);
  }
  if (pid < 0) std::exit(1);
  return wait_for_child(pid, t0);
}

// dir, holding a data set: made by make(dir) in a child unless every file named in `made`
// is there from an earlier run. In a child, since the peak memory a program started from
// here reports includes this process's own from before its exec, which must stay small.
template <class Make>
std::filesystem::path data_set(const std::filesystem::path& dir,
                               std::initializer_list<const char*> made, Make make) {
  bool there = true;
  for (const char* name : made) there = there && std::filesystem::exists(dir / name);
  if (!there) in_child([&] { make(dir); });
  return dir;
}

// Runs the built corvprt with args in dir, its standard output to `out` and its standard
// error to `err` (nullptr: this process's own, for messages worth seeing).
inline ChildRun run_corvprt(const std::filesystem::path& dir, const std::vector<std::string>& args,
                            const std::string& out = "/dev/null", const char* err = "/dev/null") {
  const std::string exe = std::string(CORVANE_BINARY_DIR) + "/corvprt";
  std::vector<char*> argv{const_cast<char*>(exe.c_str())};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  if (err != nullptr) posix_spawn_file_actions_addopen(&fa, STDERR_FILENO, err, O_WRONLY, 0);
  const std::filesystem::path here = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  const auto t0 = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv.data(), environ);
  std::filesystem::current_path(here);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) std::exit(1);
  std::string what = "corvprt";
  for (const auto& a : args) what += " " + a;
  return wait_for_child(pid, t0, what + " failed");
}

}  // namespace corvane::bench
