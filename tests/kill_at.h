// Killing a program under test at a moment the test plans, from outside the program: the
// program runs with tests/kill_at/kill_at.c preloaded, which kills it with SIGKILL just before
// its nth fsync, fdatasync, rename or unlink (the moments what it wrote becomes durable or
// visible). A test raises n from 1 until the program finishes, and so cuts it short at each of
// its points of no return in turn.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "build_flavour.h"

namespace corvane::testing {

// The words to put before a shell command that runs the program killed at its nth such call.
// The sanitized programs are told to accept a library loaded before their runtime.
inline std::string killed_at_call(long n) {
  return "LD_PRELOAD='" + std::string(binary_dir()) + "/libkill_at.so' KILL_AT_CALL=" +
         std::to_string(n) + " ASAN_OPTIONS=\"${ASAN_OPTIONS:-}:verify_asan_link_order=0\" ";
}

// Cuts a program short at each of its calls in turn. For n = 1, 2, ...: `cut(words)` puts the
// files back and runs the program with `words` (killed_at_call(n)) before its command, giving
// what it did (its `code` and `err`); after a run that was killed, `after()` checks what the
// next run finds. Ends with the first run that finishes (exit 0) and returns how many were
// killed; a run that fails otherwise, a fatal failure in `after` or `most` calls without an end
// fail the test.
template <class Cut, class After>
int kill_at_each_call(Cut cut, After after, long most = 400) {
  int killed = 0;
  for (long n = 1; n <= most; ++n) {
    SCOPED_TRACE("killed at call " + std::to_string(n));
    const auto run = cut(killed_at_call(n));
    if (run.code == 0) return killed;
    EXPECT_EQ(run.code, 128 + SIGKILL) << run.err;
    if (run.code != 128 + SIGKILL) return killed;
    ++killed;
    after();
    if (::testing::Test::HasFatalFailure()) return killed;
  }
  ADD_FAILURE() << "still cut short after " << most << " calls";
  return killed;
}

}  // namespace corvane::testing
