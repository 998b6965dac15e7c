/*
 * Runs a program inside a private tmux server so that a test can type into it and inspect its
 * screen. A TmuxSession starts the server on a socket in its own temporary directory, and its
 * methods reach it through tmux(), which forks one client per call with run() and returns what
 * that client printed. Input goes in through send-keys; the screen comes back from capture-pane,
 * as plain lines or, through parse_capture(), as cells with colours. Nothing signals a change, so
 * the wait methods poll until a deadline. rows_ and cols_ must follow the pane's size, because
 * they shape what is returned.
 */
#include "tmux.h"

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "../temp_dir.h"

namespace corvane::e2e {
namespace {

struct Result {
  // Stays -1 unless the child exited normally, so death by a signal is distinct from every exit
  // code.
  int status = -1;
  std::string out;
};

// Runs a program without a shell, so no argument needs quoting. TMUX_TMPDIR puts the
// server's socket in our own directory; TMUX is dropped so that a test started from inside
// tmux does not talk to the user's server.
Result run(const std::vector<std::string>& argv, const std::string& tmpdir) {
  int pipefd[2];
  if (pipe(pipefd) != 0) throw std::runtime_error("pipe failed");
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    dup2(pipefd[1], STDOUT_FILENO);
    close(pipefd[0]);
    close(pipefd[1]);
    setenv("TMUX_TMPDIR", tmpdir.c_str(), 1);
    unsetenv("TMUX");
    setenv("LANG", "C.UTF-8", 1);
    setenv("LC_ALL", "C.UTF-8", 1);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    // Reached only if execvp fails. _exit skips the exit handlers and stdio buffers copied from
    // the parent, and 127 is the shell's code for a command not found.
    _exit(127);
  }
  // The parent's copy of the write end must go, or the read loop below would never see end of
  // file.
  close(pipefd[1]);
  Result r;
  char buf[4096];
  ssize_t n;
  // Drains the pipe before waitpid: a child with more output than the pipe holds would block on
  // writing and never exit.
  while ((n = read(pipefd[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
    if (n > 0) r.out.append(buf, static_cast<size_t>(n));
  close(pipefd[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// A final newline adds no empty entry, but blank lines within are kept: "a\n\nb\n" gives "a", "",
// "b".
std::vector<std::string> split_lines(const std::string& s) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < s.size()) {
    size_t j = s.find('\n', i);
    if (j == std::string::npos) j = s.size();
    out.push_back(s.substr(i, j - i));
    i = j + 1;
  }
  return out;
}

// ANSI colour order (black red green yellow blue magenta cyan white) to the program's.
int program_colour(int ansi) {
  // Indexed by ANSI number, with red and blue trading places: ANSI red 1 becomes 4, yellow 3
  // becomes 6. Bright colours use the same table plus 8, so 9 becomes 12. Negative values mean the
  // default colour.
  static constexpr int kPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  if (ansi < 0) return -1;
  if (ansi < 8) return kPc[ansi];
  if (ansi < 16) return kPc[ansi - 8] + 8;
  return ansi;
}

struct Pen {
  int fg = -1, bg = -1;
  bool bold = false, blink = false, reverse = false;
  bool line_drawing = false;
};

// Updates the pen in place, since a sequence states only what changes. Unknown parameters are
// ignored.
void apply_sgr(Pen& pen, std::string_view params) {
  std::vector<int> p;
  size_t i = 0;
  // The <= lets an empty parameter count as 0, so a bare "ESC[m" resets the pen and "1;" yields 1
  // and then 0.
  while (i <= params.size()) {
    size_t j = params.find_first_of(";:", i);
    if (j == std::string_view::npos) j = params.size();
    p.push_back(j > i ? std::atoi(std::string(params.substr(i, j - i)).c_str()) : 0);
    i = j + 1;
  }
  for (size_t k = 0; k < p.size(); ++k) {
    const int v = p[k];
    if (v == 0) {
      const bool line_drawing = pen.line_drawing;  // SGR 0 leaves the character set alone
      pen = Pen{};
      pen.line_drawing = line_drawing;
    } else if (v == 1)
      pen.bold = true;
    else if (v == 5)
      pen.blink = true;
    else if (v == 7)
      pen.reverse = true;
    else if (v == 22)
      pen.bold = false;
    else if (v == 25)
      pen.blink = false;
    else if (v == 27)
      pen.reverse = false;
    else if (v >= 30 && v <= 37)
      pen.fg = program_colour(v - 30);
    else if (v == 39)
      pen.fg = -1;
    else if (v >= 40 && v <= 47)
      pen.bg = program_colour(v - 40);
    else if (v == 49)
      pen.bg = -1;
    else if (v >= 90 && v <= 97)
      pen.fg = program_colour(v - 90 + 8);
    else if (v >= 100 && v <= 107)
      pen.bg = program_colour(v - 100 + 8);
    else if ((v == 38 || v == 48) && k + 1 < p.size()) {
      // Extended colours take up several parameters: in 38;5;9 the index 9 becomes colour 12, and
      // k skips the 5 and the 9 so that the 5 is not read as blink.
      int colour = -1;
      if (p[k + 1] == 5 && k + 2 < p.size()) {
        colour = program_colour(p[k + 2]);
        k += 2;
      } else if (p[k + 1] == 2 && k + 4 < p.size()) {
        colour = 256;  // direct colour: not one of ours
        k += 4;
      }
      (v == 38 ? pen.fg : pen.bg) = colour;
    }
  }
}

// A stray continuation byte counts as length 1, so the parser moves forward on any input.
size_t utf8_length(unsigned char lead) {
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

std::atomic<int> g_sessions{0};

}  // namespace

std::vector<std::vector<ScreenCell>> parse_capture(std::string_view captured, int rows, int cols) {
  // The grid has the full size from the start, so short or absent lines leave default cells.
  std::vector<std::vector<ScreenCell>> grid(static_cast<size_t>(rows),
                                            std::vector<ScreenCell>(static_cast<size_t>(cols)));
  Pen pen;  // capture-pane carries attributes over from one line to the next
  int row = 0;
  size_t i = 0;
  while (i < captured.size() && row < rows) {
    int col = 0;
    while (i < captured.size() && captured[i] != '\n') {
      const unsigned char c = static_cast<unsigned char>(captured[i]);
      if (c == 0x1b) {
        if (i + 1 < captured.size() && captured[i + 1] == '[') {
          // A control sequence runs up to its final byte, 0x40 to 0x7e. Those not ending in 'm'
          // are skipped without effect.
          size_t j = i + 2;
          while (j < captured.size() && (captured[j] < 0x40 || captured[j] > 0x7e)) ++j;
          if (j < captured.size() && captured[j] == 'm')
            apply_sgr(pen, captured.substr(i + 2, j - i - 2));
          i = j + 1;
        } else {
          i += 2;
        }
        continue;
      }
      if (c == 0x0e || c == 0x0f) {  // shift in and out of the line-drawing set
        pen.line_drawing = c == 0x0e;
        ++i;
        continue;
      }
      const size_t len = std::min(utf8_length(c), captured.size() - i);
      // Text beyond the last column is still consumed but not stored.
      if (col < cols) {
        ScreenCell& cell = grid[static_cast<size_t>(row)][static_cast<size_t>(col)];
        cell.text = std::string(captured.substr(i, len));
        cell.fg = pen.fg;
        cell.bg = pen.bg;
        cell.bold = pen.bold;
        cell.blink = pen.blink;
        cell.reverse = pen.reverse;
        cell.line_drawing = pen.line_drawing;
      }
      ++col;
      i += len;
    }
    ++i;  // the newline
    ++row;
  }
  return grid;
}

// Asking for the version needs no server. If tmux is not on the PATH, run() reports 127 and the
// answer is false.
bool TmuxSession::available() {
  const Result r = run({"tmux", "-V"}, "/tmp");
  return r.status == 0;
}

TmuxSession::TmuxSession(const Options& o) : rows_(o.rows), cols_(o.cols) {
  dir_ = corvane::testing::make_temp_dir("corvane-tmux").string();
  // The process id separates concurrent test processes, and the counter separates sessions within
  // one.
  socket_ = "e2e" + std::to_string(getpid()) + "-" + std::to_string(++g_sessions);
  target_ = "e2e";
  // One client call carries all the commands, because a server left without a session may exit and
  // lose its options. The options precede new-session so that the first pane gets them.
  // remain-on-exit keeps a finished pane, which wait_for_exit() and late screen reads depend on.
  std::vector<std::string> args = {"start-server",
                                   ";",
                                   "set-option",
                                   "-g",
                                   "default-terminal",
                                   o.term,
                                   ";",
                                   "set-option",
                                   "-g",
                                   "status",
                                   "off",
                                   ";",
                                   "set-option",
                                   "-g",
                                   "remain-on-exit",
                                   "on",
                                   ";",
                                   "new-session",
                                   "-d",
                                   "-s",
                                   target_,
                                   "-x",
                                   std::to_string(o.cols),
                                   "-y",
                                   std::to_string(o.rows),
                                   "-c",
                                   o.directory,
                                   "-e",
                                   "LANG=" + o.lang,
                                   "-e",
                                   "LC_ALL=" + o.lang};
  for (const auto& [k, v] : o.env) {
    args.push_back("-e");
    args.push_back(k + "=" + v);
  }
  args.push_back(o.command);
  try {
    tmux(args);
  } catch (...) {
    // The destructor does not run when a constructor throws, so the directory is removed here.
    std::filesystem::remove_all(dir_);
    throw;
  }
}

TmuxSession::~TmuxSession() {
  // The server goes first, as its socket lives in dir_. A failing status is ignored because the
  // server may already be gone.
  tmux({"kill-server"}, false);
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

std::string TmuxSession::tmux(const std::vector<std::string>& args, bool check) {
  // -f /dev/null keeps the user's tmux configuration from affecting tests.
  std::vector<std::string> argv = {"tmux", "-u", "-L", socket_, "-f", "/dev/null"};
  argv.insert(argv.end(), args.begin(), args.end());
  Result r = run(argv, dir_);
  if (check && r.status != 0) {
    std::string cmd;
    for (const auto& a : args) cmd += " " + a;
    throw std::runtime_error("tmux failed:" + cmd);
  }
  return r.out;
}

void TmuxSession::send_keys(const std::vector<std::string>& names) {
  std::vector<std::string> args = {"send-keys", "-t", target_};
  args.insert(args.end(), names.begin(), names.end());
  tmux(args);
}

void TmuxSession::send_text(std::string_view utf8) {
  // -l sends the text literally: "Enter" types five letters, whereas send_keys() would press the
  // key.
  tmux({"send-keys", "-t", target_, "-l", std::string(utf8)});
}

void TmuxSession::send_bytes(std::string_view bytes) {
  std::vector<std::string> args = {"send-keys", "-t", target_, "-H"};
  // Unsigned, so that 0xe9 prints as "e9" and is not sign-extended.
  for (unsigned char b : bytes) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%02x", b);
    args.push_back(hex);
  }
  tmux(args);
}

void TmuxSession::resize(int cols, int rows) {
  tmux({"resize-window", "-t", target_, "-x", std::to_string(cols), "-y", std::to_string(rows)});
  // Updated only after tmux accepted the size; if it throws, the old values stand.
  rows_ = rows;
  cols_ = cols;
}

std::vector<std::string> TmuxSession::lines() {
  std::vector<std::string> out = split_lines(tmux({"capture-pane", "-p", "-N", "-t", target_}));
  // Callers can index any row below rows_, whatever tmux printed.
  out.resize(static_cast<size_t>(rows_));
  return out;
}

std::vector<std::vector<ScreenCell>> TmuxSession::cells() {
  return parse_capture(tmux({"capture-pane", "-p", "-e", "-N", "-t", target_}), rows_, cols_);
}

// row and col count from 1, and row must lie within the screen. The width is clipped at the right
// edge.
std::string TmuxSession::text_at(int row, int col, int width) {
  const auto grid = cells();
  std::string out;
  for (int c = col; c < col + width && c <= cols_; ++c)
    out += grid[static_cast<size_t>(row - 1)][static_cast<size_t>(c - 1)].text;
  return out;
}

bool TmuxSession::wait_until(const std::function<bool(const std::vector<std::string>&)>& pred,
                             std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    // Tested before the deadline, so the predicate runs at least once even with a zero timeout.
    if (pred(lines())) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// The text must lie within one row; a match wrapped across two is not found.
bool TmuxSession::wait_for_text(std::string_view text, std::chrono::milliseconds timeout) {
  return wait_until(
      [&](const std::vector<std::string>& screen) {
        for (const auto& l : screen)
          if (l.find(text) != std::string::npos) return true;
        return false;
      },
      timeout);
}

std::optional<int> TmuxSession::wait_for_exit(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    // A dead pane prints, for example, "1|3", and the number after the bar is the exit status. On
    // timeout the result is empty.
    const std::string s =
        tmux({"display-message", "-p", "-t", target_, "#{pane_dead}|#{pane_dead_status}"});
    // Under load tmux 3.3 can mark a pane dead without ever learning its exit status (the
    // status then reads as empty, taken here as 0): a test that needs a non-zero status has
    // the shell write it to a file instead ("...; echo $? >status.txt").
    if (s.rfind("1|", 0) == 0) return std::atoi(s.c_str() + 2);
    if (Clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

TmuxSession::Cursor TmuxSession::cursor() {
  const std::string s =
      tmux({"display-message", "-p", "-t", target_, "#{cursor_x} #{cursor_y} #{cursor_flag}"});
  int x = 0, y = 0, flag = 0;
  std::sscanf(s.c_str(), "%d %d %d", &x, &y, &flag);
  // tmux counts from 0; adding 1 matches the coordinates of text_at().
  return Cursor{y + 1, x + 1, flag != 0};
}

int TmuxSession::pane_pid() {
  return std::atoi(tmux({"display-message", "-p", "-t", target_, "#{pane_pid}"}).c_str());
}

std::string TmuxSession::dump() {
  std::string out = "screen:\n";
  int n = 0;
  for (const auto& l : lines()) {
    char num[16];
    // Row numbers start at 1, as in text_at().
    std::snprintf(num, sizeof num, "%2d|", ++n);
    out += num + l + "\n";
  }
  return out;
}

}  // namespace corvane::e2e
