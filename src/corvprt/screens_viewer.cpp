// VIEW_REPORT and the spool behind it. A report of 100,000 contacts is several megabytes of
// lines; the viewer keeps only their offsets and reads the screenful it shows.
#include <algorithm>
#include <cstdio>
#include <string>

#include "corvprt/data_dir.h"
#include "corvprt/screens.h"
#include "platform/io/keys.h"
#include "platform/ui/form.h"
#include "platform/ui/line_scroll.h"

namespace corvane::corvprt {

using namespace platform;
using colour::attr;
namespace c = platform::colour;

SpooledReport::SpooledReport() : file_(std::tmpfile()) {
  if (file_ == nullptr) throw Failure(1, "corvprt: no room for a temporary file for the report");
}

SpooledReport::~SpooledReport() {
  std::fclose(file_);
}

void SpooledReport::begin(std::string_view title, std::span<const std::string>) {
  title_ = std::string(title);
}

void SpooledReport::line(std::string_view cp437) {
  // Lines are kept back to back without a separator: the offsets say where each ends, so a
  // byte of the record text can never split a line in two.
  if (!cp437.empty() && std::fwrite(cp437.data(), 1, cp437.size(), file_) != cp437.size())
    throw Failure(1, "corvprt: the temporary file for the report is full");
  offsets_.push_back(offsets_.back() + static_cast<long>(cp437.size()));
  widest_ = std::max(widest_, cp437.size());
}

void SpooledReport::page_break() {
  if (line_count() > 0) line("");
}

void SpooledReport::end() {
  if (std::fflush(file_) != 0)
    throw Failure(1, "corvprt: the temporary file for the report is full");
}

std::string SpooledReport::at(size_t n) const {
  const long from = offsets_[n], size = offsets_[n + 1] - from;
  std::string text(static_cast<size_t>(size), ' ');
  if (size > 0 && (std::fseek(file_, from, SEEK_SET) != 0 ||
                   std::fread(text.data(), 1, text.size(), file_) != text.size()))
    throw Failure(1, "corvprt: the temporary file for the report cannot be read");
  return text;
}

namespace {

constexpr uint8_t kBase = attr(c::BrightWhite, c::Blue);
constexpr uint8_t kKeyName = attr(c::Yellow, c::Blue);
constexpr uint8_t kFrame = attr(c::Yellow, c::Blue);

// The lines shown: rows 4 to 22, columns 2 to 79 of the full screen.
constexpr int kTop = 4, kRows = 19, kLeft = 2, kCols = 78;
// How far Left and Right move the view.
constexpr int kSideStep = 10;

const ScreenDef kViewerScreen{
    .rows = 25,
    .cols = 80,
    .row = 1,
    .col = 1,
    .base = kBase,
    .help = "PRT_VIEW",
    .elements =
        {
            frame(1, 1, 25, 80, kFrame),
            separator(3, 1, 80, kFrame),
            separator(23, 1, 80, kFrame),
            text(24, 3, "\x19\x18", kKeyName),
            text(24, 6, "PgUp", kKeyName),
            text(24, 11, "PgDn", kKeyName),
            text(24, 16, "Home", kKeyName),
            text(24, 21, "End", kKeyName),
            text(24, 25, "\x1b\x1a", kKeyName),
            text(24, 28, "to Scroll"),
            text(24, 39, "Esc", kKeyName),
            text(24, 43, "to Return"),
            text(24, 54, "F1", kKeyName),
            text(24, 57, "- HELP"),
            key_wait(24, 79),
        },
};

// Where the view stands: "Line 20 of 120" (the top line shown), shortened to fit the 15
// columns right of the legend.
constexpr int kPositionCol = 64, kPositionCols = 15;
std::string position_text(size_t top, size_t count) {
  if (count == 0) return "No lines";
  const std::string n = std::to_string(top + 1), of = std::to_string(count);
  for (std::string s : {"Line " + n + " of " + of, n + " of " + of})
    if (s.size() <= kPositionCols) return s;
  return n + "/" + of;
}

void draw(Runtime& rt, const SpooledReport& report, std::string_view title, size_t top,
          size_t left) {
  Screen& screen = rt.screen();
  screen.fill(Rect{2, 2, 1, kCols}, ' ', kBase);
  const std::string shown_title(title.substr(0, kCols - 2));
  screen.write(2, 2 + (kCols - static_cast<int>(shown_title.size())) / 2, shown_title, kBase);
  for (int r = 0; r < kRows; ++r) {
    std::string text(kCols, ' ');
    const size_t n = top + static_cast<size_t>(r);
    if (n < report.line_count()) {
      const std::string line = report.at(n);
      if (left < line.size())
        text.replace(0, std::min(line.size() - left, size_t{kCols}), line, left, kCols);
    } else if (n == 0) {
      text.replace(0, 24, "The report has no lines.");
    }
    screen.write(kTop + r, kLeft, text, kBase);
  }
  const std::string where = position_text(top, report.line_count());
  screen.fill(Rect{24, kPositionCol, 1, kPositionCols}, ' ', kBase);
  screen.write(24, kPositionCol + kPositionCols - static_cast<int>(where.size()), where, kBase);
}

}  // namespace

void VIEW_REPORT(Runtime& rt, const SpooledReport& report) {
  Window w(rt, kViewerScreen);
  rt.screen().hide_cursor();
  const size_t widest = report.widest();
  const size_t last_left =
      widest > kCols ? (widest - kCols + kSideStep - 1) / kSideStep * kSideStep : 0;
  const std::string title = report.title();
  LineScroll view(report.line_count(), kRows);
  size_t left = 0;

  for (;;) {
    draw(rt, report, title, view.top(), left);
    w.clear_alerts();
    w.alert(key::CtrlEsc);
    w.select(1);
    w.accept();
    const int k = w.last_key();
    // Going to the start also goes back to the first column.
    if (k == key::Home || k == key::CtrlHome || k == key::CtrlPgUp) left = 0;
    switch (view.take(k)) {
      case LineScroll::Move::Moved:
        continue;
      case LineScroll::Move::AtEdge:
        rt.beep();
        continue;
      case LineScroll::Move::NotMine:
        break;
    }
    switch (k) {
      case key::CtrlEsc:
        throw ProgramExit{0};
      case key::Esc:
        return;
      case key::Left:
        if (left == 0) rt.beep();
        left = left > kSideStep ? left - kSideStep : 0;
        break;
      case key::Right:
        if (left >= last_left)
          rt.beep();
        else
          left += kSideStep;
        break;
      default:
        rt.beep();
        break;
    }
  }
}

}  // namespace corvane::corvprt
