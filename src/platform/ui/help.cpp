#include "platform/ui/help.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/io/cp437.h"
#include "platform/io/keys.h"
#include "platform/ui/line_scroll.h"
#include "platform/ui/runtime.h"
#include "platform/ui/screen.h"

namespace corvane::platform {
namespace {

std::string upper_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::string_view trim_right(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

std::string expand_tabs(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c == '\t') {
      out.append(8 - out.size() % 8, ' ');
    } else {
      out += c;
    }
  }
  return out;
}

// "[NAME]" on a line of its own; the name without blanks around it.
std::optional<std::string> topic_line(std::string_view line) {
  if (line.size() < 3 || line.front() != '[' || line.back() != ']') return std::nullopt;
  std::string_view name = line.substr(1, line.size() - 2);
  while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  if (name.empty() || name.find_first_of("[]") != std::string_view::npos) return std::nullopt;
  return upper_ascii(name);
}

}  // namespace

void HelpFile::name(std::string file_name, std::vector<std::string> fallback_dirs) {
  file_name_ = std::move(file_name);
  fallback_dirs_ = std::move(fallback_dirs);
  loaded_ = false;
  topics_.clear();
}

namespace {

// The whole of a help file that is a regular file of at most kMaxHelpBytes, or nothing.
// Opened without blocking, so that a FIFO in its place cannot hold F1 up, and checked after
// opening, so that what is checked is what is read.
std::optional<std::string> read_help_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  struct stat st;
  std::optional<std::string> out;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kMaxHelpBytes) {
    std::string text;
    text.reserve(static_cast<size_t>(st.st_size));
    char buf[65536];
    bool ok = true;
    // The size may have changed since fstat: never read past the limit all the same.
    for (;;) {
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) ok = false;
      if (n <= 0) break;
      text.append(buf, static_cast<size_t>(n));
      if (static_cast<long long>(text.size()) > kMaxHelpBytes) {
        ok = false;
        break;
      }
    }
    if (ok) out = std::move(text);
  }
  ::close(fd);
  return out;
}

}  // namespace

void HelpFile::load() {
  topics_.clear();
  if (file_name_.empty()) return;
  std::optional<std::string> raw_text = read_help_file(file_name_);
  if (!raw_text && file_name_.front() != '/') {
    for (const auto& dir : fallback_dirs_) {
      raw_text = read_help_file(dir + "/" + file_name_);
      if (raw_text) break;
    }
  }
  if (!raw_text) return;  // not marked loaded: the next request looks again
  loaded_ = true;
  std::vector<std::string>* current = nullptr;
  std::string_view rest = *raw_text;
  while (!rest.empty()) {
    const size_t eol = rest.find('\n');
    const std::string_view line = trim_right(rest.substr(0, eol));
    rest = eol == std::string_view::npos ? std::string_view{} : rest.substr(eol + 1);
    if (!line.empty() && line.front() == '#') continue;
    if (auto name = topic_line(line)) {
      // A topic given twice keeps its first text.
      auto [it, added] = topics_.try_emplace(std::move(*name));
      current = added ? &it->second : nullptr;
      continue;
    }
    if (current != nullptr) current->push_back(utf8_to_cp437(expand_tabs(line)));
  }
  for (auto& [name, text] : topics_)
    while (!text.empty() && text.back().empty()) text.pop_back();
}

bool HelpFile::found() {
  if (!loaded_) load();
  return loaded_;
}

std::optional<std::vector<std::string>> HelpFile::topic(std::string_view topic_name) {
  if (!loaded_) load();
  const auto it = topics_.find(upper_ascii(topic_name));
  if (it == topics_.end()) return std::nullopt;
  return it->second;
}

namespace {

// The help window: 20 x 62 in the middle of the screen.
constexpr Rect kHelpRect{3, 10, 20, 62};
constexpr int kTextTop = kHelpRect.row + 3;    // below title and separator
constexpr int kTextRows = kHelpRect.rows - 6;  // above separator and legend
constexpr int kTextCol = kHelpRect.col + 2;
constexpr int kTextWidth = kHelpRect.cols - 4;
constexpr uint8_t kText = colour::attr(colour::Black, colour::LightGrey);
constexpr uint8_t kFrame = colour::attr(colour::Blue, colour::LightGrey);
constexpr uint8_t kKeyName = colour::attr(colour::Red, colour::LightGrey);

// Breaks a line at blanks so that it fits the window; a word longer than the width is cut.
void wrap(std::string_view line, std::vector<std::string>& out) {
  while (static_cast<int>(line.size()) > kTextWidth) {
    size_t cut = line.rfind(' ', kTextWidth);
    if (cut == std::string_view::npos || cut == 0) cut = kTextWidth;
    out.emplace_back(trim_right(line.substr(0, cut)));
    line = line.substr(cut);
    while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
  }
  out.emplace_back(line);
}

void draw_frame(Screen& s) {
  const Rect& r = kHelpRect;
  const int right = r.col + r.cols - 1, bottom = r.row + r.rows - 1;
  s.fill(r, ' ', kText);
  const std::string rule(static_cast<size_t>(r.cols - 2), '\xCD');
  s.write(r.row, r.col, "\xC9" + rule + "\xBB", kFrame);
  s.write(r.row + 2, r.col, "\xCC" + rule + "\xB9", kFrame);
  s.write(bottom - 2, r.col, "\xCC" + rule + "\xB9", kFrame);
  s.write(bottom, r.col, "\xC8" + rule + "\xBC", kFrame);
  for (int y : {r.row + 1, bottom - 1}) {
    s.put(y, r.col, '\xBA', kFrame);
    s.put(y, right, '\xBA', kFrame);
  }
  for (int y = kTextTop; y < kTextTop + kTextRows; ++y) {
    s.put(y, r.col, '\xBA', kFrame);
    s.put(y, right, '\xBA', kFrame);
  }
  const std::string title = "Help";
  s.write(r.row + 1, r.col + (r.cols - static_cast<int>(title.size())) / 2, title, kFrame);
  // The legend: key names in their own colour, as in every window's legend.
  struct Part {
    std::string_view text;
    bool key;
  } legend[] = {{"\x19\x18 PgUp PgDn Home End", true},
                {" to Scroll    ", false},
                {"Esc", true},
                {" to Close", false}};
  int width = 0;
  for (const auto& p : legend) width += static_cast<int>(p.text.size());
  int col = r.col + (r.cols - width) / 2;
  for (const auto& p : legend) {
    s.write(bottom - 1, col, p.text, p.key ? kKeyName : kText);
    col += static_cast<int>(p.text.size());
  }
}

void draw_text(Screen& s, const std::vector<std::string>& lines, int top) {
  const int right = kHelpRect.col + kHelpRect.cols - 1;
  s.fill(Rect{kTextTop, kHelpRect.col + 1, kTextRows, kHelpRect.cols - 2}, ' ', kText);
  for (int i = 0; i < kTextRows && top + i < static_cast<int>(lines.size()); ++i)
    s.write(kTextTop + i, kTextCol, lines[static_cast<size_t>(top + i)], kText);
  // Arrows in the frame say there is more above or below.
  s.put(kTextTop, right, top > 0 ? '\x18' : '\xBA', kFrame);
  s.put(kTextTop + kTextRows - 1, right,
        top + kTextRows < static_cast<int>(lines.size()) ? '\x19' : '\xBA', kFrame);
}

}  // namespace

void show_help(Runtime& rt, std::string_view topic_name) {
  Screen& s = rt.screen();
  const Area last = s.last_area();
  const bool cursor_visible = s.cursor_visible();
  const int cursor_row = s.cursor_row(), cursor_col = s.cursor_col();

  std::vector<std::string> lines;
  if (auto text = rt.help().topic(topic_name)) {
    for (const auto& l : *text) wrap(l, lines);
  } else {
    lines.push_back("");
    wrap("No help is available for " + std::string(topic_name) + ".", lines);
    if (!rt.help().found())
      wrap("The help file " + rt.help().file_name() + " was not found.", lines);
  }
  s.push_window(kHelpRect);
  s.hide_cursor();
  draw_frame(s);
  LineScroll view(lines.size(), kTextRows);
  for (bool open = true; open;) {
    draw_text(s, lines, static_cast<int>(view.top()));
    const int k = rt.read_key();
    if (view.take(k) != LineScroll::Move::NotMine) continue;  // at an end it stays, quietly
    switch (k) {
      case key::Esc:
      case key::Enter:
      case key::CtrlEsc:
      case key::CtrlEnter:
        open = false;
        break;
      default:
        rt.beep();
        break;
    }
  }
  s.pop_window();
  s.set_cursor(cursor_row, cursor_col);
  if (!cursor_visible) s.hide_cursor();
  s.set_last_area(last);
}

}  // namespace corvane::platform
