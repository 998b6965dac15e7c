#include "platform/io/terminal_curses.h"

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <stdexcept>
#include <string>

#include "platform/io/cp437.h"
#include "platform/io/keys.h"
#include "platform/io/terminfo_probe.h"
#include "platform/io/program_exit.h"

// ncurses comes last and without its function-like macros (clear, move, erase ...), which
// would otherwise rewrite names in our own headers.
#define NCURSES_NOMACROS 1
#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace corvane::platform {

namespace {

constexpr int kRestoredSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGSEGV,
                                    SIGABRT, SIGBUS, SIGFPE, SIGILL};
constexpr std::string_view kModifyOtherKeysOn = "\x1b[>4;1m";
constexpr std::string_view kModifyOtherKeysOff = "\x1b[>4m";

// What a signal handler needs to give the terminal back. Handlers cannot reach an object, so
// this is the one piece of state at namespace scope; only one CursesTerminal exists at a time.
struct SignalSafeState {
  volatile sig_atomic_t active = 0;
  char restore[512] = {};  // escape sequences that undo ours, worked out at start
  size_t restore_length = 0;
  termios saved{};
  // The dispositions from before newterm(), which puts in handlers of its own (SIGINT and
  // SIGTERM among them) that would end the program with status 1 instead of the signal's.
  struct sigaction previous[std::size(kRestoredSignals)] = {};
  bool installed[std::size(kRestoredSignals)] = {};
  struct sigaction previous_winch = {};
  struct sigaction previous_tstp = {};
  int wake[2] = {-1, -1};  // SIGWINCH writes here so that a waiting read wakes up
  SCREEN* screen = nullptr;
  bool atexit_registered = false;
};
SignalSafeState g_state;

void write_all(int fd, const char* p, size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    p += w;
    n -= static_cast<size_t>(w);
  }
}

// Async-signal-safe: only write and tcsetattr.
void restore_terminal_now() {
  if (!g_state.active) return;
  g_state.active = 0;
  write_all(STDOUT_FILENO, g_state.restore, g_state.restore_length);
  tcsetattr(STDIN_FILENO, TCSANOW, &g_state.saved);
}

void on_fatal_signal(int sig) {
  const int saved_errno = errno;
  restore_terminal_now();
  for (size_t i = 0; i < std::size(kRestoredSignals); ++i) {
    if (kRestoredSignals[i] == sig) sigaction(sig, &g_state.previous[i], nullptr);
  }
  raise(sig);  // delivered under the previous disposition once this handler returns
  errno = saved_errno;
}

void on_winch(int) {
  const int saved_errno = errno;
  if (g_state.wake[1] >= 0) {
    const char c = 'w';
    [[maybe_unused]] ssize_t r = ::write(g_state.wake[1], &c, 1);
  }
  errno = saved_errno;
}

void restore_at_exit() {
  restore_terminal_now();
}

void record_dispositions() {
  for (size_t i = 0; i < std::size(kRestoredSignals); ++i)
    sigaction(kRestoredSignals[i], nullptr, &g_state.previous[i]);
  sigaction(SIGWINCH, nullptr, &g_state.previous_winch);
  sigaction(SIGTSTP, nullptr, &g_state.previous_tstp);
}

// Puts back every disposition recorded before newterm(), curses' handlers included: after
// delscreen() they would act on a screen that is gone.
void restore_dispositions() {
  for (size_t i = 0; i < std::size(kRestoredSignals); ++i) {
    sigaction(kRestoredSignals[i], &g_state.previous[i], nullptr);
    g_state.installed[i] = false;
  }
  sigaction(SIGWINCH, &g_state.previous_winch, nullptr);
  sigaction(SIGTSTP, &g_state.previous_tstp, nullptr);
}

// TERM as it may be shown in a message: its printable ASCII, at most 40 characters of it, so
// that a value carrying escape sequences cannot act on the terminal it is reported to.
std::string printable_term(const char* term) {
  std::string out;
  for (const char* p = term; *p != 0 && out.size() < 40; ++p)
    out += *p >= 0x20 && *p <= 0x7e ? *p : '?';
  return out;
}

void append_capability(std::string& out, const char* name) {
  char* s = tigetstr(const_cast<char*>(name));
  if (s != nullptr && s != reinterpret_cast<char*>(-1)) out += s;
}

// Terminfo strings may ask for delays ("$<5>"), which curses' own output turns into waiting;
// written as they stand they would show up on the screen, and no terminal we meet needs them.
std::string without_padding(const char* s) {
  std::string out;
  for (const char* p = s; *p != 0; ++p) {
    if (p[0] == '$' && p[1] == '<') {
      const char* end = std::strchr(p, '>');
      if (end != nullptr) {
        p = end;
        continue;
      }
    }
    out += *p;
  }
  return out;
}

std::string capability(const char* name) {
  const char* s = tigetstr(name);
  return s != nullptr && s != reinterpret_cast<char*>(-1) ? without_padding(s) : "";
}

// A capability with parameters, expanded (cup, setaf ...).
std::string expanded(const char* name, int a, int b = 0) {
  const char* cap = tigetstr(name);
  if (cap == nullptr || cap == reinterpret_cast<char*>(-1)) return "";
  const char* s = tiparm(cap, a, b);
  return s != nullptr ? without_padding(s) : "";
}

// What the painter needs to know of the terminal, from its terminfo entry.
TerminalCodes terminal_codes(bool utf8) {
  // The program's colours in ANSI (setaf) order; setf counts in the program's own order.
  static constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  TerminalCodes t;
  t.utf8 = utf8;
  t.clear = capability("clear");
  t.sgr0 = capability("sgr0");
  t.bold = capability("bold");
  t.blink = capability("blink");
  t.reverse = capability("rev");
  const bool ansi = !capability("setaf").empty() && !capability("setab").empty();
  const bool old_style = !capability("setf").empty() && !capability("setb").empty();
  const int colours = tigetnum("colors");
  t.colours = !ansi && !old_style ? 0 : colours >= 16 ? 16 : colours >= 8 ? 8 : 0;
  for (int c = 0; c < 16; ++c) {
    const int ansi_colour = (c >= 8 ? 8 : 0) + kAnsi[c % 8];
    t.fg[static_cast<size_t>(c)] = ansi ? expanded("setaf", ansi_colour) : expanded("setf", c);
    if (c < 8)
      t.bg[static_cast<size_t>(c)] = ansi ? expanded("setab", ansi_colour) : expanded("setb", c);
  }
  t.smacs = capability("smacs");
  t.rmacs = capability("rmacs");
  // Not curses' acs_map: it marks every letter as a line glyph, also those the terminal's
  // acsc lacks, which then show as themselves ('.' for a down arrow) instead of the ASCII
  // stand-in.
  const char* acsc = tigetstr("acsc");
  if (acsc != nullptr && acsc != reinterpret_cast<char*>(-1)) t.acs = line_drawing_letters(acsc);
  t.civis = capability("civis");
  t.cnorm = capability("cnorm");
  t.cup = [cup = capability("cup")](int row, int col) {
    const char* s = tiparm(cup.c_str(), row, col);
    return s != nullptr ? without_padding(s) : std::string();
  };
  t.bottom_right_scrolls = tigetflag("am") > 0 && tigetflag("xenl") <= 0;
  return t;
}

}  // namespace

CursesTerminal::CursesTerminal() {
  if (g_state.active) throw std::logic_error("a CursesTerminal already exists");
  std::setlocale(LC_ALL, "");
  utf8_ = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  decoder_ = KeyDecoder(utf8_);
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO))
    throw std::runtime_error("Corvane needs a terminal on standard input and output");
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == 0)
    throw std::runtime_error(
        "TERM is not set; set it to the type of this terminal (for example "
        "TERM=xterm-256color)");
  // Asked first without a screen: curses' newterm leaks what it set up when TERM is unknown.
  if (!terminfo_knows_term(STDOUT_FILENO))
    throw std::runtime_error("the terminal type TERM=" + printable_term(term) +
                             " is unknown to this system; set TERM to the type of this terminal "
                             "(for example TERM=xterm-256color)");
  tcgetattr(STDIN_FILENO, &g_state.saved);
  record_dispositions();
  g_state.screen = newterm(nullptr, stdout, stdin);
  if (g_state.screen == nullptr) {
    restore_dispositions();
    tcsetattr(STDIN_FILENO, TCSANOW, &g_state.saved);
    throw std::runtime_error("the terminal type TERM=" + printable_term(term) +
                             " is unknown to this system; set TERM to the type of this terminal "
                             "(for example TERM=xterm-256color)");
  }
  set_term(g_state.screen);
  // Without cursor addressing every screen would stream out as wrapped text. Nothing has been
  // sent yet, so letting go of curses' screen leaves the terminal as it was.
  if (capability("cup").empty()) {
    delscreen(g_state.screen);
    g_state.screen = nullptr;
    restore_dispositions();
    tcsetattr(STDIN_FILENO, TCSANOW, &g_state.saved);
    throw std::runtime_error("the terminal type TERM=" + printable_term(term) +
                             " cannot place the cursor; run Corvane in a terminal such as "
                             "xterm, and set TERM to match it (for example "
                             "TERM=xterm-256color)");
  }
  raw();
  noecho();
  nonl();
  keypad(stdscr, FALSE);
  meta(stdscr, TRUE);
  intrflush(stdscr, FALSE);

  painter_.emplace(terminal_codes(utf8_));
  if (capability("rmcup").empty()) clear_on_leaving_ = painter_->codes().clear;

  std::string restore(kModifyOtherKeysOff);
  append_capability(restore, "op");
  append_capability(restore, "sgr0");
  append_capability(restore, "cnorm");
  append_capability(restore, "rmcup");
  // Without an alternate screen the last frame would stay under the shell's prompt.
  restore += clear_on_leaving_;
  restore.resize(std::min(restore.size(), sizeof g_state.restore));
  std::memcpy(g_state.restore, restore.data(), restore.size());
  g_state.restore_length = restore.size();

  if (pipe(g_state.wake) == 0) {
    for (int fd : g_state.wake) {
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
      fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
  }
  struct sigaction sa = {};
  sigemptyset(&sa.sa_mask);
  sa.sa_handler = on_winch;
  sa.sa_flags = SA_RESTART;
  sigaction(SIGWINCH, &sa, nullptr);
  sa.sa_handler = on_fatal_signal;
  sa.sa_flags = 0;
  for (size_t i = 0; i < std::size(kRestoredSignals); ++i) {
    if (g_state.previous[i].sa_handler == SIG_IGN) continue;  // nohup and the like
    g_state.installed[i] = sigaction(kRestoredSignals[i], &sa, nullptr) == 0;
  }
  if (!g_state.atexit_registered) {
    std::atexit(restore_at_exit);
    g_state.atexit_registered = true;
  }
  g_state.active = 1;

  // The one refresh of curses' own screen, which stays empty: it switches to the alternate
  // screen and clears it, before the painter writes anything.
  erase();
  refresh();
  write_all(STDOUT_FILENO, kModifyOtherKeysOn.data(), kModifyOtherKeysOn.size());
}

CursesTerminal::~CursesTerminal() {
  // A signal meanwhile still finds the restore string: sending it twice does no harm.
  if (!suspended_) {
    hand_over();
    endwin();
    write_all(STDOUT_FILENO, clear_on_leaving_.data(), clear_on_leaving_.size());
  }
  delscreen(g_state.screen);
  g_state.screen = nullptr;
  tcsetattr(STDIN_FILENO, TCSANOW, &g_state.saved);
  g_state.active = 0;
  restore_dispositions();
  for (int& fd : g_state.wake) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
}

bool CursesTerminal::fits() const {
  return LINES >= kScreenRows && COLS >= kScreenCols;
}

void CursesTerminal::present(const ScreenCells& screen) {
  shown_ = screen.cells();
  cursor_visible_ = screen.cursor_visible();
  cursor_row_ = screen.cursor_row();
  cursor_col_ = screen.cursor_col();
  if (!suspended_) redraw();
}

void CursesTerminal::redraw() {
  if (shown_.empty()) shown_.assign(static_cast<size_t>(kScreenRows * kScreenCols), Cell{});
  out_.clear();
  if (!fits()) {
    const std::string ask = "Please make the terminal at least 80x25 (it is " +
                            std::to_string(COLS) + "x" + std::to_string(LINES) + ")";
    painter_->show_request(ask, COLS, out_);
  } else {
    painter_->update(shown_, cursor_visible_, cursor_row_, cursor_col_, LINES, COLS, out_);
  }
  write_all(STDOUT_FILENO, out_.data(), out_.size());
}

void CursesTerminal::hand_over() {
  // curses drew nothing, so it knows neither our colours nor the cursor's state.
  out_.assign(kModifyOtherKeysOff);
  append_capability(out_, "op");
  out_ += painter_->codes().sgr0;
  out_ += painter_->codes().cnorm;
  write_all(STDOUT_FILENO, out_.data(), out_.size());
  painter_->forget_cursor();
  painter_->invalidate();
}

bool CursesTerminal::wait_input(int timeout_ms) {
  for (;;) {
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {g_state.wake[0], POLLIN, 0}};
    const int n = poll(fds, g_state.wake[0] >= 0 ? 2 : 1, timeout_ms);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw ProgramExit{0};
    }
    if (n == 0) return false;
    if (fds[1].revents & POLLIN) {
      char drain[64];
      while (::read(g_state.wake[0], drain, sizeof drain) > 0) {
      }
      winsize ws{};
      if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0)
        resizeterm(ws.ws_row, ws.ws_col);
      painter_->invalidate();
      if (!suspended_) redraw();
      return true;
    }
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      char buf[512];
      const ssize_t r = ::read(STDIN_FILENO, buf, sizeof buf);
      if (r > 0) {
        decoder_.feed(std::string_view(buf, static_cast<size_t>(r)));
        return true;
      }
      if (r < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      // The terminal has gone away: nobody is left to answer, so the program ends.
      throw ProgramExit{0};
    }
  }
}

void CursesTerminal::collect(bool block) {
  while (wait_input(0)) {
  }
  for (;;) {
    while (auto k = decoder_.next()) {
      // While the screen cannot be shown a key would act on what nobody sees (a Del and an
      // Enter delete a contact): only the key that leaves without saving is let through.
      if (*k == kRefusedKey || (!fits() && *k != key::CtrlEsc)) {
        beep();
      } else {
        queued_.push_back(*k);
      }
    }
    if (decoder_.pending()) {
      if (!wait_input(kEscapeDelayMs)) decoder_.flush();
      continue;
    }
    if (!queued_.empty() || !block) return;
    wait_input(-1);
  }
}

int CursesTerminal::read_key() {
  for (;;) {
    // Too small to show the screen: what is typed meanwhile is dropped (collect), but for
    // the key that leaves, which goes through at once.
    if (fits() || !queued_.empty()) {
      collect(true);
      const int k = queued_.front();
      queued_.pop_front();
      return k;
    }
    wait_input(-1);
    collect(false);
  }
}

int CursesTerminal::peek_key() {
  if (suspended_) return 0;
  collect(false);
  return queued_.empty() ? 0 : queued_.front();
}

void CursesTerminal::beep() {
  ::beep();
}

void CursesTerminal::suspend() {
  if (suspended_) return;
  hand_over();
  endwin();
  // endwin() leaves the cursor wherever curses last thought it was: the other program gets a
  // clean screen and the bottom line, as on the screen the program was made for.
  out_ = painter_->codes().clear;
  out_ += painter_->codes().cup(std::max(LINES, 1) - 1, 0);
  write_all(STDOUT_FILENO, out_.data(), out_.size());
  suspended_ = true;
}

void CursesTerminal::resume() {
  if (!suspended_) return;
  suspended_ = false;
  // Keys typed before the other program ran were meant for the screen it replaced.
  queued_.clear();
  decoder_ = KeyDecoder(utf8_);
  // Back into program mode; curses clears the screen from its own, empty, copy before the
  // painter paints every cell again.
  refresh();
  write_all(STDOUT_FILENO, kModifyOtherKeysOn.data(), kModifyOtherKeysOn.size());
  painter_->invalidate();
  redraw();
}

}  // namespace corvane::platform
