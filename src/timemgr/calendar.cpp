// CALENDAR: the month calendar. One month fills the screen as a grid of weeks, Sunday first;
// each day whose day record holds an appointment or an open task is marked, and the user
// moves the bar from day to day, pages through months and years, goes back to today, and
// opens a day with Enter.
//
// Cells are numbered down the weekday columns (cells 1-6 the Sunday column, 7-12 Monday,
// ...), the order the selection bar counts them in; days are laid out week by week. The
// cell map turns the one into the other.
#include <cstdint>
#include <cstring>
#include <string>

#include "data/records.h"
#include "platform/io/cp437.h"
#include "platform/io/keys.h"
#include "platform/ui/datetime.h"
#include "platform/ui/form.h"
#include "screens/scheme.h"
#include "timemgr/timemgr.h"

namespace corvane::timemgr {

using namespace platform;
using screens::attr;
namespace c = platform::colour;

namespace {

constexpr uint8_t kBase = attr(c::Yellow, c::Black);
constexpr uint8_t kFrame = attr(c::LightGrey, c::Blue);
constexpr uint8_t kHeader = attr(c::BrightWhite, c::Blue);
constexpr uint8_t kCells = attr(c::Black, c::LightGrey);
// The bar is the cells' colour reversed; light grey on black reads as highlighted on the
// light grey grid.
constexpr uint8_t kBar = attr(c::LightGrey, c::Black);

// Frame characters. The outer border is double; the weekday dividers and the week
// separators are single lines. A single separator meets the double side borders in ╟ and
// ╢, crosses a divider in ┼; a divider comes down onto the double bottom line in ╧.
constexpr uint8_t kSide = 186;         // ║
constexpr uint8_t kBottom = 205;       // ═
constexpr uint8_t kBottomLeft = 200;   // ╚
constexpr uint8_t kBottomRight = 188;  // ╝
constexpr uint8_t kDivider = 179;      // │
constexpr uint8_t kRule = 196;         // ─
constexpr uint8_t kRuleLeft = 199;     // ╟
constexpr uint8_t kRuleRight = 182;    // ╢
constexpr uint8_t kCross = 197;        // ┼
constexpr uint8_t kDividerFoot = 207;  // ╧

constexpr int kCellCount = 42;
constexpr int kTitleRows = 14;

// Grid position (1..42, week by week) to cell number (1..42, down each weekday column):
// week w, weekday d is position 7w + d + 1 and cell 6d + w + 1.
constexpr int cell_of_position(int position) {
  const int w = (position - 1) / 7, d = (position - 1) % 7;
  return 6 * d + w + 1;
}

Element character(int row, int col, uint8_t ch) {
  return run(row, col, ch, 1, kFrame);
}

// The grid's lines: sides and weekday dividers from row 1 to 24, the week separators, and
// the bottom border. There is no top border: row 1 is the weekday header.
std::vector<Element> grid_lines() {
  std::vector<Element> e;
  e.push_back(column_run(1, 3, kSide, 24, kFrame));
  e.push_back(column_run(1, 80, kSide, 24, kFrame));
  for (int d = 1; d < 7; ++d) e.push_back(column_run(1, 3 + 11 * d, kDivider, 24, kFrame));
  for (int row = 5; row <= 21; row += 4) {
    e.push_back(character(row, 3, kRuleLeft));
    e.push_back(run(row, 4, kRule, 76, kFrame));
    for (int d = 1; d < 7; ++d) e.push_back(character(row, 3 + 11 * d, kCross));
    e.push_back(character(row, 80, kRuleRight));
  }
  e.push_back(character(25, 3, kBottomLeft));
  e.push_back(run(25, 4, kBottom, 76, kFrame));
  for (int d = 1; d < 7; ++d) e.push_back(character(25, 3 + 11 * d, kDividerFoot));
  e.push_back(character(25, 80, kBottomRight));
  return e;
}

// A 10-character mark with the word centred in it.
void put_centred(char (&mark)[10], std::string_view word) {
  std::memset(mark, ' ', sizeof mark);
  std::memcpy(mark + (sizeof mark - word.size()) / 2, word.data(), word.size());
}

bool any_appointment(const data::AppointRecord& app) {
  for (size_t k = 1; k <= app.DAILY.size(); ++k)
    if (!data::text(app.DAILY[k]).empty()) return true;
  return false;
}

// An open task has a text and no completion code; a priority alone is not a task.
bool any_open_task(const data::AppointRecord& app) {
  for (size_t i = 1; i <= app.PDTL.size(); ++i)
    if (!data::text(app.PDTL[i]).empty() && data::text(app.CC_1[i]).empty()) return true;
  return false;
}

// The working values of one call, bound to the window's fields.
struct Calendar {
  int32_t month = 0, day_of_today = 0, year = 0;
  Date last_day_before = 0;
  int32_t first_weekday = 0;
  uint8_t days_in_month = 0;
  uint8_t selected_cell = 1;  // the group's index: the cell under the bar
  char title[kTitleRows];
  uint8_t title_row = 1;
  int16_t day[kCellCount] = {};
  char appt[kCellCount][10];
  char todo[kCellCount][10];

  // Today's month and year, and the bar on today's cell.
  void go_to_today(Clock& clock) {
    const DateParts today = split_date(clock.today());
    month = today.month;
    day_of_today = today.day;
    year = today.year;
    const int first = (make_date(month, 1, year)) % 7;
    selected_cell = static_cast<uint8_t>(cell_of_position(first + day_of_today));
  }

  // Fills the cells of the shown month from the file, one keyed read per day.
  void fill(data::Files& files) {
    const std::string name = cp437_upper(month_name(month)) + " " + std::to_string(year);
    for (int i = 0; i < kTitleRows; ++i)
      title[i] = i < static_cast<int>(name.size()) ? name[static_cast<size_t>(i)] : ' ';

    const Date first_of_month = make_date(month, 1, year);
    last_day_before = first_of_month - 1;
    first_weekday = first_of_month == 0 ? 0 : first_of_month % 7;
    // A month outside the date range has no days. The length comes from the month itself
    // rather than from the first of the next month, so that December 2099 has its 31 days
    // although 1 January 2100 lies beyond the range.
    days_in_month =
        static_cast<uint8_t>(first_of_month == 0 ? 0 : platform::days_in_month(month, year));

    for (int position = 1; position <= kCellCount; ++position) {
      const int i = cell_of_position(position) - 1;
      day[i] = 0;
      std::memset(appt[i], ' ', sizeof appt[i]);
      std::memset(todo[i], ' ', sizeof todo[i]);
    }

    data::AppointRecord& app = files.APP;
    for (int n = 1; n <= days_in_month; ++n) {
      const int i = cell_of_position(n + first_weekday) - 1;
      day[i] = static_cast<int16_t>(n);
      app.DATE = last_day_before + n;
      files.appoint.get_by_key(data::AppointKey::KEY_DATE);
      // No record for the day, or a failed read: the day shows no marks.
      if (!files.appoint.error_text().empty()) continue;
      if (any_appointment(app)) put_centred(appt[i], "APPT's");
      if (any_open_task(app)) put_centred(todo[i], "TODO's");
    }
  }
};

ScreenDef calendar_screen() {
  ScreenDef def{.rows = 25, .cols = 80, .row = 1, .col = 1, .base = kBase, .help = "HLP_CAL"};
  auto& e = def.elements;
  e.push_back(area(1, 3, 25, 78, kFrame));
  e.push_back(area(2, 4, 23, 76, kCells));
  for (Element& line : grid_lines()) e.push_back(std::move(line));
  constexpr const char* kWeekdays[7] = {"  SUNDAY  ", "  MONDAY  ", " TUESDAY  ", " WEDNESDAY",
                                        " THURSDAY ", "  FRIDAY  ", " SATURDAY "};
  for (int d = 0; d < 7; ++d) e.push_back(text(1, 4 + 11 * d, kWeekdays[d], kHeader));
  // The month title, one character a row down column 1.
  e.push_back(repeat(kTitleRows, {.row_step = 1}, &Calendar::title_row,
                     {string_field(6, 1, 1, VarRef::of<Calendar>([](Calendar& c) {
                                     return Var(c.title, 1).with_stride(1);  // a letter a row
                                   }))}));
  // The cells: the group's index is the cell number, so the bar moves down the columns.
  e.push_back(repeat(kCellCount, {.row_step = 4, .per_block = 6, .block_col_step = 11},
                     &Calendar::selected_cell,
                     {picture_field(2, 8, pic::day_number, &Calendar::day),
                      string_field(3, 4, 10, &Calendar::appt),
                      string_field(4, 4, 10, &Calendar::todo), selection_bar(2, 4, 3, 10, kBar)}));
  return def;
}

}  // namespace

void CALENDAR(App& app) {
  static const ScreenDef kCalendarScreen = calendar_screen();

  Calendar cal;
  cal.go_to_today(app.rt.clock());
  Window w(app.rt, kCalendarScreen, {cal});

  for (;;) {
    // Drawing moves nothing but the cells' contents: the bar stays on the saved cell.
    const uint8_t saved_cell = cal.selected_cell;
    cal.fill(app.files);
    cal.selected_cell = saved_cell;
    w.display();

    w.clear_alerts();
    w.alert(key::CtrlHome);
    w.alert(key::CtrlEsc);
    w.alert(key::Esc);
    w.select(1);
    w.accept();

    const int k = w.last_key();
    if (k == key::Enter) {
      const int n = cal.day[cal.selected_cell - 1];
      if (n != 0) GET_APPOINTS(app, make_date(cal.month, n, cal.year));
    } else if (k == key::CtrlEsc || k == key::Esc) {
      return;
    } else if (k == key::PgUp) {
      --cal.month;
    } else if (k == key::PgDn) {
      ++cal.month;
    } else if (k == key::CtrlPgUp) {
      --cal.year;
    } else if (k == key::CtrlPgDn) {
      ++cal.year;
    } else if (k == key::CtrlHome) {
      cal.go_to_today(app.rt.clock());
    }
    if (cal.month < 1) {
      --cal.year;
      cal.month = 12;
    } else if (cal.month > 12) {
      ++cal.year;
      cal.month = 1;
    }
  }
}

}  // namespace corvane::timemgr
