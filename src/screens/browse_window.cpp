// Building a browse's window from its layout values.
#include "screens/browse_window.h"

namespace corvane::screens {

using namespace platform;

namespace {
constexpr uint8_t kSingleLine = 196;  // ─
}

ScreenDef browse_window(const BrowseWindow& w) {
  ScreenDef s{
      .rows = w.rows, .cols = w.cols, .row = w.row, .col = w.col, .base = w.base, .help = w.help};
  s.elements.push_back(area(w.locate_row, w.locate_col, 1, 7, w.locate_label));
  s.elements.push_back(area(w.locate_row, w.locator_col, 1, w.locator_width, w.locator));
  for (const Span& k : w.key_names)
    s.elements.push_back(area(k.row, k.col, 1, k.width, w.key_colour));
  if (w.boxed) {
    s.elements.push_back(frame(1, 1, w.rows, w.cols));
    for (int r : w.separator_rows) s.elements.push_back(separator(r, 1, w.cols));
  } else {
    for (int r : w.separator_rows) s.elements.push_back(run(r, 1, kSingleLine, w.cols));
  }
  s.elements.push_back(text(w.title_row, w.title_col, w.title));
  s.elements.push_back(text(w.locate_row, w.locate_col, "Locate:"));
  for (const LegendText& l : w.legend) s.elements.push_back(text(l.row, l.col, l.text));
  s.elements.push_back(stop_point(w.title_row, w.cols));
  s.elements.push_back(stop_point(w.title_row, w.cols));
  s.elements.push_back(list(w.list_row, w.bar_col, w.bar_width, w.page_size, "BarIndex"));
  return s;
}

}  // namespace corvane::screens
