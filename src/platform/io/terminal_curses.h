// The terminal a person uses: shows the screen's cells and reads keys from the raw bytes the
// terminal sends (keys_decode.h). ncursesw sets the terminal up (modes, terminfo, alternate
// screen) but never draws a cell: the painter (terminal_paint.h) works out what to send and
// this class writes it. This is the only module that talks to ncurses and the only code that
// writes escape sequences. On a terminal larger than 80x25 the screen stands in its middle;
// on a smaller one a request to enlarge it stands instead, and keys typed meanwhile are
// dropped with a beep, all but Ctrl-Esc, so that nothing acts on a screen nobody sees.
//
// Use: main creates one CursesTerminal, hands it to the Runtime, and lets it go out of scope
// on the way out (ProgramExit or any exception caught in main): its destructor gives the
// terminal back. SIGTERM, SIGHUP, SIGINT, SIGQUIT and the crash signals restore the terminal
// too, then take their usual course; so does exit().
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/io/keys_decode.h"
#include "platform/io/terminal.h"
#include "platform/io/terminal_paint.h"
#include "platform/io/cells.h"

namespace corvane::platform {

class CursesTerminal : public Terminal {
 public:
  // Takes over the terminal on standard input and output: locale from the environment, raw
  // mode (Ctrl-C, Ctrl-S and Ctrl-Q are keys), colours, xterm's modifyOtherKeys, and the
  // signal handlers above. Throws std::runtime_error when there is no usable terminal: TERM
  // unset, unknown or without cursor addressing (the message names it), leaving the terminal
  // as it found it.
  // requires: no other CursesTerminal exists.
  CursesTerminal();
  ~CursesTerminal() override;
  CursesTerminal(const CursesTerminal&) = delete;
  CursesTerminal& operator=(const CursesTerminal&) = delete;

  void present(const ScreenCells& screen) override;
  int read_key() override;
  int peek_key() override;
  void beep() override;

  // Hands the terminal back in its normal mode (to run another program) on a cleared screen
  // with the cursor on row 25, column 1, and takes it again, showing every cell of the last
  // screen presented. Keys typed meanwhile belong to the other program; keys read but not yet
  // taken before suspend() are dropped. Both may be called any number of times.
  void suspend() override;
  void resume() override;

  // Whether glyphs go out as UTF-8 (else line drawing and ASCII stand-ins).
  bool utf8() const { return utf8_; }

 private:
  // Reads what the terminal sends within timeout_ms (-1 waits) into the decoder; handles a
  // resize that arrives meanwhile. Returns false when nothing came.
  bool wait_input(int timeout_ms);
  // Decodes waiting bytes into queued_; with block, waits until at least one key is queued.
  void collect(bool block);
  // Sends what the terminal lacks of the last screen presented, in one write.
  void redraw();
  // Leaves the terminal's pen and cursor as a program started now expects them.
  void hand_over();
  bool fits() const;

  bool utf8_ = true;
  std::optional<Painter> painter_;
  std::string out_;  // kept to reuse its storage
  KeyDecoder decoder_;
  std::deque<int> queued_;
  std::vector<Cell> shown_;
  bool cursor_visible_ = false;
  int cursor_row_ = 1, cursor_col_ = 1;
  bool suspended_ = false;
  // The clear sent on the way out where the terminal has no alternate screen to leave.
  std::string clear_on_leaving_;
};

}  // namespace corvane::platform
