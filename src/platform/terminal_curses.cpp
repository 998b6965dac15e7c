/*
 * Shows an 80x25 screen of code page 437 cells through ncurses and turns terminal input into key
 * codes. present copies the cells and redraw draws the copy, or a request to enlarge a terminal
 * that is too small. Input bypasses curses: wait_input reads bytes into decoder_, collect moves
 * decoded keys to queued_, and read_key and peek_key look there. g_state holds what signal and
 * exit handlers need to restore the terminal; its active flag tells them whether there is anything
 * to undo. Between suspend and resume no cells are drawn.
 */
#include "platform/terminal_curses.h"

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <stdexcept>
#include <string>

#include "platform/cp437.h"
#include "platform/runtime.h"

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

namespace glyph {

// The result is a VT100 letter that draw_cells passes through NCURSES_ACS. Byte 196 takes table
// entry 20, 'q', and byte 205, the double line, takes entry 29, also 'q'.
char line_drawing(uint8_t b) {
  // 176-219: shades, the single and double lines (ACS has single lines only), full block.
  static constexpr std::string_view kLines =
      "aaa"
      "xuuukkuxkjjjk"
      "mvwtqnttmlvwtqnv"
      "vwwmmllnnjl"
      "0";
  if (b >= 176 && b <= 219) return kLines[b - 176];
  switch (b) {
    case 4:
      return '`';  // diamond
    case 16:
    case 26:
      return '+';  // right arrows
    case 17:
    case 27:
      return ',';  // left arrows
    case 24:
    case 30:
      return '-';  // up arrows
    case 25:
    case 31:
      return '.';  // down arrows
    case 156:
      return '}';  // pound sign
    case 227:
      return '{';  // pi
    case 241:
      return 'g';  // plus/minus
    case 242:
      return 'z';  // greater or equal
    case 243:
      return 'y';  // less or equal
    case 248:
      return 'f';  // degree
    case 249:
    case 250:
    case 254:
      return '~';  // bullets
    default:
      return 0;
  }
}

char ascii(uint8_t b) {
  static constexpr std::string_view kLow = " oo*****#o#oo***><|!PS-|^v><L-^v";
  static constexpr std::string_view kHigh =
      "CueaaaaceeeiiiAA"
      "EaAooouuyOUcLYPf"
      "aiounNao?--%%!<>"
      "###|++++++|+++++"
      "++++-++++++++=++"
      "+++++++++++#####"
      "aBGpSsutFOOd8fen"
      "=+><||/~o..vn2# ";
  if (b < 32) return kLow[b];
  if (b == 127) return '^';
  if (b < 128) return static_cast<char>(b);
  return kHigh[b - 128];
}

}  // namespace glyph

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
  struct sigaction previous[std::size(kRestoredSignals)] = {};
  bool installed[std::size(kRestoredSignals)] = {};
  struct sigaction previous_winch = {};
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
  // Cleared before the work, so that a second signal or the exit handler does not restore again.
  g_state.active = 0;
  write_all(STDOUT_FILENO, g_state.restore, g_state.restore_length);
  tcsetattr(STDIN_FILENO, TCSANOW, &g_state.saved);
}

// Gives the terminal back, reinstates the signal's earlier action and raises it again, so that the
// signal still has the effect it would have had without this handler.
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
    // A handler may call write but not curses. The pipe does not block; when it is full the write
    // fails, which loses nothing because the bytes in it already wake poll.
    [[maybe_unused]] ssize_t r = ::write(g_state.wake[1], &c, 1);
  }
  errno = saved_errno;
}

void restore_at_exit() {
  restore_terminal_now();
}

void append_capability(std::string& out, const char* name) {
  char* s = tigetstr(const_cast<char*>(name));
  if (s != nullptr && s != reinterpret_cast<char*>(-1)) out += s;
}

// The program's colour numbers have blue at 1 and red at 4, curses the other way round, so 4
// becomes COLOR_RED (1) and the bright 12 becomes 9.
short ansi_colour(int pc) {
  static constexpr short kAnsi[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                     COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};
  return pc < 8 ? kAnsi[pc] : static_cast<short>(kAnsi[pc - 8] + 8);
}

// 8-colour terminals usually have 64 pairs, pair 0 being the terminal's default; light grey
// on light grey (invisible anyway) is the one that lands on it.
short pair_for_8(int fg, int bg) {
  // Both numbers are flipped so that 7 on 7 gives pair 0: grey (7) on blue (1) is 6 * 8 + 0 = 48,
  // and black on black is 63, the last of 64 pairs. The & 7 drops brightness, which draw_cells
  // adds as bold.
  return static_cast<short>(((bg ^ 7) * 8) + ((fg & 7) ^ 7));
}

}  // namespace

CursesTerminal::CursesTerminal() {
  if (g_state.active) throw std::logic_error("a CursesTerminal already exists");
  // The locale must be set before newterm, since ncurses takes the character encoding from it.
  std::setlocale(LC_ALL, "");
  utf8_ = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  decoder_ = KeyDecoder(utf8_);
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO))
    throw std::runtime_error("Corvane needs a terminal on standard input and output");
  tcgetattr(STDIN_FILENO, &g_state.saved);
  g_state.screen = newterm(nullptr, stdout, stdin);
  if (g_state.screen == nullptr)
    throw std::runtime_error("the terminal type in TERM is unknown to this system");
  set_term(g_state.screen);
  raw();
  noecho();
  nonl();
  // Escape sequences are left whole for decoder_, which gets its bytes from read and not from
  // getch.
  keypad(stdscr, FALSE);
  meta(stdscr, TRUE);
  intrflush(stdscr, FALSE);
  // Keys waiting must not cut a screen update short: the cell buffer is shown whole.
  typeahead(-1);

  if (has_colors() && start_color() == OK) {
    // Pairs 1 to 128 are used, the last being 1 + 7 * 16 + 15, so more than 128 must exist,
    // counting pair 0.
    if (COLORS >= 16 && COLOR_PAIRS > 128) {
      colour_mode_ = 16;
      for (int bg = 0; bg < 8; ++bg)
        for (int fg = 0; fg < 16; ++fg)
          init_pair(static_cast<short>(1 + bg * 16 + fg), ansi_colour(fg), ansi_colour(bg));
    } else if (COLORS >= 8 && COLOR_PAIRS >= 64) {
      colour_mode_ = 8;
      for (int bg = 0; bg < 8; ++bg)
        for (int fg = 0; fg < 8; ++fg)
          if (pair_for_8(fg, bg) != 0)
            init_pair(pair_for_8(fg, bg), ansi_colour(fg), ansi_colour(bg));
    }
  }

  // Looked up now because a signal handler may not call tigetstr. The bytes carry a length, not a
  // closing zero.
  std::string restore(kModifyOtherKeysOff);
  append_capability(restore, "sgr0");
  append_capability(restore, "cnorm");
  append_capability(restore, "rmcup");
  restore.resize(std::min(restore.size(), sizeof g_state.restore));
  std::memcpy(g_state.restore, restore.data(), restore.size());
  g_state.restore_length = restore.size();

  if (pipe(g_state.wake) == 0) {
    for (int fd : g_state.wake) {
      // Without O_NONBLOCK the loop in wait_input that empties the pipe would hang after the last
      // byte, and on_winch could hang on a full one.
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
      fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
  }
  struct sigaction sa = {};
  sigemptyset(&sa.sa_mask);
  sa.sa_handler = on_winch;
  sa.sa_flags = SA_RESTART;
  sigaction(SIGWINCH, &sa, &g_state.previous_winch);
  sa.sa_handler = on_fatal_signal;
  sa.sa_flags = 0;
  for (size_t i = 0; i < std::size(kRestoredSignals); ++i) {
    sigaction(kRestoredSignals[i], nullptr, &g_state.previous[i]);
    if (g_state.previous[i].sa_handler == SIG_IGN) continue;  // nohup and the like
    g_state.installed[i] = sigaction(kRestoredSignals[i], &sa, nullptr) == 0;
  }
  if (!g_state.atexit_registered) {
    std::atexit(restore_at_exit);
    g_state.atexit_registered = true;
  }
  g_state.active = 1;

  erase();
  refresh();
  write_all(STDOUT_FILENO, kModifyOtherKeysOn.data(), kModifyOtherKeysOn.size());
}

CursesTerminal::~CursesTerminal() {
  // From here the destructor does the restoring itself; neither a signal nor exit may send the
  // sequences a second time.
  g_state.active = 0;
  for (size_t i = 0; i < std::size(kRestoredSignals); ++i) {
    if (g_state.installed[i]) sigaction(kRestoredSignals[i], &g_state.previous[i], nullptr);
    g_state.installed[i] = false;
  }
  // on_winch has to be out of place before the pipe it writes to is closed below.
  sigaction(SIGWINCH, &g_state.previous_winch, nullptr);
  if (!suspended_) {
    write_all(STDOUT_FILENO, kModifyOtherKeysOff.data(), kModifyOtherKeysOff.size());
    curs_set(1);
    endwin();
  }
  delscreen(g_state.screen);
  g_state.screen = nullptr;
  tcsetattr(STDIN_FILENO, TCSANOW, &g_state.saved);
  for (int& fd : g_state.wake) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
}

bool CursesTerminal::fits() const {
  return LINES >= kScreenRows && COLS >= kScreenCols;
}

void CursesTerminal::present(const Screen& screen) {
  shown_ = screen.cells();
  cursor_visible_ = screen.cursor_visible();
  cursor_row_ = screen.cursor_row();
  cursor_col_ = screen.cursor_col();
  if (!suspended_) redraw();
}

void CursesTerminal::draw_cells() {
  for (int r = 0; r < kScreenRows; ++r) {
    for (int c = 0; c < kScreenCols; ++c) {
      const Cell& cell = shown_[static_cast<size_t>(r * kScreenCols + c)];
      const int fg = colour::fg(cell.attr), bg = colour::bg(cell.attr);
      attr_t a = (cell.attr & colour::Blink) ? A_BLINK : A_NORMAL;
      short pair = 0;
      if (colour_mode_ == 16) {
        // Foreground 14 on background 1 gives 1 + 16 + 14 = 31, the number under which the
        // constructor set up that pair.
        pair = static_cast<short>(1 + bg * 16 + fg);
      } else if (colour_mode_ == 8) {
        pair = pair_for_8(fg, bg);
        if (fg >= 8) a |= A_BOLD;
      } else {
        if (bg != colour::Black) a |= A_REVERSE;
        if (fg >= 8) a |= A_BOLD;
      }
      if (utf8_) {
        // A cell byte of 0 must become a blank, as a leading zero would give setcchar an empty
        // string.
        const wchar_t wide[2] = {
            cell.ch == 0 ? L' ' : static_cast<wchar_t>(cp437_to_unicode(cell.ch)), 0};
        cchar_t cc;
        setcchar(&cc, wide, a, pair, nullptr);
        mvadd_wch(r, c, &cc);
      } else {
        const char line = glyph::line_drawing(cell.ch);
        const chtype ch = line ? NCURSES_ACS(line) : static_cast<chtype>(glyph::ascii(cell.ch));
        mvaddch(r, c, ch | a | static_cast<chtype>(COLOR_PAIR(pair)));
      }
    }
  }
}

void CursesTerminal::redraw() {
  // Nothing has been presented yet; draw_cells indexes every cell of the screen, so the copy must
  // have its full size.
  if (shown_.empty()) shown_.assign(static_cast<size_t>(kScreenRows * kScreenCols), Cell{});
  if (!fits()) {
    erase();
    const std::string ask = "Please make the terminal at least 80x25 (it is " +
                            std::to_string(COLS) + "x" + std::to_string(LINES) + ")";
    mvaddnstr(0, 0, ask.c_str(), COLS);
    curs_set(0);
    refresh();
    return;
  }
  draw_cells();
  if (cursor_visible_) {
    curs_set(1);
    move(cursor_row_ - 1, cursor_col_ - 1);
  } else {
    curs_set(0);
    move(cursor_row_ - 1, cursor_col_ - 1);
  }
  refresh();
}

// Waits up to timeout_ms, -1 meaning without limit, and returns false only when the time runs out.
// True means that bytes went to decoder_ or the size changed, so a caller must still check for a
// key.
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
      // Emptying the pipe lets a burst of size changes cost one redraw; the size comes from the
      // ioctl, not from the bytes.
      while (::read(g_state.wake[0], drain, sizeof drain) > 0) {
      }
      winsize ws{};
      if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0)
        resizeterm(ws.ws_row, ws.ws_col);
      erase();
      // What a terminal shows after a resize is not known, so curses must repaint all of it.
      clearok(curscr, TRUE);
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

// Moves decoded keys to queued_. With block set it returns only once a key is queued; otherwise it
// may still wait kEscapeDelayMs to settle an unfinished sequence.
void CursesTerminal::collect(bool block) {
  while (wait_input(0)) {
  }
  for (;;) {
    while (auto k = decoder_.next()) {
      if (*k == kRefusedKey) {
        beep();
      } else {
        queued_.push_back(*k);
      }
    }
    if (decoder_.pending()) {
      // More bytes may complete the sequence, as an arrow key's do after its Esc. If none come in
      // time, flush must leave nothing pending or the loop would not end.
      if (!wait_input(kEscapeDelayMs)) decoder_.flush();
      continue;
    }
    if (!queued_.empty() || !block) return;
    wait_input(-1);
  }
}

int CursesTerminal::read_key() {
  for (;;) {
    if (fits()) {
      collect(true);
      const int k = queued_.front();
      queued_.pop_front();
      return k;
    }
    // Too small to show the screen: keep what is typed until the terminal is enlarged.
    wait_input(-1);
    collect(false);
  }
}

// Returns 0 when no key waits, and leaves a found key queued for read_key. While suspended the
// input is left unread, as the terminal has been given up.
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
  write_all(STDOUT_FILENO, kModifyOtherKeysOff.data(), kModifyOtherKeysOff.size());
  curs_set(1);
  endwin();
  suspended_ = true;
}

void CursesTerminal::resume() {
  if (!suspended_) return;
  suspended_ = false;
  refresh();  // back into program mode
  write_all(STDOUT_FILENO, kModifyOtherKeysOn.data(), kModifyOtherKeysOn.size());
  clearok(curscr, TRUE);
  redraw();
}

}  // namespace corvane::platform
