// The built program for end-to-end tests: a data directory of its own (with the delivered
// control file unless asked not to), the tmux options that start corvane in it, and Esc
// sent the way a person types it.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "../temp_dir.h"
#include "tmux.h"

namespace corvane::e2e {

#define SKIP_WITHOUT_TMUX() \
  if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed"

inline const std::string kProgram = std::string(CORVANE_BINARY_DIR) + "/corvane";

class DataDir {
 public:
  explicit DataDir(bool with_control = true) {
    if (with_control)
      std::filesystem::copy_file(std::filesystem::path(CORVANE_BINARY_DIR) / "CONTROL.DAT",
                                 dir_.path / "CONTROL.DAT");
  }
  const std::filesystem::path& path() const { return dir_.path; }

 private:
  corvane::testing::TempDir dir_;
};

inline TmuxSession::Options corvane_in(const std::filesystem::path& dir) {
  TmuxSession::Options o;
  o.command = kProgram;
  o.directory = dir.string();
  return o;
}

// The terminal tells Esc alone from the start of a key sequence by the pause after it.
inline void send_esc(TmuxSession& t) {
  t.send_keys({"Escape"});
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
}

}  // namespace corvane::e2e
