// The vCard codec: records out and back field for field, the exact text of a card, folding,
// what foreign cards map to, and damaged input.
#include "exchange/vcard.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <regex>
#include <sstream>

#include "exchange/text.h"
#include "platform/io/cp437.h"
#include "platform/ui/datetime.h"

namespace corvane::exchange {
namespace {

using data::ContactRecord;
using platform::make_date;
using platform::make_time;

// Literals in this file are UTF-8 while the record's text fields and the user labels hold code
// page 437 bytes, so texts pass through here on their way in.
std::string cp437(std::string_view utf8) {
  return platform::utf8_to_cp437(utf8);
}

// A text of exactly n characters, every one non-blank, CP437 letters and box characters among them.
std::string full(size_t n, std::string_view seed = "é░═Zz╬ß") {
  // The seed is repeated until it covers n: with the seven characters of the default seed,
  // full(25) appends four times to reach 28. An empty seed would never get there, so the seed
  // needs at least one character.
  std::string pattern = cp437(seed), out;
  while (out.size() < n) out += pattern;
  // Cutting by bytes is cutting by characters here, because the pattern is already in code page
  // 437, one byte each. The same cut on UTF-8 could leave half a character at the end.
  out.resize(n);
  return out;
}

ContactRecord blank() {
  ContactRecord con;
  // Blanks are what an empty text field holds, so filling the whole record at once empties every
  // text. The number fields have to be set to zero afterwards: four blank bytes read as a 32-bit
  // number are 538976288, not 0.
  std::memset(&con, ' ', sizeof con);
  con.NEXT_CALLD = con.NEXT_CALLT = con.ZIP = 0;
  con.H_PHONE = con.W_PHONE = con.F_PHONE = 0;
  return con;
}

// Every field the codec carries, one per line, so that a failing comparison shows which.
std::string describe(const ContactRecord& c) {
  std::ostringstream s;
  // Texts are shown as UTF-8 so a failure can be read on a terminal, and the brackets make leading
  // blanks and empty values visible.
  auto t = [&](const char* name, std::string_view v) {
    s << name << "=[" << platform::cp437_to_utf8(v) << "]\n";
  };
  s << "NEXT_CALLD=" << c.NEXT_CALLD << "\nNEXT_CALLT=" << c.NEXT_CALLT << "\n";
  t("NAME", data::text(c.NAME));
  t("COMPANY", data::text(c.COMPANY));
  t("ADDR_1", data::text(c.ADDR_1));
  t("ADDR_2", data::text(c.ADDR_2));
  t("CITY", data::text(c.CITY));
  t("STATE", data::text(c.STATE));
  s << "ZIP=" << c.ZIP << "\nH_PHONE=" << c.H_PHONE << "\nW_PHONE=" << c.W_PHONE
    << "\nF_PHONE=" << c.F_PHONE << "\n";
  // The eight user fields are separate members, not an array. Pointers to them let one loop print
  // them under the numbers 1 to 8.
  const data::Text<25>* users[] = {&c.USER1, &c.USER2, &c.USER3, &c.USER4,
                                   &c.USER5, &c.USER6, &c.USER7, &c.USER8};
  for (int i = 0; i < 8; ++i) t(("USER" + std::to_string(i + 1)).c_str(), data::text(*users[i]));
  return s.str();
}

// Plain values for one contact, turned into a record by make(). Many tests fill it by position, so
// the order of the members matters: texts, ZIP, then home, work and fax, then date, time and user
// fields. Swapping two of the same type would still compile and quietly move values between
// fields. Whatever a test leaves out stays empty or zero.
struct Fields {
  std::string name{}, company{}, addr1{}, addr2{}, city{}, state{};  // UTF-8 unless raw
  int32_t zip = 0;
  int64_t home = 0, work = 0, fax = 0;
  platform::Date date = 0;
  platform::Time time = 0;
  std::array<std::string, 8> user{};
};

// Texts are taken as CP437 bytes when raw is set (for full() and control bytes).
ContactRecord make(const Fields& f, bool raw = false) {
  // Starting from blank() gives the record's remaining bytes a known value, as not everything in
  // it need be covered by Fields.
  ContactRecord c = blank();
  // Generic because the text fields differ in width. Raw texts skip the conversion: the output of
  // full() is in code page 437 already, and reading it as UTF-8 would spoil it.
  auto put = [&](auto& field, const std::string& v) { data::put(field, raw ? v : cp437(v)); };
  put(c.NAME, f.name);
  put(c.COMPANY, f.company);
  put(c.ADDR_1, f.addr1);
  put(c.ADDR_2, f.addr2);
  put(c.CITY, f.city);
  put(c.STATE, f.state);
  c.ZIP = f.zip;
  c.H_PHONE = f.home;
  c.W_PHONE = f.work;
  c.F_PHONE = f.fax;
  c.NEXT_CALLD = f.date;
  c.NEXT_CALLT = f.time;
  data::Text<25>* users[] = {&c.USER1, &c.USER2, &c.USER3, &c.USER4,
                             &c.USER5, &c.USER6, &c.USER7, &c.USER8};
  for (int i = 0; i < 8; ++i) put(*users[i], f.user[i]);
  return c;
}

// Position i labels user field i + 1, in code page 437. Many expected texts rest on these:
// "Birthday" and "Email" tie fields 1 and 4 to BDAY and EMAIL, the blank third one leaves its
// LABEL out, the fifth needs converting, and the sixth has a quote and a caret to encode. "Spouse"
// turns up in the details of a foreign card.
const UserLabels kLabels = {"Birthday",     "Spouse", "",        "Email",
                            cp437("Größe"), "a\"b^c", "Account", "Notes"};

// Reads a text that must hold exactly one card and cause no error. It returns a value, so it can't
// use the ASSERT macros, which return nothing; it records the failure and hands back an empty
// card, so that the caller's own checks still run. The front() in the message is reached only when
// there is an error.
ParsedCard parse_one(const std::string& text) {
  VcardParse r = parse_vcards(text, kLabels);
  EXPECT_TRUE(r.errors.empty()) << r.errors.front().message << "\n" << text;
  EXPECT_EQ(r.cards.size(), 1u) << text;
  return r.cards.empty() ? ParsedCard{} : std::move(r.cards.front());
}

TEST(VcardRoundTrip, EveryFieldComesBack) {
  std::array<std::string, 8> full_users;
  for (auto& u : full_users) u = full(25);
  // These values must survive writing and reading unchanged. The rows with control bytes give the
  // string's length explicitly, because a literal holding a zero byte would otherwise end there.
  // "Smith,John" is listed because splitting it at the comma and joining with comma and blank
  // would give "Smith, John".
  const struct {
    const char* what;
    ContactRecord con;
  } cases[] = {
      {"all blank", blank()},
      {"every field at full width",
       make({full(30), full(30), full(30), full(30), full(20), full(2), 99999, 9999999999,
             9999999999, 9999999999, platform::kLastDate, make_time(23, 59, 59), full_users},
            true)},
      {"last, first with CP437 letters",
       make({"Müller, Zoë", "Ærø Ålborg ½", "Straße 1", "", "Köln", "NW", 50667, 2125550100,
             2125550199, 2125550188, make_date(12, 21, 2026), make_time(9, 30)})},
      {"box characters and blocks", make({"╔═╗ ║ ╚═╝, ░▒▓", "┼┤├", "█▄▌▐▀", "αßΓπΣσµτ", "∞φε∩≡±≥≤",
                                          "", 1, 1, 1, 1, platform::kFirstDate, make_time(0, 0)})},
      {"separators and backslashes",
       make({"O'Brien; Pat\\x",
             "A,B;C\\D",
             "\\",
             ";",
             ",",
             ";,",
             0,
             0,
             0,
             0,
             0,
             0,
             {"a\\,b", "\\n", ";;;", ",,,", "x:y", "\"quoted\"", "^caret^", "=;:,"}})},
      {"names the N split would not give back", make({"Smith,John",
                                                      "",
                                                      "",
                                                      "second line only",
                                                      "",
                                                      "",
                                                      501,
                                                      0,
                                                      0,
                                                      0,
                                                      0,
                                                      0,
                                                      {"  leading blanks"}})},
      {"two commas", make({"Smith, John, Jr", "Acme"})},
      {"comma first", make({", John"})},
      {"comma last", make({"Smith,"})},
      {"leading blanks in the name", make({"  Smith, John"})},
      {"company only", make({"", "Acme Tools, Inc."})},
      {"a time without a date", make({"x", "", "", "", "", "", 0, 0, 0, 0, 0, make_time(17, 5)})},
      {"a date without a time",
       make({"x", "", "", "", "", "", 0, 0, 0, 0, make_date(2, 29, 2000)})},
      {"control bytes as CP437 glyphs", make({std::string("a\nb\rc\td\x1b", 8),
                                              "",
                                              "",
                                              "",
                                              "",
                                              "",
                                              0,
                                              0,
                                              0,
                                              0,
                                              0,
                                              0,
                                              {std::string("\0\x01\x7f\xff", 4)}},
                                             true)},
  };
  for (const auto& c : cases) {
    const std::string card = to_vcard(c.con, kLabels, "uid-1");
    const ParsedCard back = parse_one(card);
    EXPECT_EQ(describe(back.record), describe(c.con)) << c.what << "\n" << card;
    EXPECT_EQ(back.uid, "uid-1") << c.what;
    // A card written here must read back without a single remark, or each export and import would
    // tell the user about changes that did not happen.
    EXPECT_TRUE(back.notes.empty()) << c.what << ": " << back.notes.front();
  }
}

// Numbers longer than the form shows go out as their digits and must come back as they were:
// eleven digits starting with 1 are not the 1 of North America then.
TEST(VcardRoundTrip, NumbersBeyondTenDigitsComeBackWhole) {
  // Home has eleven digits starting with 1, work has thirteen, and fax is the smallest number of
  // eleven digits. Cutting any of them to ten digits would lose part of the number.
  const ContactRecord con =
      make({"Long, Numbers", "", "", "", "", "", 0, 12555550111, 1234567890123, 10000000000});
  const ParsedCard back = parse_one(to_vcard(con, kLabels, "uid-1"));
  EXPECT_EQ(back.record.H_PHONE, con.H_PHONE);
  EXPECT_EQ(back.record.W_PHONE, con.W_PHONE);
  EXPECT_EQ(back.record.F_PHONE, con.F_PHONE);

  // The leading 1 is dropped only where a plus sign or separators show a number written in the
  // North American way. The last row is bare digits, the form in which long numbers are written
  // out, so its 1 is part of the number and stays.
  const struct {
    const char* tel;
    int64_t number;
  } foreign[] = {
      {"1-212-555-0100", 2125550100},
      {"1 (212) 555-0100", 2125550100},
      {"+1 212 555 0100", 2125550100},
      {"12125550100", 12125550100},
  };
  for (const auto& f : foreign) {
    const ParsedCard card = parse_one(std::string("BEGIN:VCARD\r\nVERSION:4.0\r\nFN:x\r\n") +
                                      "TEL;TYPE=work:" + f.tel + "\r\nEND:VCARD\r\n");
    EXPECT_EQ(card.record.W_PHONE, f.number) << f.tel;
  }
}

TEST(VcardWrite, OneCardExactly) {
  const ContactRecord con = make({"Doe, Jane",
                                  "Acme; Tools, Inc.",
                                  "12 Main St",
                                  "Suite 4",
                                  "Springfield",
                                  "IL",
                                  2139,
                                  2175550100,
                                  2175550123,
                                  0,
                                  make_date(12, 21, 2026),
                                  make_time(9, 30),
                                  {"1970-01-01", "", "", "jane@example.com"}});
  // Worth noting in this text: ZIP 2139 is padded to 02139, the two address lines share the street
  // part with an escaped line break, and work comes before home. The fax number is 0, so it has no
  // line, and the time has no seconds to show. User fields 1 and 4 appear twice, once under their
  // own property and once as BDAY or EMAIL, because their labels say what they hold.
  const std::string expected =
      "BEGIN:VCARD\r\n"
      "VERSION:4.0\r\n"
      "UID:corvane-0123\r\n"
      "FN:Jane Doe\r\n"
      "N:Doe;Jane;;;\r\n"
      "ORG:Acme\\; Tools\\, Inc.\r\n"
      "ADR:;;12 Main St\\nSuite 4;Springfield;IL;02139;\r\n"
      "TEL;TYPE=work:(217) 555-0123\r\n"
      "TEL;TYPE=home:(217) 555-0100\r\n"
      "X-CORVANE-NEXT-CALL:20261221T0930\r\n"
      "X-CORVANE-USER1;LABEL=\"Birthday\":1970-01-01\r\n"
      "BDAY:1970-01-01\r\n"
      "X-CORVANE-USER4;LABEL=\"Email\":jane@example.com\r\n"
      "EMAIL:jane@example.com\r\n"
      "END:VCARD\r\n";
  EXPECT_EQ(to_vcard(con, kLabels, "corvane-0123"), expected);
}

TEST(VcardWrite, LabelsAreQuotedAndKeptWithoutOneWhenBlank) {
  const std::string card = to_vcard(
      make({"x", "", "", "", "", "", 0, 0, 0, 0, 0, 0, {"", "", "three", "", "five", "six"}}),
      kLabels, "u");
  // The third label is blank, so no LABEL parameter is written. Searching with the line ends on
  // both sides matches the whole line and not just part of a longer one.
  EXPECT_NE(card.find("\r\nX-CORVANE-USER3:three\r\n"), std::string::npos) << card;
  EXPECT_NE(card.find("\r\nX-CORVANE-USER5;LABEL=\"Größe\":five\r\n"), std::string::npos) << card;
  // Inside a quoted parameter value a quote mark would end the value, so it is written as ^' and
  // the caret itself as ^^. The label a"b^c therefore becomes a^'b^^c.
  EXPECT_NE(card.find("\r\nX-CORVANE-USER6;LABEL=\"a^'b^^c\":six\r\n"), std::string::npos) << card;
  EXPECT_EQ(card.find("USER1"), std::string::npos) << "empty fields are left out\n" << card;
}

// Every physical line of out, checked for the limit and for whole UTF-8 characters.
void expect_folded_well(const std::string& out, std::string_view original) {
  // Guarantees that the search for a line end below succeeds for the last line as well. An ASSERT
  // here leaves only this helper; the calling test goes on with its next case.
  ASSERT_TRUE(out.ends_with("\r\n"));
  std::string unfolded;
  size_t pos = 0;
  bool first = true;
  while (pos < out.size()) {
    const size_t end = out.find("\r\n", pos);
    ASSERT_NE(end, std::string::npos);
    const std::string_view line(out.data() + pos, end - pos);
    // The limit counts octets, includes the blank that starts a continued line, and leaves out the
    // line end.
    EXPECT_LE(line.size(), 75u) << line;
    // Each physical line is checked alone, so a fold that splits a character fails although the
    // joined text would be valid.
    EXPECT_FALSE(utf8_error_at(line).has_value()) << "a fold inside a character: " << line;
    if (!first) {
      ASSERT_TRUE(line.starts_with(' ')) << line;
      // Exactly one blank belongs to the fold. Any further blanks are part of the value and have
      // to remain.
      unfolded += line.substr(1);
    } else {
      unfolded += line;
    }
    first = false;
    pos = end + 2;
  }
  EXPECT_EQ(unfolded, original);
}

TEST(Folding, SeventyFiveOctetsAndNeverInsideACharacter) {
  const std::string e = "é", box = "░", four = "😀";
  const struct {
    std::string line;
    // The first line takes 75 octets and each later one 74, since its leading blank counts. So 149
    // letters need two lines and 150 need three. A character that does not fit moves down whole:
    // 74 letters and the two octets of é make 76, which takes two lines, while 73 and é end
    // exactly at 75.
    size_t lines;  // physical lines expected
  } cases[] = {
      {std::string(75, 'a'), 1},
      {std::string(76, 'a'), 2},
      {std::string(75 + 74, 'a'), 2},
      {std::string(75 + 74 + 1, 'a'), 3},
      {std::string(74, 'a') + e, 2},          // é would end at octet 76
      {std::string(73, 'a') + e, 1},          // ends exactly at 75
      {std::string(74, 'a') + box + "b", 2},  // 3-octet character across the limit
      {std::string(72, 'a') + four, 2},
      {[&] {
         // Sixty characters of three octets: 25 fill the first line to 75, 24 go on the second
         // because a 25th would make 76 with the blank, and the remaining 11 need a third.
         std::string s;
         for (int i = 0; i < 60; ++i) s += box;
         return s;
       }(),
       3},
      {"", 1},
  };
  for (const auto& c : cases) {
    std::string out;
    append_folded(out, c.line);
    expect_folded_well(out, c.line);
    size_t n = 0;
    // Counts line ends, as each physical line has one. The empty text still gives one line.
    for (size_t p = out.find("\r\n"); p != std::string::npos; p = out.find("\r\n", p + 2)) ++n;
    EXPECT_EQ(n, c.lines) << c.line;
  }
}

TEST(Folding, LongValuesOfACardFoldAndReadBack) {
  std::array<std::string, 8> users;
  // The value alone is as long as a whole line may be, so with the property name in front it has
  // to fold. For user field 2, name and label take 15 + 8 + 36 + 2 = 61 octets, which leaves 14:
  // four characters fit and the last two octets stay unused.
  for (auto& u : users) u = full(25, "░▒▓█");  // 75 octets of UTF-8 each
  const ContactRecord con =
      make({full(30, "═╬"), full(30, "é"), "", "", "", "", 0, 0, 0, 0, 0, 0, users}, true);
  const UserLabels labels = {full(12, "ß"), full(12, "░"), "", "", "", "", "", ""};
  const std::string card = to_vcard(con, labels, "u");
  size_t pos = 0;
  while (pos < card.size()) {
    const size_t end = card.find("\r\n", pos);
    const std::string_view line(card.data() + pos, end - pos);
    EXPECT_LE(line.size(), 75u) << line;
    EXPECT_FALSE(utf8_error_at(line).has_value()) << line;
    pos = end + 2;
  }
  // The card was written with other labels than the ones parse_one reads with, so the user fields
  // have to be found by the number in the property name, not by their label.
  EXPECT_EQ(describe(parse_one(card).record), describe(con));
}

TEST(Escaping, WriteAndReadBack) {
  const struct {
    std::string raw, escaped;
  } cases[] = {
      {"plain", "plain"},
      {"a,b;c\\d", "a\\,b\\;c\\\\d"},
      {"two\nlines", "two\\nlines"},
      {"\\n", "\\\\n"},
      {"", ""},
  };
  for (const auto& c : cases) {
    // Each pair is checked in both directions, which shows that nothing is lost. The fourth row
    // matters most: a backslash followed by n in the text must not come back as a line break.
    EXPECT_EQ(escape_text(c.raw), c.escaped) << c.raw;
    EXPECT_EQ(unescape_text(c.escaped), c.raw) << c.escaped;
  }
  // A backslash before t is no escape of the format, so both characters stay, while a capital N
  // means a line break just as a small one does. Cards that never escape their backslashes thus
  // keep most of a path.
  EXPECT_EQ(unescape_text("C:\\temp\\N"), "C:\\temp\n") << "unknown escapes are kept";
  EXPECT_EQ(split_structured("a\\;b;c\\\\;;d"), (std::vector<std::string>{"a;b", "c\\", "", "d"}));
}

std::string card(std::string_view body, std::string_view version = "3.0") {
  return "BEGIN:VCARD\r\nVERSION:" + std::string(version) + "\r\n" + std::string(body) +
         "END:VCARD\r\n";
}

// Whole notes are compared, with their line number, so a note about the right property on the
// wrong line does not count.
bool has_note(const ParsedCard& c, std::string_view text) {
  for (const auto& n : c.notes)
    if (n == text) return true;
  return false;
}

std::string all_notes(const ParsedCard& c) {
  std::string s;
  for (const auto& n : c.notes) s += n + "\n";
  return s;
}

TEST(VcardRead, ForeignCardsMapWithNotes) {
  // Many details carry an X-CORVANE-AS parameter: it holds the line the field would be written as
  // after the import, while the value is what the foreign card said. "FN:John Q. Doe" beside "Dr.
  // John Q. Doe Jr." is an example. With it a later export can tell whether the field has changed
  // since. Details without it, such as NOTE:hello, belong to no field.
  const struct {
    const char* what;
    std::string text;
    Fields expected;
    std::vector<std::string> notes;    // each must be among the card's notes
    std::vector<std::string> details;  // the imported details, exactly
  } cases[] = {
      {"a 3.0 card from a phone",
       card("N:Doe;John;Q.;Dr.;Jr.\r\nFN:Dr. John Q. Doe Jr.\r\n"
            "TEL;TYPE=CELL:+1 (555) 010-9999\r\nTEL;TYPE=HOME,VOICE:555.010.1111\r\n"
            "PHOTO;ENCODING=b;TYPE=JPEG:AAAA\r\nNOTE:hello\r\n"),
       {.name = "Doe, John Q.", .home = 5550101111, .work = 5550109999},
       {"line 3: N as written kept in the imported details", "line 5: TEL;TYPE=cell mapped to Work",
        "line 7: PHOTO kept in the imported details", "line 8: NOTE kept in the imported details"},
       {"N;X-CORVANE-AS=\"N:Doe;John Q.;;;\":Doe;John;Q.;Dr.;Jr.",
        "FN;X-CORVANE-AS=\"FN:John Q. Doe\":Dr. John Q. Doe Jr.",
        "PHOTO:data:image/jpeg;base64,AAAA", "NOTE:hello"}},
      {"vCard 2.1 style bare types and groups, numbers of seven digits",
       card("FN:Ann\r\nitem1.TEL;WORK;FAX:5550100\r\nitem1.X-ABLABEL:Office\r\n"
            "TEL;TYPE=work;TYPE=voice:tel:555-0101\r\nTEL:2125550102\r\n"),
       {.name = "Ann", .home = 2125550102},
       {"line 4: TEL \"5550100\" (not a ten-digit number) kept in the imported details",
        "line 5: X-ABLABEL kept in the imported details",
        "line 7: TEL without a type mapped to Home"},
       {"item1.TEL;TYPE=work,fax:5550100", "item1.X-ABLABEL:Office",
        "TEL;TYPE=work;TYPE=voice:tel:555-0101"}},
      {"address with extended part, ZIP+4 and country",
       "BEGIN:VCARD\nVERSION:4.0\nFN:B\nADR;TYPE=home:PO 7;Apt 4;1 Long Rd\\n2nd;Town;ca;"
       "02139-1234;USA\nEND:VCARD\n",
       {.name = "B",
        .addr1 = "1 Long Rd",
        .addr2 = "2nd, Apt 4",
        .city = "Town",
        .state = "ca",
        .zip = 2139},
       {"line 4: ADR as written kept in the imported details",
        "line 4: ADR: postal code 02139-1234 cut to 02139"},
       {"ADR;X-CORVANE-AS=\"ADR:;;1 Long Rd\\n2nd\\, Apt 4;Town;ca;02139;\";TYPE=home:PO 7;Apt "
        "4;1 Long Rd\\n2nd;Town;ca;02139-1234;USA"}},
      {"texts too long, and letters code page 437 has not",
       card("FN:" + std::string(40, 'n') +
            "\r\nORG:Łódź Works;Sales\r\n"
            "X-CORVANE-USER2:" +
            std::string(30, 'u') + "\r\n"),
       {.name = std::string(30, 'n'), .company = "Lódz Works", .user = {"", std::string(25, 'u')}},
       {"line 3: Name: cut to 30 characters",
        "line 4: Company: letters not in code page 437 transliterated (\"Lódz Works\")",
        "line 4: ORG: organisational units left out of Company",
        "line 5: User 2: cut to 25 characters"},
       {"FN;X-CORVANE-AS=\"FN:" + std::string(30, 'n') + "\":" + std::string(40, 'n'),
        "ORG;X-CORVANE-AS=\"ORG:Lódz Works\":Łódź Works;Sales",
        "X-CORVANE-USER2;X-CORVANE-AS=\"X-CORVANE-USER2;LABEL=^'Spouse^':" + std::string(25, 'u') +
            "\":" + std::string(30, 'u')}},
      {"an organisation's card keeps the name blank",
       card("FN:Acme\r\nN:;;;;\r\nORG:Acme\r\nKIND:org\r\n", "4.0"),
       {.company = "Acme"},
       {},
       {}},
      {"a postcode that is no number, and a line break in a single-line field",
       card("FN:two\\nlines\r\nADR:;;;London;;SW1A 1AA;\r\n"),
       {.name = "two lines", .city = "London"},
       {"line 3: Name: line breaks and tabs became blanks",
        "line 4: ADR: postal code \"SW1A 1AA\" left out of the ZIP field (not a number of up to 5 "
        "digits)"},
       {"FN;X-CORVANE-AS=\"FN:two lines\":two\\nlines",
        "ADR;X-CORVANE-AS=\"ADR:;;;London;;;\":;;;London;;SW1A 1AA;"}},
      {"duplicates, international numbers and a bad next call",
       card("FN:A\r\nFN:B\r\nTEL;TYPE=work:+44 20 7946 0000\r\nTEL;TYPE=work:020 7946 0958\r\n"
            "TEL;TYPE=work:555-1234\r\nX-CORVANE-NEXT-CALL:20260230\r\nX-CORVANE-USER9:x\r\n"),
       {.name = "A"},
       {"line 4: FN (another one) kept in the imported details",
        "line 5: TEL \"+44 20 7946 0000\" (not a ten-digit number) kept in the imported details",
        "line 6: TEL \"020 7946 0958\" (not a ten-digit number) kept in the imported details",
        "line 7: TEL \"555-1234\" (not a ten-digit number) kept in the imported details",
        "line 8: X-CORVANE-NEXT-CALL \"20260230\" (not a date from 1801 to 2099 and a time) kept "
        "in the imported details",
        "line 9: X-CORVANE-USER9 kept in the imported details"},
       {"FN:B", "TEL;TYPE=work:+44 20 7946 0000", "TEL;TYPE=work:020 7946 0958",
        "TEL;TYPE=work:555-1234", "X-CORVANE-NEXT-CALL:20260230", "X-CORVANE-USER9:x"}},
      {"next call in the extended form, folding with a tab, a byte order mark",
       "\xEF\xBB\xBF" + card("FN:Lo\r\n\tng\r\nX-CORVANE-NEXT-CALL:2026-12-21T09:30:15\r\n"),
       {.name = "Long", .date = make_date(12, 21, 2026), .time = make_time(9, 30, 15)},
       {},
       {}},
      {"no VERSION",
       "BEGIN:VCARD\r\nFN:x\r\nEND:VCARD\r\n",
       {.name = "x"},
       {"line 1: no VERSION; read as 4.0"},
       {}},
      {"user fields named by their descriptions: Birthday (1) and Email (4)",
       card("FN:x\r\nEMAIL;TYPE=work:x@example.com\r\nEMAIL:second@example.com\r\n"
            "BDAY:1970-01-01\r\nURL:https://example.com\r\n"),
       {.name = "x", .user = {"1970-01-01", "", "", "x@example.com"}},
       {"line 4: EMAIL mapped to User 4", "line 5: EMAIL kept in the imported details",
        "line 6: BDAY mapped to User 1", "line 7: URL kept in the imported details"},
       {"EMAIL:second@example.com", "URL:https://example.com"}},
      {"an e-mail address longer than its user field stays whole in the details",
       card("FN:x\r\nEMAIL:" + std::string(30, 'e') + "@example.com\r\n"),
       {.name = "x"},
       {"line 4: EMAIL (longer than User 4's 25 characters) kept in the imported details"},
       {"EMAIL:" + std::string(30, 'e') + "@example.com"}},
      {"Cyrillic, Greek and Chinese names are transliterated, the card's own kept",
       card("N:Иванов;Иван;;;\r\nFN:Иван Иванов\r\nORG:Αθήνα 北京\r\n"),
       {.name = "Ivanov, Ivan", .company = "Athena bei jing"},
       {"line 3: Name: letters not in code page 437 transliterated (\"Ivanov, Ivan\")"},
       {"N;X-CORVANE-AS=\"N:Ivanov;Ivan;;;\":Иванов;Иван;;;",
        "FN;X-CORVANE-AS=\"FN:Ivan Ivanov\":Иван Иванов",
        "ORG;X-CORVANE-AS=\"ORG:Athena bei jing\":Αθήνα 北京"}},
  };
  for (const auto& c : cases) {
    const ParsedCard got = parse_one(c.text);
    // The expected fields are given in UTF-8 and converted by make(), so they have to use letters
    // the code page has, as in "Lódz Works" for "Łódź Works".
    EXPECT_EQ(describe(got.record), describe(make(c.expected))) << c.what;
    for (const auto& n : c.notes)
      EXPECT_TRUE(has_note(got, n)) << c.what << ": missing \"" << n << "\" among\n"
                                    << all_notes(got);
    // Details are compared as a whole list, order included: they are what is kept of the foreign
    // card, so one missing or doubled would lose or repeat data on export. Notes only inform, so
    // there it is enough that the named ones are present.
    EXPECT_EQ(got.details, c.details) << c.what;
  }
}

// vCard 2.1 as phones and Outlook write it: quoted-printable with soft line breaks, a
// character set of its own, base64 photos, bare types; and a quoted type list of 4.0.
TEST(VcardRead, VersionTwoOneEncodingsAndCharsets) {
  // One soft line break falls inside a name: the equals sign at the end joins the next line
  // although it has no leading blank. The company's single byte E9 is é only under the charset its
  // line names. The photo's base64 runs over indented lines and ends at an empty one, and the
  // second card's lines end in two carriage returns and a line feed.
  const std::string text =
      "BEGIN:VCARD\r\nVERSION:2.1\r\n"
      "N;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:M=C3=BCller;J=C3=BC=\r\nrgen;;;\r\n"
      "ORG;CHARSET=ISO-8859-1:Caf\xE9 Sol\r\n"
      "TEL;WORK;VOICE:(212) 555-0100\r\n"
      "TEL;CELL:+49 171 1234567\r\n"
      "NOTE;ENCODING=QUOTED-PRINTABLE:line one=0D=0Aline two\r\n"
      "PHOTO;ENCODING=BASE64;TYPE=JPEG:\r\n /9j/4AAQ\r\n SkZJRg==\r\n\r\n"
      "END:VCARD\r\r\n"
      "BEGIN:VCARD\r\r\nVERSION:4.0\r\r\nFN:Quoted\r\r\n"
      "TEL;TYPE=\"work,voice\":212-555-0111\r\r\nEND:VCARD\r\r\n";
  const VcardParse r = parse_vcards(text, kLabels);
  ASSERT_TRUE(r.errors.empty()) << r.errors.front().message;
  ASSERT_EQ(r.cards.size(), 2u);
  const ParsedCard& a = r.cards[0];
  EXPECT_EQ(platform::cp437_to_utf8(data::text(a.record.NAME)), "Müller, Jürgen");
  EXPECT_EQ(platform::cp437_to_utf8(data::text(a.record.COMPANY)), "Café Sol");
  EXPECT_EQ(a.record.W_PHONE, 2125550100);
  // The mobile number stays in the details, since it is not a ten-digit number. The encoded line
  // break in the note comes out as an escaped one, and the photo's pieces are joined into one data
  // URI.
  EXPECT_EQ(a.details, (std::vector<std::string>{"TEL;TYPE=cell:+49 171 1234567",
                                                 "NOTE:line one\\nline two",
                                                 "PHOTO:data:image/jpeg;base64,/9j/4AAQSkZJRg=="}))
      << all_notes(a);
  // A quoted type list has to be taken apart at its comma, or "work,voice" would be one unknown
  // type and the number would not land in the work field.
  EXPECT_EQ(r.cards[1].record.W_PHONE, 2125550111) << all_notes(r.cards[1]);
}

// What no field took goes back out as it came in, and the card's own form of a field comes
// back only while the field is unchanged.
TEST(VcardWrite, ImportedDetailsGoBackOutWhileTheFieldsAreUnchanged) {
  const ParsedCard in = parse_one(card("N:Иванов;Иван;;;\r\nFN:Иван Иванов\r\n"
                                       "EMAIL:ivan@example.com\r\nTEL:+7 495 123-45-67\r\n"));
  // From here the details take the path they take in use: laid out as memo text, stored in a note,
  // and read from the note again.
  const std::string memo = details_memo(in.details);
  data::NoteRecord note{};
  // The memo may be shorter than the field, and what follows it has to be blank, as in a stored
  // note, or the reader would take other bytes for text.
  std::memset(&note, ' ', sizeof note);
  std::memcpy(note.NOTES, memo.data(), memo.size());
  const std::vector<std::string> back = details_lines(note);
  EXPECT_EQ(back, in.details);

  const std::string out = to_vcard(in.record, kLabels, "u-1", back);
  for (const char* line : {"\r\nFN:Иван Иванов\r\n", "\r\nN:Иванов;Иван;;;\r\n",
                           "\r\nEMAIL:ivan@example.com\r\n", "\r\nTEL:+7 495 123-45-67\r\n"})
    EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
  // Neither name line may also appear in its transliterated form: the card's own form replaces it
  // and is not added to it.
  EXPECT_EQ(out.find("Ivanov"), std::string::npos) << out;
  // Read back, the same contact and the same details: nothing more to keep.
  const ParsedCard again = parse_one(out);
  EXPECT_EQ(describe(again.record), describe(in.record));
  // Reading our own export must not pile up details, or they would grow with every round of export
  // and import.
  EXPECT_EQ(again.details.size(), in.details.size());

  ContactRecord renamed = in.record;
  // The name no longer gives the line recorded at the import, so the Cyrillic N and FN are out of
  // date and both are written from the field. The e-mail address depends on no field and goes out
  // as before.
  data::put(renamed.NAME, "Petrov, Ivan");
  const std::string changed = to_vcard(renamed, kLabels, "u-1", back);
  EXPECT_NE(changed.find("\r\nFN:Ivan Petrov\r\n"), std::string::npos) << changed;
  EXPECT_EQ(changed.find("Иванов"), std::string::npos) << changed;
  EXPECT_NE(changed.find("\r\nEMAIL:ivan@example.com\r\n"), std::string::npos) << changed;

  // A line that would end at a row's last column does not run on into the next one.
  const std::vector<std::string> lines = {std::string(39, 'x'), "NOTE:" + std::string(73, 'y'),
                                          "URL:z"};
  const std::string m = details_memo(lines);
  // Blanked again because the second memo goes into the same record, and what is left of the first
  // one would show behind it.
  std::memset(&note, ' ', sizeof note);
  std::memcpy(note.NOTES, m.data(), m.size());
  EXPECT_EQ(details_lines(note), lines);
}

// Details too long for one memo go on over as many notes as they take: each memo fits its
// note, and the lines read back from the notes in order, joined where one ran on, are the
// lines given. Among the cases, a photo of 60,000 characters, lines that only just fit or
// just do not, a blank and a letter the code page lacks where a piece would end, and
// more than the notes may hold (left out whole).
TEST(VcardDetails, LongLinesGoOnOverTheNextNotesAndComeBackWhole) {
  // One row less than the memo has. The rows below use this to sit just inside or outside the
  // limit: a line one character shorter than this still fits one memo, and one as long as the
  // whole memo needs a second.
  const size_t memo_room = (data::kMemoSize / data::kMemoLine - 1) * data::kMemoLine;
  std::string blanks_at_ends;
  // Each round adds 38 letters and a blank, 39 characters, so the text has a blank at regular
  // places over more than one memo. Where a piece ends with such a blank, it looks the same as the
  // memo's own filling and is easily lost when the pieces are joined.
  for (int i = 0; i < 700; ++i) blanks_at_ends += std::string(38, 'b') + " ";
  blanks_at_ends += "end";  // a line's own trailing blanks are not kept, as ever
  const std::string photo = "PHOTO;ENCODING=b;TYPE=JPEG:" + std::string(60'000, 'A');
  struct Case {
    const char* what;
    std::vector<std::string> lines;
    size_t notes;
    // Lines that do not fit into the notes at all. Left out of a row, it means that everything
    // must be kept.
    size_t left_out = 0;
  };
  const std::vector<Case> cases = {
      {"a short line", {"EMAIL:ann@example.com"}, 1},
      {"a photo among others", {"EMAIL:a@b.c", photo, "URL:http://x"}, 5},
      {"a line that just fits one memo", {std::string(memo_room - 1, 'x')}, 1},
      {"a line a character too long for one", {std::string(data::kMemoSize, 'x')}, 2},
      {"two that fit only apart",
       {std::string(memo_room / 2 + 100, 'p'), std::string(memo_room / 2 + 100, 'q')},
       2},
      {"blanks at the rows' ends", {blanks_at_ends}, 2},
      {"letters the code page lacks", {"NOTE:" + std::string(20'000, 'x') + "\xD0\x98\xD0\xB2"}, 2},
      {"more than the notes hold",
       {std::string(60'000, 'a'), std::string(60'000, 'b'), std::string(60'000, 'c'),
        std::string(60'000, 'd'), std::string(60'000, 'e'), "URL:http://after"},
       16,
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> left_out;
    const std::vector<std::string> memos = details_memos(c.lines, &left_out);
    EXPECT_EQ(memos.size(), c.notes);
    EXPECT_EQ(left_out.size(), c.left_out);
    std::vector<std::string> back;
    for (const std::string& m : memos) {
      // Has to come before the copy below: a longer memo would be written past the end of the
      // note's field.
      ASSERT_LE(m.size(), data::kMemoSize);
      data::NoteRecord note{};
      std::memset(&note, ' ', sizeof note);
      std::memcpy(note.NOTES, m.data(), m.size());
      // The memos must be added in order, since a piece that continues a line is joined to what
      // the note before it left in the list.
      append_details(back, details_lines(note));
    }
    std::vector<std::string> kept;
    // The expected lines are those given minus those reported as left out, in their old order. A
    // line that is neither read back nor reported therefore fails the test.
    for (const std::string& l : c.lines)
      if (std::find(left_out.begin(), left_out.end(), l) == left_out.end()) kept.push_back(l);
    ASSERT_EQ(back.size(), kept.size());
    // Compared through EXPECT_TRUE so that a failure prints the line's index and not two texts of
    // 60,000 characters.
    for (size_t i = 0; i < kept.size(); ++i) EXPECT_TRUE(back[i] == kept[i]) << "line " << i;
  }
}

TEST(VcardRead, OversizedInputStaysBounded) {
  // Far beyond the limit of 65,536 bytes for a line. Just this property is dropped, with a note;
  // the name on the line before it is still read.
  const std::string photo = "PHOTO:" + std::string(200'000, 'A') + "\r\n";
  const ParsedCard got = parse_one(card("FN:Pic\r\n" + photo));
  EXPECT_EQ(data::text(got.record.NAME), "Pic");
  EXPECT_TRUE(has_note(got, "line 4: PHOTO dropped (a line longer than 65536 bytes)"))
      << all_notes(got);

  std::string junk;
  for (int i = 0; i < 1000; ++i) junk += "NOTE:" + std::to_string(i) + "\r\n";
  const ParsedCard many = parse_one(card("FN:Many\r\n" + junk));
  ASSERT_EQ(many.notes.size(), 201u);
  EXPECT_EQ(many.notes[199], "line 203: NOTE kept in the imported details");
  EXPECT_EQ(many.notes[200], "line 1: 800 more notes left out");
}

TEST(VcardRead, DamagedInputIsRejectedByCardWithItsLine) {
  const std::string good = card("FN:Good\r\n");  // 4 lines
  // Each row puts one fault beside the good card. Columns count from 1: "FN:Andr" has seven
  // characters, so the bad byte after it is at column 8. One literal is split after \x01 because
  // the b behind it would otherwise be read as another hex digit.
  const struct {
    const char* what;
    std::string text;
    std::string message;
  } cases[] = {
      {"no END before the next card", "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Lost\r\n" + good,
       "line 4: the card begun at line 1 has no END:VCARD"},
      {"no END before the input ends", good + "BEGIN:VCARD\r\nFN:Cut off\r\n",
       "line 5: the card begun here has no END:VCARD (the input ends first)"},
      {"a folded line that lost its blank", card("NOTE:first half\r\nsecond half\r\n") + good,
       "line 4: no ':' after the property name (a folded line without its leading blank?)"},
      {"a continuation after an empty line", card("FN:x\r\n\r\n continued\r\n") + good,
       "line 5: a continued line (beginning with a blank) with nothing to continue"},
      {"bad UTF-8", card("FN:Andr\xE9\r\n") + good,
       "line 3: not UTF-8 (byte 0xE9 at column 8 of the unfolded line)"},
      {"UTF-8 broken across a fold", card("FN:Andr\xC3\r\n x\r\n") + good,
       "line 3: not UTF-8 (byte 0xC3 at column 8 of the unfolded line)"},
      {"a control character",
       card("FN:a\x01"
            "b\r\n") +
           good,
       "line 3: control character U+0001 at column 5 of the unfolded line"},
      {"a C1 control character", card("FN:a\xC2\x85\r\n") + good,
       "line 3: control character U+0085 at column 5 of the unfolded line"},
      {"an unknown version", card("FN:x\r\n", "5.0") + good,
       "line 2: unknown vCard version \"5.0\"; the card is skipped"},
      {"an unclosed quote", card("TEL;TYPE=\"work:555\r\n") + good,
       "line 3: a quoted parameter value of TEL is not closed"},
      {"no property name", card(":value\r\n") + good, "line 3: a line without a property name"},
      {"text outside a card", "garbage\r\nmore garbage\r\n" + good,
       "line 1: text outside a card (BEGIN:VCARD expected)"},
      {"END without BEGIN", good + "END:VCARD\r\n", "line 5: END:VCARD without BEGIN:VCARD"},
  };
  for (const auto& c : cases) {
    const VcardParse r = parse_vcards(c.text);
    // One fault gives one error, even where several lines are hit: the two lines of garbage before
    // the card are reported once, at the first.
    ASSERT_EQ(r.errors.size(), 1u) << c.what;
    EXPECT_EQ(r.errors[0].message, c.message) << c.what;
    // Only a card of a version nobody knows is skipped; the rest is damage to the file.
    EXPECT_EQ(r.errors[0].damaged, c.message.find("version") == std::string::npos) << c.what;
    // Reading has to pick up again at the next BEGIN, whether the damage came before or after it.
    // The check also protects the access to the first card below.
    ASSERT_EQ(r.cards.size(), 1u) << c.what << ": the good card is still read";
    EXPECT_EQ(data::text(r.cards[0].record.NAME), "Good") << c.what;
  }
}

// Damage at random places: whatever comes back, nothing crashes (the sanitizer build watches
// memory), and every error names its line.
TEST(VcardRead, RandomDamageIsReportedNotFatal) {
  std::string good;
  for (int i = 0; i < 5; ++i)
    good += to_vcard(make({"Müller, Zoë",
                           "Ærø ░▒▓",
                           "1 Road",
                           "Flat 2",
                           "Town",
                           "NY",
                           12345,
                           2125550100,
                           2125550101,
                           2125550102,
                           make_date(1, 2, 2026),
                           make_time(3, 4),
                           {"a,b;c", "", "", "", "", "", "", "z"}}),
                     kLabels, "u" + std::to_string(i));
  // Characters that mean something to the format, such as line ends, separators, quote, backslash
  // and caret, together with control bytes and bytes that are not valid UTF-8 on their own. They
  // do more harm to a card than random letters would.
  const char noise[] = {'\r', '\n',   ' ',    ':',    ';',    '"',    '\\', ',',
                        '=',  '\x00', '\x01', '\xC3', '\xA9', '\xFF', 'T',  '^'};
  // A fixed seed makes each run try the same damage, so a failure can be repeated.
  uint32_t seed = 12345;
  // A small generator that relies on unsigned numbers wrapping around. The lowest eight bits are
  // thrown away because in this kind of generator they repeat after a few steps. The argument must
  // not be 0.
  auto rnd = [&](uint32_t n) {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % n;
  };
  for (int round = 0; round < 3000; ++round) {
    // Damage starts from the whole text each round and does not add up over the rounds. With at
    // most four edits of up to eight characters each, the text never runs empty, which the choice
    // of a position relies on.
    std::string text = good;
    const int edits = 1 + static_cast<int>(rnd(4));
    for (int e = 0; e < edits; ++e) {
      const size_t at = rnd(static_cast<uint32_t>(text.size()));
      switch (rnd(3)) {
        case 0:
          text[at] = noise[rnd(sizeof noise)];
          break;
        case 1:
          text.erase(at, 1 + rnd(8));
          break;
        default:
          text.insert(at, 1, noise[rnd(sizeof noise)]);
      }
    }
    const VcardParse r = parse_vcards(text);
    // Five cards go in. Damage may lose some, but it must not make the reader produce a flood of
    // them.
    EXPECT_LE(r.cards.size(), 6u);
    for (const auto& err : r.errors)
      EXPECT_TRUE(err.message.starts_with("line " + std::to_string(err.line) + ": "))
          << err.message;
  }
}

TEST(Uid, StableUnderEditsOfOtherFieldsAndDistinctForDuplicates) {
  ContactRecord a = make({"Doe, Jane", "Acme"});
  const std::string uid = contact_uid(a);
  EXPECT_TRUE(std::regex_match(uid, std::regex("corvane-[0-9a-f]{16}"))) << uid;
  data::put(a.CITY, "Elsewhere");
  a.W_PHONE = 5550100;
  EXPECT_EQ(contact_uid(a), uid) << "only name and company make the UID";
  EXPECT_EQ(contact_uid(make({"DOE, JANE", "ACME"})), uid) << "case folded as the keys fold";
  EXPECT_NE(contact_uid(make({"Doe, Jane", "Acme2"})), uid);
  // Put together, both pairs read "Doe, JaneAcme". They must still differ, so the place where the
  // name ends and the company begins has to count in the UID.
  EXPECT_NE(contact_uid(make({"Doe, JaneA", "cme"})), contact_uid(make({"Doe, Jane", "Acme"})));

  // In name key order: a run of equal names, another company inside it, then the next name.
  UidAssigner uids;
  // The assigner remembers what it has handed out within a run of equal names, so the order of
  // these calls is part of the test. The first contact of a kind gets the plain UID although its
  // city and phone were changed above.
  EXPECT_EQ(uids.next(a), uid);
  EXPECT_EQ(uids.next(make({"Doe, Jane", "Other Co"})),
            contact_uid(make({"Doe, Jane", "Other Co"})));
  // Counting goes on past the other company in between and ignores case: this is the second Doe at
  // Acme, and the next call is the third.
  EXPECT_EQ(uids.next(make({"doe, jane", "acme"})), uid + "-2");
  EXPECT_EQ(uids.next(a), uid + "-3");
  // A new name starts afresh, with no number until the name comes again.
  EXPECT_EQ(uids.next(make({"Other"})), contact_uid(make({"Other"})));
  EXPECT_EQ(uids.next(make({"Other"})), contact_uid(make({"Other"})) + "-2");
}

TEST(VcardRead, HundredThousandCardsStreamOneByOne) {
  // A tenth under the sanitizers: every card runs the same code.
  const int kCards = corvane::testing::sanitized() ? 10'000 : 100'000;
  std::string text;
  // Reserves about 400 bytes for each card, so that the text is not copied again and again while
  // it grows.
  text.reserve(static_cast<size_t>(kCards) * 400);
  UidAssigner uids;
  for (int i = 0; i < kCards; ++i) {
    // The values vary with the index so that a card mixed up with its neighbour is noticed.
    // Remainders keep ZIP within five digits and the time within a day, and the phone numbers stay
    // at ten digits for every index.
    const ContactRecord con = make({"Name" + std::to_string(i) + ", Zoë",
                                    "Company ░ " + std::to_string(i % 97),
                                    "Street " + std::to_string(i),
                                    "",
                                    "City",
                                    "NY",
                                    i % 100000,
                                    2125550000 + i,
                                    2125550000 - i,
                                    0,
                                    platform::kFirstDate + i % 100000,
                                    make_time(i % 24, i % 60),
                                    {"u1-" + std::to_string(i), "", "", "", "", "", "", "u8"}});
    text += to_vcard(con, kLabels, uids.next(con));
  }
  // Started after the cards are written, so that the time covers reading alone. It is printed and
  // not checked, as it depends on the machine.
  const auto start = std::chrono::steady_clock::now();
  size_t seen = 0, errors = 0;
  bool all_match = true;
  // Each card is handed over as soon as it is read instead of being collected in a list, and the
  // return value is the number of cards, compared below with those that arrived.
  const size_t n = read_vcards(
      text, kLabels,
      [&](ParsedCard&& c) {
        // The count of cards seen so far doubles as the index of the one expected, so the cards
        // must arrive in the order of the text.
        const std::string expect = "Name" + std::to_string(seen) + ", Zoë";
        // Gathers the outcome in one flag instead of making a check for every card, which would
        // add its own time to the measurement and could print thousands of failures. After the
        // first mismatch the flag stays false.
        all_match = all_match && platform::cp437_to_utf8(data::text(c.record.NAME)) == expect &&
                    c.record.H_PHONE == 2125550000 + static_cast<int64_t>(seen) && c.notes.empty();
        ++seen;
      },
      [&](CardError&&) { ++errors; });
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  std::printf("read %d cards (%zu MB) in %.0f ms\n", kCards, text.size() >> 20, ms);
  EXPECT_EQ(n, static_cast<size_t>(kCards));
  EXPECT_EQ(seen, static_cast<size_t>(kCards));
  EXPECT_EQ(errors, 0u);
  EXPECT_TRUE(all_match);
}

}  // namespace
}  // namespace corvane::exchange
