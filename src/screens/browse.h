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

struct BrowseLocator {
  int row, col;        // window position of the typed text
  int max;             // characters it takes
  RecordField target;  // the key field it fills
  bool date = false;   // the text is read back as a short date
};

struct BrowseDef {
  const platform::ScreenDef* screen;  // fields: 1 and 2 stop points, 3 the list ("BarIndex")
  platform::KeyedFile data::Files::*file;
  platform::Key key;
  // The fields each page row keeps a copy of; the first key_fields of them make up the key
  // and are copied back into the buffer to position on the row again.
  std::vector<RecordField> table;
  int key_fields;
  std::vector<BrowseColumn> columns;
  BrowseLocator locator;
  // Rows of the page; the list's first row (window row) and the bar's column and width.
  int page_size, list_row, bar_col, bar_width;
  // The update form: one that takes no date, or one that is given the browse's date.
  Procedure form = nullptr;
  DatedProcedure dated_form = nullptr;
  // Which records the browse lists, tested on the record buffer with the browse's date;
  // null for all.
  bool (*filter)(const App&, int32_t date) = nullptr;
  // The filter again as fields that must hold values, for a filter that lets few records
  // through: the file then reads only those (speed only; the filter still decides). Null
  // when the filter is not that selective.
  std::vector<platform::FieldMatch> (*selection)(const App&, int32_t date) = nullptr;
};

// Runs the browse until the user leaves it. date is what the filter and a dated form are
// given (0 when the browse has none). RecordAction is as it was on entry when it returns;
// the key's cache is let go on every way out.
void browse(App& app, const BrowseDef& def, int32_t date = 0);

}  // namespace corvane::screens
