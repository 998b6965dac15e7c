// The record browse: a window that lists the records of one data file in the order of one
// of its keys, a page at a time, with a bar on one row, a locator that jumps to the first
// key value not less than what was typed, and the file's update form on the highlighted
// record (Enter, Del) or on an empty one (Ins).
//
// Every browse is one BrowseDef, a row of values: the window, the file and key, the fields
// each page row keeps, the columns shown, the locator, the filter and the form. browse()
// runs any of them; a new browse is a new row, never new code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/files/storage.h"
#include "platform/ui/form.h"
#include "screens/app.h"

namespace corvane::screens {

// A field of the browsed file's record buffer: where it lies and how wide it is. Whole
// numbers (dates, times) are 4 bytes; text fields their width in CP437 bytes.
struct RecordField {
  uint32_t offset;
  uint16_t size;
};
// The RecordField of field F of record type R: RECORD_FIELD(data::ContactRecord, NAME).
#define RECORD_FIELD(R, F)          \
  ::corvane::screens::RecordField { \
    offsetof(R, F), sizeof(R::F)    \
  }

// A column of the list: the window column it starts at, the table field it shows (an index
// into BrowseDef::table) and the picture it is shown through.
struct BrowseColumn {
  int col;
  int field;
  platform::Picture picture;
};

// The locator: the typed text stands on the family's "Locate:" row at `col`, `width`
// characters at most, and fills the key field `target` (read back as a short date when
// `date`).
struct BrowseLocator {
  int col, width;
  RecordField target;
  bool date = false;
};

// The list's bar: the window column it starts at and its width; the columns lie inside it.
struct BrowseBar {
  int col, width;
};

struct LegendText {
  int row, col;
  std::string text;  // CP437
};

// A stretch of a row painted in the label colour (the key names of a legend).
struct Span {
  int row, col, width;
};

// What one family of browses shares: the window's frame, the file and the update form. The
// list fills the rows between the two separators, one entry a row, so its first row and the
// page size follow from them.
struct BrowseFamily {
  int rows;
  int row = 0, col = 0;  // a fixed top-left screen position; 0: placed by the placement rule
  uint8_t base;
  uint8_t label_colour;    // "Locate:" and the key names of the legend
  uint8_t locator_colour;  // the locator's field
  bool boxed;  // a double box with double separators; otherwise single lines across, no box
  int title_row, locate_row;
  int separator_rows[2];  // above and below the list

  platform::KeyedFile data::Files::*file;
  // The update form: one that takes no date, or one that is given the browse's date.
  Procedure form = nullptr;
  DatedProcedure dated_form = nullptr;
};

// The variable a browse's window shows: the list's index, the row of the page the bar is on.
struct BrowseVariables {
  int32_t BarIndex = 1;
};

// One browse: its family, its window's own parts, the key, the fields each page row keeps,
// the columns shown, the locator and the filter. The window is derived from these values alone
// (browse_window); nothing of the layout is written anywhere else.
struct BrowseDef {
  const BrowseFamily* family;
  int cols;  // the window's width
  const char* title;
  int title_col;
  const char* help;
  int locate_col;  // "Locate:"
  BrowseLocator locator;
  BrowseBar bar;
  std::vector<LegendText> legend;
  std::vector<Span> key_names;

  platform::Key key;
  // The fields each page row keeps a copy of; the first key_fields of them make up the key
  // and are copied back into the buffer to position on the row again.
  std::vector<RecordField> table;
  int key_fields;
  std::vector<BrowseColumn> columns;
  // Which records the browse lists, tested on the record buffer with the browse's date;
  // null for all.
  bool (*filter)(const App&, int32_t date) = nullptr;
  // The filter again as fields that must hold values, for a filter that lets few records
  // through: the file then reads only those (speed only; the filter still decides). Null
  // when the filter is not that selective.
  std::vector<platform::FieldMatch> (*selection)(const App&, int32_t date) = nullptr;

  int list_row() const { return family->separator_rows[0] + 1; }
  int page_size() const { return family->separator_rows[1] - family->separator_rows[0] - 1; }
};

// The window of a browse: the frame, the title, "Locate:" and the locator's field, the legend
// with its key names in the label colour, and the three fields every browse has (two stop
// points and the list, whose index is "BarIndex"). Checks that every part lies inside the
// window, the columns inside the bar and their fields in the table; throws
// std::logic_error naming the browse when one does not.
platform::ScreenDef browse_window(const BrowseDef& def);

// Runs the browse until the user leaves it. date is what the filter and a dated form are
// given (0 when the browse has none). RecordAction is as it was on entry when it returns;
// the key's cache is let go on every way out.
void browse(App& app, const BrowseDef& def, int32_t date = 0);

}  // namespace corvane::screens
