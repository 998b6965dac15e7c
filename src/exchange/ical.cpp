/*
 * Writes day records and notes as iCalendar components through libical, and reads iCalendar text
 * back into items for the data files. In reading, CalendarReader hands unfolded lines to one
 * ComponentBuilder at a time, which gathers the properties and at END turns them into an item with
 * notes, or into an error. What is open between two read() calls lives in the reader's State, so
 * finish() must follow the last of them. The X-CORVANE- lines carry the record's own values beside
 * the standard ones, and reading prefers them where they fit. merge_component stands apart: it
 * puts changed properties into an existing calendar text.
 */
#include "exchange/ical.h"

#include <libical/ical.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <utility>

#include "exchange/text.h"
#include "platform/io/cp437.h"

namespace corvane::exchange {

namespace {

using data::AppointRecord;
using data::NoteRecord;
using Kind = CalendarItem::Kind;

constexpr int kFirstMinute = 7 * 60;  // slot 1 starts at 07:00
constexpr int kSlotMinutes = 15;
constexpr int kSlots = 48;
constexpr int kLastMinute = kFirstMinute + kSlots * kSlotMinutes;  // slot 48 ends at 19:00
constexpr size_t kMemoLines = data::kMemoSize / data::kMemoLine;

// The writers below and ComponentBuilder::add share these names. If one is changed here, that
// value in a file written earlier is dropped, with a note, when the file is read.
constexpr const char* kSlotProp = "X-CORVANE-SLOT";
constexpr const char* kPriorityProp = "X-CORVANE-PRIORITY";
constexpr const char* kCodeProp = "X-CORVANE-CODE";
constexpr const char* kRowProp = "X-CORVANE-ROW";
constexpr const char* kNameProp = "X-CORVANE-NAME";
constexpr const char* kCompanyProp = "X-CORVANE-COMPANY";
constexpr const char* kTimeProp = "X-CORVANE-TIME";

std::string two_digits(int n) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d", n);
  return buf;
}

std::string hhmm(int minutes) {
  return two_digits(minutes / 60) + ":" + two_digits(minutes % 60);
}

std::string date_digits(platform::Date date) {
  const auto d = platform::split_date(date);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d", d.year, d.month, d.day);
  return buf;
}

std::string_view trim_blanks(std::string_view s) {
  const size_t b = s.find_first_not_of(' ');
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

bool equals_ignore_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

// Takes the hash so far and gives it back grown, so that several pieces can be hashed one after
// another. The bytes go in as unsigned char; a signed one from 0x80 up would set the upper bits as
// well and change the result.
uint64_t fnv1a(uint64_t h, std::string_view bytes) {
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 0x100000001b3ULL;
  }
  return h;
}

// ---- writing through libical ----

// A component of libical's, freed however the writing ends.
class Ical {
 public:
  explicit Ical(icalcomponent_kind kind) : c_(icalcomponent_new(kind)) {}
  ~Ical() { icalcomponent_free(c_); }
  Ical(const Ical&) = delete;
  Ical& operator=(const Ical&) = delete;

  // The component owns the property from here on and frees it with itself, so callers must not
  // free it.
  void add(icalproperty* p) { icalcomponent_add_property(c_, p); }
  void x(const char* name, const std::string& value) {
    icalproperty* p = icalproperty_new_x(value.c_str());
    icalproperty_set_x_name(p, name);
    add(p);
  }
  std::string text() const {
    char* s = icalcomponent_as_ical_string_r(c_);
    std::string out(s);
    icalmemory_free_buffer(s);
    return out;
  }

 private:
  icalcomponent* c_;
};

icaltimetype day_of(platform::Date date) {
  const auto d = platform::split_date(date);
  icaltimetype t = icaltime_null_date();
  t.year = d.year;
  t.month = d.month;
  t.day = d.day;
  return t;
}

// Floating local time: a time of day without a zone, as the organizer keeps its slots.
icaltimetype at(platform::Date date, int hours, int minutes, int seconds = 0) {
  icaltimetype t = day_of(date);
  t.is_date = 0;
  t.hour = hours;
  t.minute = minutes;
  t.second = seconds;
  return t;
}

// DTSTAMP is taken from the record's date, not from the clock, so a record that has not changed
// gives the same text at each export. Date 0 has no calendar day and gets the start of 1970. The
// UTC zone makes libical write the closing Z.
icaltimetype stamp_of(platform::Date date) {
  icaltimetype t = date == 0 ? icaltime_from_timet_with_zone(0, 0, nullptr) : at(date, 0, 0);
  t.zone = icaltimezone_get_utc_timezone();
  return t;
}

std::string uid_date(platform::Date date) {
  return date == 0 ? std::string("0") : date_digits(date);
}

// Slots first to last, both included, become one event. Slots 9 to 12 start at 420 + 8 x 15 = 540
// minutes, 09:00, and end at 420 + 12 x 15 = 600, 10:00. Filled slots of a real day are expected;
// neither is tested here.
CalendarComponent event_of(const AppointRecord& app, int first, int last, std::string_view id) {
  const int start = kFirstMinute + (first - 1) * kSlotMinutes;
  const int end = kFirstMinute + last * kSlotMinutes;
  const std::string uid(id);
  Ical ev(ICAL_VEVENT_COMPONENT);
  ev.add(icalproperty_new_uid(uid.c_str()));
  ev.add(icalproperty_new_dtstamp(stamp_of(app.DATE)));
  ev.add(icalproperty_new_dtstart(at(app.DATE, start / 60, start % 60)));
  ev.add(icalproperty_new_dtend(at(app.DATE, end / 60, end % 60)));
  ev.add(icalproperty_new_summary(to_utf8(data::text(app.DAILY[first])).c_str()));
  bool differ = false;
  for (int k = first + 1; k <= last; ++k)
    differ = differ || data::text(app.DAILY[k]) != data::text(app.DAILY[first]);
  if (differ) {
    std::string description;
    for (int k = first; k <= last; ++k) {
      if (k > first) description += '\n';
      description +=
          hhmm(kFirstMinute + (k - 1) * kSlotMinutes) + " " + to_utf8(data::text(app.DAILY[k]));
    }
    ev.add(icalproperty_new_description(description.c_str()));
  }
  // One line per slot, equal texts too: the reader compares their number with the number of slots
  // and takes them only when the two agree.
  for (int k = first; k <= last; ++k) ev.x(kSlotProp, to_utf8(data::text(app.DAILY[k])));
  return {Kind::Event, uid, ev.text()};
}

int priority_number(std::string_view pr) {
  if (pr.empty()) return 0;
  switch (pr[0]) {
    case 'A':
      return 1;
    case 'B':
      return 5;
    case 'C':
      return 9;
    default:
      return 0;
  }
}

icalproperty_status status_of(std::string_view code) {
  if (code == "X") return ICAL_STATUS_COMPLETED;
  if (code == "C") return ICAL_STATUS_CANCELLED;
  if (code == "P") return ICAL_STATUS_INPROCESS;
  return ICAL_STATUS_NEEDSACTION;  // open, and F (forwarded) and D (delegated): not done here
}

CalendarComponent todo_of(const AppointRecord& app, size_t row, std::string_view id) {
  const std::string uid(id);
  const std::string_view pr = data::text(app.PR_1[row]);
  const std::string_view code = data::text(app.CC_1[row]);
  Ical todo(ICAL_VTODO_COMPONENT);
  todo.add(icalproperty_new_uid(uid.c_str()));
  todo.add(icalproperty_new_dtstamp(stamp_of(app.DATE)));
  if (app.DATE != 0) todo.add(icalproperty_new_due(day_of(app.DATE)));
  todo.add(icalproperty_new_summary(to_utf8(data::text(app.PDTL[row])).c_str()));
  todo.add(icalproperty_new_priority(priority_number(pr)));
  todo.add(icalproperty_new_status(status_of(code)));
  if (!pr.empty()) todo.x(kPriorityProp, to_utf8(pr));
  if (!code.empty()) todo.x(kCodeProp, to_utf8(code));
  todo.x(kRowProp, std::to_string(row));
  return {Kind::Todo, uid, todo.text()};
}

// The memo as the lines it was typed in, unwrapped: the reader wraps them to its own width.
std::string memo_text(const NoteRecord& note) {
  // Line by line: byte 10 of a line is the glyph ◙, not a line feed.
  std::string out;
  // Testing out for emptiness instead would lose the line feeds after blank first lines.
  bool first = true;
  for (const std::string_view line : data::memo_lines(note)) {
    if (!first) out += '\n';
    first = false;
    out += to_utf8(line);
  }
  return out;
}

}  // namespace

// ---- writing ----

std::string calendar_head() {
  return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Corvane//corvprt 1.5//EN\r\n";
}

std::string calendar_tail() {
  return "END:VCALENDAR\r\n";
}

std::string numbered_uid(std::string_view base, int occurrence) {
  std::string out(base);
  if (occurrence > 1) out += "-" + std::to_string(occurrence);
  return out;
}

// Counts how often a base has come up within one group and forgets the counts when the group
// changes. Records of a group must therefore come one after another: a group met again later
// starts at 1 again. The result is the occurrence numbered_uid expects.
int RepeatCounter::next(int64_t group, const std::string& base) {
  if (group != group_) {
    group_ = group;
    seen_.clear();
  }
  return ++seen_[base];
}

// Slot 11 starts at 420 + 10 x 15 = 570 minutes, so on 21 December 2026 it gives
// corvane-20261221T0930. The UID depends on the day and the first slot alone: a changed text keeps
// it, and an event that starts in another slot gets a new one.
std::string event_uid(platform::Date date, int first_slot) {
  const int start = kFirstMinute + (first_slot - 1) * kSlotMinutes;
  return "corvane-" + date_digits(date) + "T" + two_digits(start / 60) + two_digits(start % 60);
}

std::string todo_uid(platform::Date date, size_t row) {
  return "corvane-" + uid_date(date) + "-todo" + two_digits(static_cast<int>(row));
}

CalendarComponent event_component(const AppointRecord& app, int first, int last,
                                  std::string_view uid) {
  return event_of(app, first, last, uid);
}

CalendarComponent todo_component(const AppointRecord& app, size_t row, std::string_view uid) {
  return todo_of(app, row, uid);
}

// A run of filled slots makes one event, even when the texts differ, and an empty slot ends it:
// with 5, 6, 7 and 9 filled there are two events, 5 to 7 and 9 alone. An occurrence above 1 keeps
// the UIDs of a further record of the same date apart.
std::vector<CalendarComponent> day_components(const AppointRecord& app, int occurrence) {
  std::vector<CalendarComponent> out;
  // A slot of no day is shown on no screen, and DTSTART needs a day.
  for (int k = 1; app.DATE != 0 && k <= kSlots; ++k) {
    if (data::text(app.DAILY[k]).empty()) continue;
    int last = k;
    while (last < kSlots && !data::text(app.DAILY[last + 1]).empty()) ++last;
    out.push_back(event_of(app, k, last, numbered_uid(event_uid(app.DATE, k), occurrence)));
    k = last;
  }
  for (size_t i = 1; i <= app.PDTL.size(); ++i)
    if (!data::text(app.PDTL[i]).empty())
      out.push_back(todo_of(app, i, numbered_uid(todo_uid(app.DATE, i), occurrence)));
  return out;
}

// Hashes the date and the description in upper case, so a change of time, memo, name or company
// keeps the UID, while a new description or date gives another. Two notes alike in both get the
// same one; the caller has to tell them apart, for instance with numbered_uid.
std::string journal_uid(const NoteRecord& note) {
  uint64_t h = 0xcbf29ce484222325ULL;
  h = fnv1a(h, std::to_string(note.DATE));
  // The zero byte keeps the two parts from running together: date 12 with 3X and date 123 with X
  // would otherwise hash alike.
  h = fnv1a(h, std::string_view("\0", 1));
  h = fnv1a(h, platform::cp437_upper(data::text(note.DESCRIPTION)));
  char buf[48];
  std::snprintf(buf, sizeof buf, "corvane-note-%016llx", static_cast<unsigned long long>(h));
  return buf;
}

CalendarComponent journal_component(const NoteRecord& note, std::string_view uid) {
  const std::string id(uid);
  Ical j(ICAL_VJOURNAL_COMPONENT);
  j.add(icalproperty_new_uid(id.c_str()));
  j.add(icalproperty_new_dtstamp(stamp_of(note.DATE)));
  if (note.DATE != 0) {
    const auto t = platform::split_time(note.TIME);
    j.add(icalproperty_new_dtstart(note.TIME == 0 ? day_of(note.DATE)
                                                  : at(note.DATE, t.hours, t.minutes, t.seconds)));
    // An iCalendar time has whole seconds only. The full time number goes along where hundredths
    // would be lost, and below also where there is no date to carry the time.
    if (t.hundredths != 0) j.x(kTimeProp, std::to_string(note.TIME));
  } else if (note.TIME != 0) {
    j.x(kTimeProp, std::to_string(note.TIME));
  }
  j.add(icalproperty_new_summary(to_utf8(data::text(note.DESCRIPTION)).c_str()));
  const std::string memo = memo_text(note);
  if (!memo.empty()) j.add(icalproperty_new_description(memo.c_str()));
  if (!data::text(note.NAME).empty()) j.x(kNameProp, to_utf8(data::text(note.NAME)));
  if (!data::text(note.COMPANY).empty()) j.x(kCompanyProp, to_utf8(data::text(note.COMPANY)));
  return {Kind::Journal, id, j.text()};
}

// ---- reading ----

namespace {

const char* kind_name(Kind kind) {
  switch (kind) {
    case Kind::Event:
      return "VEVENT";
    case Kind::Todo:
      return "VTODO";
    case Kind::Journal:
      return "VJOURNAL";
  }
  return "";
}

std::optional<Kind> kind_of(std::string_view upper_name) {
  if (upper_name == "VEVENT") return Kind::Event;
  if (upper_name == "VTODO") return Kind::Todo;
  if (upper_name == "VJOURNAL") return Kind::Journal;
  return std::nullopt;
}

// Kept as it came until finish(): the line number for messages, the parsed property for values
// read here, and the unfolded text for those that libical has to parse.
struct Seen {
  size_t line = 0;
  Property prop;
  std::string text;  // the unfolded line, for libical
};

// One property as libical reads it, freed on every way out.
class IcalProperty {
 public:
  explicit IcalProperty(const std::string& line) : p_(icalproperty_new_from_string(line.c_str())) {}
  ~IcalProperty() {
    if (p_) icalproperty_free(p_);
  }
  IcalProperty(const IcalProperty&) = delete;
  IcalProperty& operator=(const IcalProperty&) = delete;
  icalproperty* get() const { return p_; }

 private:
  icalproperty* p_;
};

// A date or a time of day as the records keep them, after any zone has been applied.
struct WallTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  bool is_date = false;
  // Gives 0 for a day that does not exist, such as 30 February, instead of passing it to
  // make_date. Callers treat 0 as no usable date.
  platform::Date date() const {
    if (month < 1 || month > 12 || day < 1 || day > platform::days_in_month(month, year)) return 0;
    return platform::make_date(month, day, year);
  }
  int minutes() const { return hour * 60 + minute; }
};

WallTime wall_of(const icaltimetype& t) {
  return {t.year, t.month, t.day, t.hour, t.minute, t.second, t.is_date != 0};
}

WallTime local_of(time_t when) {
  std::tm tm{};
  ::localtime_r(&when, &tm);
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, false};
}

// Upper or lower case will do: begin:vevent gives VEVENT. The word includes its colon, and BEGIN:
// with nothing behind it is no marker. *name is set only when the answer is true.
bool is_marker(std::string_view text, std::string_view word, std::string* name) {
  const std::string_view t = trim_blanks(text);
  if (t.size() <= word.size() || !equals_ignore_case(t.substr(0, word.size()), word)) return false;
  *name = ascii_upper(trim_blanks(t.substr(word.size())));
  return true;
}

// One VEVENT, VTODO or VJOURNAL being read. add() only gathers the properties, since they may come
// in any order; finish() makes sense of them together at the END line. Once reject() has been
// called the component is lost, and its first error is the one reported.
class ComponentBuilder {
 public:
  ComponentBuilder(Kind kind, size_t begin_line) : kind_(kind), begin_(begin_line) {}

  Kind kind() const { return kind_; }
  size_t begin_line() const { return begin_; }
  bool bad() const { return error_.has_value(); }
  void reject(size_t line, const std::string& why) {
    if (!error_) error_ = CalendarError{line, "line " + std::to_string(line) + ": " + why};
  }
  // Call it only while bad() is true: there is no error to move out otherwise. The builder is of
  // no use afterwards.
  CalendarError take_error() { return std::move(*error_); }
  // Past 200 notes only their number is kept, so a component with thousands of odd lines does not
  // pile up messages; finish() adds that number as a closing line.
  void note(size_t line, std::string text) {
    if (notes_.size() < kMaxNotes) {
      notes_.push_back({line, std::move(text)});
    } else {
      ++notes_left_out_;
    }
  }

  void add(size_t line, Property prop, std::string text);
  // The item, or the reason it maps to nothing (in *error).
  std::optional<CalendarItem> finish(CalendarError* error);

 private:
  static constexpr size_t kMaxNotes = 200;
  struct Note {
    size_t line;
    std::string text;
  };
  void keep_first(std::optional<Seen>& slot, Seen&& seen);
  std::optional<WallTime> time_of(const Seen& s, std::string* why);
  std::string put_text(std::string_view utf8, size_t width, size_t line, std::string_view what);
  bool event(CalendarItem& item, std::string* why);
  bool todo(CalendarItem& item, std::string* why);
  bool journal(CalendarItem& item, std::string* why);
  // An event no slot can hold (all day, over several days, or outside 07:00-19:00) as a day
  // note of its first day: the summary its description, the dates and times and the
  // DESCRIPTION its memo.
  bool event_as_note(CalendarItem& item, const WallTime& start, const std::optional<WallTime>& end,
                     const std::string& reason, std::string* why);
  void fill_memo(NoteRecord& nte, const std::string& utf8, size_t line);

  Kind kind_;
  size_t begin_;
  std::optional<CalendarError> error_;
  std::optional<Seen> uid_, dtstart_, dtend_, duration_, due_, summary_, description_, priority_,
      status_, completed_, x_priority_, x_code_, x_row_, x_name_, x_company_, x_time_;
  std::vector<Seen> x_slots_;
  std::vector<Note> notes_;
  size_t notes_left_out_ = 0;
};

void ComponentBuilder::keep_first(std::optional<Seen>& slot, Seen&& seen) {
  if (slot) {
    note(seen.line, "another " + seen.prop.name + " dropped (the one at line " +
                        std::to_string(slot->line) + " is used)");
    return;
  }
  slot = std::move(seen);
}

void ComponentBuilder::add(size_t line, Property prop, std::string text) {
  const std::string name = prop.name;
  Seen seen{line, std::move(prop), std::move(text)};
  // About the file or its history, not the record.
  if (name == "DTSTAMP" || name == "CREATED" || name == "LAST-MODIFIED" || name == "SEQUENCE")
    return;
  if (name == "UID") return keep_first(uid_, std::move(seen));
  if (name == "SUMMARY") return keep_first(summary_, std::move(seen));
  if (name == "DESCRIPTION") return keep_first(description_, std::move(seen));
  if (name == "DTSTART") return keep_first(dtstart_, std::move(seen));
  if (name == "RRULE" || name == "RDATE")
    return note(line, name + ": only the first occurrence is taken");
  switch (kind_) {
    case Kind::Event:
      if (name == "DTEND") return keep_first(dtend_, std::move(seen));
      if (name == "DURATION") return keep_first(duration_, std::move(seen));
      if (name == kSlotProp) {
        if (x_slots_.size() < kSlots) {
          x_slots_.push_back(std::move(seen));
          return;
        }
        return note(line, name + " dropped (more than one per slot)");
      }
      break;
    case Kind::Todo:
      if (name == "DUE") return keep_first(due_, std::move(seen));
      if (name == "PRIORITY") return keep_first(priority_, std::move(seen));
      if (name == "STATUS") return keep_first(status_, std::move(seen));
      if (name == "COMPLETED") return keep_first(completed_, std::move(seen));
      if (name == kPriorityProp) return keep_first(x_priority_, std::move(seen));
      if (name == kCodeProp) return keep_first(x_code_, std::move(seen));
      if (name == kRowProp) return keep_first(x_row_, std::move(seen));
      break;
    case Kind::Journal:
      if (name == kNameProp) return keep_first(x_name_, std::move(seen));
      if (name == kCompanyProp) return keep_first(x_company_, std::move(seen));
      if (name == kTimeProp) return keep_first(x_time_, std::move(seen));
      break;
  }
  note(line, name + " dropped");
}

// DTSTART, DTEND or DUE through libical, turned into this computer's local time when the
// value names UTC or a zone libical knows.
// A DATE or DATE-TIME value in its basic form (20261221, 20261221T093000, ...Z), read
// without libical: what nearly every file holds, and an import of many events reads it twice
// for each. Nothing when the value is in another form.
std::optional<WallTime> plain_time(const Property& prop, bool* utc) {
  for (const Parameter& p : prop.params)
    if (p.name != "VALUE") return std::nullopt;  // TZID and the rest: libical's part
  const std::string_view v = trim_blanks(prop.value);
  auto digits = [&](size_t at, size_t n, int& out) { return digits_at(v, at, n, &out); };
  WallTime t;
  if (!digits(0, 4, t.year) || !digits(4, 2, t.month) || !digits(6, 2, t.day)) return std::nullopt;
  *utc = false;
  if (v.size() == 8) {
    t.is_date = true;
    return t;
  }
  if (v.size() < 15 || v[8] != 'T' || !digits(9, 2, t.hour) || !digits(11, 2, t.minute) ||
      !digits(13, 2, t.second))
    return std::nullopt;
  if (v.size() == 16 && v[15] == 'Z') {
    *utc = true;
  } else if (v.size() != 15) {
    return std::nullopt;
  }
  // Second 60 passes, for a leap second. A day up to 31 passes in any month; for a time without Z,
  // date() finds out later whether the month has it.
  if (t.hour > 23 || t.minute > 59 || t.second > 60 || t.month < 1 || t.month > 12 || t.day < 1 ||
      t.day > 31)
    return std::nullopt;
  return t;
}

// Gives the time as this computer's clock shows it. Plain forms are read here, the rest by
// libical; a value in UTC or a known zone is converted, with a note when the day or the clock time
// changes, and a value without a zone stays as it is. Nothing comes back, and *why is set, for a
// value that is no date or time.
std::optional<WallTime> ComponentBuilder::time_of(const Seen& s, std::string* why) {
  bool utc = false;
  if (auto plain = plain_time(s.prop, &utc)) {
    if (!utc) return plain;
    std::tm tm{};
    tm.tm_year = plain->year - 1900;
    tm.tm_mon = plain->month - 1;
    tm.tm_mday = plain->day;
    tm.tm_hour = plain->hour;
    tm.tm_min = plain->minute;
    tm.tm_sec = plain->second;
    // timegm reads the fields as UTC; mktime would take them for local time and leave the hour
    // unconverted.
    const WallTime local = local_of(::timegm(&tm));
    if (local.minutes() != plain->minutes() || local.day != plain->day)
      note(s.line, s.prop.name + " in UTC taken as local time " + hhmm(local.minutes()));
    return local;
  }
  const IcalProperty p(s.text);
  icalvalue* v = p.get() ? icalproperty_get_value(p.get()) : nullptr;
  const icalvalue_kind vk = v ? icalvalue_isa(v) : ICAL_NO_VALUE;
  if (vk != ICAL_DATE_VALUE && vk != ICAL_DATETIME_VALUE) {
    *why = s.prop.name + " \"" + s.prop.value + "\" is not a date or a date and time";
    return std::nullopt;
  }
  const icaltimetype t = vk == ICAL_DATE_VALUE ? icalvalue_get_date(v) : icalvalue_get_datetime(v);
  WallTime wall = wall_of(t);
  // A date has no clock to convert: moving it through a zone could land it on the day before.
  if (wall.is_date) return wall;
  if (icaltime_is_utc(t)) {
    const WallTime local = local_of(icaltime_as_timet(t));
    if (local.minutes() != wall.minutes() || local.day != wall.day)
      note(s.line, s.prop.name + " in UTC taken as local time " + hhmm(local.minutes()));
    return local;
  }
  icalparameter* tz = icalproperty_get_first_parameter(p.get(), ICAL_TZID_PARAMETER);
  if (!tz) return wall;
  const char* tzid = icalparameter_get_tzid(tz);
  // First by place name, such as Europe/Paris, then by the longer TZID that libical itself writes.
  // VTIMEZONE blocks of the input are passed over by CalendarReader, so a zone defined only there
  // counts as unknown.
  icaltimezone* zone = tzid ? icaltimezone_get_builtin_timezone(tzid) : nullptr;
  if (!zone && tzid) zone = icaltimezone_get_builtin_timezone_from_tzid(tzid);
  if (!zone) {
    note(s.line, s.prop.name + ": time zone \"" + std::string(tzid ? tzid : "") +
                     "\" unknown; the time is taken as it stands");
    return wall;
  }
  const WallTime local = local_of(icaltime_as_timet_with_zone(t, zone));
  if (local.minutes() != wall.minutes() || local.day != wall.day)
    note(s.line, s.prop.name + " " + hhmm(wall.minutes()) + " in " + tzid +
                     " taken as local time " + hhmm(local.minutes()));
  return local;
}

std::string ComponentBuilder::put_text(std::string_view utf8, size_t width, size_t line,
                                       std::string_view what) {
  return field_text(utf8, width, what, [&](std::string text) { note(line, std::move(text)); });
}

// Settles start and end, rounds them outwards to quarter hours, cuts them to 07:00-19:00 and then
// chooses the slot texts. An event with no slot to go to is handed to event_as_note and still
// succeeds; false means nothing is taken and *why says so.
bool ComponentBuilder::event(CalendarItem& item, std::string* why) {
  if (!dtstart_) {
    *why = "a VEVENT without DTSTART belongs to no day; skipped";
    return false;
  }
  const auto start = time_of(*dtstart_, why);
  if (!start) return false;
  item.date = start->date();
  if (item.date == 0) {
    *why = "DTSTART is not a day from 1801 to 2099; skipped";
    return false;
  }
  // Required even when slot texts are present. event_as_note relies on this test: it reads
  // summary_ without asking whether it is set.
  if (!summary_ || trim_blanks(unescape_text(summary_->prop.value)).empty()) {
    *why = "a VEVENT without SUMMARY has nothing to put in its slots; skipped";
    return false;
  }
  std::optional<WallTime> end;
  if (dtend_) {
    end = time_of(*dtend_, why);
    if (!end) return false;
    if (end->date() == 0) {
      *why = "DTEND is not a day from 1801 to 2099; skipped";
      return false;
    }
  } else if (duration_) {
    const IcalProperty p(duration_->text);
    const icaldurationtype d =
        p.get() ? icalproperty_get_duration(p.get()) : icaldurationtype_bad_duration();
    if (!p.get() || icaldurationtype_is_bad_duration(d) || d.is_neg) {
      *why = "DURATION \"" + duration_->prop.value + "\" is not a duration; skipped";
      return false;
    }
    // The end as a wall time: days and seconds added to the start.
    struct tm tm {};
    tm.tm_year = start->year - 1900;
    tm.tm_mon = start->month - 1;
    tm.tm_mday = start->day;
    tm.tm_hour = start->hour;
    tm.tm_min = start->minute;
    // The seconds may run far past 59; timegm carries them on. 09:00 plus PT90M adds 5400 seconds
    // and gives 10:30. timegm and gmtime_r are used as a pair so that no change to summer time
    // shifts the sum.
    tm.tm_sec = start->second + icaldurationtype_as_int(d);
    const time_t t = ::timegm(&tm);
    std::tm e{};
    ::gmtime_r(&t, &e);
    end = WallTime{e.tm_year + 1900, e.tm_mon + 1, e.tm_mday, e.tm_hour, e.tm_min, e.tm_sec,
                   start->is_date};
  }
  if (start->is_date) return event_as_note(item, *start, end, "an all-day event", why);
  if (end && end->is_date) {
    *why = "DTEND is a date where DTSTART is a date and time; skipped";
    return false;
  }
  int begin = start->minutes(), end_minute = begin;
  size_t end_line = dtstart_->line;
  if (end) {
    end_line = dtend_ ? dtend_->line : duration_->line;
    const platform::Date end_day = end->date();
    // An event from 18:00 to 00:00 ends at minute 1440 of its own day and keeps its slots up to
    // 19:00; without this case it would count as one over several days.
    if (end_day == item.date + 1 && end->minutes() == 0 && end->second == 0) {
      end_minute = 24 * 60;  // midnight ends the day it closes
    } else if (end_day < item.date || (end_day == item.date && end->minutes() < begin)) {
      *why = "the event ends before it starts; skipped";
      return false;
    } else if (end_day != item.date) {
      return event_as_note(item, *start, end, "an event over several days", why);
    } else {
      // Seconds count as one more minute, so 10:00:30 becomes 601 and is rounded up to 10:15
      // below, not left at 10:00.
      end_minute = end->minutes() + (end->second > 0 ? 1 : 0);
    }
  }
  int end_at = end_minute;
  if (end_at == begin) end_at = begin + 1;  // a moment still takes its quarter hour
  // The start goes down and the end goes up, so the slots cover the whole event: 09:10 to 09:50 is
  // 550 to 590 minutes and becomes 540 to 600, slots 9 to 12.
  const int rounded_begin = begin / kSlotMinutes * kSlotMinutes;
  const int rounded_end = (end_at + kSlotMinutes - 1) / kSlotMinutes * kSlotMinutes;
  // Only an event wholly outside goes to a note. One from 06:00 to 07:00 ends at 420, which is not
  // yet inside; one to 07:05 ends at 435 after rounding and gets slot 1.
  if (rounded_end <= kFirstMinute || rounded_begin >= kLastMinute)
    return event_as_note(item, *start, end, "an event outside the day's slots (07:00 to 19:00)",
                         why);
  if (rounded_begin != begin)
    note(dtstart_->line, "DTSTART " + hhmm(begin) + " rounded to " + hhmm(rounded_begin));
  // Without an end property the minute added above is no value of the input, so rounding it is not
  // reported.
  if (rounded_end != end_at && end)
    note(end_line, "the end " + hhmm(end_at) + " rounded to " + hhmm(rounded_end));
  begin = rounded_begin;
  int end_slot_minute = rounded_end;
  if (begin < kFirstMinute) {
    note(dtstart_->line,
         "DTSTART " + hhmm(begin) + " is before the first slot (07:00); cut to 07:00");
    begin = kFirstMinute;
  }
  if (end_slot_minute > kLastMinute) {
    note(end_line,
         "the end " + hhmm(end_slot_minute) + " is after the last slot (19:00); cut to 19:00");
    end_slot_minute = kLastMinute;
  }
  item.first_slot = (begin - kFirstMinute) / kSlotMinutes + 1;
  // At least 1: the test above let through only events that overlap the day's slots, and both
  // limits are on quarter hours here.
  const size_t count = static_cast<size_t>((end_slot_minute - begin) / kSlotMinutes);

  // The slot lines apply only when there is one for each slot. If another program moved the end,
  // so that three texts meet four slots, nothing tells which belongs where, and SUMMARY fills them
  // all.
  if (x_slots_.size() == count) {
    for (const Seen& s : x_slots_) {
      item.slots.push_back(put_text(unescape_text(s.prop.value), 20, s.line, "Slot"));
      // An empty text would free a slot in the middle of the event, so the whole event is refused.
      // The reason starts with its own line number, which finish() leaves in place.
      if (item.slots.back().empty()) {
        *why = "line " + std::to_string(s.line) + ": an empty " + kSlotProp;
        return false;
      }
    }
    // Ours: DESCRIPTION only repeats the slots for other programs. SUMMARY is the first
    // slot's text as written; another one is another program's edit (a calendar program
    // keeps the X- lines it does not know), which the slots that held the old text take.
    if (summary_) {
      // Fitted to the same 20 characters as the slots, so that a long SUMMARY does not look like
      // an edit. The messages are thrown away, as the slot texts have given theirs.
      const std::string summary =
          field_text(unescape_text(summary_->prop.value), 20, "Summary", [](std::string) {});
      // A copy, since the loop overwrites the first slot itself. Slots Lunch, Lunch, Talk with
      // SUMMARY Dinner become Dinner, Dinner, Talk.
      const std::string old = item.slots.front();
      if (!summary.empty() && summary != old) {
        for (std::string& s : item.slots)
          if (s == old) s = summary;
        note(summary_->line, "SUMMARY differs from the first " + std::string(kSlotProp) +
                                 "; the slots that held its text take SUMMARY");
      }
    }
    return true;
  }
  if (!x_slots_.empty())
    note(x_slots_.front().line, std::string(kSlotProp) + ": " + std::to_string(x_slots_.size()) +
                                    " texts for " + std::to_string(count) +
                                    " slots; SUMMARY used in every slot");
  if (description_) note(description_->line, "DESCRIPTION dropped");
  const std::string text =
      summary_ ? put_text(unescape_text(summary_->prop.value), 20, summary_->line, "Summary") : "";
  if (text.empty()) {
    *why = "a VEVENT without SUMMARY has nothing to put in its slots";
    return false;
  }
  item.slots.assign(count, text);
  return true;
}

bool ComponentBuilder::event_as_note(CalendarItem& item, const WallTime& start,
                                     const std::optional<WallTime>& end, const std::string& reason,
                                     std::string* why) {
  const auto day_text = [](const WallTime& t) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", t.year, t.month, t.day);
    return std::string(buf);
  };
  std::string when;
  if (start.is_date) {
    when = "All day " + day_text(start);
    // An end on 24 December with a start on the 21st covers the 21st to the 23rd, while an end on
    // the 22nd leaves a single day and no second date.
    if (end && end->date() > start.date() + 1) {
      // DTEND of an all-day event is the day after its last.
      const auto last = platform::split_date(end->date() - 1);
      char buf[16];
      std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", last.year, last.month, last.day);
      when += " to " + std::string(buf);
    }
  } else {
    when = day_text(start) + " " + hhmm(start.minutes());
    if (end) when += " to " + (end->date() == start.date() ? "" : day_text(*end) + " ") +
                     hhmm(end->minutes());
  }
  auto note_record = std::make_shared<NoteRecord>();
  NoteRecord& nte = *note_record;
  // Blanks suit the text fields but leave nonsense in the two numbers, so DATE and TIME have to be
  // set afterwards.
  std::memset(&nte, ' ', sizeof nte);
  nte.DATE = item.date;
  nte.TIME = start.is_date ? 0 : platform::make_time(start.hour, start.minute, start.second);
  data::put(nte.NOTE_TYPE, "A");
  data::put(nte.DESCRIPTION,
            put_text(unescape_text(summary_->prop.value), 20, summary_->line, "Summary"));
  std::string memo = when;
  const std::string summary = unescape_text(summary_->prop.value);
  // The description field holds 20 characters, so a longer summary is repeated whole in the memo.
  // The length is in UTF-8 bytes, so accented text may be repeated a little sooner.
  if (summary.size() > 20) memo += "\n" + summary;
  if (description_) memo += "\n" + unescape_text(description_->prop.value);
  fill_memo(nte, memo, description_ ? description_->line : dtstart_->line);
  if (!x_slots_.empty()) note(x_slots_.front().line, std::string(kSlotProp) + " dropped");
  note(begin_, reason + " has no slot to go in; taken as a day note of " + day_text(start));
  // The item leaves as a journal though it came as a VEVENT, so whoever receives it has to go by
  // item.kind and read item.note.
  item.kind = Kind::Journal;
  item.note = std::move(note_record);
  (void)why;
  return true;
}

// DUE gives the day, and DTSTART stands in when DUE is missing. A missing task text or an unusable
// day refuses the to-do; an odd priority, status or row is only dropped with a note.
bool ComponentBuilder::todo(CalendarItem& item, std::string* why) {
  const std::string task =
      summary_ ? put_text(unescape_text(summary_->prop.value), 20, summary_->line, "Summary") : "";
  if (task.empty()) {
    *why = "a VTODO without SUMMARY has no task text; skipped";
    return false;
  }
  item.task = task;
  if (dtstart_ && due_) note(dtstart_->line, "DTSTART dropped (DUE gives the day)");
  const Seen* day = due_ ? &*due_ : dtstart_ ? &*dtstart_ : nullptr;
  if (day) {
    const auto t = time_of(*day, why);
    if (!t) return false;
    item.date = t->date();
    if (item.date == 0) {
      *why = day->prop.name + " is not a day from 1801 to 2099";
      return false;
    }
    if (!t->is_date) note(day->line, day->prop.name + ": the time of day dropped");
  } else if (!x_row_) {
    // Only this program writes to-dos of no day (date 0); anyone else's belongs nowhere.
    *why = "a VTODO without DUE or DTSTART belongs to no day; skipped";
    return false;
  }

  if (x_priority_) {
    item.priority = platform::cp437_upper(
        put_text(unescape_text(x_priority_->prop.value), 2, x_priority_->line, "Priority"));
  } else if (priority_) {
    const IcalProperty p(priority_->text);
    const int n = p.get() ? icalproperty_get_priority(p.get()) : -1;
    if (!p.get() || n < 0 || n > 9) {
      note(priority_->line, "PRIORITY \"" + priority_->prop.value + "\" dropped");
    } else if (n >= 1) {
      // 1 to 4 are A, 5 is B, 6 to 9 are C. 0 means no priority in iCalendar and leaves the field
      // as it was, without a note.
      item.priority = n <= 4 ? "A" : n == 5 ? "B" : "C";
    }
  }

  if (x_code_) {
    item.code = platform::cp437_upper(
        put_text(unescape_text(x_code_->prop.value), 1, x_code_->line, "Code"));
  } else if (status_) {
    const IcalProperty p(status_->text);
    const icalproperty_status st = p.get() ? icalproperty_get_status(p.get()) : ICAL_STATUS_NONE;
    if (st == ICAL_STATUS_COMPLETED) {
      item.code = "X";
    } else if (st == ICAL_STATUS_CANCELLED) {
      item.code = "C";
    } else if (st == ICAL_STATUS_INPROCESS) {
      item.code = "P";
    } else if (st != ICAL_STATUS_NEEDSACTION) {
      note(status_->line, "STATUS \"" + status_->prop.value + "\" dropped");
    }
  } else if (completed_) {
    // COMPLETED counts only when neither the code line nor STATUS is there, so it does not
    // overrule a STATUS that says otherwise.
    item.code = "X";
  }

  if (x_row_) {
    const std::string v(trim_blanks(x_row_->prop.value));
    int row = 0;
    // A character that is no digit, or a digit after the number has reached 100, sets 1000, which
    // then stays. So 1x2 is refused as 1000, 07 gives 7, and no length of input overflows.
    for (char c : v) row = c >= '0' && c <= '9' && row < 100 ? row * 10 + (c - '0') : 1000;
    if (row >= 1 && row <= 16) {
      item.row = row;
    } else {
      note(x_row_->line, std::string(kRowProp) + " \"" + v + "\" dropped (rows are 1 to 16)");
    }
  }
  if (description_) note(description_->line, "DESCRIPTION dropped");
  return true;
}

// The memo must be blank beforehand, as only the bytes of each line are copied and short rows keep
// what follows them. Line i goes to byte 39 x i, and past 411 lines the rest is cut.
void ComponentBuilder::fill_memo(NoteRecord& nte, const std::string& text, size_t line) {
  // Lines of the memo: each paragraph wrapped at 39 columns, at a blank where there is one.
  // Split before the conversion: a line feed has no glyph of its own in code page 437.
  std::vector<std::string> lines;
  bool wrapped = false, cut = false, lossy = false;
  size_t start = 0;
  while (start <= text.size() && !cut) {
    size_t nl = text.find('\n', start);
    if (nl == std::string::npos) nl = text.size();
    std::string_view utf8 = std::string_view(text).substr(start, nl - start);
    if (!utf8.empty() && utf8.back() == '\r') utf8.remove_suffix(1);
    std::string blanks(utf8);
    std::replace(blanks.begin(), blanks.end(), '\t', ' ');
    const std::string cp = to_cp437_transliterated(blanks, &lossy);
    std::string_view para = platform::rtrim(cp);
    do {
      if (lines.size() == kMemoLines) {
        cut = true;
        break;
      }
      if (para.size() <= data::kMemoLine) {
        lines.emplace_back(para);
        break;
      }
      wrapped = true;
      // rfind may land on index 39, the place just behind a full row, so a word that ends in the
      // last column is kept whole. With no blank, or only one at the very start, the row is cut
      // hard at 39 characters.
      size_t at = para.rfind(' ', data::kMemoLine);
      if (at == std::string_view::npos || at == 0) at = data::kMemoLine;
      lines.emplace_back(platform::rtrim(para.substr(0, at)));
      para = para.substr(at);
      while (!para.empty() && para.front() == ' ') para.remove_prefix(1);
    } while (!para.empty());
    start = nl + 1;
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  if (lossy) note(line, "Description: letters not in code page 437 transliterated");
  if (wrapped) note(line, "Description: lines wrapped at 39 columns");
  if (cut && !lines.empty())
    note(line, "Description: cut to " + std::to_string(kMemoLines) + " lines");
  for (size_t i = 0; i < lines.size(); ++i)
    std::memcpy(nte.NOTES + i * data::kMemoLine, lines[i].data(), lines[i].size());
}

// A day note may lack SUMMARY, DTSTART and the rest, and its date is then 0. Only a DTSTART that
// cannot be read or gives no day refuses it.
bool ComponentBuilder::journal(CalendarItem& item, std::string* why) {
  auto note_record = std::make_shared<NoteRecord>();
  NoteRecord& nte = *note_record;
  std::memset(&nte, ' ', sizeof nte);
  nte.DATE = 0;
  nte.TIME = 0;
  data::put(nte.NOTE_TYPE, "A");
  if (dtstart_) {
    const auto t = time_of(*dtstart_, why);
    if (!t) return false;
    nte.DATE = t->date();
    if (nte.DATE == 0) {
      *why = "DTSTART is not a day from 1801 to 2099";
      return false;
    }
    if (!t->is_date) nte.TIME = platform::make_time(t->hour, t->minute, t->second);
  }
  if (x_time_) {
    // The exact time with its hundredths, kept when it agrees with DTSTART.
    const std::string v(trim_blanks(x_time_->prop.value));
    long n = 0;
    bool digits = !v.empty() && v.size() <= 8;
    for (char c : v) digits = digits && c >= '0' && c <= '9';
    if (digits) n = std::stol(v);
    const auto exact = platform::split_time(static_cast<platform::Time>(n));
    const auto stated = platform::split_time(nte.TIME);
    // With a time in DTSTART, hour, minute and second must match, so a time moved by another
    // program wins over the old number. Without one, the number counts only when DTSTART is
    // missing altogether: a plain date there means no time.
    const bool agrees =
        digits && n > 0 && (nte.TIME == 0 ? !dtstart_ : true) &&
        (nte.TIME == 0 || (exact.hours == stated.hours && exact.minutes == stated.minutes &&
                           exact.seconds == stated.seconds));
    // Building the number again from its parts must give n back, which refuses a number that is no
    // time of day.
    if (agrees &&
        platform::make_time(exact.hours, exact.minutes, exact.seconds, exact.hundredths) == n) {
      nte.TIME = static_cast<platform::Time>(n);
    } else {
      note(x_time_->line, std::string(kTimeProp) + " \"" + v + "\" dropped");
    }
  }
  item.date = nte.DATE;
  if (summary_)
    data::put(nte.DESCRIPTION,
              put_text(unescape_text(summary_->prop.value), 20, summary_->line, "Summary"));
  if (x_name_)
    data::put(nte.NAME, put_text(unescape_text(x_name_->prop.value), 30, x_name_->line, "Name"));
  if (x_company_)
    data::put(nte.COMPANY,
              put_text(unescape_text(x_company_->prop.value), 30, x_company_->line, "Company"));
  if (description_) fill_memo(nte, unescape_text(description_->prop.value), description_->line);
  item.note = std::move(note_record);
  return true;
}

// Runs the reading for the kind and gives either the item with its notes or, in *error, the one
// reason it was refused. The false in that error tells it from damage: the lines could be read but
// map to no record.
std::optional<CalendarItem> ComponentBuilder::finish(CalendarError* error) {
  CalendarItem item;
  item.kind = kind_;
  item.line = begin_;
  if (uid_) item.uid = unescape_text(uid_->prop.value);
  std::string why;
  const bool ok = kind_ == Kind::Event  ? event(item, &why)
                  : kind_ == Kind::Todo ? todo(item, &why)
                                        : journal(item, &why);
  if (!ok) {
    // A reason that names its own line keeps it; else it belongs to the component.
    *error = CalendarError{
        begin_, why.starts_with("line ") ? why : "line " + std::to_string(begin_) + ": " + why,
        false};
    return std::nullopt;
  }
  // Notes arise in the order the properties are worked on, so they are sorted into the order of
  // the input; a stable sort keeps several notes on one line as they arose.
  std::stable_sort(notes_.begin(), notes_.end(),
                   [](const Note& a, const Note& b) { return a.line < b.line; });
  item.notes.reserve(notes_.size());
  for (Note& n : notes_) item.notes.push_back("line " + std::to_string(n.line) + ": " + n.text);
  if (notes_left_out_ > 0)
    item.notes.push_back("line " + std::to_string(begin_) + ": " + std::to_string(notes_left_out_) +
                         " more notes left out");
  return item;
}

// What is wrong with one unfolded line, or nothing.
std::optional<std::string> damage(const ContentLine& cl, bool stray) {
  if (stray) return "a continued line (beginning with a blank) with nothing to continue";
  if (cl.too_long)
    return "a line longer than " + std::to_string(LineReader::kDefaultLimit) + " bytes";
  if (auto bad = utf8_error_at(cl.text)) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%02X", static_cast<unsigned char>(cl.text[*bad]));
    return std::string("not UTF-8 (byte ") + hex + " at column " + std::to_string(*bad + 1) +
           " of the unfolded line)";
  }
  if (auto ctl = control_at(cl.text)) {
    char32_t ch = 0;
    platform::decode_utf8(std::string_view(cl.text).substr(*ctl), ch);
    char code[12];
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(ch));
    return std::string("control character ") + code + " at column " + std::to_string(*ctl + 1) +
           " of the unfolded line";
  }
  return std::nullopt;
}

}  // namespace

// What has to last from one read() to the next, so that a component or calendar may begin in one
// piece of the input and end in another.
struct CalendarReader::State {
  std::optional<ComponentBuilder> comp;
  size_t calendar_line = 0;  // of the open BEGIN:VCALENDAR; 0 outside one
  size_t skip_depth = 0;     // inside a component that is passed over (VALARM, VTIMEZONE ...)
  bool outside_reported = false;
  size_t count = 0;
};

CalendarReader::CalendarReader(std::function<void(CalendarItem&&)> on_item,
                               std::function<void(CalendarError&&)> on_error, bool damage_only)
    : on_item_(std::move(on_item)),
      on_error_(std::move(on_error)),
      damage_only_(damage_only),
      state_(new State) {}

CalendarReader::~CalendarReader() = default;

size_t CalendarReader::count() const {
  return state_->count;
}

// Takes the lines one at a time: BEGIN and END move the state, others go to the open component or
// are checked as the calendar's own. lines_before keeps the line numbers right for a later piece.
// Each call has a LineReader of its own, so a piece must not begin in the middle of a folded line.
void CalendarReader::read(std::string_view text, size_t lines_before) {
  State& st = *state_;
  std::optional<ComponentBuilder>& comp = st.comp;
  size_t& calendar_line = st.calendar_line;
  size_t& skip_depth = st.skip_depth;
  bool& outside_reported = st.outside_reported;
  size_t& count = st.count;
  const auto& on_item = on_item_;
  const auto& on_error = on_error_;
  LineReader reader(text, LineReader::kDefaultLimit, lines_before);
  ContentLine cl;
  auto error = [&](size_t line, const std::string& why, bool damaged = true) {
    on_error(CalendarError{line, "line " + std::to_string(line) + ": " + why, damaged});
  };
  // A component that was refused already reports that first error instead; the missing END would
  // only be a second message about the same component.
  auto unfinished = [&](size_t at, std::string_view first) {
    if (comp->bad()) return on_error(comp->take_error());
    error(at, std::string("the ") + kind_name(comp->kind()) + " begun at line " +
                  std::to_string(comp->begin_line()) + " has no END:" + kind_name(comp->kind()) +
                  " (" + std::string(first) + " comes first)");
  };
  while (reader.next(cl)) {
    std::string name;
    if (is_marker(cl.text, "BEGIN:", &name)) {
      const auto kind = kind_of(name);
      const bool top = kind || name == "VCALENDAR";
      // Inside a skipped component another BEGIN goes a level deeper. A BEGIN of VCALENDAR,
      // VEVENT, VTODO or VJOURNAL does not: it ends the skipping at once, so a VALARM without END
      // cannot swallow the events after it.
      if (skip_depth > 0 && !top) {
        ++skip_depth;
        continue;
      }
      skip_depth = 0;
      if (comp && !top) {
        if (!comp->bad()) comp->note(cl.line, name + " dropped");
        skip_depth = 1;
        continue;
      }
      // The new component starts in spite of the missing END, so the damage costs one component
      // and not the rest of the calendar.
      if (comp) {
        unfinished(cl.line, "BEGIN:" + name);
        comp.reset();
      }
      outside_reported = false;
      if (name == "VCALENDAR") {
        if (calendar_line != 0)
          error(cl.line, "the calendar begun at line " + std::to_string(calendar_line) +
                             " has no END:VCALENDAR (BEGIN:VCALENDAR comes first)");
        calendar_line = cl.line;
      } else if (kind) {
        // A component without its VCALENDAR, as some programs write a single event, is
        // read all the same.
        comp.emplace(*kind, cl.line);
      } else {
        if (name != "VTIMEZONE")
          error(cl.line, name + " skipped (only VEVENT, VTODO and VJOURNAL are read)", false);
        skip_depth = 1;
      }
      continue;
    }
    if (is_marker(cl.text, "END:", &name)) {
      if (skip_depth > 0) {
        --skip_depth;
        continue;
      }
      if (comp) {
        if (name == kind_name(comp->kind())) {
          if (comp->bad()) {
            on_error(comp->take_error());
          } else if (damage_only_) {
            // With damage_only_ a component counts when its lines could be read; whether it would
            // map to a record is not asked.
            ++count;
          } else {
            CalendarError why;
            if (auto item = comp->finish(&why)) {
              on_item(std::move(*item));
              ++count;
            } else {
              on_error(std::move(why));
            }
          }
          comp.reset();
          continue;
        }
        // An END of another name spoils the component, but reading stays in it. END:VCALENDAR
        // instead closes it as unfinished and then goes on to close the calendar below.
        if (name != "VCALENDAR") {
          comp->reject(cl.line, "END:" + name + " without BEGIN:" + name);
          continue;
        }
        unfinished(cl.line, "END:VCALENDAR");
        comp.reset();
      }
      if (name == "VCALENDAR" && calendar_line != 0) {
        calendar_line = 0;
      } else {
        error(cl.line, "END:" + name + " without BEGIN:" + name);
      }
      continue;
    }
    const auto bad = damage(cl, reader.stray_continuation());
    if (skip_depth > 0) {
      // What is passed over must still be sound: a damaged alarm is a damaged event.
      if (bad && comp) {
        comp->reject(cl.line, *bad);
      } else if (bad) {
        error(cl.line, *bad);
      }
      continue;
    }
    if (comp) {
      if (comp->bad()) continue;  // skip to its END
      if (bad) {
        comp->reject(cl.line, *bad);
        continue;
      }
      std::string why;
      auto prop = parse_property(cl.text, &why);
      if (!prop) {
        comp->reject(cl.line, why);
        continue;
      }
      comp->add(cl.line, std::move(*prop), std::move(cl.text));
      continue;
    }
    if (calendar_line == 0) {
      if (!outside_reported) error(cl.line, "text outside a calendar (BEGIN:VCALENDAR expected)");
      outside_reported = true;
      continue;
    }
    // The calendar's own properties (VERSION, PRODID, METHOD, X-WR-CALNAME) describe the file.
    if (bad) {
      error(cl.line, *bad);
      continue;
    }
    std::string why;
    auto prop = parse_property(cl.text, &why);
    if (!prop) {
      error(cl.line, why);
    } else if (prop->name == "VERSION" && trim_blanks(prop->value) != "2.0") {
      // Reading goes on after this, so the components of such a calendar still come through.
      error(cl.line, "iCalendar version \"" + prop->value + "\" is not read (2.0 is)");
    }
  }
}

// Call it after the last read(): only then is it certain that a missing END will not come. An open
// component is reported in place of the calendar around it, and both are cleared so that a second
// call has nothing left to say.
void CalendarReader::finish() {
  State& st = *state_;
  auto error = [&](size_t line, const std::string& why) {
    on_error_(CalendarError{line, "line " + std::to_string(line) + ": " + why});
  };
  if (st.comp) {
    if (st.comp->bad()) {
      on_error_(st.comp->take_error());
    } else {
      const size_t b = st.comp->begin_line();
      error(b, std::string("the ") + kind_name(st.comp->kind()) + " begun here has no END:" +
                   kind_name(st.comp->kind()) + " (the input ends first)");
    }
  } else if (st.calendar_line != 0) {
    error(st.calendar_line, "the calendar begun here has no END:VCALENDAR (the input ends first)");
  }
  st.comp.reset();
  st.calendar_line = 0;
}

size_t read_calendar(std::string_view text, const std::function<void(CalendarItem&&)>& on_item,
                     const std::function<void(CalendarError&&)>& on_error) {
  CalendarReader reader(on_item, on_error);
  reader.read(text);
  reader.finish();
  return reader.count();
}

CalendarParse parse_calendar(std::string_view text) {
  CalendarParse result;
  read_calendar(
      text, [&](CalendarItem&& i) { result.items.push_back(std::move(i)); },
      [&](CalendarError&& e) { result.errors.push_back(std::move(e)); });
  return result;
}

}  // namespace corvane::exchange

// ---- merging ----

namespace corvane::exchange {

namespace {

// One logical line: its bytes as they stand (folds and line end included), the line
// unfolded, and its property name in upper case.
struct RawLine {
  // Points into the text given to raw_lines, which must outlive it. The raw parts lie end to end,
  // so written out in order they give the text back byte for byte.
  std::string_view raw;
  std::string unfolded;
  std::string name;
};

std::vector<RawLine> raw_lines(std::string_view text) {
  std::vector<RawLine> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t nl = text.find('\n', pos);
    const size_t end = nl == std::string_view::npos ? text.size() : nl + 1;
    std::string_view content = text.substr(pos, end - pos);
    while (!content.empty() && (content.back() == '\n' || content.back() == '\r'))
      content.remove_suffix(1);
    if (!lines.empty() && !content.empty() && (content.front() == ' ' || content.front() == '\t')) {
      RawLine& last = lines.back();
      const size_t from = static_cast<size_t>(last.raw.data() - text.data());
      last.raw = text.substr(from, end - from);
      last.unfolded += content.substr(1);
    } else {
      lines.push_back({text.substr(pos, end - pos), std::string(content), {}});
    }
    pos = end;
  }
  for (RawLine& l : lines) {
    const size_t stop = l.unfolded.find_first_of(";:");
    std::string name = l.unfolded.substr(0, stop);
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    l.name = std::move(name);
  }
  return lines;
}

std::string upper_value(const RawLine& l) {
  const size_t colon = l.unfolded.find(':');
  std::string v = colon == std::string::npos ? "" : l.unfolded.substr(colon + 1);
  for (char& c : v) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return v;
}

}  // namespace

// Carries an edit into an existing text. before and after are the component as it was and as it is
// now; only property names whose lines differ between them are touched, and the original's other
// lines are copied unchanged, a DURATION that no longer holds aside.
std::string merge_component(std::string_view original, std::string_view before,
                            std::string_view after) {
  const std::vector<RawLine> b = raw_lines(before), a = raw_lines(after);
  std::map<std::string, std::vector<std::string>> before_of, after_of;
  std::map<std::string, std::string> after_raw;
  std::string kind;
  for (const RawLine& l : b)
    if (l.name != "BEGIN" && l.name != "END") before_of[l.name].push_back(l.unfolded);
  for (const RawLine& l : a) {
    if (l.name == "BEGIN" && kind.empty()) kind = upper_value(l);
    if (l.name == "BEGIN" || l.name == "END") continue;
    after_of[l.name].push_back(l.unfolded);
    after_raw[l.name] += l.raw;
  }
  std::set<std::string> changed;
  // Lists are compared whole, so a changed order or number of lines with one name counts as a
  // change. Both directions are needed: this one finds names changed or removed, the next those
  // newly added.
  for (const auto& [name, lines] : before_of)
    if (after_of[name] != lines) changed.insert(name);
  for (const auto& [name, lines] : after_of)
    if (before_of[name] != lines) changed.insert(name);
  changed.erase("");
  // The original goes back byte for byte, folds and line ends included.
  if (changed.empty()) return std::string(original);
  // A start or end given anew makes the original's length of the event wrong.
  const bool timed = changed.count("DTSTART") || changed.count("DTEND") || changed.count("DUE");

  const std::vector<RawLine> o = raw_lines(original);
  size_t begin = o.size(), end = o.size();
  for (size_t i = 0, depth = 0; i < o.size(); ++i) {
    if (o[i].name == "BEGIN") {
      // Depth 1 is directly inside VCALENDAR. The first component there of the same kind is taken,
      // and its END is the one that brings the depth back to 1; o.size() stands for not found.
      if (begin == o.size() && depth == 1 && upper_value(o[i]) == kind) begin = i;
      ++depth;
    } else if (o[i].name == "END") {
      if (depth > 0) --depth;
      if (begin != o.size() && depth == 1 && end == o.size() && i > begin) end = i;
    }
  }
  // No component to merge into, for instance in a text without VCALENDAR around it: the new one
  // then gets a calendar of its own and nothing of the original is kept.
  if (begin == o.size() || end == o.size())
    return calendar_head() + std::string(after) + calendar_tail();

  std::string out;
  std::set<std::string> put;
  for (size_t i = 0, depth = 0; i < o.size(); ++i) {
    const RawLine& l = o[i];
    // Only lines directly in the component are replaced. In a VALARM within it the depth is 2, so
    // the alarm's own DESCRIPTION stays when the event's changes.
    const bool top = i > begin && i < end && depth == 1;
    if (i > begin && i < end && l.name == "BEGIN") ++depth;
    if (i > begin && i < end && l.name == "END" && depth > 1) --depth;
    if (i == begin) depth = 1;
    if (i == end) {
      // Changed names with no line in the original go in just before END. One that after no longer
      // has adds nothing, since its after_raw is empty.
      for (const std::string& name : changed)
        if (!put.count(name)) out += after_raw[name];
    }
    if (top && (changed.count(l.name) || (timed && l.name == "DURATION" && !after_of.count("DURATION")))) {
      // All new lines of a name go where the first old one stood, and the other old ones are left
      // out; insert() answers true only that first time.
      if (changed.count(l.name) && put.insert(l.name).second) out += after_raw[l.name];
      continue;
    }
    out += l.raw;
  }
  return out;
}

}  // namespace corvane::exchange
