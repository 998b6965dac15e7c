// A fresh program run for scenario tests: a temporary data directory, a fixed clock, a
// scripted terminal and the App, with what the screen showed each time the program waited
// for a key or presented the screen.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../temp_dir.h"
#include "platform/io/cp437.h"
#include "platform/ui/datetime.h"
#include "platform/ui/runtime.h"
#include "platform/ui/screen.h"
#include "platform/io/terminal.h"
#include "shell/shell.h"

namespace corvane::testing {

namespace fs = std::filesystem;

// The CONTROL.DAT the build delivers.
inline fs::path delivered_control() { return fs::path(CORVANE_BINARY_DIR) / "CONTROL.DAT"; }

// A snapshot of the screen's cells, with helpers to read them like the screen.
struct Snapshot {
  std::vector<platform::Cell> cells;
  const platform::Cell& at(int row, int col) const { return cells[(row - 1) * 80 + (col - 1)]; }
  std::string text(int row, int col, int width) const;
  std::string row(int r) const { return text(r, 1, 80); }
  bool contains(std::string_view utf8) const;
};

class Program {
 public:
  // 12:00 on 21 December 2026.
  explicit Program(const fs::path& dir)
      : clock_(platform::make_date(12, 21, 2026), platform::make_time(12, 0)),
        rt_(std::make_unique<platform::Runtime>(terminal_, clock_)),
        app_(std::make_unique<shell::App>(*rt_, dir)) {
    terminal_.on_wait([this](const platform::ScreenCells& s) {
      waits_.push_back({s.cells()});
      if (terminal_.keys_left() == 0 && at_idle) {
        const auto next = at_idle;  // a copy: the answer may set the next one
        for (int k : next(waits_.back())) terminal_.push(k);
      }
    });
    terminal_.on_present([this](const platform::ScreenCells& s) { presents_.push_back({s.cells()}); });
  }

  platform::ScriptedTerminal& keys() { return terminal_; }
  shell::App& app() { return *app_; }
  platform::Runtime& rt() { return *rt_; }
  platform::Screen& screen() { return rt_->screen(); }

  // Opens every data file through the SQLite VFS of that name (a fault layer), from the next
  // opening on.
  void use_vfs(const char* vfs) {
    for (platform::KeyedFile* f : app_->files.all) f->use_vfs(vfs);
  }
  // Where the help file is looked for after the current directory.
  std::vector<std::string> help_dirs;
  // When the queued keys have run out and the program waits, asked what comes next with the
  // screen: the keys to type (it may plan a failure first), or none to end the run there.
  std::function<std::vector<int>(const Snapshot&)> at_idle;

  // Runs the program until it ends (its exit code) or the keys run out while it waits for
  // one (nothing).
  std::optional<int> run() {
    try {
      return shell::run(*app_, help_dirs);
    } catch (const platform::ScriptExhausted&) {
      return std::nullopt;
    }
  }

  // The screen each time the program waited for a key, and each time it was presented.
  const std::vector<Snapshot>& waits() const { return waits_; }
  const std::vector<Snapshot>& presents() const { return presents_; }
  const Snapshot& last_screen() const { return waits_.back(); }

 private:
  platform::ScriptedTerminal terminal_;
  platform::FixedClock clock_;
  std::unique_ptr<platform::Runtime> rt_;
  std::unique_ptr<shell::App> app_;
  std::vector<Snapshot> waits_, presents_;
};

inline std::string Snapshot::text(int row, int col, int width) const {
  std::string out;
  for (int c = col; c < col + width && c <= 80; ++c) {
    const uint8_t ch = at(row, c).ch;
    platform::append_utf8(out, ch == 0 ? U' ' : platform::cp437_to_unicode(ch));
  }
  return out;
}

inline bool Snapshot::contains(std::string_view utf8) const {
  for (int r = 1; r <= 25; ++r)
    if (row(r).find(utf8) != std::string::npos) return true;
  return false;
}

}  // namespace corvane::testing
