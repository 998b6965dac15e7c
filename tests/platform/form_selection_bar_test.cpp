// The selection bar over the calendar's 42 cells: where each key takes it in months whose
// first and last weeks hold blank cells, which keys end it, and what it paints.
#include "form_fixture.h"

namespace corvane::platform::testing {
namespace {

using namespace key;

// A month as the calendar lays it out: cell 6d + w + 1 is week w, weekday d, and day n of a
// month whose first falls on weekday `first` lies at grid position first + n.
struct Month {
  int first, days;
};
int cell_of_day(Month m, int n) {
  const int g = m.first + n - 1;  // from 0
  return 6 * (g % 7) + g / 7 + 1;
}

// Fields: a stop point (1), then the bar over the cells (2).
struct CalendarBar : FormTest {
  int16_t Day[42] = {};
  uint8_t Cell = 1;
  const ScreenDef def{.rows = 25,
                      .cols = 80,
                      .row = 1,
                      .col = 1,
                      .base = attr(Yellow, Black),
                      .help = "HLP_CAL",
                      .elements = {stop_point(1, 1), area(2, 4, 23, 76, attr(Black, LightGrey)),
                                   repeat(42, {.row_step = 4, .per_block = 6, .block_col_step = 11},
                                          &CalendarBar::Cell,
                                          {picture_field(2, 8, pic::day_number, &CalendarBar::Day),
                                           selection_bar(2, 4, 3, 10)})}};

  void fill(Month m) {
    for (int16_t& d : Day) d = 0;
    for (int n = 1; n <= m.days; ++n) Day[cell_of_day(m, n) - 1] = static_cast<int16_t>(n);
  }
  CalendarBar& self() { return *this; }
};

// Friday the 1st, 31 days: week 1 holds only Friday and Saturday, week 6 only Sunday the 31st.
constexpr Month kFriday31{5, 31};
// Sunday the 1st, 28 days: four full weeks, weeks 5 and 6 blank.
constexpr Month kSunday28{0, 28};
// Saturday the 1st, 30 days: week 1 holds only Saturday, week 6 only Sunday the 30th.
constexpr Month kSaturday30{6, 30};

struct BarCase {
  const char* what;
  Month month;
  int start;  // the cell number on entry
  std::vector<int> keys;
  int last_key, cell;  // how it ended, and the cell then
  int beeps = 0;
  int next = 2;  // where the next accept step starts
};

TEST_F(CalendarBar, KeysTable) {
  const BarCase cases[] = {
      // On entry.
      {"a blank saved cell: the first Sunday", kFriday31, 12, {Enter}, Enter, 2},
      {"paged from week 6 into a four-week month: the first Sunday",
       kSunday28,
       6,
       {Enter},
       Enter,
       1},
      {"a cell with a day stays", kFriday31, 33, {Enter}, Enter, 33},
      {"out of range is clamped first", kSunday28, 0, {Enter}, Enter, 1},
      // Up and Down: within the column, wrapping, over blank cells.
      {"Down", kFriday31, 2, {Down, Enter}, Enter, 3},
      {"Up from the top day of Sunday wraps to week 6", kFriday31, 2, {Up, Enter}, Enter, 6},
      {"Down from week 6 wraps over the blank week 1", kFriday31, 6, {Down, Enter}, Enter, 2},
      {"Down over Monday's blank week 6 and week 1", kFriday31, 11, {Down, Enter}, Enter, 8},
      {"Down from week 4 over two blank weeks", kSunday28, 4, {Down, Enter}, Enter, 1},
      {"Up from week 1 over two blank weeks", kSunday28, 1, {Up, Enter}, Enter, 4},
      // Left and Right: the same week in the next column, wrapping, over blank cells.
      {"Right", kFriday31, 3, {Right, Enter}, Enter, 9},
      {"Left from Sunday wraps to Saturday", kFriday31, 2, {Left, Enter}, Enter, 38},
      {"Right from Saturday wraps over blank cells to Friday",
       kFriday31,
       37,
       {Right, Enter},
       Enter,
       31},
      {"Right round a week with one day goes on by cell number",
       kFriday31,
       6,
       {Right, Enter},
       Enter,
       8},
      {"Left round a week with one day goes back by cell number",
       kFriday31,
       6,
       {Left, Enter},
       Enter,
       5},
      {"Right from the lone first Saturday", kSaturday30, 37, {Right, Enter}, Enter, 38},
      {"Left from the lone first Saturday", kSaturday30, 37, {Left, Enter}, Enter, 35},
      // Tab and Shift-Tab: by cell number, wrapping, over blank cells.
      {"Tab over a blank cell", kFriday31, 6, {Tab, Enter}, Enter, 8},
      {"Tab from the last day wraps to the first Sunday", kFriday31, 41, {Tab, Enter}, Enter, 2},
      {"Shift-Tab from the first Sunday wraps to the last day",
       kFriday31,
       2,
       {ShiftTab, Enter},
       Enter,
       41},
      {"Home and End", kFriday31, 20, {End, Ins}, Ins, 41},
      {"Home", kFriday31, 20, {Home, Del}, Del, 2},
      {"End of a four-week month", kSunday28, 1, {End, Enter}, Enter, 40},
      // The keys that end it.
      {"Esc goes back a field", kFriday31, 20, {Esc}, Esc, 20, 0, 1},
      {"PgUp", kFriday31, 20, {PgUp}, PgUp, 20},
      {"PgDn", kFriday31, 20, {PgDn}, PgDn, 20},
      {"Ctrl-PgUp", kFriday31, 20, {CtrlPgUp}, CtrlPgUp, 20},
      {"Ctrl-PgDn", kFriday31, 20, {CtrlPgDn}, CtrlPgDn, 20},
      {"Ctrl-Home", kFriday31, 20, {CtrlHome}, CtrlHome, 20},
      {"Backspace", kFriday31, 20, {Backspace}, Backspace, 20},
      {"a character", kFriday31, 20, {'7'}, '7', 20},
      {"other keys beep and the bar stays", kFriday31, 20, {f(5), CtrlLeft, Enter}, Enter, 20, 2},
      // No day at all (a month outside the calendar's range): no bar, but it still waits.
      {"empty: moves and choosing keys beep, paging ends",
       {0, 0},
       5,
       {Down, Tab, Home, Enter, 'x', PgDn},
       PgDn,
       5,
       4},
  };
  for (const BarCase& c : cases) {
    fill(c.month);
    Cell = static_cast<uint8_t>(c.start);
    const int beeps_before = term.beeps();
    Window w(rt, def, {self()});
    w.select(2);
    for (int k : c.keys) term.push(k);
    w.accept();
    EXPECT_EQ(w.field(), 2) << c.what;
    EXPECT_EQ(w.last_key(), c.last_key) << c.what;
    EXPECT_EQ(Cell, c.cell) << c.what;
    EXPECT_EQ(w.next_field(), c.next) << c.what;
    EXPECT_EQ(term.beeps() - beeps_before, c.beeps) << c.what;
    EXPECT_EQ(term.keys_left(), 0u) << c.what;
    // The bar is gone once it has ended.
    for (int row = 2; row <= 24; ++row)
      EXPECT_EQ(attr_at(row, 40), attr(Black, LightGrey)) << c.what << " row " << row;
  }
}

TEST_F(CalendarBar, AlertKeysEndItWhereTheBarIs) {
  fill(kFriday31);
  Cell = 2;
  Window w(rt, def, {self()});
  w.alert(CtrlEsc);
  w.alert(Esc);
  w.select(2);
  term.push({Right, Esc});
  w.accept();
  EXPECT_EQ(w.last_key(), Esc);
  EXPECT_EQ(w.next_field(), 2);  // an alert key stays on the bar
  EXPECT_EQ(Cell, 8);
}

// The bar covers the whole cell, three rows by ten columns, in the reverse of the cell's
// colour, and gives back the colours it covered.
TEST_F(CalendarBar, TheBarCoversTheCellWhileItWaits) {
  fill(kFriday31);
  Cell = 9;  // Monday, week 3: rows 10-12, columns 15-24
  Window w(rt, def, {self()});
  screen().write(11, 15, "  APPT's  ", attr(Red, LightGrey));
  std::vector<std::vector<uint8_t>> seen;
  term.on_wait([&](const ScreenCells& s) {
    std::vector<uint8_t> rows;
    for (int row = 9; row <= 13; ++row)
      for (int col = 14; col <= 25; ++col) rows.push_back(s.at(row, col).attr);
    seen.push_back(rows);
  });
  w.select(2);
  term.push({Right, Enter});
  w.accept();
  ASSERT_EQ(seen.size(), 2u);
  const std::vector<uint8_t>& at_first = seen[0];
  for (int row = 9; row <= 13; ++row)
    for (int col = 14; col <= 25; ++col) {
      const bool inside = row >= 10 && row <= 12 && col >= 15 && col <= 24;
      const uint8_t want = inside ? attr(LightGrey, Black) : attr(Black, LightGrey);
      EXPECT_EQ(at_first[static_cast<size_t>((row - 9) * 12 + (col - 14))], want)
          << row << "," << col;
    }
  EXPECT_EQ(Cell, 15);
  EXPECT_EQ(attr_at(11, 15), attr(Red, LightGrey));  // given back as it was
  EXPECT_EQ(attr_at(10, 15), attr(Black, LightGrey));
  EXPECT_EQ(w.place(2), (FieldPlace{10, 26, 10, 3}));
}

}  // namespace
}  // namespace corvane::platform::testing
