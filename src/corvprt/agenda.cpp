#include "corvprt/agenda.h"

#include <charconv>
#include <cstdio>
#include <sstream>
#include <string>

#include "corvprt/data_dir.h"
#include "data/records.h"
#include "exchange/text.h"
#include "platform/io/cp437.h"
#include "platform/ui/pictures.h"

namespace corvane::corvprt {

using platform::Date;
using platform::Time;

namespace {

// A run of decimal digits of exactly `digits` characters, or -1.
int number_of(std::string_view s, size_t digits) {
  if (s.size() != digits) return -1;
  int n = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  if (ec != std::errc() || end != s.data() + s.size()) return -1;
  return n;
}

// "09:30", or five blanks for no time, so that the columns stay in line.
std::string time_text(Time time) {
  if (time == 0) return "     ";
  const auto t = platform::split_time(time);
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d:%02d", t.hours, t.minutes);
  return buf;
}

template <size_t N>
std::string utf8(const char (&field)[N]) {
  return platform::cp437_to_utf8(data::text(field));
}

// The contacts whose next call falls on the day or before it, in next-call order.
void write_calls(data::Files& files, Date date, std::ostream& out) {
  platform::KeyedFile& contact = files.contact;
  const data::ContactRecord& con = files.CON;
  platform::WithoutMemo no_memo(contact);
  bool any = false;
  contact.set_start(data::ContactKey::KEY_DATE);
  while (read_next(contact)) {
    // The key holds contacts with a time but no date too; they are due on no day.
    if (con.NEXT_CALLD == 0) continue;
    if (con.NEXT_CALLD > date) break;
    if (!any) out << "\nCalls due:\n";
    any = true;
    std::string line =
        "  " + iso_date_text(con.NEXT_CALLD) + " " + time_text(con.NEXT_CALLT) + "  ";
    line += data::text(con.NAME).empty() ? "(no name)" : utf8(con.NAME);
    if (!data::text(con.COMPANY).empty()) line += ", " + utf8(con.COMPANY);
    if (con.W_PHONE != 0)
      line += ", " + platform::number_text(platform::pic::telephone, con.W_PHONE);
    if (con.NEXT_CALLD < date) line += "  (overdue)";
    out << line << '\n';
  }
}

void write_day(data::Files& files, Date date, std::ostream& out) {
  platform::KeyedFile& appoint = files.appoint;
  data::AppointRecord& app = files.APP;
  appoint.clear();
  app.DATE = date;
  appoint.get_by_key(data::AppointKey::KEY_DATE);
  const bool found = appoint.error_code() == 0;
  check(appoint);

  bool any = false;
  for (size_t k = 1; found && k <= app.DAILY.size(); ++k) {
    if (data::text(app.DAILY[k]).empty()) continue;
    if (!any) out << "\nAppointments:\n";
    any = true;
    const int minutes = 7 * 60 + 15 * static_cast<int>(k - 1);
    out << "  " << time_text(platform::make_time(minutes / 60, minutes % 60)) << "  "
        << utf8(app.DAILY[k]) << '\n';
  }

  any = false;
  for (size_t i = 1; found && i <= app.PDTL.size(); ++i) {
    if (data::text(app.PDTL[i]).empty() || !data::text(app.CC_1[i]).empty()) continue;
    if (!any) out << "\nOpen tasks:\n";
    any = true;
    std::string pr = utf8(app.PR_1[i]);
    pr.resize(std::max<size_t>(pr.size(), 2), ' ');
    out << "  " << pr << "  " << utf8(app.PDTL[i]) << '\n';
  }
}

}  // namespace

std::string iso_date_text(Date date) {
  const auto d = platform::split_date(date);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.year, d.month, d.day);
  return buf;
}

std::optional<Date> parse_agenda_date(std::string_view arg, int current_year) {
  int year = -1, month = -1, day = -1;
  if (arg.size() == 10 && arg[4] == '-' && arg[7] == '-') {
    year = number_of(arg.substr(0, 4), 4);
    month = number_of(arg.substr(5, 2), 2);
    day = number_of(arg.substr(8, 2), 2);
  } else if (arg.size() == 8 && arg[2] == '/' && arg[5] == '/') {
    month = number_of(arg.substr(0, 2), 2);
    day = number_of(arg.substr(3, 2), 2);
    const int yy = number_of(arg.substr(6, 2), 2);
    if (yy >= 0) year = platform::expand_two_digit_year(yy, current_year);
  }
  // make_date rolls a day past the month's end on; an argument like 02-30 is a typing error.
  if (year < 0 || month < 1 || month > 12 || day < 1) return std::nullopt;
  if (day > platform::days_in_month(month, year)) return std::nullopt;
  const Date date = platform::make_date(month, day, year);
  if (date == 0) return std::nullopt;
  return date;
}

void write_agenda(const std::filesystem::path& dir, Date date, std::ostream& out) {
  data::Files files(dir);
  open_for_reading(files.contact);
  open_for_reading(files.appoint);

  out << "Agenda for " << platform::weekday_name(platform::weekday(date)) << ", "
      << iso_date_text(date) << '\n';
  // Only the sections with something in them, so that a notifier shows no empty headings.
  std::ostringstream body;
  write_calls(files, date, body);
  write_day(files, date, body);
  if (body.view().empty())
    out << "Nothing is due.\n";
  else
    out << body.view();
}

}  // namespace corvane::corvprt
