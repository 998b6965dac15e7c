#include "exchange/vcard.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <utility>

#include "exchange/text.h"
#include "platform/io/cp437.h"
#include "platform/ui/datetime.h"
#include "platform/ui/pictures.h"

namespace corvane::exchange {

namespace {

// A phone field as the contact form shows it, or its digits where it does not fit.
std::string phone(int64_t number) {
  return platform::number_text(platform::pic::telephone, number);
}

using data::ContactRecord;

constexpr std::string_view kUserProp = "X-CORVANE-USER";
constexpr std::string_view kNextCallProp = "X-CORVANE-NEXT-CALL";
constexpr std::string_view kNameProp = "X-CORVANE-NAME";

using UserField = data::Text<25> ContactRecord::*;
constexpr UserField kUserFields[8] = {
    &ContactRecord::USER1, &ContactRecord::USER2, &ContactRecord::USER3, &ContactRecord::USER4,
    &ContactRecord::USER5, &ContactRecord::USER6, &ContactRecord::USER7, &ContactRecord::USER8};

std::string_view trim_blanks(std::string_view s) {
  const size_t b = s.find_first_not_of(' ');
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

template <size_t N>
std::string utf8_of(const char (&field)[N]) {
  return to_utf8(data::text(field));
}

// "Last, First" as N's family and given names; a name without a comma is all family name.
struct NameParts {
  std::string family, given;
};

NameParts split_name(std::string_view name) {
  const size_t comma = name.find(',');
  if (comma == std::string_view::npos) return {std::string(name), {}};
  return {std::string(trim_blanks(name.substr(0, comma))),
          std::string(trim_blanks(name.substr(comma + 1)))};
}

// The inverse of split_name, used when reading N; also tells whether a name survives N alone.
std::string name_from_parts(std::string_view family, std::string_view given) {
  if (family.empty()) return std::string(given);
  if (given.empty()) return std::string(family);
  return std::string(family) + ", " + std::string(given);
}

std::string next_call_text(platform::Date date, platform::Time time) {
  std::string out;
  char buf[16];
  if (date != 0) {
    const auto d = platform::split_date(date);
    std::snprintf(buf, sizeof buf, "%04d%02d%02d", d.year, d.month, d.day);
    out += buf;
  }
  if (time != 0) {
    const auto t = platform::split_time(time);
    std::snprintf(buf, sizeof buf, "T%02d%02d", t.hours, t.minutes);
    out += buf;
    if (t.seconds != 0) {
      std::snprintf(buf, sizeof buf, "%02d", t.seconds);
      out += buf;
    }
  }
  return out;
}

uint64_t fnv1a(uint64_t h, std::string_view bytes) {
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 0x100000001b3ULL;
  }
  return h;
}

uint64_t identity_hash(const ContactRecord& con) {
  uint64_t h = 0xcbf29ce484222325ULL;
  h = fnv1a(h, platform::cp437_upper(data::text(con.NAME)));
  h = fnv1a(h, std::string_view("\0", 1));  // so that "AB"+"C" and "A"+"BC" differ
  return fnv1a(h, platform::cp437_upper(data::text(con.COMPANY)));
}

std::string uid_text(uint64_t hash, int occurrence) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "corvane-%016llx", static_cast<unsigned long long>(hash));
  std::string out = buf;
  if (occurrence > 1) out += "-" + std::to_string(occurrence);
  return out;
}

ContactRecord blank_contact() {
  ContactRecord con;
  std::memset(&con, ' ', sizeof con);
  con.NEXT_CALLD = 0;
  con.NEXT_CALLT = 0;
  con.ZIP = 0;
  con.H_PHONE = con.W_PHONE = con.F_PHONE = 0;
  return con;
}

// ---- reading one card ----

struct Seen {
  size_t line = 0;
  Property prop;
};

struct Note {
  size_t line;
  std::string text;
};

bool equals_ignore_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ascii_upper(a) == ascii_upper(b);
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (const auto& p : parts) {
    if (!out.empty()) out += sep;
    out += p;
  }
  return out;
}

class CardBuilder {
 public:
  explicit CardBuilder(size_t begin_line) : begin_(begin_line) {}

  size_t begin_line() const { return begin_; }
  bool bad() const { return error_.has_value(); }
  void reject(size_t line, std::string why) {
    if (!error_) error_ = CardError{line, "line " + std::to_string(line) + ": " + why};
  }
  CardError take_error() { return std::move(*error_); }

  void add(size_t line, Property prop);
  void dropped_long(size_t line, const std::string& name) {
    note(line, name + " dropped (a line longer than " + std::to_string(LineReader::kDefaultLimit) +
                   " bytes)");
  }
  ParsedCard finish();

 private:
  // A card of endless junk must not grow without end: past the cap only a count is kept.
  static constexpr size_t kMaxNotes = 200, kMaxTels = 16;
  void note(size_t line, std::string text) {
    if (notes_.size() < kMaxNotes) {
      notes_.push_back({line, std::move(text)});
    } else {
      ++notes_left_out_;
    }
  }
  void keep_first(std::optional<Seen>& slot, size_t line, Property&& prop);
  bool readable(const Seen& s);  // false, with a note, for encodings this reader cannot undo
  template <size_t N>
  void put_text(char (&field)[N], std::string_view utf8, size_t line, std::string_view what);
  void put_name(ContactRecord& con);
  void put_address(ContactRecord& con);
  void put_phones(ContactRecord& con);
  void put_next_call(ContactRecord& con);

  size_t begin_;
  std::optional<CardError> error_;
  std::optional<Seen> version_, uid_, fn_, n_, xname_, org_, adr_, next_call_;
  std::array<std::optional<Seen>, 8> user_;
  std::vector<Seen> tels_;
  std::vector<Note> notes_;
  size_t notes_left_out_ = 0;
};

void CardBuilder::keep_first(std::optional<Seen>& slot, size_t line, Property&& prop) {
  if (slot) {
    note(line, "another " + prop.name + " dropped (the one at line " + std::to_string(slot->line) +
                   " is used)");
    return;
  }
  slot = Seen{line, std::move(prop)};
}

void CardBuilder::add(size_t line, Property prop) {
  const std::string& name = prop.name;
  if (name == "VERSION") {
    const std::string v(trim_blanks(prop.value));
    if (v == "2.1") return reject(line, "vCard 2.1 is not read (3.0 and 4.0 are)");
    if (v != "3.0" && v != "4.0") return reject(line, "unknown vCard version \"" + v + "\"");
    return keep_first(version_, line, std::move(prop));
  }
  if (name == "PRODID" || name == "REV") return;  // about the file, not the contact
  if (name == "KIND") {
    const std::string kind = lower(trim_blanks(prop.value));
    if (kind != "individual" && kind != "org") note(line, "KIND:" + prop.value + " dropped");
    return;
  }
  if (name == "UID") return keep_first(uid_, line, std::move(prop));
  if (name == "FN") return keep_first(fn_, line, std::move(prop));
  if (name == "N") return keep_first(n_, line, std::move(prop));
  if (name == kNameProp) return keep_first(xname_, line, std::move(prop));
  if (name == "ORG") return keep_first(org_, line, std::move(prop));
  if (name == "ADR") return keep_first(adr_, line, std::move(prop));
  if (name == kNextCallProp) return keep_first(next_call_, line, std::move(prop));
  if (name == "TEL") {
    if (tels_.size() == kMaxTels) return note(line, "TEL dropped (too many telephone numbers)");
    tels_.push_back(Seen{line, std::move(prop)});
    return;
  }
  if (name.size() == kUserProp.size() + 1 && name.starts_with(kUserProp)) {
    const char digit = name.back();
    if (digit >= '1' && digit <= '8') return keep_first(user_[digit - '1'], line, std::move(prop));
  }
  note(line, name + " dropped");
}

bool CardBuilder::readable(const Seen& s) {
  for (const std::string& e : s.prop.param("ENCODING")) {
    const std::string enc = ascii_upper(e);
    if (enc != "8BIT") {
      note(s.line, s.prop.name + " dropped (ENCODING=" + e + " is not read)");
      return false;
    }
  }
  return true;
}

template <size_t N>
void CardBuilder::put_text(char (&field)[N], std::string_view utf8, size_t line,
                           std::string_view what) {
  // The text comes back without trailing blanks and cut to N; put pads it out again.
  data::put(field,
            field_text(utf8, N, what, [&](std::string text) { note(line, std::move(text)); }));
}

void CardBuilder::put_name(ContactRecord& con) {
  if (xname_ && readable(*xname_)) {
    put_text(con.NAME, unescape_text(xname_->prop.value), xname_->line, "Name");
    return;
  }
  if (n_ && readable(*n_)) {
    std::vector<std::string> parts = split_structured(n_->prop.value);
    parts.resize(5);
    std::string given = parts[1];
    if (!parts[2].empty()) given += (given.empty() ? "" : " ") + parts[2];
    if (!parts[0].empty() || !given.empty()) {
      if (!parts[3].empty()) note(n_->line, "N: honorific prefix \"" + parts[3] + "\" dropped");
      if (!parts[4].empty()) note(n_->line, "N: honorific suffix \"" + parts[4] + "\" dropped");
      put_text(con.NAME, name_from_parts(parts[0], given), n_->line, "Name");
      return;
    }
  }
  if (fn_ && readable(*fn_)) {
    const std::string fn = unescape_text(fn_->prop.value);
    // An organisation's card names the company in FN and has no person's name.
    if (org_ && !fn.empty() && split_structured(org_->prop.value)[0] == fn) return;
    put_text(con.NAME, fn, fn_->line, "Name");
  }
}

void CardBuilder::put_address(ContactRecord& con) {
  if (!adr_ || !readable(*adr_)) return;
  const size_t line = adr_->line;
  std::vector<std::string> parts = split_structured(adr_->prop.value);
  parts.resize(7);
  if (!parts[0].empty()) note(line, "ADR: post office box \"" + parts[0] + "\" dropped");
  if (!parts[6].empty()) note(line, "ADR: country \"" + parts[6] + "\" dropped");
  std::vector<std::string> lines;
  size_t start = 0;
  const std::string& street = parts[2];
  for (;;) {
    const size_t nl = street.find('\n', start);
    lines.push_back(street.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  if (!parts[1].empty()) {
    note(line, "ADR: extended address taken as an address line");
    lines.push_back(parts[1]);
  }
  put_text(con.ADDR_1, lines[0], line, "Address");
  if (lines.size() > 2) {
    note(line, "ADR: address lines after the second joined to it");
    std::vector<std::string> rest(lines.begin() + 1, lines.end());
    put_text(con.ADDR_2, join(rest, ", "), line, "Address 2");
  } else if (lines.size() == 2) {
    put_text(con.ADDR_2, lines[1], line, "Address 2");
  }
  put_text(con.CITY, parts[3], line, "City");
  put_text(con.STATE, parts[4], line, "State");

  const std::string code(trim_blanks(parts[5]));
  if (code.empty()) return;
  size_t digits = 0;
  while (digits < code.size() && code[digits] >= '0' && code[digits] <= '9') ++digits;
  const bool zip_plus_4 = digits == 5 && code.size() == 10 && code[5] == '-' &&
                          code.find_first_not_of("0123456789", 6) == std::string::npos;
  if (digits >= 1 && digits <= 5 && (digits == code.size() || zip_plus_4)) {
    con.ZIP = std::stoi(code.substr(0, digits));
    if (zip_plus_4) note(line, "ADR: postal code " + code + " cut to " + code.substr(0, 5));
  } else {
    note(line, "ADR: postal code \"" + code + "\" dropped (not a number of up to 5 digits)");
  }
}

void CardBuilder::put_phones(ContactRecord& con) {
  struct Slot {
    int64_t* number;
    const char* name;
  };
  const Slot home{&con.H_PHONE, "Home"}, work{&con.W_PHONE, "Work"}, fax{&con.F_PHONE, "FAX"};
  struct Pending {
    const Seen* seen;
    int64_t number;
    std::string types;  // as written, for the notes
  };
  std::vector<Pending> typed, untyped;
  std::vector<const Slot*> typed_slot;
  for (const Seen& s : tels_) {
    if (!readable(s)) continue;
    std::string value(trim_blanks(unescape_text(s.prop.value)));
    if (value.size() >= 4 && lower(value.substr(0, 4)) == "tel:") value.erase(0, 4);
    const bool plus = !value.empty() && value[0] == '+';
    std::string digits;
    bool clean = true;
    for (size_t i = plus ? 1 : 0; i < value.size(); ++i) {
      const char c = value[i];
      if (c >= '0' && c <= '9') {
        digits += c;
      } else if (c != ' ' && c != '-' && c != '.' && c != '(' && c != ')' && c != '/') {
        clean = false;
      }
    }
    // The 1 of North America, as in "+1 212 555 0100" or "1-212-555-0100". A plain run of
    // eleven digits is a number of its own: that is how a longer number goes out.
    const bool north_america =
        digits.size() == 11 && digits[0] == '1' &&
        (plus || (value.size() > 1 && value[0] == '1' && (value[1] < '0' || value[1] > '9')));
    if (north_america) digits.erase(0, 1);
    if (!clean || digits.empty() || digits.size() > 13 || (plus && digits.size() != 10)) {
      note(s.line, "TEL " + value + " dropped (not a telephone number the Home, Work or FAX " +
                       "field can hold)");
      continue;
    }
    if (digits.size() > 10) note(s.line, "TEL " + value + ": more digits than the form shows");
    std::vector<std::string> types;
    for (const std::string& t : s.prop.param("TYPE")) types.push_back(lower(trim_blanks(t)));
    auto has = [&](std::string_view t) { return std::ranges::find(types, t) != types.end(); };
    Pending p{&s, std::stoll(digits), join(types, ",")};
    const Slot* slot = has("fax") ? &fax : has("work") ? &work : has("home") ? &home : nullptr;
    if (slot) {
      typed.push_back(std::move(p));
      typed_slot.push_back(slot);
    } else {
      untyped.push_back(std::move(p));
    }
  }
  // Typed numbers first, so that a cell phone listed before the home phone does not take
  // the Home field from it.
  for (size_t i = 0; i < typed.size(); ++i) {
    const Slot& slot = *typed_slot[i];
    if (*slot.number != 0) {
      note(typed[i].seen->line,
           "TEL;TYPE=" + typed[i].types + " dropped (" + slot.name + " already set)");
      continue;
    }
    *slot.number = typed[i].number;
  }
  for (const Pending& p : untyped) {
    const std::string what = p.types.empty() ? "TEL without a type" : "TEL;TYPE=" + p.types;
    const Slot* slot = *home.number == 0 ? &home : *work.number == 0 ? &work : nullptr;
    if (!slot) {
      note(p.seen->line, what + " dropped (Home and Work already set)");
      continue;
    }
    *slot->number = p.number;
    note(p.seen->line, what + " mapped to " + slot->name);
  }
}

void CardBuilder::put_next_call(ContactRecord& con) {
  if (!next_call_ || !readable(*next_call_)) return;
  std::string v;
  for (char c : trim_blanks(next_call_->prop.value))
    if (c != '-' && c != ':') v += c;
  // Digits at [at, at + len) of s as a number; false when any is not a digit.
  auto number = [](std::string_view s, size_t at, size_t len, int& out) {
    if (at + len > s.size()) return false;
    out = 0;
    for (size_t i = at; i < at + len; ++i) {
      if (s[i] < '0' || s[i] > '9') return false;
      out = out * 10 + (s[i] - '0');
    }
    return true;
  };
  const size_t t = v.find('T');
  const std::string_view date_part = std::string_view(v).substr(0, t);
  const std::string_view time_part =
      t == std::string::npos ? std::string_view() : std::string_view(v).substr(t + 1);
  platform::Date date = 0;
  platform::Time time = 0;
  bool ok = !date_part.empty() || !time_part.empty();
  if (!date_part.empty()) {
    int y = 0, m = 0, d = 0;
    ok = ok && date_part.size() == 8 && number(date_part, 0, 4, y) && number(date_part, 4, 2, m) &&
         number(date_part, 6, 2, d) && d >= 1 && d <= platform::days_in_month(m, y);
    if (ok) date = platform::make_date(m, d, y);
    ok = ok && date != 0;
  }
  if (ok && t != std::string::npos) {
    int h = 0, mi = 0, s = 0;
    ok = (time_part.size() == 4 || time_part.size() == 6) && number(time_part, 0, 2, h) &&
         number(time_part, 2, 2, mi) && (time_part.size() == 4 || number(time_part, 4, 2, s)) &&
         h < 24 && mi < 60 && s < 60;
    if (ok) time = platform::make_time(h, mi, s);
  }
  if (!ok) {
    note(next_call_->line, std::string(kNextCallProp) + " \"" + next_call_->prop.value +
                               "\" dropped (not a date from 1801 to 2099 and a time)");
    return;
  }
  con.NEXT_CALLD = date;
  con.NEXT_CALLT = time;
}

ParsedCard CardBuilder::finish() {
  ParsedCard card;
  card.line = begin_;
  card.record = blank_contact();
  ContactRecord& con = card.record;
  if (!version_) note(begin_, "no VERSION; read as 4.0");
  if (uid_) card.uid = unescape_text(uid_->prop.value);
  put_name(con);
  if (org_ && readable(*org_)) {
    std::vector<std::string> parts = split_structured(org_->prop.value);
    if (parts.size() > 1) note(org_->line, "ORG: organisational units dropped");
    put_text(con.COMPANY, parts[0], org_->line, "Company");
  }
  put_address(con);
  put_phones(con);
  put_next_call(con);
  for (size_t i = 0; i < user_.size(); ++i) {
    if (!user_[i] || !readable(*user_[i])) continue;
    put_text(con.*kUserFields[i], unescape_text(user_[i]->prop.value), user_[i]->line,
             "User " + std::to_string(i + 1));
  }
  std::stable_sort(notes_.begin(), notes_.end(),
                   [](const Note& a, const Note& b) { return a.line < b.line; });
  card.notes.reserve(notes_.size());
  for (Note& n : notes_) card.notes.push_back("line " + std::to_string(n.line) + ": " + n.text);
  if (notes_left_out_ > 0)
    card.notes.push_back("line " + std::to_string(begin_) + ": " + std::to_string(notes_left_out_) +
                         " more notes left out");
  return card;
}

bool is_marker(std::string_view line, std::string_view marker) {
  return equals_ignore_case(trim_blanks(line), marker);
}

}  // namespace

UserLabels user_labels(const data::ControlRecord& ctl) {
  UserLabels labels;
  for (size_t i = 0; i < labels.size(); ++i) labels[i] = std::string(data::text(ctl.USERD[i + 1]));
  return labels;
}

std::string to_vcard(const ContactRecord& con, const UserLabels& labels, std::string_view uid) {
  std::string out;
  out.reserve(512);
  auto line = [&](std::string_view s) { append_folded(out, s); };
  line("BEGIN:VCARD");
  line("VERSION:4.0");
  line("UID:" + escape_text(uid));

  const std::string name = utf8_of(con.NAME), company = utf8_of(con.COMPANY);
  const NameParts parts = split_name(name);
  std::string fn = parts.given.empty()    ? parts.family
                   : parts.family.empty() ? parts.given
                                          : parts.given + " " + parts.family;
  if (name.empty()) fn = company;
  line("FN:" + escape_text(fn));
  line("N:" + escape_text(parts.family) + ";" + escape_text(parts.given) + ";;;");
  if (name_from_parts(parts.family, parts.given) != name)
    line(std::string(kNameProp) + ":" + escape_text(name));
  if (!company.empty()) line("ORG:" + escape_text(company));

  const std::string addr1 = utf8_of(con.ADDR_1), addr2 = utf8_of(con.ADDR_2);
  const std::string city = utf8_of(con.CITY), state = utf8_of(con.STATE);
  if (!addr1.empty() || !addr2.empty() || !city.empty() || !state.empty() || con.ZIP != 0) {
    const std::string street = addr2.empty() ? addr1 : addr1 + "\n" + addr2;
    char zip[16] = "";
    if (con.ZIP != 0) std::snprintf(zip, sizeof zip, "%05d", static_cast<int>(con.ZIP));
    line("ADR:;;" + escape_text(street) + ";" + escape_text(city) + ";" + escape_text(state) + ";" +
         zip + ";");
  }
  // In the order the form shows them.
  if (con.W_PHONE != 0) line("TEL;TYPE=work:" + phone(con.W_PHONE));
  if (con.H_PHONE != 0) line("TEL;TYPE=home:" + phone(con.H_PHONE));
  if (con.F_PHONE != 0) line("TEL;TYPE=fax:" + phone(con.F_PHONE));
  if (con.NEXT_CALLD != 0 || con.NEXT_CALLT != 0)
    line(std::string(kNextCallProp) + ":" + next_call_text(con.NEXT_CALLD, con.NEXT_CALLT));

  for (size_t i = 0; i < 8; ++i) {
    const std::string value = utf8_of(con.*kUserFields[i]);
    if (value.empty()) continue;
    std::string prop = std::string(kUserProp) + std::to_string(i + 1);
    if (!labels[i].empty()) prop += ";LABEL=" + quote_param(to_utf8(labels[i]));
    line(prop + ":" + escape_text(value));
  }
  line("END:VCARD");
  return out;
}

std::string UidAssigner::next(const ContactRecord& con) {
  // Contacts of one name and company lie within one run of equal names in name key order, so
  // only the run's hashes are kept: memory stays put however many contacts pass.
  std::string name = platform::cp437_upper(data::text(con.NAME));
  if (name != run_name_) {
    seen_.clear();
    run_name_ = std::move(name);
  }
  const uint64_t h = identity_hash(con);
  return uid_text(h, ++seen_[h]);
}

std::string contact_uid(const ContactRecord& con) {
  return uid_text(identity_hash(con), 1);
}

size_t read_vcards(std::string_view text, const std::function<void(ParsedCard&&)>& on_card,
                   const std::function<void(CardError&&)>& on_error) {
  LineReader reader(text);
  ContentLine cl;
  std::optional<CardBuilder> card;
  bool outside_reported = false;
  size_t count = 0;
  auto unfinished = [&](size_t at) {
    if (card->bad()) return on_error(card->take_error());
    on_error(CardError{at, "line " + std::to_string(at) + ": the card begun at line " +
                               std::to_string(card->begin_line()) + " has no END:VCARD"});
  };
  while (reader.next(cl)) {
    if (is_marker(cl.text, "BEGIN:VCARD")) {
      if (card) unfinished(cl.line);
      card.emplace(cl.line);
      outside_reported = false;
      continue;
    }
    if (is_marker(cl.text, "END:VCARD")) {
      if (!card) {
        on_error(CardError{cl.line,
                           "line " + std::to_string(cl.line) + ": END:VCARD without BEGIN:VCARD"});
      } else if (card->bad()) {
        on_error(card->take_error());
      } else {
        on_card(card->finish());
        ++count;
      }
      card.reset();
      continue;
    }
    if (!card) {
      if (!outside_reported)
        on_error(CardError{cl.line, "line " + std::to_string(cl.line) +
                                        ": text outside a card (BEGIN:VCARD expected)"});
      outside_reported = true;
      continue;
    }
    if (card->bad()) continue;  // skip to its END
    if (reader.stray_continuation()) {
      card->reject(cl.line, "a continued line (beginning with a blank) with nothing to continue");
      continue;
    }
    std::string why;
    if (cl.too_long) {
      // The start of an oversized line still names its property; only that is needed.
      auto prop = parse_property(cl.text, &why);
      if (!prop) {
        card->reject(cl.line, why);
      } else {
        card->dropped_long(cl.line, prop->name);
      }
      continue;
    }
    if (auto bad = utf8_error_at(cl.text)) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "0x%02X", static_cast<unsigned char>(cl.text[*bad]));
      card->reject(cl.line, std::string("not UTF-8 (byte ") + hex + " at column " +
                                std::to_string(*bad + 1) + " of the unfolded line)");
      continue;
    }
    if (auto ctl = control_at(cl.text)) {
      char32_t ch = 0;
      platform::decode_utf8(std::string_view(cl.text).substr(*ctl), ch);
      char code[12];
      std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(ch));
      card->reject(cl.line, std::string("control character ") + code + " at column " +
                                std::to_string(*ctl + 1) + " of the unfolded line");
      continue;
    }
    auto prop = parse_property(cl.text, &why);
    if (!prop) {
      card->reject(cl.line, why);
      continue;
    }
    card->add(cl.line, std::move(*prop));
  }
  if (card) {
    if (card->bad()) {
      on_error(card->take_error());
    } else {
      const size_t b = card->begin_line();
      on_error(CardError{b, "line " + std::to_string(b) +
                                ": the card begun here has no END:VCARD (the input ends first)"});
    }
  }
  return count;
}

VcardParse parse_vcards(std::string_view text) {
  VcardParse result;
  read_vcards(
      text, [&](ParsedCard&& c) { result.cards.push_back(std::move(c)); },
      [&](CardError&& e) { result.errors.push_back(std::move(e)); });
  return result;
}

}  // namespace corvane::exchange
