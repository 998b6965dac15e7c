#include "platform/ui/pictures.h"

#include <cstdio>

#include "platform/ui/datetime.h"

namespace corvane::platform {
namespace {

// The shown form of each number picture: '#' marks a digit place, everything else stays.
std::string_view mask(PictureKind k) {
  switch (k) {
    case PictureKind::ShortDate: return "##/##/##";
    case PictureKind::Time: return "##:##";
    case PictureKind::PostalCode: return "#####";
    case PictureKind::Telephone: return "(###) ###-####";
    case PictureKind::Time4: return "####";
    case PictureKind::DayNumber: return "##";
    case PictureKind::LongDate: return "###########";
    case PictureKind::String: break;
  }
  return "";
}

std::string two(int n) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d", n % 100);
  return buf;
}

constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The digit groups of a shown number, split at the literals of the mask. Blanks inside a
// group are dropped ("1 " reads as 1); nothing when a group holds anything but digits.
std::optional<std::vector<int64_t>> groups(std::string_view m, std::string_view shown,
                                           bool* all_blank) {
  std::vector<int64_t> out;
  *all_blank = true;
  bool in_group = false, has_digit = false;
  int64_t value = 0;
  for (size_t i = 0; i <= m.size(); ++i) {
    const bool digit_place = i < m.size() && m[i] == '#';
    if (digit_place) {
      const char c = i < shown.size() ? shown[i] : ' ';
      in_group = true;
      if (c == ' ') continue;
      if (c < '0' || c > '9') return std::nullopt;
      *all_blank = false;
      has_digit = true;
      value = value * 10 + (c - '0');
    } else if (in_group) {
      out.push_back(has_digit ? value : 0);
      in_group = has_digit = false;
      value = 0;
    }
  }
  return out;
}

}  // namespace

std::string format_text(const Picture& p, std::string_view s) {
  std::string out(s.substr(0, static_cast<size_t>(p.width)));
  out.resize(static_cast<size_t>(p.width), ' ');
  return out;
}

std::string format_number(const Picture& p, int64_t value) {
  const std::string blank(static_cast<size_t>(p.width), ' ');
  char buf[32];
  switch (p.kind) {
    case PictureKind::String:
      return format_text(p, std::to_string(value));
    case PictureKind::ShortDate: {
      const DateParts d = split_date(static_cast<Date>(value));
      if (value == 0 || d.year == 0) return blank;
      return two(d.month) + "/" + two(d.day) + "/" + two(d.year);
    }
    case PictureKind::LongDate: {
      const DateParts d = split_date(static_cast<Date>(value));
      if (value == 0 || d.year == 0) return blank;
      std::snprintf(buf, sizeof buf, "%s %02d,%04d", kMonths[d.month - 1], d.day, d.year);
      return buf;
    }
    case PictureKind::Time:
    case PictureKind::Time4: {
      if (value < 1 || value > 8'640'000) return blank;
      const TimeParts t = split_time(static_cast<Time>(value));
      return two(t.hours) + (p.kind == PictureKind::Time ? ":" : "") + two(t.minutes);
    }
    case PictureKind::PostalCode:
      std::snprintf(buf, sizeof buf, "%05lld", static_cast<long long>(value % 100'000));
      return value < 0 ? blank : buf;
    case PictureKind::Telephone: {
      if (value < 0) return blank;
      const long long v = value % 10'000'000'000LL;
      std::snprintf(buf, sizeof buf, "(%03lld) %03lld-%04lld", v / 10'000'000,
                    v / 10'000 % 1'000, v % 10'000);
      return buf;
    }
    case PictureKind::DayNumber:
      if (value <= 0) return blank;
      std::snprintf(buf, sizeof buf, "%2lld", static_cast<long long>(value % 100));
      return buf;
  }
  return blank;
}

std::optional<int64_t> parse_number(const Picture& p, std::string_view shown, int current_year) {
  if (p.kind == PictureKind::String || p.kind == PictureKind::LongDate) return std::nullopt;
  bool blank = true;
  const auto g = groups(mask(p.kind), shown, &blank);
  if (!g) return std::nullopt;
  if (blank) return 0;
  const auto& v = *g;
  switch (p.kind) {
    case PictureKind::ShortDate: {
      const Date d = make_date(static_cast<int>(v[0]), static_cast<int>(v[1]),
                               expand_two_digit_year(static_cast<int>(v[2]), current_year));
      if (d == 0) return std::nullopt;
      return d;
    }
    case PictureKind::Time: {
      const Time t = make_time(static_cast<int>(v[0]), static_cast<int>(v[1]));
      if (t == 0) return std::nullopt;
      return t;
    }
    case PictureKind::Time4: {
      const Time t = make_time(static_cast<int>(v[0] / 100), static_cast<int>(v[0] % 100));
      if (t == 0) return std::nullopt;
      return t;
    }
    case PictureKind::Telephone:
      return (v[0] * 1000 + v[1]) * 10'000 + v[2];
    case PictureKind::PostalCode:
    case PictureKind::DayNumber:
      return v[0];
    default:
      return std::nullopt;
  }
}

std::vector<int> slot_offsets(const Picture& p) {
  std::vector<int> out;
  if (p.kind == PictureKind::String) {
    for (int i = 0; i < p.width; ++i) out.push_back(i);
    return out;
  }
  const std::string_view m = mask(p.kind);
  for (size_t i = 0; i < m.size(); ++i)
    if (m[i] == '#') out.push_back(static_cast<int>(i));
  return out;
}

std::string fill_slots(const Picture& p, std::string_view slots) {
  if (p.kind == PictureKind::String) return format_text(p, slots);
  std::string out(mask(p.kind));
  size_t next = 0;
  for (char& c : out)
    if (c == '#') c = next < slots.size() ? slots[next++] : ' ';
  return out;
}

}  // namespace corvane::platform
