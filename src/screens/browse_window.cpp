// A browse's window, derived from its BrowseDef and checked as it is built.
#include <stdexcept>
#include <string>

#include "screens/browse.h"

namespace corvane::screens {

using namespace platform;

namespace {

// The CP437 line character, repeated across the full width for the separators of a window without
// a box.
constexpr uint8_t kSingleLine = 196;  // ─

// Stops the program (and fails the test that builds the window) with what is wrong.
void require(bool ok, const BrowseDef& def, const char* what) {
  if (!ok) throw std::logic_error(std::string("browse \"") + def.title + "\": " + what);
}

// The first failed test throws, so later tests and the browse itself can rely on the earlier ones.
// def.family and def.title must not be null, as they are read without a test.
void check(const BrowseDef& def) {
  const BrowseFamily& f = *def.family;
  // Inside the window, and inside its box where it has one.
  const int first = f.boxed ? 2 : 1, last = f.boxed ? def.cols - 1 : def.cols;
  // Columns count from 1 and both ends are included: in a boxed window of 40 columns, 2 to 39 are
  // free, so width 10 at column 30 just fits and width 11 does not.
  auto inside = [&](int col, int width) {
    return col >= first && width >= 0 && col + width - 1 <= last;
  };
  require(def.family->file != nullptr, def, "no file");
  // call_form() takes dated_form whenever it is set, so a second form would never be called.
  require((def.family->form != nullptr) != (def.family->dated_form != nullptr), def,
          "exactly one form");
  require(f.rows >= 3 && def.cols >= 3, def, "a window of at least 3 x 3");
  // Separators on rows 3 and 20 give a page of 16, rows 4 to 19; on rows 3 and 4 they give 0 and
  // are refused.
  require(f.separator_rows[0] >= 1 && f.separator_rows[1] <= f.rows && def.page_size() >= 1, def,
          "the list between the separators, inside the window");
  require(f.title_row >= 1 && f.title_row < f.separator_rows[0] && f.locate_row >= 1 &&
              f.locate_row < f.separator_rows[0],
          def, "the title and the locator above the list");
  require(inside(def.title_col, static_cast<int>(std::string(def.title).size())), def,
          "the title inside the window");
  require(inside(def.locate_col, 7), def, "\"Locate:\" inside the window");
  // 7 is the length of "Locate:": a label at column 3 covers 3 to 9, so the locator may start at
  // 10.
  require(inside(def.locator.col, def.locator.width) && def.locator.width >= 1 &&
              def.locator.col >= def.locate_col + 7,
          def, "the locator after \"Locate:\", inside the window");
  // set_locator_key_field() sizes the typed text to the date picture before reading it.
  require(!def.locator.date || def.locator.width == pic::short_date.width, def,
          "a date locator as wide as a date");
  require(inside(def.bar.col, def.bar.width) && def.bar.width >= 1, def,
          "the bar inside the window");
  // copy_key_fields_back() takes this many entries from the front of the table without a test of
  // its own.
  require(def.key_fields >= 1 && def.key_fields <= static_cast<int>(def.table.size()), def,
          "the key fields among the table's");
  for (const BrowseColumn& c : def.columns) {
    require(c.field >= 0 && c.field < static_cast<int>(def.table.size()), def,
            "every column shows a field of the table");
    // Numbers are exempt because their stored size says nothing about how many characters they
    // show.
    require(c.picture.numeric() || c.picture.width <= def.table[static_cast<size_t>(c.field)].size,
            def, "a text column no wider than its field");
    // Scrolling and blanking cover only the bar's width, so text outside it would stay behind when
    // the page moves.
    require(c.col >= def.bar.col && c.col + c.picture.width <= def.bar.col + def.bar.width, def,
            "every column inside the bar");
  }
  for (const LegendText& l : def.legend)
    require(l.row > f.separator_rows[1] && l.row <= f.rows &&
                inside(l.col, static_cast<int>(l.text.size())),
            def, "the legend below the list, inside the window");
  for (const Span& k : def.key_names)
    require(k.row > f.separator_rows[1] && k.row <= f.rows && inside(k.col, k.width), def,
            "the key names below the list, inside the window");
}

}  // namespace

ScreenDef browse_window(const BrowseDef& def) {
  check(def);
  const BrowseFamily& f = *def.family;
  ScreenDef s{.rows = f.rows,
              .cols = def.cols,
              .row = f.row,
              .col = f.col,
              .base = f.base,
              .help = def.help};
  // The coloured areas are added before the frame and texts that share their rows.
  s.elements.push_back(area(f.locate_row, def.locate_col, 1, 7, f.label_colour));
  s.elements.push_back(area(f.locate_row, def.locator.col, 1, def.locator.width, f.locator_colour));
  for (const Span& k : def.key_names)
    s.elements.push_back(area(k.row, k.col, 1, k.width, f.label_colour));
  if (f.boxed) {
    s.elements.push_back(frame(1, 1, f.rows, def.cols));
    for (int r : f.separator_rows) s.elements.push_back(separator(r, 1, def.cols));
  } else {
    for (int r : f.separator_rows) s.elements.push_back(run(r, 1, kSingleLine, def.cols));
  }
  s.elements.push_back(text(f.title_row, def.title_col, def.title));
  s.elements.push_back(text(f.locate_row, def.locate_col, "Locate:"));
  for (const LegendText& l : def.legend) s.elements.push_back(text(l.row, l.col, l.text));
  // The order of these three matters: Browse::run() knows the stop points as fields 1 and 2 and
  // the list as field 3.
  s.elements.push_back(stop_point(f.title_row, def.cols));
  s.elements.push_back(stop_point(f.title_row, def.cols));
  // The list gets the same page size that limits the browse's page table, so a bar row and a table
  // entry share one number.
  s.elements.push_back(list(def.list_row(), def.bar.col, def.bar.width, def.page_size(),
                            &BrowseVariables::BarIndex));
  return s;
}

}  // namespace corvane::screens
