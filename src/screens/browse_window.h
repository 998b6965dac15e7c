// The window of a record browse, built from its layout values: the frame (a double box with
// double separators, or single lines across an unframed window), the title, "Locate:" and the
// locator's field, the key legend with its key names painted in the key colour, and the three
// fields every browse has (two stop points and the list, whose index is "BarIndex").
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/form.h"

namespace corvane::screens {

struct LegendText {
  int row, col;
  std::string text;  // CP437
};

// A stretch of a row painted in the key colour (the key names of a legend).
struct Span {
  int row, col, width;
};

struct BrowseWindow {
  int rows, cols;
  int row = 0, col = 0;  // a fixed top-left screen position; 0: placed by the placement rule
  uint8_t base;
  std::string help;
  std::string title;
  int title_row, title_col;
  int locate_row, locate_col;      // "Locate:"
  int locator_col, locator_width;  // the locator's field, on the same row
  uint8_t locate_label;            // the colour of "Locate:"
  uint8_t locator;                 // the colour of the locator's field
  bool boxed;  // a double box and double separators; otherwise single lines across
  std::vector<int> separator_rows;
  std::vector<LegendText> legend;
  std::vector<Span> key_names;
  uint8_t key_colour;
  int list_row, bar_col, bar_width, page_size;
};

platform::ScreenDef browse_window(const BrowseWindow& w);

}  // namespace corvane::screens
