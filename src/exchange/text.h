// The text layer shared by the exchange formats (vCard, iCalendar): both are lines of
// "NAME;PARAM=VALUE:value" folded at 75 octets with CRLF ends, with the same escapes. This
// module writes such lines, reads them back (unfolding, splitting, checking UTF-8) and converts
// record text between CP437 and UTF-8. It knows nothing of contacts or calendars.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::exchange {

// ---- writing ----

// Appends one content line folded so that no physical line exceeds 75 octets before its CRLF;
// a continuation starts with one blank. Folds fall between UTF-8 characters, never inside one.
void append_folded(std::string& out, std::string_view line);

// A text value with \ , ; and line feed escaped as \\ \, \; \n.
std::string escape_text(std::string_view utf8);

// A parameter value, always quoted, with " ^ and line feed written as ^' ^^ ^n (RFC 6868).
std::string quote_param(std::string_view utf8);

// Record text (CP437, trailing blanks already gone) as UTF-8.
std::string to_utf8(std::string_view cp437);

// ---- reading ----

// A text value read (UTF-8, escapes undone) as a record field of `width` holds it: line
// breaks and tabs as blanks, letters outside code page 437 transliterated to Latin ones
// (ICU's Any-Latin, then Latin-ASCII for what code page 437 still lacks; '?' for what neither
// gives), trailing blanks dropped, cut to the width. Each of these that changed the text is
// told to note as "what: ...", so that the user learns what the import altered.
std::string field_text(std::string_view utf8, size_t width, std::string_view what,
                       const std::function<void(std::string)>& note);

// UTF-8 as code page 437, with every run of characters the code page lacks transliterated to
// Latin letters as field_text does; *changed is set when any was.
std::string to_cp437_transliterated(std::string_view utf8, bool* changed = nullptr);

// Text in another character set (a vCard 2.1 CHARSET= such as ISO-8859-1 or WINDOWS-1252) as
// UTF-8, through ICU's converters; nothing when ICU does not know the set.
std::optional<std::string> charset_to_utf8(std::string_view bytes, std::string_view charset);

// The offset of the first byte that is not well-formed UTF-8, or nothing when all of it is.
std::optional<size_t> utf8_error_at(std::string_view text);

// The first control character (below U+0020 other than tab, or U+007F), or nothing.
std::optional<size_t> control_at(std::string_view text);

// Undoes escape_text; \n and \N give a line feed; an unknown escape keeps both characters.
std::string unescape_text(std::string_view value);

// Splits a structured value at the semicolons that are not escaped; each part is unescaped.
std::vector<std::string> split_structured(std::string_view value);

// One logical line as unfolded from the input, with the number of its first physical line.
struct ContentLine {
  size_t line = 0;
  std::string text;
  bool too_long = false;  // longer than the reader's limit: text holds only its start
};

// Unfolds lines from text: CRLF, LF or CR CR LF (as some Windows programs write) end a line,
// a line beginning with a blank or tab continues the one before. Memory is bounded by the
// limit, whatever the input. Lines are numbered from lines_before + 1, for text that is a
// piece of a longer input.
class LineReader {
 public:
  static constexpr size_t kDefaultLimit = 64 * 1024;
  explicit LineReader(std::string_view text, size_t limit = kDefaultLimit,
                      size_t lines_before = 0);

  // The next logical line; false at the end. A continuation with nothing before it (at the
  // start, or after an empty line) comes back as its own line with stray_continuation set.
  bool next(ContentLine& out);
  bool stray_continuation() const { return stray_; }
  // Appends the next physical line, whatever it starts with, to out (a quoted-printable
  // value of vCard 2.1 continues after a soft line break "=" without a leading blank), and
  // takes the folded lines after it too; false at the end.
  bool append_next(ContentLine& out);

 private:
  std::string_view physical();  // the next physical line without its end, advancing
  std::string_view text_;
  size_t pos_ = 0;
  size_t line_ = 0;
  size_t limit_;
  bool stray_ = false;
};

struct Parameter {
  std::string name;                 // upper case; empty for a bare value (vCard 2.1 "TEL;WORK")
  std::vector<std::string> values;  // split at unquoted commas, quotes and ^ escapes undone
};

struct Property {
  std::string group;  // "item1" in "item1.TEL"; usually empty
  std::string name;   // upper case
  std::vector<Parameter> params;
  std::string value;  // raw: still escaped

  // Every value of the parameters of that name (upper case), bare values counting as TYPE.
  std::vector<std::string> param(std::string_view upper_name) const;
};

// Splits one unfolded content line; on failure says why in *error.
std::optional<Property> parse_property(std::string_view line, std::string* error);

// ASCII upper case, enough for names and parameter values.
std::string ascii_upper(std::string_view s);

// The number written by the digits at [at, at + len) of s, into *out; false when s is shorter
// or any of them is not a digit. For the fixed-width dates and times of both formats.
bool digits_at(std::string_view s, size_t at, size_t len, int* out);

}  // namespace corvane::exchange
