#include "exchange/vcard.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <optional>
#include <utility>

#include "exchange/text.h"
#include "platform/io/cp437.h"
#include "platform/ui/datetime.h"
#include "platform/ui/pictures.h"

namespace corvane::exchange {

// The lines the fields of con give, unfolded (defined with to_vcard below).
std::vector<std::string> card_lines(const data::ContactRecord& con, const UserLabels& labels,
                                    std::string_view uid);

namespace {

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

// The inverse of the writer's split of "Last, First", used when reading N.
std::string name_from_parts(std::string_view family, std::string_view given) {
  if (family.empty()) return std::string(given);
  if (given.empty()) return std::string(family);
  return std::string(family) + ", " + std::string(given);
}

uint64_t fnv1a(uint64_t h, unsigned char c) {
  h ^= c;
  return h * 0x100000001b3ULL;
}

// cp437_upper of every byte, looked up: each contact exported folds its name twice.
using FoldTable = std::array<uint8_t, 256>;
const FoldTable& fold_table() {
  static const FoldTable upper = [] {
    FoldTable t{};
    for (size_t b = 0; b < t.size(); ++b) t[b] = platform::cp437_upper(static_cast<uint8_t>(b));
    return t;
  }();
  return upper;
}

// Folded as the keys fold it, byte by byte, without a folded copy.
uint64_t fnv1a_folded(uint64_t h, std::string_view cp437) {
  const FoldTable& upper = fold_table();
  for (const char c : cp437) h = fnv1a(h, upper[static_cast<uint8_t>(c)]);
  return h;
}

uint64_t identity_hash(const ContactRecord& con) {
  uint64_t h = 0xcbf29ce484222325ULL;
  h = fnv1a_folded(h, data::text(con.NAME));
  h = fnv1a(h, 0);  // so that "AB"+"C" and "A"+"BC" differ
  return fnv1a_folded(h, data::text(con.COMPANY));
}

std::string uid_text(uint64_t hash, int occurrence) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "corvane-0000000000000000";
  for (size_t i = out.size(); hash != 0; hash >>= 4) out[--i] = kHex[hash & 0xF];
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
  bool base64 = false;  // a binary value (PHOTO, LOGO ...) still in base64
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

// The TYPE values of a property, lower case, a quoted list ("work,voice") split too.
std::vector<std::string> types_of(const Property& prop) {
  std::vector<std::string> out;
  for (const std::string& v : prop.param("TYPE")) {
    size_t start = 0;
    for (;;) {
      const size_t comma = v.find(',', start);
      const std::string t = lower(trim_blanks(v.substr(start, comma - start)));
      if (!t.empty()) out.push_back(t);
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
  }
  return out;
}

// ---- vCard 2.1 encodings ----

bool is_encoding_word(std::string_view upper) {
  return upper == "QUOTED-PRINTABLE" || upper == "BASE64" || upper == "B" || upper == "8BIT" ||
         upper == "7BIT";
}

// The encoding a property names, upper case: ENCODING=..., or a bare QUOTED-PRINTABLE or
// BASE64 as vCard 2.1 allows; empty when none.
std::string encoding_of(const Property& prop) {
  for (const Parameter& p : prop.params) {
    if (p.name == "ENCODING" && !p.values.empty()) return ascii_upper(p.values[0]);
    if (p.name.empty() && !p.values.empty() && is_encoding_word(ascii_upper(p.values[0])))
      return ascii_upper(p.values[0]);
  }
  return {};
}

std::string charset_of(const Property& prop) {
  for (const Parameter& p : prop.params)
    if (p.name == "CHARSET" && !p.values.empty()) return ascii_upper(p.values[0]);
  return {};
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string quoted_printable(std::string_view v) {
  std::string out;
  out.reserve(v.size());
  for (size_t i = 0; i < v.size(); ++i) {
    if (v[i] == '=' && i + 2 < v.size() + 0 && hex_digit(v[i + 1]) >= 0 &&
        hex_digit(v[i + 2]) >= 0) {
      out += static_cast<char>(hex_digit(v[i + 1]) * 16 + hex_digit(v[i + 2]));
      i += 2;
    } else if (v[i] == '=') {
      // A soft line break ("=" at the end of a line, joined to the next), or a bare "=" that
      // quoted-printable does not allow: either way no character of the text.
    } else {
      out += v[i];
    }
  }
  return out;
}

std::optional<std::string> from_base64(std::string_view v) {
  std::string out;
  uint32_t acc = 0;
  int bits = 0;
  for (char c : v) {
    int d;
    if (c >= 'A' && c <= 'Z') {
      d = c - 'A';
    } else if (c >= 'a' && c <= 'z') {
      d = c - 'a' + 26;
    } else if (c >= '0' && c <= '9') {
      d = c - '0' + 52;
    } else if (c == '+') {
      d = 62;
    } else if (c == '/') {
      d = 63;
    } else if (c == '=' || c == ' ' || c == '\t') {
      continue;
    } else {
      return std::nullopt;
    }
    acc = (acc << 6) | static_cast<uint32_t>(d);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  return out;
}

// Line breaks in a decoded text as the escapes of a content line.
std::string escaped_breaks(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out += "\\n";
    } else if (text[i] == '\n') {
      out += "\\n";
    } else {
      out += text[i];
    }
  }
  return out;
}

bool is_binary(std::string_view name) {
  return name == "PHOTO" || name == "LOGO" || name == "SOUND" || name == "KEY";
}

// ---- the lines of the imported details ----

// A parameter as a content line writes it: bare vCard 2.1 types become TYPE=.
std::string params_text(const Property& prop, bool drop_type = false) {
  std::string out;
  std::vector<std::string> bare;
  for (const Parameter& p : prop.params) {
    if (p.name.empty()) {
      for (const std::string& v : p.values)
        if (!is_encoding_word(ascii_upper(v))) bare.push_back(lower(v));
      continue;
    }
    if (p.name == "ENCODING" || p.name == "CHARSET" || (drop_type && p.name == "TYPE")) continue;
    out += ";" + p.name + "=";
    for (size_t i = 0; i < p.values.size(); ++i) {
      if (i) out += ",";
      const std::string& v = p.values[i];
      const bool plain = v.find_first_of(":;,\"^\n") == std::string::npos;
      out += plain ? v : quote_param(v);
    }
  }
  if (!bare.empty() && !drop_type) out += ";TYPE=" + join(bare, ",");
  return out;
}

std::string mime_of(const Property& prop) {
  for (const std::string& t : types_of(prop)) {
    if (t == "jpeg" || t == "jpg" || t == "image/jpeg") return "image/jpeg";
    if (t == "png" || t == "image/png") return "image/png";
    if (t == "gif" || t == "image/gif") return "image/gif";
  }
  return "application/octet-stream";
}

// The property as a vCard 4.0 content line: its group and parameters as written (vCard 2.1
// forms made 4.0), a binary value as a data: URI.
std::string detail_line(const Seen& s) {
  const Property& p = s.prop;
  std::string head = (p.group.empty() ? "" : p.group + ".") + p.name;
  if (s.base64) return head + params_text(p, true) + ":data:" + mime_of(p) + ";base64," + p.value;
  return head + params_text(p) + ":" + p.value;
}

// Which property a user field's description names (user_field_property).
std::string squeezed(std::string_view description) {
  std::string out;
  for (char c : description) {
    if (c == ' ' || c == '-' || c == '.' || c == '_' || c == ':') continue;
    out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return out;
}

class CardBuilder {
 public:
  CardBuilder(size_t begin_line, const UserLabels& labels)
      : begin_(begin_line), labels_(labels) {}

  size_t begin_line() const { return begin_; }
  bool bad() const { return error_.has_value(); }
  void reject(size_t line, std::string why) {
    if (!error_) error_ = CardError{line, "line " + std::to_string(line) + ": " + why};
  }
  // The card maps to nothing; the input is sound.
  void skip(size_t line, std::string why) {
    reject(line, std::move(why));
    error_->damaged = false;
  }
  CardError take_error() { return std::move(*error_); }

  void add(size_t line, Property prop, bool base64);
  void dropped_long(size_t line, const std::string& name) {
    note(line, name + " dropped (a line longer than " + std::to_string(LineReader::kDefaultLimit) +
                   " bytes)");
  }
  ParsedCard finish();

 private:
  // A card of endless junk must not grow without end: past the cap only a count is kept.
  static constexpr size_t kMaxNotes = 200, kMaxTels = 16, kMaxKept = 400;
  void note(size_t line, std::string text) {
    if (notes_.size() < kMaxNotes) {
      notes_.push_back({line, std::move(text)});
    } else {
      ++notes_left_out_;
    }
  }
  // Into the imported details, with a note saying why (empty: the property has no field).
  void keep(const Seen& s, const std::string& why = {});
  void keep_first(std::optional<Seen>& slot, Seen&& seen);
  template <size_t N>
  void put_text(char (&field)[N], std::string_view utf8, size_t line, std::string_view what);
  void put_name(ContactRecord& con);
  void put_address(ContactRecord& con);
  void put_phones(ContactRecord& con);
  void put_next_call(ContactRecord& con);
  void put_user_fields(ContactRecord& con);
  // The card's own FN, N, ORG, ADR and user-field properties, where the fields would give
  // them back otherwise, kept with the line the fields give (X-CORVANE-AS).
  void keep_originals(const ContactRecord& con);

  size_t begin_;
  const UserLabels& labels_;
  std::optional<CardError> error_;
  std::optional<Seen> version_, uid_, fn_, n_, xname_, org_, adr_, next_call_;
  std::array<std::optional<Seen>, 8> user_;
  std::vector<Seen> tels_, named_;  // named_: EMAIL, URL, BDAY, for the user fields
  std::array<const Seen*, 8> user_source_{};  // the property each user field came from
  std::vector<Note> notes_;
  std::vector<std::pair<size_t, std::string>> kept_;
  size_t notes_left_out_ = 0;
};

void CardBuilder::keep(const Seen& s, const std::string& why) {
  if (kept_.size() >= kMaxKept) return note(s.line, s.prop.name + " dropped (too many properties)");
  kept_.emplace_back(s.line, detail_line(s));
  note(s.line, s.prop.name + (why.empty() ? "" : " " + why) + " kept in the imported details");
}

void CardBuilder::keep_first(std::optional<Seen>& slot, Seen&& seen) {
  if (slot) return keep(seen, "(another one)");
  slot = std::move(seen);
}

void CardBuilder::add(size_t line, Property prop, bool base64) {
  const std::string name = prop.name;
  Seen seen{line, std::move(prop), base64};
  if (name == "VERSION") {
    const std::string v(trim_blanks(seen.prop.value));
    if (v != "2.1" && v != "3.0" && v != "4.0")
      return skip(line, "unknown vCard version \"" + v + "\"; the card is skipped");
    if (version_) return;
    version_ = std::move(seen);
    return;
  }
  if (name == "PRODID" || name == "REV") return;  // about the file, not the contact
  if (name == "KIND") {
    const std::string kind = lower(trim_blanks(seen.prop.value));
    if (kind != "individual" && kind != "org") keep(seen);
    return;
  }
  if (name == "UID") return keep_first(uid_, std::move(seen));
  if (name == "FN") return keep_first(fn_, std::move(seen));
  if (name == "N") return keep_first(n_, std::move(seen));
  if (name == kNameProp) return keep_first(xname_, std::move(seen));
  if (name == "ORG") return keep_first(org_, std::move(seen));
  if (name == "ADR") return keep_first(adr_, std::move(seen));
  if (name == kNextCallProp) return keep_first(next_call_, std::move(seen));
  if (name == "TEL") {
    if (tels_.size() == kMaxTels) return keep(seen, "(beyond the telephone numbers read)");
    tels_.push_back(std::move(seen));
    return;
  }
  if (name == "EMAIL" || name == "URL" || name == "BDAY") {
    named_.push_back(std::move(seen));
    return;
  }
  if (name.size() == kUserProp.size() + 1 && name.starts_with(kUserProp)) {
    const char digit = name.back();
    if (digit >= '1' && digit <= '8') return keep_first(user_[digit - '1'], std::move(seen));
  }
  keep(seen);
}

template <size_t N>
void CardBuilder::put_text(char (&field)[N], std::string_view utf8, size_t line,
                           std::string_view what) {
  // The text comes back without trailing blanks and cut to N; put pads it out again.
  data::put(field,
            field_text(utf8, N, what, [&](std::string text) { note(line, std::move(text)); }));
}

void CardBuilder::put_name(ContactRecord& con) {
  if (xname_) {
    put_text(con.NAME, unescape_text(xname_->prop.value), xname_->line, "Name");
    return;
  }
  if (n_) {
    std::vector<std::string> parts = split_structured(n_->prop.value);
    parts.resize(5);
    std::string given = parts[1];
    if (!parts[2].empty()) given += (given.empty() ? "" : " ") + parts[2];
    if (!parts[0].empty() || !given.empty()) {
      put_text(con.NAME, name_from_parts(parts[0], given), n_->line, "Name");
      return;
    }
  }
  if (fn_) {
    const std::string fn = unescape_text(fn_->prop.value);
    // An organisation's card names the company in FN and has no person's name.
    if (org_ && !fn.empty() && split_structured(org_->prop.value)[0] == fn) return;
    put_text(con.NAME, fn, fn_->line, "Name");
  }
}

void CardBuilder::put_address(ContactRecord& con) {
  if (!adr_) return;
  const size_t line = adr_->line;
  std::vector<std::string> parts = split_structured(adr_->prop.value);
  parts.resize(7);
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
    note(line, "ADR: postal code \"" + code + "\" left out of the ZIP field (not a number of up to 5 digits)");
  }
}

// The user field (0..7) whose description names prop ("EMAIL", "TEL", "BDAY", "URL"), or -1.
int user_field_for(const UserLabels& labels, std::string_view prop) {
  for (size_t i = 0; i < labels.size(); ++i)
    if (user_field_property(labels[i]) == prop) return static_cast<int>(i);
  return -1;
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
  const int cell_field = user_field_for(labels_, "TEL");
  for (const Seen& s : tels_) {
    std::string value(trim_blanks(unescape_text(s.prop.value)));
    if (value.size() >= 4 && lower(value.substr(0, 4)) == "tel:") value.erase(0, 4);
    std::vector<std::string> types = types_of(s.prop);
    auto has = [&](std::string_view t) { return std::ranges::find(types, t) != types.end(); };
    // A cell phone goes whole, as written, into the user field that names it.
    if ((has("cell") || has("mobile")) && cell_field >= 0 && user_source_[cell_field] == nullptr &&
        data::text(con.*kUserFields[cell_field]).empty()) {
      if (value.size() <= 25) {
        put_text(con.*kUserFields[cell_field], value, s.line,
                 "User " + std::to_string(cell_field + 1));
        user_source_[cell_field] = &s;
        note(s.line, "TEL;TYPE=cell mapped to User " + std::to_string(cell_field + 1));
        continue;
      }
    }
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
    // The 1 of North America, as in "+1 212 555 0100" or "1-212-555-0100".
    const bool north_america =
        digits.size() == 11 && digits[0] == '1' &&
        (plus || (value.size() > 1 && value[0] == '1' && (value[1] < '0' || value[1] > '9')));
    if (north_america) digits.erase(0, 1);
    // A bare run of more digits is how the export writes a number longer than the form shows.
    const bool bare_long = !plus && digits.size() > 10 && digits.size() <= 13 &&
                           digits[0] != '0' && value == digits;
    if (!clean || (digits.size() != 10 && !bare_long)) {
      keep(s, "\"" + value + "\" (not a ten-digit number)");
      continue;
    }
    if (bare_long) note(s.line, "TEL " + value + ": more digits than the form shows");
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
      keep(*typed[i].seen, std::string("(") + slot.name + " already set)");
      continue;
    }
    *slot.number = typed[i].number;
  }
  for (const Pending& p : untyped) {
    const std::string what = p.types.empty() ? "TEL without a type" : "TEL;TYPE=" + p.types;
    const Slot* slot = *home.number == 0 ? &home : *work.number == 0 ? &work : nullptr;
    if (!slot) {
      keep(*p.seen, "(Home and Work already set)");
      continue;
    }
    *slot->number = p.number;
    note(p.seen->line, what + " mapped to " + slot->name);
  }
}

void CardBuilder::put_next_call(ContactRecord& con) {
  if (!next_call_) return;
  std::string v;
  for (char c : trim_blanks(next_call_->prop.value))
    if (c != '-' && c != ':') v += c;
  auto number = [](std::string_view s, size_t at, size_t len, int& out) {
    return digits_at(s, at, len, &out);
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
    keep(*next_call_, "\"" + next_call_->prop.value +
                          "\" (not a date from 1801 to 2099 and a time)");
    return;
  }
  con.NEXT_CALLD = date;
  con.NEXT_CALLT = time;
}

void CardBuilder::put_user_fields(ContactRecord& con) {
  for (size_t i = 0; i < user_.size(); ++i) {
    if (!user_[i]) continue;
    put_text(con.*kUserFields[i], unescape_text(user_[i]->prop.value), user_[i]->line,
             "User " + std::to_string(i + 1));
    user_source_[i] = &*user_[i];
  }
  // EMAIL, URL and BDAY: the first of each into the user field that names it. Where the
  // field already holds the same (this program's own card says it twice), it is that one.
  std::array<bool, 8> taken{};
  for (const Seen& s : named_) {
    const int i = user_field_for(labels_, s.prop.name);
    const std::string value = unescape_text(s.prop.value);
    if (i < 0 || taken[i]) {
      keep(s);
      continue;
    }
    const std::string what = "User " + std::to_string(i + 1);
    if (user_source_[i] != nullptr || !data::text(con.*kUserFields[i]).empty()) {
      taken[i] = true;
      if (user_[i] && unescape_text(user_[i]->prop.value) == value) continue;
      keep(s, "(" + what + " already set)");
      continue;
    }
    taken[i] = true;
    if (value.size() > 25) {
      keep(s, "(longer than " + what + "'s 25 characters)");
      continue;
    }
    put_text(con.*kUserFields[i], value, s.line, what);
    user_source_[i] = &s;
    note(s.line, s.prop.name + " mapped to " + what);
  }
}

// The value of the line the fields give for a property, from the card of con.
std::string derived_value(const std::vector<std::string>& lines, std::string_view head) {
  for (const std::string& l : lines) {
    if (!l.starts_with(head)) continue;
    const char next = l.size() > head.size() ? l[head.size()] : '\0';
    if (next == ':' || next == ';') return l;
  }
  return {};
}

void CardBuilder::keep_originals(const ContactRecord& con) {
  const std::vector<std::string> lines = card_lines(con, labels_, "");
  const auto value_of = [](const std::string& line) {
    // The value after the first ':' outside a quoted parameter.
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
      if (line[i] == '"') quoted = !quoted;
      if (line[i] == ':' && !quoted) return line.substr(i + 1);
    }
    return std::string();
  };
  const auto structured_equal = [](std::string_view a, std::string_view b) {
    std::vector<std::string> x = split_structured(a), y = split_structured(b);
    const size_t n = std::max(x.size(), y.size());
    x.resize(n);
    y.resize(n);
    return x == y;
  };
  const auto original = [&](const Seen* s, std::string_view head) {
    if (!s) return;
    const std::string derived = derived_value(lines, head);
    if (!derived.empty() && structured_equal(value_of(derived), s->prop.value)) return;
    if (derived.empty() && trim_blanks(unescape_text(s->prop.value)).empty()) return;
    std::string line = detail_line(*s);
    // The parameter goes right after the name, where nothing in the value can be confused
    // with it.
    const size_t name_end = (s->prop.group.empty() ? 0 : s->prop.group.size() + 1) +
                            s->prop.name.size();
    line.insert(name_end, ";X-CORVANE-AS=" + quote_param(derived));
    kept_.emplace_back(s->line, std::move(line));
    note(s->line, s->prop.name + " as written kept in the imported details");
  };
  if (!xname_) {
    original(fn_ ? &*fn_ : nullptr, "FN");
    original(n_ ? &*n_ : nullptr, "N");
  }
  original(org_ ? &*org_ : nullptr, "ORG");
  original(adr_ ? &*adr_ : nullptr, "ADR");
  for (size_t i = 0; i < user_source_.size(); ++i) {
    const Seen* s = user_source_[i];
    if (!s) continue;
    if (s->prop.name.starts_with(kUserProp)) {
      original(s, std::string(kUserProp) + std::to_string(i + 1));
    } else {
      const std::string_view prop = user_field_property(labels_[i]);
      original(s, prop == "TEL" ? std::string_view("TEL;TYPE=cell") : prop);
    }
  }
}

ParsedCard CardBuilder::finish() {
  ParsedCard card;
  card.line = begin_;
  card.record = blank_contact();
  ContactRecord& con = card.record;
  if (!version_) note(begin_, "no VERSION; read as 4.0");
  if (uid_) card.uid = unescape_text(uid_->prop.value);
  put_name(con);
  if (org_) {
    std::vector<std::string> parts = split_structured(org_->prop.value);
    if (parts.size() > 1) note(org_->line, "ORG: organisational units left out of Company");
    put_text(con.COMPANY, parts[0], org_->line, "Company");
  }
  put_address(con);
  put_user_fields(con);
  put_phones(con);
  put_next_call(con);
  keep_originals(con);
  std::stable_sort(kept_.begin(), kept_.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& [line, text] : kept_) card.details.push_back(std::move(text));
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

// What is wrong with the bytes of one line, or nothing.
std::optional<std::string> line_damage(std::string_view text, std::string_view where) {
  if (auto bad = utf8_error_at(text)) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%02X", static_cast<unsigned char>(text[*bad]));
    return std::string("not UTF-8 (byte ") + hex + " at column " + std::to_string(*bad + 1) +
           " of the " + std::string(where) + ")";
  }
  if (auto ctl = control_at(text)) {
    char32_t ch = 0;
    platform::decode_utf8(text.substr(*ctl), ch);
    char code[12];
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(ch));
    return std::string("control character ") + code + " at column " + std::to_string(*ctl + 1) +
           " of the " + std::string(where);
  }
  return std::nullopt;
}

// Undoes a property's vCard 2.1 encoding and character set, leaving its value as a content
// line of 3.0 and 4.0 holds it (UTF-8, line breaks escaped), or says what is wrong with it.
// A binary value in base64 stays base64 (*base64 set).
std::optional<std::string> decode_property(Property& prop, const std::string& line,
                                           bool* base64) {
  const std::string encoding = encoding_of(prop);
  const std::string charset = charset_of(prop);
  *base64 = false;
  const bool qp = encoding == "QUOTED-PRINTABLE";
  const bool b64 = encoding == "BASE64" || encoding == "B";
  if (!encoding.empty() && !qp && !b64 && encoding != "8BIT" && encoding != "7BIT")
    return "ENCODING=" + encoding + " is not one vCard knows";
  if (b64 && is_binary(prop.name)) {
    std::string v;
    for (char c : prop.value)
      if (c != ' ' && c != '\t') v += c;
    if (!from_base64(v)) return prop.name + ": not base64";
    prop.value = std::move(v);
    *base64 = true;
    return std::nullopt;
  }
  if (!qp && !b64 && (charset.empty() || charset == "UTF-8" || charset == "US-ASCII")) {
    if (auto bad = line_damage(line, "unfolded line")) return bad;
    return std::nullopt;
  }
  std::string bytes = prop.value;
  if (qp) bytes = quoted_printable(bytes);
  if (b64) {
    auto d = from_base64(bytes);
    if (!d) return prop.name + ": not base64";
    bytes = std::move(*d);
  }
  if (!charset.empty() && charset != "UTF-8" && charset != "US-ASCII") {
    auto u = charset_to_utf8(bytes, charset);
    if (!u) return "CHARSET=" + charset + " is not a character set this program knows";
    bytes = std::move(*u);
  } else if (utf8_error_at(bytes)) {
    // Without a CHARSET, vCard 2.1 writers meant their own code page: Windows' is the usual.
    if (auto u = charset_to_utf8(bytes, "windows-1252")) bytes = std::move(*u);
  }
  bytes = escaped_breaks(bytes);
  if (auto bad = line_damage(bytes, "decoded value")) return bad;
  prop.value = std::move(bytes);
  return std::nullopt;
}

}  // namespace

std::string_view user_field_property(std::string_view description) {
  static constexpr std::pair<std::string_view, std::string_view> kNames[] = {
      {"email", "EMAIL"},     {"mail", "EMAIL"},        {"emailaddress", "EMAIL"},
      {"mobile", "TEL"},      {"cell", "TEL"},          {"cellphone", "TEL"},
      {"mobilephone", "TEL"}, {"birthday", "BDAY"},     {"birthdate", "BDAY"},
      {"dateofbirth", "BDAY"}, {"bday", "BDAY"},        {"web", "URL"},
      {"website", "URL"},     {"url", "URL"},           {"homepage", "URL"},
      {"www", "URL"},
  };
  const std::string key = squeezed(trim_blanks(description));
  for (const auto& [name, prop] : kNames)
    if (key == name) return prop;
  return {};
}

UserLabels user_labels(const data::ControlRecord& ctl) {
  UserLabels labels;
  for (size_t i = 0; i < labels.size(); ++i) labels[i] = std::string(data::text(ctl.USERD[i + 1]));
  return labels;
}

namespace {

// ---- writing one card ----
//
// A card is written into one string, line after line: each line is put together at the end of
// the card, then folded there (or, for the lines that stay together, cut off into a list).
// Record text goes from CP437 to UTF-8 and through the escapes of a value in one pass.

// A character of a text value as UTF-8, escaped as escape_text does (which alone knows the
// escapes: each is an ASCII character, and the few that come here are short work).
void append_escaped(std::string& out, char32_t ch) {
  if (ch < 0x80) {
    const char c = static_cast<char>(ch);
    out += escape_text(std::string_view(&c, 1));
  } else {
    platform::append_utf8(out, ch);
  }
}

// Whether a byte goes into a text value as it is: in code page 437 (cp437) or in UTF-8,
// every byte but the escaped ones and, for CP437, those outside ASCII's blank to tilde.
struct PlainBytes {
  std::array<bool, 256> cp437{}, utf8{};
  PlainBytes() {
    for (size_t b = 0; b < 256; ++b) {
      const bool escaped = b == '\\' || b == ',' || b == ';' || b == '\n';
      utf8[b] = !escaped;
      cp437[b] = !escaped && b >= 0x20 && b < 0x7F;
    }
  }
};
const PlainBytes& plain_bytes() {
  static const PlainBytes table;
  return table;
}

// Appends text, each run of bytes that `plain` lets through at once and every other byte
// through `other`.
template <class Other>
void append_runs(std::string& out, std::string_view text, const std::array<bool, 256>& plain,
                 Other other) {
  for (size_t i = 0; i < text.size();) {
    size_t run = i;
    while (run < text.size() && plain[static_cast<uint8_t>(text[run])]) ++run;
    out.append(text.data() + i, run - i);
    if (run == text.size()) break;
    other(static_cast<uint8_t>(text[run]));
    i = run + 1;
  }
}

// escape_text(to_utf8(cp437)), appended.
void append_text(std::string& out, std::string_view cp437) {
  append_runs(out, cp437, plain_bytes().cp437,
              [&](uint8_t b) { append_escaped(out, platform::cp437_to_unicode(b)); });
}

// escape_text(utf8), appended: the escapes are all ASCII, which UTF-8 never uses inside a
// character of more bytes.
void append_utf8_text(std::string& out, std::string_view utf8) {
  append_runs(out, utf8, plain_bytes().utf8, [&](uint8_t b) { append_escaped(out, b); });
}

// quote_param(to_utf8(cp437)), appended.
void append_quoted(std::string& out, std::string_view cp437) {
  out += '"';
  for (const char c : cp437) {
    const char32_t ch = platform::cp437_to_unicode(static_cast<uint8_t>(c));
    if (ch == '"')
      out += "^'";
    else if (ch == '^')
      out += "^^";
    else if (ch == '\n')
      out += "^n";
    else
      platform::append_utf8(out, ch);
  }
  out += '"';
}

// A number with at least `width` digits, leading zeros as printf's %0*d writes them.
void append_digits(std::string& out, int64_t v, int width) {
  char buf[24];
  if (v < 0) {
    const int n = std::snprintf(buf, sizeof buf, "%0*lld", width, static_cast<long long>(v));
    out.append(buf, static_cast<size_t>(std::max(n, 0)));
    return;
  }
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  const auto n = static_cast<int>(end - buf);
  if (n < width) out.append(static_cast<size_t>(width - n), '0');
  out.append(buf, end);
}

// NEXT_CALLD and NEXT_CALLT as 20261221T0930, 20261221 or T0930 (seconds when not zero).
void append_next_call(std::string& out, platform::Date date, platform::Time time) {
  if (date != 0) {
    const auto d = platform::split_date(date);
    append_digits(out, d.year, 4);
    append_digits(out, d.month, 2);
    append_digits(out, d.day, 2);
  }
  if (time != 0) {
    const auto t = platform::split_time(time);
    out += 'T';
    append_digits(out, t.hours, 2);
    append_digits(out, t.minutes, 2);
    if (t.seconds != 0) append_digits(out, t.seconds, 2);
  }
}

// A BDAY that reads as a date (1970-01-01, 19700101, --0415, 1970): else it goes as text.
// Digits and '-' are the same bytes in CP437 and UTF-8, and no other character is either.
bool date_like(std::string_view v) {
  return v.size() >= 4 && v.size() <= 10 && v.find_first_not_of("0123456789-") == std::string::npos;
}

// The lines of the card the fields give, unfolded, without BEGIN, VERSION and END; UID only
// when uid is not empty. Each is written at the end of out, and done(start) is called with
// the line at out[start, out.size()), which it may change; the next line starts at the end
// of out as done leaves it.
template <class Done>
void each_field_line(const ContactRecord& con, const UserLabels& labels, std::string_view uid,
                     std::string& out, Done&& done) {
  size_t start = out.size();
  const auto end_line = [&] {
    done(start);
    start = out.size();
  };
  if (!uid.empty()) {
    out += "UID:";
    append_utf8_text(out, uid);
    end_line();
  }

  // "Last, First" as N's family and given names; a name without a comma is all family name.
  // The comma and the blank are the same bytes in CP437 and UTF-8, so the name is split
  // before it is converted.
  const std::string_view name = data::text(con.NAME), company = data::text(con.COMPANY);
  std::string_view family = name, given;
  if (const size_t comma = name.find(','); comma != std::string_view::npos) {
    family = trim_blanks(name.substr(0, comma));
    given = trim_blanks(name.substr(comma + 1));
  }
  out += "FN:";
  if (name.empty()) {
    append_text(out, company);
  } else if (given.empty() || family.empty()) {
    append_text(out, given.empty() ? family : given);
  } else {
    append_text(out, given);
    out += ' ';
    append_text(out, family);
  }
  end_line();
  out += "N:";
  append_text(out, family);
  out += ';';
  append_text(out, given);
  out += ";;;";
  end_line();
  // Whether the name survives N alone: the reader puts it back as "Family, Given".
  const bool name_survives =
      given.empty() ? family == name
      : family.empty()
          ? given == name
          : name.size() == family.size() + 2 + given.size() && name.starts_with(family) &&
                name.substr(family.size(), 2) == ", " && name.ends_with(given);
  if (!name_survives) {
    out += kNameProp;
    out += ':';
    append_text(out, name);
    end_line();
  }
  if (!company.empty()) {
    out += "ORG:";
    append_text(out, company);
    end_line();
  }

  const std::string_view addr1 = data::text(con.ADDR_1), addr2 = data::text(con.ADDR_2);
  const std::string_view city = data::text(con.CITY), state = data::text(con.STATE);
  if (!addr1.empty() || !addr2.empty() || !city.empty() || !state.empty() || con.ZIP != 0) {
    out += "ADR:;;";
    append_text(out, addr1);
    if (!addr2.empty()) {
      out += "\\n";
      append_text(out, addr2);
    }
    out += ';';
    append_text(out, city);
    out += ';';
    append_text(out, state);
    out += ';';
    if (con.ZIP != 0) append_digits(out, static_cast<int>(con.ZIP), 5);
    out += ';';
    end_line();
  }
  // In the order the form shows them, as the form shows them (or their digits where they
  // do not fit).
  const std::pair<std::string_view, int64_t> phones[] = {
      {"TEL;TYPE=work:", con.W_PHONE}, {"TEL;TYPE=home:", con.H_PHONE}, {"TEL;TYPE=fax:", con.F_PHONE}};
  for (const auto& [head, number] : phones) {
    if (number == 0) continue;
    out += head;
    out += platform::number_text(platform::pic::telephone, number);
    end_line();
  }
  if (con.NEXT_CALLD != 0 || con.NEXT_CALLT != 0) {
    out += kNextCallProp;
    out += ':';
    append_next_call(out, con.NEXT_CALLD, con.NEXT_CALLT);
    end_line();
  }

  for (size_t i = 0; i < 8; ++i) {
    const std::string_view value = data::text(con.*kUserFields[i]);
    if (value.empty()) continue;
    out += kUserProp;
    out += static_cast<char>('1' + i);
    if (!labels[i].empty()) {
      out += ";LABEL=";
      append_quoted(out, labels[i]);
    }
    out += ':';
    append_text(out, value);
    end_line();
    // Other programs know the field by the property its description names.
    const std::string_view named = user_field_property(labels[i]);
    if (named.empty()) continue;
    if (named == "TEL")
      out += "TEL;TYPE=cell:";
    else if (named == "BDAY")
      out += date_like(value) ? "BDAY:" : "BDAY;VALUE=text:";
    else
      (out += named) += ':';
    append_text(out, value);
    end_line();
  }
}

// Lines of at most this many octets go out as they are: append_folded folds only longer ones
// (no physical line over 75 octets before its CRLF).
constexpr size_t kUnfoldedMost = 75;

// Ends the line at out[start, out.size()) as append_folded would have written it.
void fold_in_place(std::string& out, size_t start) {
  if (out.size() - start <= kUnfoldedMost) {
    out += "\r\n";
    return;
  }
  const std::string line = out.substr(start);
  out.resize(start);
  append_folded(out, line);
}

}  // namespace

std::vector<std::string> card_lines(const ContactRecord& con, const UserLabels& labels,
                                    std::string_view uid) {
  std::vector<std::string> lines;
  std::string buf;
  each_field_line(con, labels, uid, buf, [&](size_t start) {
    lines.emplace_back(buf, start);
    buf.resize(start);
  });
  return lines;
}

std::string to_vcard(const ContactRecord& con, const UserLabels& labels, std::string_view uid,
                     const std::vector<std::string>& details) {
  std::string out;
  out.reserve(512);
  out += "BEGIN:VCARD\r\nVERSION:4.0\r\n";
  // The card's own form of a line the fields give, by that line (X-CORVANE-AS), and the
  // rest of the details as they are.
  std::vector<std::pair<std::string, std::string>> originals;  // the fields' line, the card's
  std::vector<const std::string*> rest;
  for (const std::string& d : details) {
    std::string why;
    auto prop = parse_property(d, &why);
    if (!prop) continue;  // a line edited out of shape on the screens
    const auto as = std::ranges::find_if(
        prop->params, [](const Parameter& p) { return p.name == "X-CORVANE-AS"; });
    if (as == prop->params.end()) {
      rest.push_back(&d);
      continue;
    }
    const std::string fields_line = as->values.empty() ? std::string() : as->values[0];
    // The line without the parameter: it stands right after the name.
    constexpr std::string_view kAs = ";X-CORVANE-AS=\"";
    const size_t at = ascii_upper(d).find(kAs);
    const size_t close = at == std::string::npos ? at : d.find('"', at + kAs.size());
    if (close == std::string::npos) continue;
    std::string original = d.substr(0, at) + d.substr(close + 1);
    originals.emplace_back(fields_line, std::move(original));
  }
  if (originals.empty()) {
    each_field_line(con, labels, uid, out, [&](size_t start) { fold_in_place(out, start); });
  } else {
    each_field_line(con, labels, uid, out, [&](size_t start) {
      const std::string_view l = std::string_view(out).substr(start);
      for (auto& [fields_line, original] : originals) {
        if (fields_line == l) {
          out.resize(start);
          append_folded(out, original);
          fields_line.clear();  // used once
          return;
        }
      }
      fold_in_place(out, start);
    });
  }
  for (const std::string* d : rest) append_folded(out, *d);
  out += "END:VCARD\r\n";
  return out;
}

namespace {

constexpr size_t kMemoRows = data::kMemoSize / data::kMemoLine;

// One character of a content line (UTF-8, from byte i) appended to its memo text `cp` (CP437,
// the line's first row starting at cp's start); the bytes it took, 0 at a broken sequence.
size_t encode_details_char(std::string_view line, size_t i, std::string& cp) {
  char32_t ch = 0;
  const size_t n = platform::decode_utf8(line.substr(i), ch);
  if (n == 0) return 0;
  const auto b = platform::unicode_to_cp437(ch);
  // Bytes below the blank are glyphs on the screens but line ends to other programs.
  if (b && *b == ' ' && cp.size() % data::kMemoLine == data::kMemoLine - 1) {
    // A blank in a row's last column would be taken for the end of the line.
    cp += "\\u{20}";
  } else if (b && *b >= 0x20 && !(n == 1 && ch == 0xFFFD)) {
    cp += static_cast<char>(*b);
  } else {
    char buf[16];
    std::snprintf(buf, sizeof buf, "\\u{%X}", static_cast<unsigned>(ch));
    cp += buf;
  }
  return n;
}

std::string encode_details_line(std::string_view line) {
  std::string cp;
  for (size_t i = 0; i < line.size();) {
    const size_t n = encode_details_char(line, i, cp);
    if (n == 0) break;
    i += n;
  }
  return cp;
}

// The rows a line's memo text takes: a line that ends at a row's last column would run on
// into the next line, so a blank row after it ends it.
size_t rows_of(const std::string& cp) {
  const size_t rows = (cp.size() + data::kMemoLine - 1) / data::kMemoLine;
  return rows + (cp.size() % data::kMemoLine == 0 ? 1 : 0);
}

// Puts a line's memo text at the end of memo where its rows are left; false where not.
bool place_details_line(std::string& memo, std::string cp) {
  if (memo.size() / data::kMemoLine + rows_of(cp) > kMemoRows) return false;
  const bool full_last = cp.size() % data::kMemoLine == 0;
  cp.resize((cp.size() + data::kMemoLine - 1) / data::kMemoLine * data::kMemoLine, ' ');
  memo += cp;
  if (full_last) memo.append(data::kMemoLine, ' ');
  return true;
}

}  // namespace

std::string details_memo(const std::vector<std::string>& lines, std::vector<std::string>* left_out) {
  std::string memo;
  memo.reserve(data::kMemoSize);
  for (const std::string& l : lines) {
    std::string cp = encode_details_line(l);
    if (cp.empty()) continue;
    if (!place_details_line(memo, std::move(cp)) && left_out) left_out->push_back(l);
  }
  return memo;
}

std::vector<std::string> details_memos(const std::vector<std::string>& lines,
                                       std::vector<std::string>* left_out) {
  std::vector<std::string> memos;
  std::string memo;
  const auto next_memo = [&] {
    if (!memo.empty()) memos.push_back(std::exchange(memo, std::string()));
  };
  for (const std::string& l : lines) {
    std::string cp = encode_details_line(l);
    if (cp.empty()) continue;
    if (memos.size() >= kMostDetailsNotes) {
      if (left_out) left_out->push_back(l);
      continue;
    }
    if (place_details_line(memo, cp)) continue;
    if (rows_of(cp) <= kMemoRows) {
      next_memo();
      place_details_line(memo, std::move(cp));
      continue;
    }
    // Longer than a memo: in pieces, each a memo of its own and running on into the next,
    // each made as a line of its own so that its rows hold whole characters.
    std::vector<std::string> pieces(1);
    constexpr size_t kRoom = (kMemoRows - 1) * data::kMemoLine - kDetailsRunsOn.size();
    for (size_t i = 0; i < l.size();) {
      std::string& piece = pieces.back();
      const size_t at = piece.size();
      const size_t n = encode_details_char(l, i, piece);
      if (n == 0) break;
      if (piece.size() > kRoom) {
        piece.resize(at);
        piece += kDetailsRunsOn;
        pieces.emplace_back();
        // Encoded again at the start of a row of its own.
        encode_details_char(l, i, pieces.back());
      }
      i += n;
    }
    next_memo();
    if (memos.size() + pieces.size() > kMostDetailsNotes) {
      if (left_out) left_out->push_back(l);
      continue;
    }
    for (size_t p = 0; p < pieces.size(); ++p) {
      place_details_line(memo, std::move(pieces[p]));
      if (p + 1 < pieces.size()) next_memo();
    }
  }
  next_memo();
  return memos;
}

void append_details(std::vector<std::string>& into, std::vector<std::string> lines) {
  size_t from = 0;
  if (!into.empty() && into.back().ends_with(kDetailsRunsOn) && !lines.empty()) {
    into.back().resize(into.back().size() - kDetailsRunsOn.size());
    into.back() += lines[0];
    from = 1;
  }
  for (size_t i = from; i < lines.size(); ++i) into.push_back(std::move(lines[i]));
}

std::vector<std::string> details_lines(const data::NoteRecord& note) {
  std::vector<std::string> out;
  for (const std::string_view row : data::memo_lines(note)) {
    if (trim_blanks(row).empty()) continue;
    std::string utf8;
    for (size_t i = 0; i < row.size(); ++i) {
      if (row[i] == '\\' && i + 1 < row.size() && row[i + 1] == '\\') {
        utf8 += "\\\\";
        ++i;
        continue;
      }
      if (row.substr(i).starts_with("\\u{")) {
        const size_t close = row.find('}', i + 3);
        if (close != std::string_view::npos && close - i - 3 >= 1 && close - i - 3 <= 6) {
          char32_t ch = 0;
          bool ok = true;
          for (size_t k = i + 3; k < close; ++k) {
            const int d = hex_digit(row[k]);
            ok = ok && d >= 0;
            ch = ch * 16 + static_cast<char32_t>(std::max(d, 0));
          }
          if (ok && ch <= 0x10FFFF) {
            platform::append_utf8(utf8, ch);
            i = close;
            continue;
          }
        }
      }
      platform::append_utf8(utf8, platform::cp437_to_unicode(static_cast<uint8_t>(row[i])));
    }
    out.push_back(std::move(utf8));
  }
  return out;
}

std::string UidAssigner::next(const ContactRecord& con) {
  // Contacts of one name and company lie within one run of equal names in name key order, so
  // only the run's hashes are kept: memory stays put however many contacts pass.
  const std::string_view name = data::text(con.NAME);
  const FoldTable& upper = fold_table();
  const auto folded = [&](char c) { return static_cast<char>(upper[static_cast<uint8_t>(c)]); };
  const bool same_run =
      name.size() == run_name_.size() &&
      std::ranges::equal(name, run_name_, [&](char c, char in_run) { return folded(c) == in_run; });
  if (!same_run) {
    seen_.clear();
    run_name_.resize(name.size());
    std::ranges::transform(name, run_name_.begin(), folded);
  }
  const uint64_t h = identity_hash(con);
  return uid_text(h, ++seen_[h]);
}

std::string contact_uid(const ContactRecord& con) {
  return uid_text(identity_hash(con), 1);
}

size_t read_vcards(std::string_view text, const UserLabels& labels,
                   const std::function<void(ParsedCard&&)>& on_card,
                   const std::function<void(CardError&&)>& on_error, size_t lines_before) {
  LineReader reader(text, LineReader::kDefaultLimit, lines_before);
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
      card.emplace(cl.line, labels);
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
    auto prop = parse_property(cl.text, &why);
    if (!prop) {
      if (auto bad = line_damage(cl.text, "unfolded line")) why = *bad;
      card->reject(cl.line, why);
      continue;
    }
    // vCard 2.1: a quoted-printable value ending in "=" goes on in the next line as it is.
    if (encoding_of(*prop) == "QUOTED-PRINTABLE" && cl.text.ends_with('=')) {
      while (cl.text.ends_with('=') && !cl.too_long) {
        cl.text.pop_back();
        if (!reader.append_next(cl)) break;
      }
      prop = parse_property(cl.text, &why);
      if (!prop) {
        card->reject(cl.line, why);
        continue;
      }
    }
    bool base64 = false;
    if (auto bad = decode_property(*prop, cl.text, &base64)) {
      card->reject(cl.line, *bad);
      continue;
    }
    card->add(cl.line, std::move(*prop), base64);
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

size_t read_vcards(std::string_view text, const std::function<void(ParsedCard&&)>& on_card,
                   const std::function<void(CardError&&)>& on_error) {
  return read_vcards(text, UserLabels{}, on_card, on_error);
}

VcardParse parse_vcards(std::string_view text, const UserLabels& labels) {
  VcardParse result;
  read_vcards(
      text, labels, [&](ParsedCard&& c) { result.cards.push_back(std::move(c)); },
      [&](CardError&& e) { result.errors.push_back(std::move(e)); });
  return result;
}

}  // namespace corvane::exchange
