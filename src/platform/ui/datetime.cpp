/*
 * Converts between calendar dates or times and single numbers, and reads the local clock into
 * them. day_count turns a date into a running count of days, make_date shifts that by kEpoch and
 * checks the range, and split_date goes back by searching with make_date. Invalid dates and times
 * come out as 0, or as parts that are all 0.
 */
#include "platform/ui/datetime.h"

#include <ctime>

namespace corvane::platform {
namespace {

bool is_leap(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// Days since 1 March of year 0 in the proleptic Gregorian calendar; only differences matter.
int64_t day_count(int year, int month, int day) {
  // January and February count as months 13 and 14 of the year before, which puts the leap day at
  // the end. The month term then gives the days since 1 March: 31 for April, 61 for May.
  if (month <= 2) {
    --year;
    month += 12;
  }
  return 365LL * year + year / 4 - year / 100 + year / 400 + (153 * (month - 3) + 2) / 5 + day;
}

const int64_t kEpoch = day_count(1801, 1, 1) - kFirstDate;

}  // namespace

int days_in_month(int month, int year) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return month == 2 && is_leap(year) ? 29 : kDays[month - 1];
}

Date make_date(int month, int day, int year) {
  if (month == 13) {
    month = 1;
    ++year;
  }
  // Tested after month 13 has moved the year on, so month 13 of 1800 is accepted and month 13 of
  // 2099 is not.
  if (month < 1 || month > 12 || day < 1 || year < 1801 || year > 2099) return 0;
  // Day counts past the month's end roll on: day_count is linear in the day.
  const int64_t n = day_count(year, month, 1) + (day - 1) - kEpoch;
  if (n < kFirstDate || n > kLastDate) return 0;
  return static_cast<Date>(n);
}

int expand_two_digit_year(int yy, int current_year) {
  // With current_year 2024 the range starts at 1944: 44 gives 1944, while 30 gives 1930, too
  // early, and becomes 2030.
  const int first = current_year - 80;
  int year = first - first % 100 + yy % 100;
  if (year < first) year += 100;
  return year;
}

// The upward year walk stops at 2099 because make_date gives 0 for 2100, which would pass as an
// earlier date.
DateParts split_date(Date date) {
  if (date < kFirstDate || date > kLastDate) return {};
  // Walk from an estimate; at most a step or two either way.
  int year = 1801 + static_cast<int>((date - kFirstDate) / 365.2425);
  while (make_date(1, 1, year) > date) --year;
  while (year < 2099 && make_date(1, 1, year + 1) <= date) ++year;
  int month = 1;
  while (month < 12 && make_date(month + 1, 1, year) <= date) ++month;
  const int day = date - make_date(month, 1, year) + 1;
  return {day, month, year};
}

int weekday(Date date) {
  return date % 7;
}

std::string_view weekday_name(int weekday) {
  static constexpr const char* kNames[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                            "Thursday", "Friday", "Saturday"};
  return kNames[weekday];
}

std::string_view month_name(int month) {
  static constexpr const char* kNames[12] = {"January",   "February", "March",    "April",
                                             "May",       "June",     "July",     "August",
                                             "September", "October",  "November", "December"};
  return kNames[month - 1];
}

Time make_time(int hours, int minutes, int seconds, int hundredths) {
  if (hours < 0 || hours > 23 || minutes < 0 || minutes > 59 || seconds < 0 || seconds > 59 ||
      hundredths < 0 || hundredths > 99)
    return 0;
  return hours * 360'000 + minutes * 6'000 + seconds * 100 + hundredths + 1;
}

TimeParts split_time(Time time) {
  // 8,640,000 stands for 23:59:59.99, the last hundredth of a day.
  if (time < 1 || time > 8'640'000) return {};
  int t = time - 1;
  TimeParts p;
  p.hours = t / 360'000;
  t %= 360'000;
  p.minutes = t / 6'000;
  t %= 6'000;
  p.seconds = t / 100;
  p.hundredths = t % 100;
  return p;
}

namespace {
// One clock reading gives both the seconds and the nanoseconds, so they belong together.
std::tm local_now(long* nanos) {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  std::tm tm{};
  localtime_r(&ts.tv_sec, &tm);
  if (nanos) *nanos = ts.tv_nsec;
  return tm;
}
}  // namespace

Date SystemClock::today() {
  const std::tm tm = local_now(nullptr);
  return make_date(tm.tm_mon + 1, tm.tm_mday, tm.tm_year + 1900);
}

Time SystemClock::now() {
  long nanos = 0;
  const std::tm tm = local_now(&nanos);
  // A leap second (tm_sec 60) is shown as the last hundredth of its minute.
  if (tm.tm_sec > 59) return make_time(tm.tm_hour, tm.tm_min, 59, 99);
  return make_time(tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(nanos / 10'000'000));
}

}  // namespace corvane::platform
