// Where a report goes as text: a UTF-8 text stream, CSV, or the printer through lpr.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <ostream>
#include <streambuf>
#include <string>

#include "corvprt/data_dir.h"
#include "corvprt/report.h"
#include "platform/io/cp437.h"

extern char** environ;

namespace corvane::corvprt {

namespace fs = std::filesystem;

namespace {

void check_stream(const std::ostream& out) {
  if (!out) throw Failure(1, "corvprt: writing the report failed");
}

// Appends CP437 text as UTF-8 (cp437_to_utf8), a run of plain ASCII at a time; a line feed
// stays a line feed where keep_line_feeds (a memo's lines in a CSV cell).
void append_utf8(std::string& out, std::string_view cp437, bool keep_line_feeds = false) {
  for (size_t i = 0; i < cp437.size();) {
    size_t run = i;
    while (run < cp437.size() && static_cast<unsigned char>(cp437[run]) - 0x20u < 0x5Fu) ++run;
    out.append(cp437.substr(i, run - i));
    if (run == cp437.size()) break;
    const auto b = static_cast<uint8_t>(cp437[run]);
    if (keep_line_feeds && b == '\n')
      out += '\n';
    else
      platform::append_utf8(out, platform::cp437_to_unicode(b));
    i = run + 1;
  }
}

class TextSink : public ReportSink {
 public:
  explicit TextSink(std::ostream& out) : out_(out) {}
  void begin(std::string_view, std::span<const std::string>) override {}
  void line(std::string_view cp437) override {
    // Made in one buffer and written at once: a report is mostly this, line after line.
    text_.clear();
    append_utf8(text_, cp437);
    text_ += '\n';
    out_.write(text_.data(), static_cast<std::streamsize>(text_.size()));
    check_stream(out_);
  }
  void row(std::span<const std::string>) override {}
  bool takes_rows() const override { return false; }
  void page_break() override { out_ << '\f'; }
  void month(const CalendarMonth&) override {}
  void end() override {
    out_.flush();
    check_stream(out_);
  }

 private:
  std::ostream& out_;
  std::string text_;
};

// A cell a spreadsheet would read as a formula (or whose first character it would drop): the
// advice against CSV injection (OWASP) is a ' in front, which the spreadsheet shows as text
// and does not keep. Tested on the cell as written, UTF-8, where a tab or a carriage return of
// a record is already its CP437 glyph.
bool looks_like_formula(std::string_view utf8) {
  return !utf8.empty() && std::string_view("=+-@\t\r").find(utf8.front()) != std::string_view::npos;
}

// Appends one field as RFC 4180 has it: quoted when it holds a comma, a quote or a line end.
// A line feed in a cell ends a line of a memo; the other bytes are CP437 glyphs.
void append_csv_field(std::string& out, std::string_view cp437, bool raw) {
  const size_t start = out.size();
  append_utf8(out, cp437, true);
  if (!raw && looks_like_formula(std::string_view(out).substr(start))) out.insert(start, 1, '\'');
  // Of the bytes that call for quotes only these survive as themselves: a carriage return
  // of a record is its CP437 glyph by now. One pass, as a list is mostly this.
  bool quote = false;
  for (const char c : cp437) quote = quote || c == ',' || c == '"' || c == '\n';
  if (!quote) return;
  const std::string s = out.substr(start);
  out.resize(start);
  out += '"';
  for (char c : s) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

class CsvSink : public ReportSink {
 public:
  CsvSink(std::ostream& out, bool raw) : out_(out), raw_(raw) {}
  void begin(std::string_view title, std::span<const std::string> columns) override {
    if (columns.empty())
      throw Failure(2, "corvprt: the " + platform::cp437_to_utf8(title) +
                           " report is no list and has no CSV form");
    row(columns);
  }
  void line(std::string_view) override {}
  bool takes_lines() const override { return false; }
  void row(std::span<const std::string> cells) override {
    text_.clear();
    for (size_t i = 0; i < cells.size(); ++i) {
      if (i) text_ += ',';
      append_csv_field(text_, cells[i], raw_);
    }
    text_ += "\r\n";
    out_.write(text_.data(), static_cast<std::streamsize>(text_.size()));
    check_stream(out_);
  }
  void page_break() override {}
  void month(const CalendarMonth&) override {}
  void end() override {
    out_.flush();
    check_stream(out_);
  }

 private:
  std::ostream& out_;
  bool raw_;
  std::string text_;  // the row being written
};

// lpr from PATH. Empty and relative entries name the current directory, which holds the
// data files: a program lying there is not taken for the printer command.
std::optional<fs::path> find_lpr() {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return std::nullopt;
  std::string_view rest = path;
  while (true) {
    const size_t colon = rest.find(':');
    const std::string_view dir = rest.substr(0, colon);
    if (!dir.empty() && dir.front() == '/') {
      const fs::path candidate = fs::path(dir) / "lpr";
      struct stat st {};
      if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
          ::access(candidate.c_str(), X_OK) == 0)
        return candidate;
    }
    if (colon == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(colon + 1);
  }
}

// An output stream buffer over the write end of a pipe. SIGPIPE is held off while it
// writes, so that an lpr that stops reading is a failed write, not the end of corvprt.
class PipeBuffer : public std::streambuf {
 public:
  explicit PipeBuffer(int fd) : fd_(fd) { setp(buf_, buf_ + sizeof buf_); }
  int sync() override { return drain() ? 0 : -1; }
  int_type overflow(int_type ch) override {
    if (!drain()) return traits_type::eof();
    if (!traits_type::eq_int_type(ch, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(ch);
      pbump(1);
    }
    return traits_type::not_eof(ch);
  }

 private:
  bool drain() {
    const char* p = pbase();
    while (p < pptr()) {
      const ssize_t n = ::write(fd_, p, static_cast<size_t>(pptr() - p));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      p += n;
    }
    setp(buf_, buf_ + sizeof buf_);
    return true;
  }
  int fd_;
  char buf_[8192];
};

// SIGPIPE blocked in this thread for the guard's life; one raised meanwhile is taken back.
class HoldSigpipe {
 public:
  HoldSigpipe() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
  }
  ~HoldSigpipe() {
    const timespec zero{};
    while (sigtimedwait(&pipe_, nullptr, &zero) == SIGPIPE) {
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  const sigset_t& old_mask() const { return old_; }
  HoldSigpipe(const HoldSigpipe&) = delete;
  HoldSigpipe& operator=(const HoldSigpipe&) = delete;

 private:
  sigset_t pipe_{}, old_{};
};

// The text sink on lpr's standard input. lpr is started only when the report begins, so a
// directory without data files sends nothing to the printer.
class PrinterSink : public ReportSink {
 public:
  PrinterSink(fs::path lpr, const sigset_t& child_mask) : lpr_(std::move(lpr)), mask_(child_mask) {}
  ~PrinterSink() override {
    // Left without end(): a report cut short is not printed.
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      close_pipe();
      int status = 0;
      while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
    }
    close_pipe();
  }
  PrinterSink(const PrinterSink&) = delete;
  PrinterSink& operator=(const PrinterSink&) = delete;

  void begin(std::string_view title, std::span<const std::string> columns) override {
    start();
    text_->begin(title, columns);
  }
  void line(std::string_view cp437) override {
    try {
      text_->line(cp437);
    } catch (const Failure&) {
      stopped_reading();
    }
  }
  void row(std::span<const std::string> cells) override { text_->row(cells); }
  bool takes_rows() const override { return false; }
  void page_break() override { text_->page_break(); }
  void month(const CalendarMonth& m) override { text_->month(m); }
  void end() override {
    try {
      text_->end();
    } catch (const Failure&) {
      stopped_reading();
    }
    close_pipe();
    int status = 0;
    pid_t got;
    while ((got = ::waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
    }
    pid_ = 0;
    if (got < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      const std::string why = got >= 0 && WIFEXITED(status)
                                  ? "exit status " + std::to_string(WEXITSTATUS(status))
                                  : std::string("it did not finish");
      throw Failure(1, "corvprt: printing failed: " + lpr_.string() + ": " + why);
    }
  }

 private:
  void start() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
      throw Failure(1, std::string("corvprt: cannot start lpr: ") + std::strerror(errno));
    write_fd_ = fds[1];
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[0], STDIN_FILENO);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setsigmask(&attr, &mask_);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
    const std::string exe = lpr_.string();
    char* argv[] = {const_cast<char*>(exe.c_str()), nullptr};
    const int rc = ::posix_spawn(&pid_, exe.c_str(), &fa, &attr, argv, environ);
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    ::close(fds[0]);
    if (rc != 0) {
      pid_ = 0;
      throw Failure(1, "corvprt: cannot start " + exe + ": " + std::strerror(rc));
    }
    buffer_.emplace(write_fd_);
    stream_.emplace(&*buffer_);
    text_ = make_text_sink(*stream_);
  }
  [[noreturn]] void stopped_reading() {
    throw Failure(1, "corvprt: printing failed: " + lpr_.string() + " stopped reading the report");
  }
  void close_pipe() {
    if (write_fd_ >= 0) ::close(write_fd_);
    write_fd_ = -1;
  }

  fs::path lpr_;
  sigset_t mask_;
  pid_t pid_ = 0;
  int write_fd_ = -1;
  std::optional<PipeBuffer> buffer_;
  std::optional<std::ostream> stream_;
  std::unique_ptr<ReportSink> text_;
};

}  // namespace

std::unique_ptr<ReportSink> make_text_sink(std::ostream& out) {
  return std::make_unique<TextSink>(out);
}

std::unique_ptr<ReportSink> make_csv_sink(std::ostream& out) {
  return std::make_unique<CsvSink>(out, false);
}

std::unique_ptr<ReportSink> make_raw_csv_sink(std::ostream& out) {
  return std::make_unique<CsvSink>(out, true);
}

void print_report(const fs::path& dir, const ReportRequest& request) {
  const std::optional<fs::path> lpr = find_lpr();
  if (!lpr)
    throw Failure(1,
                  "corvprt: no printer command (lpr) is installed; install one (cups-bsd) or "
                  "write the report to a file and print that");
  const HoldSigpipe hold;
  PrinterSink sink(*lpr, hold.old_mask());
  generate_report(dir, request, sink);
}

}  // namespace corvane::corvprt
