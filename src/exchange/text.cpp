/*
 * Turns text between UTF-8 and CP437 and reads and writes the line syntax that iCalendar content
 * uses. Inward, LineReader joins folded lines into one ContentLine, parse_property splits that
 * into group, name, parameters and a raw value, and unescape_text or split_structured decodes the
 * value. Outward, escape_text and quote_param encode values and append_folded breaks the finished
 * line. field_text fits decoded text to a CP437 field and reports each loss through its note
 * callback. The ICU transliterators are the only state shared between calls; a LineReader keeps
 * its own position and line count.
 */
#include "exchange/text.h"

#include <unicode/translit.h>
#include <unicode/ucnv.h>
#include <unicode/unistr.h>

#include <cstdio>
#include <memory>

#include "platform/files/fixed_text.h"
#include "platform/io/cp437.h"

namespace corvane::exchange {

namespace {

constexpr size_t kFoldAt = 75;

bool is_continuation_byte(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The dot is left out because parse_property handles it apart, as the end of a group prefix.
bool is_name_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

// RFC 6868: ^n, ^^ and ^' stand for a line feed, a caret and a double quote.
std::string uncaret(std::string_view s) {
  // Undoes quote_param in one pass from the left, so "^^n" gives a caret and an n, not a line
  // feed. A caret before any other character, or at the end, stays as it is.
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '^' && i + 1 < s.size()) {
      const char n = s[i + 1];
      if (n == 'n' || n == 'N') {
        out += '\n';
        ++i;
        continue;
      }
      if (n == '^' || n == '\'') {
        out += n == '^' ? '^' : '"';
        ++i;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

}  // namespace

// Appends line with its CRLF, broken so that no output line exceeds 75 octets before the line end.
// 160 ASCII characters go out as 75, then a blank and 74, then a blank and 11. The cut moves back
// to the first byte of a character, so a UTF-8 sequence is not split over two lines.
void append_folded(std::string& out, std::string_view line) {
  size_t room = kFoldAt;
  while (line.size() > room) {
    size_t cut = room;
    while (cut > 0 && is_continuation_byte(line[cut])) --cut;
    out.append(line.substr(0, cut));
    out += "\r\n ";
    line.remove_prefix(cut);
    room = kFoldAt - 1;  // the leading blank counts
  }
  out.append(line);
  out += "\r\n";
}

// The inverse of unescape_text. It works byte by byte, which is sound for UTF-8 because bytes of
// longer sequences never equal these ASCII characters. A carriage return passes unchanged.
std::string escape_text(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (char c : utf8) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case ',':
        out += "\\,";
        break;
      case ';':
        out += "\\;";
        break;
      case '\n':
        out += "\\n";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// A double quote has to be encoded because parse_property ends a quoted value at the next one; the
// caret is doubled so that uncaret can tell a literal one from an escape.
std::string quote_param(std::string_view utf8) {
  std::string out = "\"";
  for (char c : utf8) {
    switch (c) {
      case '"':
        out += "^'";
        break;
      case '^':
        out += "^^";
        break;
      case '\n':
        out += "^n";
        break;
      default:
        out += c;
    }
  }
  out += '"';
  return out;
}

std::string field_text(std::string_view utf8, size_t width, std::string_view what,
                       const std::function<void(std::string)>& note) {
  // Breaks become blanks before the conversion, which would otherwise treat them as control
  // characters. A CRLF gives two blanks.
  std::string clean(utf8);
  bool broken = false;
  for (char& c : clean) {
    if (c == '\n' || c == '\r' || c == '\t') {
      c = ' ';
      broken = true;
    }
  }
  if (broken) note(std::string(what) + ": line breaks and tabs became blanks");
  bool changed = false;
  std::string cp = to_cp437_transliterated(clean, &changed);
  if (changed) {
    note(std::string(what) + ": letters not in code page 437 transliterated (\"" +
         platform::cp437_to_utf8(platform::rtrim(cp)) + "\")");
  }
  cp = std::string(platform::rtrim(cp));
  // Width is checked after conversion, since transliterating can change the length, and after
  // trimming, so that trailing blanks alone cause no note. The cut may end on a blank, hence the
  // second trim.
  if (cp.size() > width) {
    note(std::string(what) + ": cut to " + std::to_string(width) + " characters");
    cp = std::string(platform::rtrim(std::string_view(cp).substr(0, width)));
  }
  return cp;
}

namespace {

// ICU's transliterators, made once: building one reads its rules, which takes milliseconds.
struct Transliterators {
  std::unique_ptr<icu::Transliterator> to_latin, to_ascii;
  Transliterators() {
    UErrorCode status = U_ZERO_ERROR;
    to_latin.reset(icu::Transliterator::createInstance("Any-Latin", UTRANS_FORWARD, status));
    if (U_FAILURE(status)) to_latin.reset();
    // ICU calls do nothing when handed a failed status, so without this reset a failure of the
    // first transliterator would take the second with it.
    status = U_ZERO_ERROR;
    to_ascii.reset(icu::Transliterator::createInstance("Latin-ASCII", UTRANS_FORWARD, status));
    if (U_FAILURE(status)) to_ascii.reset();
  }
};

const Transliterators& transliterators() {
  static const Transliterators t;
  return t;
}

std::string through(const icu::Transliterator* t, std::string_view utf8) {
  // A transliterator that could not be made leaves the text as it is; conversion then goes on
  // without that step.
  if (!t) return std::string(utf8);
  icu::UnicodeString u =
      icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
  t->transliterate(u);
  std::string out;
  u.toUTF8String(out);
  return out;
}

// Appends the CP437 form of a run of characters the code page lacks.
void append_run(std::string& out, std::string_view run) {
  const Transliterators& t = transliterators();
  const std::string latin = through(t.to_latin.get(), run);
  for (size_t i = 0; i < latin.size();) {
    char32_t ch = 0;
    const size_t n = platform::decode_utf8(std::string_view(latin).substr(i), ch);
    if (n == 0) break;
    const std::string_view one = std::string_view(latin).substr(i, n);
    // The code page is tried before ASCII, so an accented letter it has is kept: in a run "éő" the
    // é stays and only the ő goes on to Latin-ASCII and becomes o.
    if (auto b = platform::unicode_to_cp437(ch); b && !(n == 1 && ch == 0xFFFD)) {
      out += static_cast<char>(*b);
    } else {
      for (char c : platform::utf8_to_cp437(through(t.to_ascii.get(), one))) out += c;
    }
    i += n;
  }
}

}  // namespace

std::string to_cp437_transliterated(std::string_view utf8, bool* changed) {
  // One entry per decoded character; at and length are byte positions in utf8, so that a run can
  // be cut out of the original text later.
  struct Char {
    size_t at, length;
    std::optional<uint8_t> cp437;
    bool malformed, ascii;
  };
  std::vector<Char> chars;
  chars.reserve(utf8.size());
  bool any_missing = false;
  for (size_t i = 0; i < utf8.size();) {
    char32_t ch = 0;
    const size_t n = platform::decode_utf8(utf8.substr(i), ch);
    // A properly encoded U+FFFD takes three bytes, so a length of 1 tells a byte that could not be
    // decoded from that character itself.
    const bool malformed = n == 1 && ch == 0xFFFD && static_cast<unsigned char>(utf8[i]) >= 0x80;
    const auto b = malformed ? std::nullopt : platform::unicode_to_cp437(ch);
    any_missing = any_missing || !b;
    chars.push_back({i, n, b, malformed, ch < 0x80});
    i += n;
  }
  if (!any_missing) {
    std::string out;
    out.reserve(chars.size());
    for (const Char& c : chars) out += static_cast<char>(*c.cp437);
    return out;
  }
  // Set only here and never cleared, so the caller must start it as false. Malformed bytes and
  // controls without a glyph count as changes too.
  if (changed) *changed = true;
  // A run to transliterate: the characters the code page lacks with the letters beyond
  // ASCII around them, so that a word of another script goes whole ("Αθήνα", whose last
  // letter code page 437 happens to have, is "Athena").
  std::string out;
  for (size_t i = 0; i < chars.size();) {
    if (chars[i].malformed) {
      out += '?';
      ++i;
      continue;
    }
    if (chars[i].cp437 && chars[i].ascii) {
      out += static_cast<char>(*chars[i].cp437);
      ++i;
      continue;
    }
    if (chars[i].ascii) {  // a control character the code page has no glyph for
      out += '?';
      ++i;
      continue;
    }
    // The character at i is neither ASCII nor malformed here, so the run holds at least one
    // character and the outer loop advances. Blanks are ASCII and end a run, so each word is
    // judged by itself.
    size_t j = i;
    bool missing = false;
    while (j < chars.size() && !chars[j].ascii && !chars[j].malformed) {
      missing = missing || !chars[j].cp437;
      ++j;
    }
    if (!missing) {
      for (size_t k = i; k < j; ++k) out += static_cast<char>(*chars[k].cp437);
    } else {
      append_run(out, utf8.substr(chars[i].at, chars[j - 1].at + chars[j - 1].length - chars[i].at));
    }
    i = j;
  }
  return out;
}

std::optional<std::string> charset_to_utf8(std::string_view bytes, std::string_view charset) {
  const std::string name(charset);
  UErrorCode status = U_ZERO_ERROR;
  // Opened only to learn whether ICU knows the charset; the UnicodeString constructor below is
  // given the name and does the conversion.
  UConverter* conv = ucnv_open(name.c_str(), &status);
  if (U_FAILURE(status) || !conv) return std::nullopt;
  ucnv_close(conv);
  const icu::UnicodeString u(bytes.data(), static_cast<int32_t>(bytes.size()), name.c_str());
  if (u.isBogus()) return std::nullopt;
  std::string out;
  u.toUTF8String(out);
  return out;
}

std::string to_utf8(std::string_view cp437) {
  return platform::cp437_to_utf8(cp437);
}

// Returns the byte offset of the first malformed sequence, or nothing when the text is well
// formed.
std::optional<size_t> utf8_error_at(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {  // most of any file: no decoding
      ++i;
      continue;
    }
    char32_t ch = 0;
    const size_t n = platform::decode_utf8(text.substr(i), ch);
    if (n == 1 && ch == 0xFFFD && static_cast<unsigned char>(text[i]) >= 0x80) return i;
    i += n;
  }
  return std::nullopt;
}

// Line feeds and carriage returns count as controls, so this is meant for a single line already
// taken out of the text. The result is a byte offset.
std::optional<size_t> control_at(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if ((b < 0x20 && b != '\t') || b == 0x7F) return i;
    // U+0080..U+009F, the C1 controls, in their UTF-8 form.
    if (b == 0xC2 && i + 1 < text.size()) {
      const auto n = static_cast<unsigned char>(text[i + 1]);
      if (n >= 0x80 && n <= 0x9F) return i;
    }
  }
  return std::nullopt;
}

std::string unescape_text(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (size_t i = 0; i < value.size(); ++i) {
    // A lone backslash at the end has nothing to escape and is kept.
    if (value[i] != '\\' || i + 1 == value.size()) {
      out += value[i];
      continue;
    }
    const char n = value[++i];
    switch (n) {
      case 'n':
      case 'N':
        out += '\n';
        break;
      case '\\':
      case ',':
      case ';':
        out += n;
        break;
      default:  // a writer that did not escape a backslash: keep what it meant
        out += '\\';
        out += n;
    }
  }
  return out;
}

// Splits before unescaping, since afterwards an escaped semicolon would look like a separator:
// "a\;b;c" gives "a;b" and "c". There is one part more than there are separators, so an empty
// value gives one empty part.
std::vector<std::string> split_structured(std::string_view value) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\\') {
      ++i;
    } else if (value[i] == ';') {
      parts.push_back(unescape_text(value.substr(start, i - start)));
      start = i + 1;
    }
  }
  parts.push_back(unescape_text(value.substr(std::min(start, value.size()))));
  return parts;
}

LineReader::LineReader(std::string_view text, size_t limit, size_t lines_before)
    : text_(text), line_(lines_before), limit_(limit) {
  if (text_.starts_with("\xEF\xBB\xBF")) pos_ = 3;  // a byte order mark some writers add
}

// Takes one line as it stands in the input, without its line end, and counts it. The last line
// need not end in a line feed.
std::string_view LineReader::physical() {
  const size_t end = text_.find('\n', pos_);
  const size_t stop = end == std::string_view::npos ? text_.size() : end;
  std::string_view line = text_.substr(pos_, stop - pos_);
  while (line.ends_with('\r')) line.remove_suffix(1);
  pos_ = end == std::string_view::npos ? text_.size() : end + 1;
  ++line_;
  return line;
}

// Gives the next logical line, unfolded, numbered by its first physical line; false at the end of
// the input. Empty lines before it are skipped but counted. An empty line also ends a folded one,
// so a continuation after it is marked stray.
bool LineReader::next(ContentLine& out) {
  stray_ = false;
  std::string_view first;
  do {
    if (pos_ >= text_.size()) return false;
    first = physical();
  } while (first.empty());
  out.line = line_;
  out.text.clear();
  out.too_long = false;
  auto add = [&](std::string_view piece) {
    // Past the limit the pieces are still read but dropped, so that the next call starts at a new
    // line and not inside this one. With a limit of 100 and 90 held, a piece of 20 adds 10 and
    // sets too_long.
    if (out.too_long) return;
    if (out.text.size() + piece.size() > limit_) {
      out.text.append(piece.substr(0, limit_ - out.text.size()));
      out.too_long = true;
    } else {
      out.text.append(piece);
    }
  };
  if (first[0] == ' ' || first[0] == '\t') {
    // Nothing to continue: an empty line or the start of the input came before it.
    stray_ = true;
    first.remove_prefix(1);
  }
  add(first);
  while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t')) {
    std::string_view more = physical();
    more.remove_prefix(1);
    add(more);
  }
  return true;
}

// Adds the next line and its continuations to what out already holds. Unlike next(), it takes an
// empty line, keeps a leading blank of the first line, and leaves out.line and an earlier too_long
// alone.
bool LineReader::append_next(ContentLine& out) {
  if (pos_ >= text_.size()) return false;
  auto add = [&](std::string_view piece) {
    if (out.too_long) return;
    if (out.text.size() + piece.size() > limit_) {
      // The caller may hand in text already longer than the limit; without std::min the unsigned
      // subtraction would wrap around.
      out.text.append(piece.substr(0, limit_ - std::min(limit_, out.text.size())));
      out.too_long = true;
    } else {
      out.text.append(piece);
    }
  };
  add(physical());
  while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t')) {
    std::string_view more = physical();
    more.remove_prefix(1);
    add(more);
  }
  return true;
}

std::vector<std::string> Property::param(std::string_view upper_name) const {
  std::vector<std::string> out;
  for (const Parameter& p : params) {
    // A parameter written without a name counts as a TYPE: "TEL;HOME;TYPE=WORK:" gives HOME and
    // WORK. Names are stored in upper case, so upper_name must be too.
    if (p.name == upper_name || (p.name.empty() && upper_name == "TYPE"))
      out.insert(out.end(), p.values.begin(), p.values.end());
  }
  return out;
}

// Scans once from left to right. error may be null and is written only on failure.
std::optional<Property> parse_property(std::string_view line, std::string* error) {
  auto fail = [&](std::string why) -> std::optional<Property> {
    if (error) *error = std::move(why);
    return std::nullopt;
  };
  Property prop;
  size_t i = 0;
  size_t dot = std::string_view::npos;
  while (i < line.size() && line[i] != ';' && line[i] != ':') {
    if (line[i] == '.' && dot == std::string_view::npos) {
      // Only the first dot splits off a group ("item1.TEL" is group item1, name TEL); a second one
      // fails as a bad name character.
      dot = i;
    } else if (!is_name_char(line[i])) {
      return fail("no ':' after the property name (a folded line without its leading blank?)");
    }
    ++i;
  }
  std::string_view name = line.substr(0, i);
  if (dot != std::string_view::npos) {
    prop.group = std::string(name.substr(0, dot));
    name.remove_prefix(dot + 1);
  }
  if (name.empty()) return fail("a line without a property name");
  if (i == line.size())
    return fail("no ':' after the property name (a folded line without its leading blank?)");
  prop.name = ascii_upper(name);
  while (i < line.size() && line[i] == ';') {
    ++i;
    size_t start = i;
    while (i < line.size() && line[i] != '=' && line[i] != ';' && line[i] != ':') ++i;
    Parameter param;
    if (i < line.size() && line[i] == '=') {
      param.name = ascii_upper(line.substr(start, i - start));
      ++i;
      for (;;) {
        // Inside quotes a comma, semicolon or colon belongs to the value, so the search goes
        // straight to the closing quote.
        if (i < line.size() && line[i] == '"') {
          const size_t close = line.find('"', i + 1);
          if (close == std::string_view::npos)
            return fail("a quoted parameter value of " + prop.name + " is not closed");
          param.values.push_back(uncaret(line.substr(i + 1, close - i - 1)));
          i = close + 1;
        } else {
          start = i;
          while (i < line.size() && line[i] != ',' && line[i] != ';' && line[i] != ':') ++i;
          param.values.push_back(uncaret(line.substr(start, i - start)));
        }
        if (i < line.size() && line[i] == ',') {
          ++i;
          continue;
        }
        break;
      }
    } else {
      param.values.push_back(std::string(line.substr(start, i - start)));
    }
    prop.params.push_back(std::move(param));
  }
  // Also catches text left between a closing quote and the next separator.
  if (i >= line.size() || line[i] != ':') return fail("no ':' before the value of " + prop.name);
  // The value stays escaped, because only the caller knows whether it is plain text or has parts
  // to split first.
  prop.value = std::string(line.substr(i + 1));
  return prop;
}

// Independent of the locale; bytes beyond ASCII pass unchanged, so UTF-8 stays intact.
std::string ascii_upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// Reads exactly len digits, without sign or blanks: "20261221" at 4 with length 2 gives 12. out is
// written only on success. Up to nine digits fit an int.
bool digits_at(std::string_view s, size_t at, size_t len, int* out) {
  if (at + len > s.size()) return false;
  int n = 0;
  for (size_t i = at; i < at + len; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    n = n * 10 + (s[i] - '0');
  }
  *out = n;
  return true;
}

}  // namespace corvane::exchange
