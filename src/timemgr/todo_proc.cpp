// TODO_PROC: the day's prioritised to-do list, a window over the day screen. Sixteen rows of
// priority, completion code and task text, edited row by row in the APPOINT buffer that the
// day screen shares; Ctrl-Enter stores the day record, Ctrl-Esc leaves without writing, and
// Alt-N opens the appointment notebook of the notes that belong to no day.
#include <string>

#include "data/days.h"
#include "data/records.h"
#include "notebook/notebook.h"
#include "platform/io/cp437.h"
#include "platform/io/keys.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/form.h"
#include "screens/scheme.h"
#include "timemgr/day_heading.h"
#include "timemgr/timemgr.h"

namespace corvane::timemgr {

using namespace platform;
using screens::attr;
namespace c = platform::colour;

namespace {

constexpr uint8_t kBase = attr(c::BrightWhite, c::Green);
constexpr uint8_t kKeyName = attr(c::Yellow, c::Green);
constexpr uint8_t kDark = attr(c::Black, c::Green);  // the column heading, "Pr" and "C"
constexpr uint8_t kRow = attr(c::LightCyan, c::Black);

// The three boxes are split by double lines; the single separators cross them.
constexpr uint8_t kDivider = 186;      // ║
constexpr uint8_t kTopJoint = 203;     // ╦
constexpr uint8_t kBottomJoint = 202;  // ╩
constexpr uint8_t kSingle = 196;       // ─
constexpr uint8_t kLeftEnd = 199;      // ╟
constexpr uint8_t kRightEnd = 182;     // ╢
constexpr uint8_t kCrossing = 215;     // ╫

constexpr int kCols = 61;
constexpr int kLeftDivider = 17, kRightDivider = 43;

// The one repeat group: the 16 rows, fields 1 to 3 (priority, code, task).
constexpr int kRows = 1;
constexpr int kRowCount = 16;
constexpr int kTaskField = 3;

constexpr unsigned kCode = opt::upper | opt::auto_advance;

// A single line across the window, crossing both dividers.
std::vector<Element> single_separator(int row) {
  return {character(row, 1, kLeftEnd), run(row, 2, kSingle, kCols - 2),
          character(row, kCols, kRightEnd), character(row, kLeftDivider, kCrossing),
          character(row, kRightDivider, kCrossing)};
}

// The list's own variables, beside the day record's tasks.
struct TodoScreen {
  char LongDate[11];
  char DayName[9];
  uint8_t Row = 1;  // the rows' group index
};

ScreenDef make_screen() {
  ScreenDef def{
      .rows = 25,
      .cols = kCols,
      .row = 1,
      .col = 10,
      .base = kBase,
      .help = "HLP_TOD",
      .elements =
          {
              frame(1, 1, 25, kCols),
              character(1, kLeftDivider, kTopJoint),
              character(1, kRightDivider, kTopJoint),
              column_run(2, kLeftDivider, kDivider, 23),
              column_run(2, kRightDivider, kDivider, 23),
              character(25, kLeftDivider, kBottomJoint),
              character(25, kRightDivider, kBottomJoint),
          },
  };
  for (int row : {5, 22})
    for (Element& e : single_separator(row)) def.elements.push_back(std::move(e));

  const std::vector<Element> rest = {
      // The header boxes.
      text(2, 6, "Corvane"),
      string_field(2, 25, 11, &TodoScreen::LongDate),
      string_field(3, 26, 9, &TodoScreen::DayName),
      text(4, 18, "Pr C Task", kDark),
      text(2, 46, "Prioritized"),
      text(3, 50, "Task"),
      text(4, 50, "List"),

      // The left legend: the codes.
      text(6, 3, "Pr", kDark),
      text(6, 5, ": Priority"),
      text(7, 3, "C", kDark),
      text(7, 4, ": Completion"),
      text(8, 6, "Codes"),
      text(11, 3, "Completion"),
      text(12, 5, "Codes"),
      run(13, 3, kSingle, 10),
      text(14, 3, "X - Done"),
      text(15, 3, "F - Forward"),
      text(16, 3, "D - Delegated"),
      text(17, 3, "C - Canceled"),
      text(18, 3, "P - In Process"),

      // The right legend: the priorities.
      text(6, 47, "Priorities"),
      text(7, 47, "A - High"),
      text(8, 47, "B - Medium"),
      text(9, 47, "C - Low"),
      text(11, 47, "Then number"),
      text(12, 47, "Priorities."),
      text(14, 47, "A1 - First"),
      text(15, 47, "A2 - Second"),
      text(16, 47, "B1 - Third"),
      text(17, 52, "etc."),

      // The rows, taken row by row: priority, code, task, then the next row.
      repeat(kRowCount, {.row_step = 1, .row_by_row = true}, &TodoScreen::Row,
             {
                 entry(6, 18, pic::string(2), &data::AppointRecord::PR_1, kCode, kRow),
                 entry(6, 21, pic::string(1), &data::AppointRecord::CC_1, kCode, kRow),
                 entry(6, 23, pic::string(20), &data::AppointRecord::PDTL, opt::left_justify, kRow),
             }),

      // The keys, in the middle box.
      text(23, 22, "Ctrl-Enter", kKeyName),
      text(23, 33, "To Save"),
      text(24, 23, "Ctrl-Esc", kKeyName),
      text(24, 32, "To Quit"),
  };
  def.elements.insert(def.elements.end(), rest.begin(), rest.end());
  return def;
}

const ScreenDef& todo_screen() {
  static const ScreenDef def = make_screen();
  return def;
}

}  // namespace

void TODO_PROC(App& app, int32_t date) {
  data::Files& files = app.files;
  data::AppointRecord& rec = files.APP;
  KeyedFile& appoint = files.appoint;

  // The header's long date shows the month in capitals, as the day screen's does.
  TodoScreen v;
  data::put(v.LongDate, cp437_upper(format_number(pic::long_date, date)));
  data::put(v.DayName, day_heading_name(date));
  uint8_t& Row = v.Row;

  Window w(app.rt, todo_screen(), {v, rec});

  for (int i = 1; i <= kRowCount; ++i) {
    data::put(rec.PR_1[i], "");
    data::put(rec.CC_1[i], "");
    data::put(rec.PDTL[i], "");
  }
  // A failed read leaves the buffer alone: the cleared rows are the new list, and the rest
  // (the appointments as the day screen holds them) goes into the record added on store.
  data::find_day(files, date);
  for (Row = 1; Row <= kRowCount; ++Row) w.display_occurrence(kRows);
  Row = 1;

  for (;;) {
    w.clear_alerts();
    w.alert(key::CtrlEsc);
    w.alert(key::CtrlEnter);
    w.alert(key::AltN);
    const uint8_t row_before = Row;
    w.accept();

    if (w.last_key() == key::CtrlEsc) return;
    if (w.last_key() == key::AltN) {
      notebook::NB_APPT(app, 0);
      continue;
    }
    if (w.last_key() == key::CtrlEnter) break;
    // On from the last row's task the list starts again at the top, not at that row's
    // priority.
    if (row_before == kRowCount && w.field() == kTaskField && w.next_field() == 1) Row = 1;
  }

  // Storing: what the rows show, the row being edited included.
  for (Row = 1; Row <= kRowCount; ++Row) w.update_occurrence(kRows);
  data::store_day(files);
  const std::string error(appoint.error_text());
  // Set after the write: the file gets the to-do date with the day screen's own store.
  rec.TODO_DATE = rec.DATE;
  if (!error.empty()) stop_box(app.rt, error);
}

}  // namespace corvane::timemgr
