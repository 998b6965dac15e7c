// The seam to the outside world: present the cells of the screen, read a key, tell whether a
// key is waiting, beep. CursesTerminal (terminal_curses.h) serves a person at a real terminal;
// ScriptedTerminal below serves tests from a queue of keys.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/io/cells.h"

namespace corvane::platform {

class Terminal {
 public:
  virtual ~Terminal() = default;
  // Brings what the user sees up to date with the screen's cells and cursor.
  virtual void present(const ScreenCells& screen) = 0;
  // Waits for the next key and returns its code (keys.h).
  virtual int read_key() = 0;
  // The code of the key waiting to be read, without taking it; 0 when none is waiting.
  virtual int peek_key() = 0;
  // The tone of 150 Hz for 0.16 s, or whatever the terminal has for it.
  virtual void beep() = 0;
  // Hands the terminal over to another program: normal mode, screen cleared, cursor on row
  // 25, column 1. resume() takes it back and shows the last screen presented again.
  virtual void suspend() {}
  virtual void resume() {}
  // A short wait in which the screen can be read.
  virtual void pause(std::chrono::milliseconds ms) { std::this_thread::sleep_for(ms); }
};

// Thrown by ScriptedTerminal when a test's keys run out while the program waits for one.
struct ScriptExhausted : std::runtime_error {
  ScriptExhausted() : std::runtime_error("scripted keys ran out") {}
};

class ScriptedTerminal : public Terminal {
 public:
  ScriptedTerminal() = default;
  explicit ScriptedTerminal(std::vector<int> keys) : keys_(keys.begin(), keys.end()) {}

  // Queue keys; type() queues each byte of a CP437 text as its character code.
  void push(int key) { keys_.push_back(key); }
  void push(std::initializer_list<int> keys) { keys_.insert(keys_.end(), keys); }
  void type(std::string_view cp437) {
    for (char c : cp437) keys_.push_back(static_cast<uint8_t>(c));
  }
  size_t keys_left() const { return keys_.size(); }

  // Called with the screen each time the program is about to wait for a key.
  void on_wait(std::function<void(const ScreenCells&)> f) { on_wait_ = std::move(f); }
  // Called with the screen on every present().
  void on_present(std::function<void(const ScreenCells&)> f) { on_present_ = std::move(f); }

  int beeps() const { return beeps_; }
  int presents() const { return presents_; }
  int suspends() const { return suspends_; }
  bool suspended() const { return suspended_; }
  // The screen as it was last presented before the terminal was handed over.
  const std::vector<Cell>& screen_at_suspend() const { return at_suspend_; }

  void present(const ScreenCells& screen) override {
    ++presents_;
    if (on_present_) on_present_(screen);
    last_ = &screen;
  }
  int read_key() override {
    if (on_wait_ && last_) on_wait_(*last_);
    if (keys_.empty()) throw ScriptExhausted();
    const int k = keys_.front();
    keys_.pop_front();
    return k;
  }
  int peek_key() override { return keys_.empty() ? 0 : keys_.front(); }
  void beep() override { ++beeps_; }
  void suspend() override {
    ++suspends_;
    suspended_ = true;
    if (last_) at_suspend_ = last_->cells();
  }
  void resume() override { suspended_ = false; }
  void pause(std::chrono::milliseconds ms) override { paused_ += ms; }
  // The pauses asked for so far, added up (none is waited out).
  std::chrono::milliseconds paused() const { return paused_; }

 private:
  std::deque<int> keys_;
  std::function<void(const ScreenCells&)> on_wait_, on_present_;
  const ScreenCells* last_ = nullptr;
  int beeps_ = 0;
  int presents_ = 0;
  int suspends_ = 0;
  bool suspended_ = false;
  std::vector<Cell> at_suspend_;
  std::chrono::milliseconds paused_{0};
};

}  // namespace corvane::platform
