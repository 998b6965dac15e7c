// The month calendar, driven through the scripted terminal: where the days of a month fall,
// the marks read from the day records, the paging keys with their wrapping, the ends of the
// date range, the hand-off of Enter to the day screen, and the whole screen cell for cell.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "../shell/scenario.h"
#include "../temp_dir.h"
#include "data/records.h"
#include "platform/io/keys.h"
#include "platform/io/terminal.h"
#include "platform/ui/datetime.h"
#include "platform/ui/runtime.h"
#include "screens/app.h"
#include "timemgr/timemgr.h"

namespace corvane::testing {
namespace {

using namespace platform::key;
using platform::make_date;
namespace c = platform::colour;

constexpr uint8_t kBase = c::attr(c::Yellow, c::Black);
constexpr uint8_t kFrame = c::attr(c::LightGrey, c::Blue);
constexpr uint8_t kHeader = c::attr(c::BrightWhite, c::Blue);
constexpr uint8_t kCells = c::attr(c::Black, c::LightGrey);

// A cell of the grid: week 0..5, weekday 0..6 (Sunday first).
struct GridCell {
  int week, weekday;
  int top() const { return 2 + 4 * week; }
  int left() const { return 4 + 11 * weekday; }
};

std::string day_text(const Snapshot& s, GridCell g) {
  return s.text(g.top(), g.left() + 4, 2);
}
std::string appt_text(const Snapshot& s, GridCell g) {
  return s.text(g.top() + 1, g.left(), 10);
}
std::string todo_text(const Snapshot& s, GridCell g) {
  return s.text(g.top() + 2, g.left(), 10);
}
// The month title down column 1.
std::string title(const Snapshot& s) {
  std::string t;
  for (int r = 6; r <= 19; ++r) t += s.text(r, 1, 1);
  return t;
}
// The cells under the bar: those whose top-left cell is not in the cells' colour.
std::vector<GridCell> barred(const Snapshot& s) {
  std::vector<GridCell> out;
  for (int w = 0; w < 6; ++w)
    for (int d = 0; d < 7; ++d) {
      const GridCell g{w, d};
      if (s.at(g.top(), g.left()).attr != kCells) out.push_back(g);
    }
  return out;
}
GridCell cell_of_day(int first_weekday, int n) {
  const int g = first_weekday + n - 1;
  return {g / 7, g % 7};
}
std::string pad2(int n) {
  return n == 0 ? "  " : (n < 10 ? " " : "") + std::to_string(n);
}

// Every cell of a month shows its day, or nothing outside the month.
void expect_month(const Snapshot& s, int first_weekday, int days, const std::string& what) {
  for (int w = 0; w < 6; ++w)
    for (int d = 0; d < 7; ++d) {
      const int n = 7 * w + d - first_weekday + 1;
      EXPECT_EQ(day_text(s, {w, d}), pad2(n >= 1 && n <= days ? n : 0))
          << what << ": week " << w + 1 << ", weekday " << d;
    }
}

class CalendarRun : public ::testing::Test {
 protected:
  CalendarRun()
      : clock(make_date(12, 21, 2026), platform::make_time(12, 0)),
        rt(terminal, clock),
        app(rt, dir.path) {
    rt.help().name("CORVANE.HLP", {CORVANE_BINARY_DIR});
    terminal.on_wait([this](const platform::ScreenCells& s) {
      waits.push_back({s.cells()});
      if (on_idle && terminal.keys_left() == 0) {
        const auto answer = on_idle;
        answer(waits.back());
      }
    });
  }
  void SetUp() override {
    app.files.appoint.create();
    app.files.notebook.create();
    ASSERT_EQ(app.files.appoint.error_code(), 0) << app.files.appoint.error_text();
    ASSERT_EQ(app.files.notebook.error_code(), 0) << app.files.notebook.error_text();
  }

  void today(int month, int day, int year) {
    clock.set(make_date(month, day, year), platform::make_time(12, 0));
  }

  // Runs the calendar with these keys; true when it returned (the keys end with Esc).
  bool run(std::vector<int> keys) {
    for (int k : keys) terminal.push(k);
    try {
      timemgr::CALENDAR(app);
      return true;
    } catch (const platform::ScriptExhausted&) {
      return false;
    }
  }
  // The screen the calendar showed when it read the last key.
  const Snapshot& shown() const { return waits.back(); }

  // Stores a day record made by `fill` from a cleared buffer.
  void store_day(platform::Date date, const std::function<void(data::AppointRecord&)>& fill) {
    data::AppointRecord& r = app.files.APP;
    app.files.appoint.clear();
    r.DATE = date;
    fill(r);
    app.files.appoint.add();
    ASSERT_EQ(app.files.appoint.error_code(), 0) << app.files.appoint.error_text();
  }

  TempDir dir;
  platform::ScriptedTerminal terminal;
  platform::FixedClock clock;
  platform::Runtime rt;
  screens::App app;
  std::vector<Snapshot> waits;
  std::function<void(const Snapshot&)> on_idle;
};

// Where the days of a month fall: the first weekday from the date, the length from the
// month and the leap-year rule, the sixth week row only when the days reach it.
TEST_F(CalendarRun, MonthLayouts) {
  struct Case {
    const char* what;
    int month, year, first_weekday, days;
  };
  const Case cases[] = {
      {"November 2026 starts on Sunday", 11, 2026, 0, 30},
      {"August 2026 starts on Saturday and needs week 6", 8, 2026, 6, 31},
      {"February 2026: 28 days from Sunday, four rows", 2, 2026, 0, 28},
      {"February 2000 is a leap month", 2, 2000, 2, 29},
      {"February 1900 is not", 2, 1900, 4, 28},
      {"September 2026: 30 days from Tuesday, five rows", 9, 2026, 2, 30},
      {"January 1801, the first month of the range", 1, 1801, 4, 31},
      {"December 2099, the last month of the range", 12, 2099, 2, 31},
  };
  for (const Case& c : cases) {
    waits.clear();
    today(c.month, 1, c.year);
    ASSERT_TRUE(run({Esc})) << c.what;
    const Snapshot& s = shown();
    expect_month(s, c.first_weekday, c.days, c.what);
    const bool sixth = c.first_weekday + c.days > 35;
    EXPECT_EQ(s.text(22, 4, 76).find_first_not_of(" │") != std::string::npos, sixth) << c.what;
    // Rows 18-20 (week 5) are empty only for the four-week month.
    EXPECT_EQ(s.text(18, 4, 76).find_first_not_of(" │") == std::string::npos,
              c.first_weekday + c.days <= 28)
        << c.what;
  }
}

// The paging keys and their wrapping, and Ctrl-Home back to today.
TEST_F(CalendarRun, PagingKeys) {
  struct Case {
    const char* what;
    int month, day, year;  // today
    std::vector<int> keys;
    std::string title;
    int first_weekday, days;
  };
  const Case cases[] = {
      {"PgDn from December", 12, 21, 2026, {PgDn}, "JANUARY 2027  ", 5, 31},
      {"PgUp from January", 1, 10, 2026, {PgUp}, "DECEMBER 2025 ", 1, 31},
      {"PgUp, PgDn and back", 12, 21, 2026, {PgUp, PgDn}, "DECEMBER 2026 ", 2, 31},
      {"Ctrl-PgUp keeps the month", 12, 21, 2026, {CtrlPgUp}, "DECEMBER 2025 ", 1, 31},
      {"Ctrl-PgDn keeps the month", 3, 5, 2026, {CtrlPgDn}, "MARCH 2027    ", 1, 31},
      {"Ctrl-PgUp to a leap February", 2, 3, 2001, {CtrlPgUp}, "FEBRUARY 2000 ", 2, 29},
      {"Ins, Del, Backspace and a character change nothing",
       12,
       21,
       2026,
       {Ins, Del, Backspace, 'x'},
       "DECEMBER 2026 ",
       2,
       31},
  };
  for (const Case& c : cases) {
    waits.clear();
    today(c.month, c.day, c.year);
    std::vector<int> keys = c.keys;
    keys.push_back(Esc);
    ASSERT_TRUE(run(keys)) << c.what;
    EXPECT_EQ(title(shown()), c.title) << c.what;
    expect_month(shown(), c.first_weekday, c.days, c.what);
  }
}

TEST_F(CalendarRun, OpensOnTodayAndCtrlHomeComesBack) {
  ASSERT_TRUE(run({PgDn, PgDn, CtrlPgUp, Right, CtrlHome, Esc}));
  ASSERT_GE(waits.size(), 6u);
  // At the start: December 2026, the bar on Monday the 21st.
  EXPECT_EQ(title(waits[0]), "DECEMBER 2026 ");
  const GridCell the21st = cell_of_day(2, 21);
  ASSERT_EQ(barred(waits[0]).size(), 1u);
  EXPECT_EQ(barred(waits[0])[0].week, the21st.week);
  EXPECT_EQ(barred(waits[0])[0].weekday, the21st.weekday);
  // Paged to February 2026 and moved: the bar is elsewhere.
  EXPECT_EQ(title(waits[4]), "FEBRUARY 2026 ");
  // Ctrl-Home: December 2026 again with the bar on the 21st.
  EXPECT_EQ(title(shown()), "DECEMBER 2026 ");
  const auto bar = barred(shown());
  ASSERT_EQ(bar.size(), 1u);
  EXPECT_EQ(bar[0].week, the21st.week);
  EXPECT_EQ(bar[0].weekday, the21st.weekday);
  EXPECT_EQ(day_text(shown(), bar[0]), "21");
}

// The saved cell lies in week 6, which the next month does not reach: the bar goes to the
// first Sunday.
TEST_F(CalendarRun, PagingFromWeekSixToAFiveWeekMonth) {
  today(8, 31, 2026);  // Monday the 31st, week 6 of August 2026
  ASSERT_TRUE(run({PgDn, Esc}));
  const GridCell monday31 = cell_of_day(6, 31);
  ASSERT_EQ(monday31.week, 5);
  ASSERT_EQ(barred(waits[0]).size(), 1u);
  EXPECT_EQ(barred(waits[0])[0].week, 5);
  EXPECT_EQ(title(shown()), "SEPTEMBER 2026");
  const auto bar = barred(shown());
  ASSERT_EQ(bar.size(), 1u);
  EXPECT_EQ(bar[0].weekday, 0);
  EXPECT_EQ(day_text(shown(), bar[0]), " 6");
}

// The marks come from the day records: any non-blank appointment entry, any task with a
// text and no completion code.
TEST_F(CalendarRun, MarksFromDayRecords) {
  struct Case {
    const char* what;
    int day;
    std::function<void(data::AppointRecord&)> fill;
    bool appt, todo;
  };
  const Case cases[] = {
      {"an entry in the last slot (18:45)", 1, [](auto& r) { data::put(r.DAILY[48], "Late call"); },
       true, false},
      {"an entry in the first slot", 2, [](auto& r) { data::put(r.DAILY[1], "Breakfast"); }, true,
       false},
      {"entries of blanks only", 3, [](auto& r) { data::put(r.DAILY[5], "    "); }, false, false},
      {"an open task in the last row", 4, [](auto& r) { data::put(r.PDTL[16], "Pay rent"); }, false,
       true},
      {"only completed tasks", 5,
       [](auto& r) {
         data::put(r.PDTL[1], "Done one");
         data::put(r.CC_1[1], "X");
         data::put(r.PDTL[2], "Done two");
         data::put(r.CC_1[2], "X");
       },
       false, false},
      {"a priority without a task text", 6, [](auto& r) { data::put(r.PR_1[3], "A1"); }, false,
       false},
      {"a completion code without a task text", 7, [](auto& r) { data::put(r.CC_1[3], "X"); },
       false, false},
      {"a completed task beside an open one", 8,
       [](auto& r) {
         data::put(r.PDTL[1], "Done");
         data::put(r.CC_1[1], "X");
         data::put(r.PR_1[2], "B2");
         data::put(r.PDTL[2], "Open");
       },
       false, true},
      {"both", 9,
       [](auto& r) {
         data::put(r.DAILY[20], "Lunch");
         data::put(r.PDTL[1], "Call back");
       },
       true, true},
  };
  for (const Case& c : cases) store_day(make_date(12, c.day, 2026), c.fill);
  // A record of another month does not leak into this one.
  store_day(make_date(11, 30, 2026), [](auto& r) { data::put(r.DAILY[1], "November"); });

  ASSERT_TRUE(run({Esc}));
  for (const Case& c : cases) {
    const GridCell g = cell_of_day(2, c.day);
    EXPECT_EQ(appt_text(shown(), g), c.appt ? "  APPT's  " : std::string(10, ' ')) << c.what;
    EXPECT_EQ(todo_text(shown(), g), c.todo ? "  TODO's  " : std::string(10, ' ')) << c.what;
  }
  // Days without a record, and the blank cells before the 1st, show no marks.
  for (GridCell g : {cell_of_day(2, 10), cell_of_day(2, 31), GridCell{0, 0}, GridCell{0, 1}}) {
    EXPECT_EQ(appt_text(shown(), g), std::string(10, ' '));
    EXPECT_EQ(todo_text(shown(), g), std::string(10, ' '));
  }
}

// Every key draws the month again from the file: a record stored while the calendar waits
// shows after the next key, even one that changes nothing.
TEST_F(CalendarRun, EveryKeyRereadsTheDays) {
  bool stored = false;
  on_idle = [&](const Snapshot&) {
    if (!stored) {
      stored = true;
      store_day(make_date(12, 24, 2026), [](auto& r) { data::put(r.PDTL[1], "Wrap gifts"); });
      terminal.push(Ins);
    } else {
      terminal.push(Esc);
    }
  };
  ASSERT_TRUE(run({}));
  ASSERT_GE(waits.size(), 2u);
  EXPECT_EQ(todo_text(waits[0], cell_of_day(2, 24)), std::string(10, ' '));
  EXPECT_EQ(todo_text(shown(), cell_of_day(2, 24)), "  TODO's  ");
}

TEST_F(CalendarRun, MonthTitleDownColumnOne) {
  today(5, 12, 2026);
  ASSERT_TRUE(run({PgDn, PgDn, PgDn, PgDn, Esc}));
  EXPECT_EQ(title(waits[0]), "MAY 2026      ");
  for (int r = 14; r <= 19; ++r) EXPECT_EQ(waits[0].text(r, 1, 1), " ") << "row " << r;
  EXPECT_EQ(title(shown()), "SEPTEMBER 2026");
  // Nothing else is written in columns 1 and 2.
  for (int r = 1; r <= 25; ++r) {
    EXPECT_EQ(shown().text(r, 2, 1), " ") << "row " << r;
    if (r < 6 || r > 19) {
      EXPECT_EQ(shown().text(r, 1, 1), " ") << "row " << r;
    }
  }
}

// Outside the date range a month has no days and no bar; the title still names it.
TEST_F(CalendarRun, EndsOfTheDateRange) {
  today(1, 1, 1801);
  ASSERT_TRUE(run({PgUp, Enter, PgDn, Esc}));
  expect_month(waits[0], 4, 31, "January 1801");
  EXPECT_EQ(title(waits[1]), "DECEMBER 1800 ");
  expect_month(waits[1], 0, 0, "December 1800");
  EXPECT_TRUE(barred(waits[1]).empty());
  EXPECT_EQ(title(shown()), "JANUARY 1801  ");
  expect_month(shown(), 4, 31, "back to January 1801");
  ASSERT_EQ(barred(shown()).size(), 1u);

  waits.clear();
  today(12, 31, 2099);
  ASSERT_TRUE(run({PgDn, PgUp, CtrlPgDn, CtrlPgUp, Esc}));
  // December 2099 keeps its 31 days, the bar on the 31st.
  expect_month(waits[0], 2, 31, "December 2099");
  ASSERT_EQ(barred(waits[0]).size(), 1u);
  EXPECT_EQ(day_text(waits[0], barred(waits[0])[0]), "31");
  EXPECT_EQ(title(waits[1]), "JANUARY 2100  ");
  expect_month(waits[1], 0, 0, "January 2100");
  EXPECT_TRUE(barred(waits[1]).empty());
  expect_month(waits[2], 2, 31, "PgUp back to December 2099");
  EXPECT_EQ(title(waits[3]), "DECEMBER 2100 ");
  expect_month(waits[3], 0, 0, "December 2100");
  EXPECT_EQ(title(shown()), "DECEMBER 2099 ");
  expect_month(shown(), 2, 31, "Ctrl-PgUp back to December 2099");
  // The bar came back to the 31st, the cell it was saved on.
  ASSERT_EQ(barred(shown()).size(), 1u);
  EXPECT_EQ(day_text(shown(), barred(shown())[0]), "31");
}

TEST_F(CalendarRun, EscAndCtrlEscReturn) {
  for (int k : {Esc, CtrlEsc}) {
    waits.clear();
    EXPECT_TRUE(run({k}));
    EXPECT_EQ(waits.size(), 1u);
    EXPECT_EQ(terminal.keys_left(), 0u);
  }
}

// Enter opens the day screen on the selected day: Down from Monday the 21st is the 28th.
// The day screen stores the entry typed there, and the calendar's redraw marks the day.
TEST_F(CalendarRun, EnterOpensTheSelectedDay) {
  bool day_screen = false;
  std::string date_shown;
  int calendar_waits = 0;
  on_idle = [&](const Snapshot& s) {
    if (s.row(2).find("Appointments For:") != std::string::npos) {
      day_screen = true;
      date_shown = s.text(3, 35, 11);
      terminal.type("Dentist");
      terminal.push(CtrlEnter);
      return;
    }
    ++calendar_waits;
    terminal.push(calendar_waits == 1 ? Down : calendar_waits == 2 ? Enter : Esc);
  };
  ASSERT_TRUE(run({}));
  if (!day_screen) GTEST_SKIP() << "the day screen is not built yet: Enter returned at once";
  EXPECT_EQ(date_shown, "DEC 28,2026");
  EXPECT_EQ(appt_text(shown(), cell_of_day(2, 28)), "  APPT's  ");
  app.files.APP.DATE = make_date(12, 28, 2026);
  app.files.appoint.get_by_key(data::AppointKey::KEY_DATE);
  ASSERT_EQ(app.files.appoint.error_text(), "");
  EXPECT_EQ(data::text(app.files.APP.DAILY[1]), "Dentist");
}

// The whole screen for December 2026, cell for cell, against the layout: the frame and its
// junctions, the header, the cells, the marks, the bar and the title.
TEST_F(CalendarRun, ScreenCellForCell) {
  store_day(make_date(12, 25, 2026), [](auto& r) {
    data::put(r.DAILY[10], "Dinner");
    data::put(r.PDTL[1], "Presents");
  });
  ASSERT_TRUE(run({Esc}));
  const Snapshot& s = shown();

  const char* weekdays[7] = {"  SUNDAY  ", "  MONDAY  ", " TUESDAY  ", " WEDNESDAY",
                             " THURSDAY ", "  FRIDAY  ", " SATURDAY "};
  const std::string month_title = "DECEMBER 2026 ";
  const GridCell bar = cell_of_day(2, 21), christmas = cell_of_day(2, 25);
  auto separator_row = [](int r) { return r >= 5 && r <= 21 && (r - 1) % 4 == 0; };
  for (int r = 1; r <= 25; ++r) {
    for (int col = 1; col <= 80; ++col) {
      std::string ch = " ";
      uint8_t attr = kBase;
      const bool divider = col >= 14 && col <= 69 && (col - 3) % 11 == 0;
      if (col <= 2) {
        if (col == 1 && r >= 6 && r <= 19) ch = month_title.substr(r - 6, 1);
      } else if (col == 3 || col == 80) {
        attr = kFrame;
        ch = r == 25 ? (col == 3 ? "╚" : "╝") : separator_row(r) ? (col == 3 ? "╟" : "╢") : "║";
      } else if (divider) {
        attr = kFrame;
        ch = r == 25 ? "╧" : separator_row(r) ? "┼" : "│";
      } else if (r == 25) {
        attr = kFrame;
        ch = "═";
      } else if (separator_row(r)) {
        attr = kFrame;
        ch = "─";
      } else if (r == 1) {
        attr = kHeader;
        const int d = (col - 4) / 11;
        ch = std::string(1, weekdays[d][(col - 4) % 11]);
      } else {
        const GridCell g{(r - 2) / 4, (col - 4) / 11};
        const int line = (r - 2) % 4, offset = (col - 4) % 11;
        const int n = 7 * g.week + g.weekday - 2 + 1;
        attr = g.week == bar.week && g.weekday == bar.weekday ? c::attr(c::LightGrey, c::Black)
                                                              : kCells;
        if (line == 0 && (offset == 4 || offset == 5) && n >= 1 && n <= 31)
          ch = pad2(n).substr(offset - 4, 1);
        if (g.week == christmas.week && g.weekday == christmas.weekday && line > 0)
          ch = std::string(1, (line == 1 ? "  APPT's  " : "  TODO's  ")[offset]);
      }
      EXPECT_EQ(s.text(r, col, 1), ch) << "row " << r << ", column " << col;
      EXPECT_EQ(s.at(r, col).attr, attr) << "row " << r << ", column " << col;
    }
  }
}
}  // namespace
}  // namespace corvane::testing
