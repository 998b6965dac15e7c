// Date numbers and time numbers, and the clock behind a seam that tests set.
// A date number counts days: day 4 is 1 January 1801, 109,211 is 31 December 2099, the
// weekday is the number mod 7 with 0 = Sunday, and 0 means no date. A time number is
// hundredths of a second since midnight plus 1 (1 = midnight); 0 means no time.
#pragma once

#include <cstdint>
#include <string_view>

namespace corvane::platform {

using Date = int32_t;
using Time = int32_t;

inline constexpr Date kFirstDate = 4;       // 1 January 1801
inline constexpr Date kLastDate = 109'211;  // 31 December 2099

// Builds a date from month, day and a four-digit year. Month 13 is January of the next
// year; a day past the month's end rolls on into the next month; anything that lands
// outside 1801-2099 or cannot be a date gives 0.
Date make_date(int month, int day, int year);

// The four-digit year a typed two-digit year stands for: the year ending in those digits
// that lies from 80 years before to 19 years after current_year.
int expand_two_digit_year(int yy, int current_year);

struct DateParts {
  int day = 0, month = 0, year = 0;  // all 0 for an invalid date number
};
DateParts split_date(Date date);
int weekday(Date date);  // 0 = Sunday; requires a valid date
// The names the program writes out, in English: "Sunday" for weekday 0, "January" for
// month 1 (the screens and reports that show them in capitals say so themselves).
// requires: weekday 0-6, month 1-12.
std::string_view weekday_name(int weekday);
std::string_view month_name(int month);
int days_in_month(int month, int year);

// hours * 360,000 + minutes * 6,000 + seconds * 100 + hundredths + 1; 0 when out of range.
Time make_time(int hours, int minutes, int seconds = 0, int hundredths = 0);
struct TimeParts {
  int hours = 0, minutes = 0, seconds = 0, hundredths = 0;
};
TimeParts split_time(Time time);  // all 0 for 0 or an out-of-range number

// Today's date and the time of day. SystemClock reads the machine's local time;
// FixedClock is what tests set.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual Date today() = 0;
  virtual Time now() = 0;
};

class SystemClock : public Clock {
 public:
  Date today() override;
  Time now() override;
};

class FixedClock : public Clock {
 public:
  FixedClock(Date date, Time time) : date_(date), time_(time) {}
  void set(Date date, Time time) {
    date_ = date;
    time_ = time;
  }
  Date today() override { return date_; }
  Time now() override { return time_; }

 private:
  Date date_;
  Time time_;
};

}  // namespace corvane::platform
