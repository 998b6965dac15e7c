// The state of one run of the application run time: the screen, the terminal that shows it,
// the clock and the help file. main creates one; a test creates a fresh one per scenario.
// Leaving the program is an exception, ProgramExit, that unwinds to main.
#pragma once

#include <string>
#include <string_view>

#include "platform/files/fixed_text.h"
#include "platform/io/command.h"
#include "platform/io/program_exit.h"
#include "platform/io/terminal.h"
#include "platform/ui/datetime.h"
#include "platform/ui/help.h"
#include "platform/ui/screen.h"

namespace corvane::platform {

class Window;

class Runtime {
 public:
  Runtime(Terminal& terminal, Clock& clock) : terminal_(terminal), clock_(clock) {}
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  Screen& screen() { return screen_; }
  Terminal& terminal() { return terminal_; }
  Clock& clock() { return clock_; }
  HelpFile& help() { return help_; }

  // Shows the screen as it stands now (for messages that stay up while work goes on).
  void present() { terminal_.present(screen_); }
  // Shows the screen, then waits for a key.
  int read_key() {
    terminal_.present(screen_);
    return terminal_.read_key();
  }
  int peek_key() { return terminal_.peek_key(); }
  void beep() { terminal_.beep(); }

  // A short wait with the screen shown, in which it can be read.
  void pause(std::chrono::milliseconds ms) {
    present();
    terminal_.pause(ms);
  }

  // Runs another program through the command runner, on the terminal handed over to it,
  // and takes the terminal back when it ends; the command's trailing blanks are dropped.
  // Without a runner nothing runs. The caller closes the data files first.
  void run_program(std::string_view command, ProgramSearch where) {
    present();
    terminal_.suspend();
    if (runner_ != nullptr) runner_->run(rtrim(command), where);
    terminal_.resume();
  }
  void set_command_runner(CommandRunner* runner) { runner_ = runner; }

  // One plain line for the terminal after the program has given it back, saying why it
  // ended when that was not the user's choice; empty otherwise.
  const std::string& exit_note() const { return exit_note_; }
  void set_exit_note(std::string note) { exit_note_ = std::move(note); }

  // Insert or overwrite: one mode for every entry field, switched by Ins.
  bool insert_mode() const { return insert_mode_; }
  void set_insert_mode(bool on) { insert_mode_ = on; }

  // The window opened last and not yet closed (the one the accept step works on), or null.
  Window* current_window() const { return current_window_; }
  void set_current_window(Window* w) { current_window_ = w; }

 private:
  Terminal& terminal_;
  Clock& clock_;
  Screen screen_;
  HelpFile help_;
  CommandRunner* runner_ = nullptr;
  std::string exit_note_;
  bool insert_mode_ = true;
  Window* current_window_ = nullptr;
};

}  // namespace corvane::platform
