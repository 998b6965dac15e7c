// Killing a program under test at a moment the test plans, from outside the program: the
// program runs with tests/kill_at/kill_at.c preloaded, which kills it with SIGKILL just before
// its nth fsync, fdatasync, rename or unlink (the moments what it wrote becomes durable or
// visible). A test raises n from 1 until the program finishes, and so cuts it short at each of
// its points of no return in turn.
#pragma once

#include <string>

#include "build_flavour.h"

namespace corvane::testing {

// The words to put before a shell command that runs the program killed at its nth such call.
// The sanitized programs are told to accept a library loaded before their runtime.
inline std::string killed_at_call(long n) {
  return "LD_PRELOAD='" + std::string(binary_dir()) + "/libkill_at.so' KILL_AT_CALL=" +
         std::to_string(n) + " ASAN_OPTIONS=\"${ASAN_OPTIONS:-}:verify_asan_link_order=0\" ";
}

}  // namespace corvane::testing
