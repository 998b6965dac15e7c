// A real terminal for end-to-end tests: a private tmux server (its own socket directory, no
// user configuration) with one detached session of the given size running a command. Tests
// type with send-keys, read the screen with capture-pane, and wait by polling with a deadline.
//
// Every session owns its server: the destructor kills it and removes its socket directory,
// so sessions never see one another, also when tests run in parallel. The pane stays after
// its command ends (remain-on-exit), so the exit status and the last screen can be read.
//
// Rows and columns are counted from 1, as on the program's screen. Colours are reported in
// the program's own numbering (0 black, 1 blue, ... 14 yellow, 15 bright white), -1 for the
// terminal's default; every character is taken as one column wide (true of CP437 glyphs).
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane::e2e {

struct ScreenCell {
  std::string text = " ";  // one character, UTF-8
  int fg = -1, bg = -1;    // 0-15 in the program's colours, -1 default, 16+ other palette
  bool bold = false, blink = false, reverse = false;
  bool line_drawing = false;  // text is a VT100 line-drawing letter (q for a line ...)
};

class TmuxSession {
 public:
  struct Options {
    std::string command;          // run by the pane's shell (sh -c)
    std::string directory = ".";  // the command's working directory
    int cols = 80, rows = 25;
    std::string term = "xterm-256color";                   // TERM inside the pane
    std::string lang = "C.UTF-8";                          // LANG and LC_ALL inside the pane
    std::vector<std::pair<std::string, std::string>> env;  // further variables for the pane
  };
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kDefaultWait{10'000};

  // Whether a tmux program can be run; tests skip with a reason when not.
  static bool available();

  // Starts the server and the session. Throws std::runtime_error when tmux fails.
  explicit TmuxSession(const Options& options);
  ~TmuxSession();
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  // Keys by tmux name, each as one key: "Escape", "Enter", "C-NPage", "F10", "M-n", "BTab".
  void send_keys(const std::vector<std::string>& names);
  // Text typed as it stands (UTF-8), no key names.
  void send_text(std::string_view utf8);
  // Bytes as they stand, for sequences tmux has no name for ("\x1b[27;5;13~").
  void send_bytes(std::string_view bytes);
  // Changes the window's size, as a user resizing the terminal would.
  void resize(int cols, int rows);

  // The screen as text, one string per row (rows() of them), trailing blanks kept.
  std::vector<std::string> lines();
  // The screen with colours: cells()[row - 1][col - 1].
  std::vector<std::vector<ScreenCell>> cells();
  // The text of one row, columns col .. col + width - 1.
  std::string text_at(int row, int col, int width);

  // Polls the screen until pred holds or the deadline passes; returns whether it held.
  bool wait_until(const std::function<bool(const std::vector<std::string>&)>& pred,
                  std::chrono::milliseconds timeout = kDefaultWait);
  // Polls until the text appears anywhere on the screen.
  bool wait_for_text(std::string_view text, std::chrono::milliseconds timeout = kDefaultWait);
  // Polls until the pane's command has ended; its exit status (128 + n for a signal), or
  // nothing when it is still running at the deadline.
  std::optional<int> wait_for_exit(std::chrono::milliseconds timeout = kDefaultWait);

  struct Cursor {
    int row, col;  // from 1
    bool visible;
  };
  Cursor cursor();

  // The process id of the pane's command (the shell, when the command is a shell).
  int pane_pid();
  // The screen as text with row numbers, for failure messages.
  std::string dump();

  int rows() const { return rows_; }
  int cols() const { return cols_; }

 private:
  // Runs tmux with this session's socket; returns its standard output. Throws when tmux
  // exits with an error and check is set.
  std::string tmux(const std::vector<std::string>& args, bool check = true);

  std::string dir_;     // private socket directory (TMUX_TMPDIR)
  std::string socket_;  // -L name
  std::string target_;  // the session
  int rows_, cols_;
};

// Parses capture-pane -p -e output into rows of cells (exposed for its own test).
std::vector<std::vector<ScreenCell>> parse_capture(std::string_view captured, int rows, int cols);

}  // namespace corvane::e2e
