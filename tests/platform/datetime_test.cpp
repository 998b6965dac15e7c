/*
 * Checks the numbers that stand for dates and times of day, and their conversion to and from
 * calendar and clock parts. Tables of cases pin the edges of each range, where input that cannot
 * be converted gives 0. A walk over every day number then sets split_date, make_date, weekday and
 * days_in_month against one another. Apart from the system clock test, results do not depend on
 * the day of the run.
 */
#include "platform/ui/datetime.h"

#include <gtest/gtest.h>

namespace corvane::platform {
namespace {

TEST(DateNumbers, BuildFromMonthDayYear) {
  struct Case {
    int month, day, year;
    // The last date can be worked out: 299 years of 365 days and 73 leap days make 109,208 days,
    // and counting from 4 the last is 4 + 109,208 - 1 = 109,211.
    Date expected;
  } cases[] = {
      {1, 1, 1801, 4},              // the first date
      {12, 31, 2099, 109'211},      // the last date
      {1, 2, 1801, 5},
      {12, 31, 1800, 0},            // before the range
      {1, 1, 2100, 0},              // after the range
      {13, 1, 2025, make_date(1, 1, 2026)},    // month 13 is January of the next year
      {13, 31, 2099, 0},                       // ... which may leave the range
      {1, 32, 2026, make_date(2, 1, 2026)},    // past the month's end rolls on
      {2, 29, 2023, make_date(3, 1, 2023)},    // not a leap year
      {2, 29, 2024, make_date(2, 28, 2024) + 1},
      {2, 29, 1900, make_date(3, 1, 1900)},    // 1900 is no leap year
      {2, 29, 2000, make_date(3, 1, 2000) - 1},  // 2000 is
      {12, 32, 2099, 0},
      {0, 1, 2000, 0},
      {14, 1, 2000, 0},
      {1, 0, 2000, 0},
      {1, -3, 2000, 0},
      {6, 15, 26, 0},  // a two-digit year is no year; the caller expands it first
  };
  for (const auto& c : cases)
    EXPECT_EQ(make_date(c.month, c.day, c.year), c.expected)
        << c.month << "/" << c.day << "/" << c.year;
}

TEST(DateNumbers, EveryDateSplitsAndRebuildsWithItsWeekday) {
  // 1 January 1801 was a Thursday; day numbers count on without a gap to the last date.
  EXPECT_EQ(weekday(4), 4);
  EXPECT_EQ(weekday(make_date(12, 21, 2026)), 1);  // a Monday
  // Counted separately from the day number, with 0 for Sunday, so that weekday() is compared with
  // a plain step of one day.
  int expected_weekday = 4;
  DateParts prev = split_date(4);
  for (Date n = 4; n <= kLastDate; ++n) {
    const DateParts p = split_date(n);
    ASSERT_EQ(make_date(p.month, p.day, p.year), n) << n;
    ASSERT_EQ(weekday(n), expected_weekday) << n;
    if (n > 4) {
      const bool next_day = p.day == prev.day + 1 && p.month == prev.month;
      const bool next_month = p.day == 1 && (p.month == prev.month + 1 ||
                                             (p.month == 1 && prev.month == 12 && p.year == prev.year + 1));
      ASSERT_TRUE(next_day || next_month) << n;
      if (next_month) {
        // Without this a month could break off early: day 1 after the 27th would also pass as
        // next_month.
        ASSERT_EQ(prev.day, days_in_month(prev.month, prev.year)) << n;
      }
    }
    prev = p;
    expected_weekday = (expected_weekday + 1) % 7;
  }
  EXPECT_EQ(prev.year, 2099);
}

TEST(DateNumbers, InvalidNumbersSplitToZeros) {
  for (Date n : {0, 3, -1, kLastDate + 1}) {
    const DateParts p = split_date(n);
    EXPECT_EQ(p.day + p.month + p.year, 0) << n;
  }
}

// The window reaches from 80 years back to 19 years ahead: in 2026, 45 gives 2045 but 46 gives
// 1946.
TEST(DateNumbers, TwoDigitYearsFallInTheWindowAroundThisYear) {
  struct Case {
    int yy, current, expected;
  } cases[] = {
      {0, 2026, 2000}, {26, 2026, 2026}, {45, 2026, 2045}, {46, 2026, 1946}, {99, 2026, 1999},
      {19, 2000, 2019}, {20, 2000, 1920}, {99, 2000, 1999},
      {9, 1990, 2009}, {10, 1990, 1910},
      {80, 2099, 2080}, {18, 2099, 2118},
  };
  for (const auto& c : cases)
    EXPECT_EQ(expand_two_digit_year(c.yy, c.current), c.expected) << c.yy << " in " << c.current;
}

TEST(TimeNumbers, BuildAndSplit) {
  struct Case {
    int h, m, s, hh;
    // Hundredths of a second since midnight, plus 1, so that 0 is free for invalid input: 7:00 is
    // 7 * 360,000 + 1 = 2,520,001.
    Time expected;
  } cases[] = {
      {0, 0, 0, 0, 1},           {7, 0, 0, 0, 2'520'001}, {23, 59, 59, 99, 8'640'000},
      {12, 30, 0, 0, 4'500'001}, {24, 0, 0, 0, 0},        {0, 60, 0, 0, 0},
      {0, 0, 60, 0, 0},          {0, 0, 0, 100, 0},       {-1, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(make_time(c.h, c.m, c.s, c.hh), c.expected) << c.h << ":" << c.m << ":" << c.s;
    if (c.expected == 0) continue;
    const TimeParts p = split_time(c.expected);
    EXPECT_EQ((std::array{p.hours, p.minutes, p.seconds, p.hundredths}),
              (std::array{c.h, c.m, c.s, c.hh}));
  }
  for (Time t : {0, -5, 8'640'001}) EXPECT_EQ(split_time(t).hours + split_time(t).minutes, 0);
}

TEST(Clocks, SystemClockGivesValidNumbers) {
  SystemClock c;
  // The real date cannot be foretold, so only its range is checked; an invalid number would split
  // to year 0 and fail.
  EXPECT_GT(split_date(c.today()).year, 2000);
  EXPECT_GE(c.now(), 1);
  EXPECT_LE(c.now(), 8'640'000);
}

}  // namespace
}  // namespace corvane::platform
