/*
 * Turns numbers into fixed-width text and back, guided by a mask in which each '#' is a digit
 * place. For output, format_number() asks fits() first and shows stars for a value the picture
 * cannot hold. For input, the digit places are numbered from 0 as slots, skipping the literals,
 * and the slot functions translate between slots, groups and character positions. parse_number()
 * and first_wrong_slot() both read the shown text through groups(), one for the value and the
 * other for where to put the cursor. Nothing is kept between calls.
 */
#include "platform/ui/pictures.h"

#include <cstdio>

#include "platform/ui/datetime.h"

namespace corvane::platform {
namespace {

// The shown form of each number picture: '#' marks a digit place, everything else stays.
std::string_view mask(PictureKind k) {
  switch (k) {
    case PictureKind::ShortDate:
      return "##/##/##";
    case PictureKind::Time:
      return "##:##";
    case PictureKind::PostalCode:
      return "#####";
    case PictureKind::Telephone:
      return "(###) ###-####";
    case PictureKind::Time4:
      return "####";
    case PictureKind::DayNumber:
      return "##";
    // Eleven places because a text like "Jan 05,2024" is eleven characters long; format_number()
    // builds that text itself and uses this mask only for stars.
    case PictureKind::LongDate:
      return "###########";
    case PictureKind::String:
      break;
  }
  return "";
}

std::string two(int n) {
  // Keeps the last two digits, so the year 2024 gives "24". The remainder of a negative number is
  // negative too, which is why that case goes to snprintf below.
  n %= 100;
  if (n >= 0) return {static_cast<char>('0' + n / 10), static_cast<char>('0' + n % 10)};
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d", n);
  return buf;
}

// The mask with its digit places filled from the right by the digits of value, leading
// zeros included: what printf's %0Nd gives for each group, without it (reports and exports
// write a phone number per line). requires: value >= 0 and has no more digits than places.
std::string digits_in_mask(std::string_view m, int64_t value) {
  std::string out(m);
  // The index is tested before it is lowered, so the unsigned count stops after position 0. The
  // value 5550100 in the telephone mask gives "(000) 555-0100".
  for (size_t i = out.size(); i-- > 0;) {
    if (out[i] != '#') continue;
    out[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  return out;
}

constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// One digit group of a shown number: its first slot, its value, whether it holds only
// digits and blanks, and whether it is all blank. Blanks inside a group are dropped ("1 "
// reads as 1); an all-blank group reads as 0.
struct Group {
  // Counted in digit places, not characters: the telephone groups start at slots 0, 3 and 6,
  // though their characters start at 1, 6 and 10.
  int first_slot = 0;
  int64_t value = 0;
  bool digits = true;
  bool blank = true;
};

// The groups of a shown number, split at the literals of the mask; *all_blank tells whether
// every digit place is blank.
std::vector<Group> groups(std::string_view m, std::string_view shown, bool* all_blank) {
  // "1 /05/24" gives the values 1, 5 and 24. Literals are skipped by position, without checking
  // what the shown text has there.
  std::vector<Group> out;
  *all_blank = true;
  bool in_group = false;
  int slot = 0;
  for (size_t i = 0; i < m.size(); ++i) {
    if (m[i] != '#') {
      in_group = false;
      continue;
    }
    if (!in_group) out.push_back({slot, 0, true, true});
    in_group = true;
    ++slot;
    // A text shorter than the mask reads as blanks from there on, so slot_groups() can pass an
    // empty one just to learn the layout.
    const char c = i < shown.size() ? shown[i] : ' ';
    if (c == ' ') continue;
    *all_blank = false;
    Group& g = out.back();
    g.blank = false;
    if (c < '0' || c > '9')
      g.digits = false;
    else
      g.value = g.value * 10 + (c - '0');
  }
  return out;
}

// The picture with "*" in every digit place.
std::string stars(const Picture& p) {
  if (p.kind == PictureKind::String) return std::string(static_cast<size_t>(p.width), '*');
  std::string out(mask(p.kind));
  for (char& c : out)
    if (c == '#') c = '*';
  return out;
}

}  // namespace

// The result is exactly p.width characters long: a longer text is cut at the right, a shorter one
// padded with blanks.
std::string format_text(const Picture& p, std::string_view s) {
  std::string out(s.substr(0, static_cast<size_t>(p.width)));
  out.resize(static_cast<size_t>(p.width), ' ');
  return out;
}

// A value outside the picture's range comes out as its plain digits, where format_number() would
// give stars.
std::string number_text(const Picture& p, int64_t value) {
  return fits(p, value) ? format_number(p, value) : std::to_string(value);
}

bool fits(const Picture& p, int64_t value) {
  switch (p.kind) {
    case PictureKind::String:
      // No number is refused here; format_number() cuts its digits to the width instead.
      return true;
    case PictureKind::ShortDate:
    case PictureKind::LongDate:
      // Zero stands for no date and is let through so that it can be shown as blanks.
      return value == 0 || (value >= kFirstDate && value <= kLastDate);
    case PictureKind::Time:
    case PictureKind::Time4:
      return value >= 0 && value <= 8'640'000;
    case PictureKind::PostalCode:
      return value >= 0 && value <= 99'999;
    case PictureKind::Telephone:
      return value >= 0 && value <= 9'999'999'999LL;
    case PictureKind::DayNumber:
      return value >= 0 && value <= 99;
  }
  return false;
}

std::string format_number(const Picture& p, int64_t value) {
  const std::string blank(static_cast<size_t>(p.width), ' ');
  if (p.kind == PictureKind::String) return format_text(p, std::to_string(value));
  // Must come before the switch: digits_in_mask() relies on a value that is not negative and has
  // no more digits than places.
  if (!fits(p, value)) return stars(p);
  char buf[32];
  switch (p.kind) {
    case PictureKind::ShortDate: {
      if (value == 0) return blank;
      const DateParts d = split_date(static_cast<Date>(value));
      return two(d.month) + "/" + two(d.day) + "/" + two(d.year);
    }
    case PictureKind::LongDate: {
      if (value == 0) return blank;
      const DateParts d = split_date(static_cast<Date>(value));
      std::snprintf(buf, sizeof buf, "%s %02d,%04d", kMonths[d.month - 1], d.day, d.year);
      return buf;
    }
    case PictureKind::Time:
    case PictureKind::Time4: {
      if (value == 0) return blank;
      const TimeParts t = split_time(static_cast<Time>(value));
      return two(t.hours) + (p.kind == PictureKind::Time ? ":" : "") + two(t.minutes);
    }
    case PictureKind::PostalCode:
    case PictureKind::Telephone:
      // Zero is not blanked here as it is for dates, times and day numbers: a postal code of 0
      // shows as "00000".
      return digits_in_mask(mask(p.kind), value);  // fits: 0 .. all nines
    case PictureKind::DayNumber:
      if (value == 0) return blank;
      std::snprintf(buf, sizeof buf, "%2lld", static_cast<long long>(value));
      return buf;
    case PictureKind::String:
      break;
  }
  return blank;
}

// An empty result means the text is no value of this picture. An all-blank field is not an error
// and gives 0, the value that dates, times and day numbers show as blanks.
std::optional<int64_t> parse_number(const Picture& p, std::string_view shown, int current_year) {
  if (p.kind == PictureKind::String || p.kind == PictureKind::LongDate) return std::nullopt;
  bool blank = true;
  const std::vector<Group> g = groups(mask(p.kind), shown, &blank);
  if (blank) return 0;
  std::vector<int64_t> v;
  for (const Group& one : g) {
    if (!one.digits) return std::nullopt;
    v.push_back(one.value);
  }
  switch (p.kind) {
    case PictureKind::ShortDate: {
      // A date left without its year is no date, not one of 2000.
      if (g[2].blank) return std::nullopt;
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
      // This picture has a single group, so hours and minutes are split by arithmetic: 930 gives 9
      // and 30.
      const Time t = make_time(static_cast<int>(v[0] / 100), static_cast<int>(v[0] % 100));
      if (t == 0) return std::nullopt;
      return t;
    }
    case PictureKind::Telephone:
      // Joins the three groups by their places: 555, 010 and 0199 give (555 * 1000 + 10) * 10,000
      // + 199 = 5550100199. A blank area code counts as 0.
      return (v[0] * 1000 + v[1]) * 10'000 + v[2];
    case PictureKind::PostalCode:
    case PictureKind::DayNumber:
      return v[0];
    default:
      return std::nullopt;
  }
}

// Gives the character position of each slot; for ShortDate these are 0, 1, 3, 4, 6 and 7.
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
  // Slots that are not supplied show as blanks and surplus ones are ignored: "1231" in a ShortDate
  // gives "12/31/" and two blanks.
  for (char& c : out)
    if (c == '#') c = next < slots.size() ? slots[next++] : ' ';
  return out;
}

std::vector<SlotGroup> slot_groups(const Picture& p) {
  std::vector<SlotGroup> out;
  if (p.kind == PictureKind::String) return out;
  bool blank = true;
  for (const Group& g : groups(mask(p.kind), "", &blank)) {
    // A group's size is known only once the next one starts, so it is filled in one step late; the
    // last group is closed after the loop. ShortDate gives three groups of 2, starting at 0, 2 and
    // 4.
    if (!out.empty()) out.back().size = g.first_slot - out.back().first;
    out.push_back({g.first_slot, 0});
  }
  if (!out.empty()) out.back().size = static_cast<int>(slot_offsets(p).size()) - out.back().first;
  return out;
}

bool is_group_separator(const Picture& p, char ch) {
  switch (p.kind) {
    case PictureKind::ShortDate:
    case PictureKind::Time:
    case PictureKind::PostalCode:
    case PictureKind::Telephone:
      return ch == '-' || ch == '.';
    default:
      return false;
  }
}

// Ends the group under the cursor early, fills it with leading zeros and moves to the next one.
// With "5" in the month of a ShortDate and the cursor on slot 1, the month becomes "05" and the
// cursor goes to slot 2. The slots must cover the whole picture.
bool type_group_separator(const Picture& p, std::string& slots, int& cursor) {
  const std::vector<SlotGroup> gs = slot_groups(p);
  for (size_t i = 0; i < gs.size(); ++i) {
    const SlotGroup& g = gs[i];
    if (cursor < g.first || cursor >= g.first + g.size) continue;
    // At the start of a group there is nothing to close, so a separator typed after a full group
    // changes nothing and does not skip the next one.
    if (cursor == g.first) return true;
    if (i + 1 == gs.size()) return false;
    std::string digits;
    // Only digits before the cursor count; whatever stands at or after it in the group is
    // overwritten. There are fewer of them than g.size, so the subtraction below cannot wrap.
    for (int s = g.first; s < cursor; ++s)
      if (slots[static_cast<size_t>(s)] != ' ') digits.push_back(slots[static_cast<size_t>(s)]);
    const std::string group =
        std::string(static_cast<size_t>(g.size) - digits.size(), '0') + digits;
    slots.replace(static_cast<size_t>(g.first), group.size(), group);
    cursor = gs[i + 1].first;
    return true;
  }
  return false;
}

// Gives the slot to send the cursor to, or -1 when it finds nothing to point at. Groups holding
// other characters are reported before any range is checked.
int first_wrong_slot(const Picture& p, std::string_view shown, int current_year) {
  if (p.kind == PictureKind::String || p.kind == PictureKind::LongDate) return -1;
  bool blank = true;
  const std::vector<Group> g = groups(mask(p.kind), shown, &blank);
  if (blank) return -1;
  for (const Group& one : g)
    if (!one.digits) return one.first_slot;
  auto in = [](int64_t v, int lo, int hi) { return v >= lo && v <= hi; };
  switch (p.kind) {
    case PictureKind::ShortDate: {
      // The month is checked first because days_in_month() is then asked about a month from 1 to
      // 12. For 02/30/24 the month passes and the day's slot, 2, is returned.
      if (!in(g[0].value, 1, 12)) return g[0].first_slot;
      const int month = static_cast<int>(g[0].value);
      const int year = expand_two_digit_year(static_cast<int>(g[2].value), current_year);
      if (!in(g[1].value, 1, days_in_month(month, year))) return g[1].first_slot;
      if (g[2].blank) return g[2].first_slot;
      // Month and day are already in range here, so a date that make_date() still refuses is put
      // down to the year.
      if (make_date(month, static_cast<int>(g[1].value), year) == 0) return g[2].first_slot;
      return -1;
    }
    case PictureKind::Time:
      if (!in(g[0].value, 0, 23)) return g[0].first_slot;
      if (!in(g[1].value, 0, 59)) return g[1].first_slot;
      return -1;
    case PictureKind::Time4:
      // Hours and minutes share one group, so either being wrong points to its start: 1275 fails
      // on the 75 and gives slot 0.
      return in(g[0].value / 100, 0, 23) && in(g[0].value % 100, 0, 59) ? -1 : g[0].first_slot;
    default:
      return -1;
  }
}

}  // namespace corvane::platform
