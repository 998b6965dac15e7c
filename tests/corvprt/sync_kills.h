// What the kill tests of sync share: a directory put back to its template between runs, and
// the built corvprt killed at a moment from outside.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "corvprt_fixture.h"

namespace corvane::testing {

// Puts the files of `from` into `to` (emptied first), so that a directory starts each run of
// a sweep as the template, at the same path (the state knows the vdir by its path).
inline void restore(const std::filesystem::path& from, const std::filesystem::path& to) {
  std::filesystem::remove_all(to);
  std::filesystem::copy(from, to, std::filesystem::copy_options::recursive);
}

// The built corvprt started in dir, killed after `after`; true when it was still running
// then (false: it had finished).
inline bool killed_after(const std::filesystem::path& dir, const std::vector<std::string>& args,
                         std::chrono::microseconds after) {
  const pid_t pid = start_corvprt(dir, args);
  const auto deadline = std::chrono::steady_clock::now() + after;
  int status = 0;
  while (std::chrono::steady_clock::now() < deadline)
    if (::waitpid(pid, &status, WNOHANG) == pid) return false;
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

// `kills` runs of `args` in data, each from the template (image's "data" and "vdir" put back
// into data and vdir) and killed at a random moment of a whole run's time, then checked by
// `check` (which syncs again); stops at the first fatal failure. Returns how many runs the
// kills cut short.
inline size_t kill_at_random_moments(size_t kills, std::mt19937& random,
                                     std::chrono::microseconds whole,
                                     const std::filesystem::path& image,
                                     const std::filesystem::path& data,
                                     const std::filesystem::path& vdir,
                                     const std::vector<std::string>& args,
                                     const std::function<void()>& check) {
  size_t cut = 0;
  for (size_t k = 0; k < kills; ++k) {
    const auto at = std::chrono::microseconds(
        std::uniform_int_distribution<int64_t>(0, whole.count())(random));
    SCOPED_TRACE("kill " + std::to_string(k) + " after " + std::to_string(at.count()) + " us");
    restore(image / "data", data);
    restore(image / "vdir", vdir);
    cut += killed_after(data, args, at);
    check();
    if (::testing::Test::HasFatalFailure()) break;
  }
  return cut;
}

// A number from the environment (the long runs of scripts/sync_kills.sh), else fallback.
inline size_t env_or(const char* name, size_t fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::strtoul(v, nullptr, 10) : fallback;
}

}  // namespace corvane::testing
