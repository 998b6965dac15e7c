// Record buffers and columns: CP437 text padded with blanks in the buffer, UTF-8 without
// trailing blanks in the file, a memo as its lines; numbers as they are. And the key values
// built from a buffer.
#include <climits>
#include <cstring>
#include <optional>

#include "platform/files/fixed_text.h"
#include "platform/files/storage_impl.h"
#include "platform/io/cp437.h"

namespace corvane::platform {

namespace storage_detail {
namespace {

bool ascii(const unsigned char* p, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (p[i] >= 0x80 || p[i] < 0x20) return false;  // CP437 shows glyphs below 0x20 too
  return true;
}

void put_text(unsigned char* dst, size_t width, const unsigned char* utf8, int len) {
  if (utf8 && static_cast<size_t>(len) <= width && ascii(utf8, static_cast<size_t>(len))) {
    std::memcpy(dst, utf8, static_cast<size_t>(len));  // the common case, the same bytes in both
    std::memset(dst + len, ' ', width - static_cast<size_t>(len));
    return;
  }
  std::string cp = utf8 ? utf8_to_cp437(std::string_view(reinterpret_cast<const char*>(utf8),
                                                         static_cast<size_t>(len)))
                        : std::string();
  size_t n = std::min(cp.size(), width);
  std::memcpy(dst, cp.data(), n);
  std::memset(dst + n, ' ', width - n);
}

// Puts as much of one line of UTF-8 as fits in `room` bytes, character by character as
// utf8_to_cp437 converts them; returns the number put. Nothing past `room` is converted,
// so a long line of a crafted file costs no more than the memo holds.
size_t put_line(unsigned char* dst, size_t room, std::string_view utf8) {
  size_t n = 0;
  while (n < room && !utf8.empty()) {
    // A run of the bytes that are the same in both (as ascii() above) goes in at once.
    const size_t most = std::min(room - n, utf8.size());
    size_t run = 0;
    while (run < most && static_cast<unsigned char>(utf8[run]) - 0x20u < 0x60u) ++run;
    if (run > 0) {
      std::memcpy(dst + n, utf8.data(), run);
      n += run;
      utf8.remove_prefix(run);
      continue;
    }
    char32_t ch = 0;
    const size_t used = decode_utf8(utf8, ch);
    if (used == 0) break;
    utf8.remove_prefix(used);
    const std::optional<uint8_t> c = unicode_to_cp437(ch);
    dst[n++] = c ? *c : '?';
  }
  return n;
}

void append_text(std::string& out, std::string_view cp437) {
  if (ascii(reinterpret_cast<const unsigned char*>(cp437.data()), cp437.size()))
    out += cp437;
  else
    out += cp437_to_utf8(cp437);
}

void append_number_key(std::string& out, int64_t v, bool wide) {
  if (wide) {
    uint64_t u = static_cast<uint64_t>(v) ^ (uint64_t{1} << 63);
    for (int s = 56; s >= 0; s -= 8) out.push_back(static_cast<char>(u >> s));
  } else {
    uint32_t u = static_cast<uint32_t>(static_cast<int32_t>(v)) ^ 0x80000000u;
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<char>(u >> s));
  }
}

// cp437_upper as a table: building keys folds every byte of every key field.
struct FoldTable {
  unsigned char upper[256];
  FoldTable() {
    for (int b = 0; b < 256; ++b) upper[b] = cp437_upper(static_cast<uint8_t>(b));
  }
};
const FoldTable& fold_table() {
  static const FoldTable table;
  return table;
}

}  // namespace

std::string text_of(const unsigned char* src, size_t width) {
  const std::string_view t = rtrim(std::string_view(reinterpret_cast<const char*>(src), width));
  if (ascii(src, t.size())) return std::string(t);
  return cp437_to_utf8(t);
}

std::string memo_text(const FieldSpec& f, const unsigned char* src) {
  if (f.line == 0) return text_of(src, f.width);
  const std::string_view all(reinterpret_cast<const char*>(src), f.width);
  const size_t used = rtrim(all).size();  // the blank lines at the end are left out
  std::string out;
  if (used == 0) return out;
  out.reserve(used + used / f.line + 1);
  for (size_t at = 0; at < used; at += f.line) {
    const std::string_view row = all.substr(at, f.line);
    // A row filled to its last column and followed by one with text is where the area
    // wrapped what was typed: it runs on into the next as one line. Before a blank row the
    // line ends, so that the blank row keeps a line of its own.
    const size_t next = at + f.line;
    if (row.back() != ' ' && next < used && !rtrim(all.substr(next, f.line)).empty()) {
      append_text(out, row);
      continue;
    }
    append_text(out, rtrim(row));
    out += '\n';
  }
  return out;
}

void put_memo(const FieldSpec& f, unsigned char* dst, const unsigned char* utf8, size_t len) {
  if (f.line == 0) return put_text(dst, f.width, utf8, static_cast<int>(len));
  std::memset(dst, ' ', f.width);
  std::string_view rest =
      utf8 ? std::string_view(reinterpret_cast<const char*>(utf8), len) : std::string_view();
  size_t at = 0;  // where the next line of the text starts: always at the start of a line
  while (!rest.empty() && at < f.width) {
    const size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    if (end == std::string_view::npos) {
      rest = {};
    } else {
      rest.remove_prefix(end + 1);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);  // written elsewhere
    }
    const size_t put = put_line(dst + at, f.width - at, line);
    const size_t lines = put == 0 ? 1 : (put + f.line - 1) / f.line;
    at += lines * f.line;
  }
}

int64_t number_of(const unsigned char* src, bool wide) {
  if (wide) {
    int64_t v;
    std::memcpy(&v, src, 8);
    return v;
  }
  int32_t v;
  std::memcpy(&v, src, 4);
  return v;
}

void put_number(unsigned char* dst, bool wide, int64_t v) {
  if (wide) {
    std::memcpy(dst, &v, 8);
  } else {
    int32_t n = static_cast<int32_t>(v);
    std::memcpy(dst, &n, 4);
  }
}

int bind_record(sqlite3_stmt* st, const FileSpec& spec, const unsigned char* rec, int first) {
  int i = first;
  for (const FieldSpec& f : spec.fields) {
    size_t size = element_size(f);
    for (int e = 0; e < f.count; ++e, ++i) {
      const unsigned char* p = rec + f.offset + e * size;
      if (is_text(f.kind)) {
        std::string t = f.kind == FieldKind::Memo ? memo_text(f, p) : text_of(p, f.width);
        sqlite3_bind_text(st, i, t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
      } else {
        sqlite3_bind_int64(st, i, number_of(p, is_wide(f)));
      }
    }
  }
  return i;
}

int load_field(sqlite3_stmt* st, const FieldSpec& f, unsigned char* rec, int col) {
  size_t size = element_size(f);
  for (int e = 0; e < f.count; ++e, ++col) {
    unsigned char* p = rec + f.offset + e * size;
    // The column's value taken once and read through the value calls, each column of each
    // record read: two column calls would look the column up twice. (A connection is used by
    // one thread at a time, which is all the value calls ask of such a value.)
    sqlite3_value* v = sqlite3_column_value(st, col);
    // As a blob: the same bytes, without the copy that would end them with a NUL.
    if (f.kind == FieldKind::Memo) {
      const auto* t = static_cast<const unsigned char*>(sqlite3_value_blob(v));
      put_memo(f, p, t, static_cast<size_t>(sqlite3_value_bytes(v)));
    } else if (is_text(f.kind)) {
      const auto* t = static_cast<const unsigned char*>(sqlite3_value_blob(v));
      put_text(p, f.width, t, sqlite3_value_bytes(v));
    } else {
      put_number(p, is_wide(f), sqlite3_value_int64(v));
    }
  }
  return col;
}

bool append_key_value(const FileSpec& spec, int key_index, const unsigned char* rec,
                      std::string& out) {
  const KeySpec& k = spec.keys[key_index];
  const unsigned char* upper = fold_table().upper;
  bool blank = true;
  for (int8_t p : k.parts) {
    if (p < 0) break;
    const FieldSpec& f = spec.fields[p];
    const unsigned char* src = rec + f.offset;
    if (is_text(f.kind)) {
      size_t at = out.size();
      out.resize(at + f.width);
      for (size_t i = 0; i < f.width; ++i) {
        blank = blank && src[i] == ' ';
        out[at + i] = static_cast<char>(upper[src[i]]);
      }
    } else {
      int64_t v = number_of(src, is_wide(f));
      if (v != 0) blank = false;
      append_number_key(out, v, is_wide(f));
    }
  }
  return !blank;
}

std::vector<std::string> all_keys(const FileSpec& spec, const unsigned char* rec) {
  std::vector<std::string> keys;
  for (size_t k = 0; k < spec.keys.size(); ++k)
    keys.push_back(key_value(spec, static_cast<int>(k), rec));
  return keys;
}

}  // namespace storage_detail

using namespace storage_detail;

std::string key_value(const FileSpec& spec, int key_index, const void* record, bool keep_blank) {
  std::string out;
  out.reserve(64);
  bool present = append_key_value(spec, key_index, static_cast<const unsigned char*>(record), out);
  if (!present && !keep_blank) out.clear();
  return out;
}

void KeyedFile::clear(Fill fill) {
  for (const FieldSpec& f : spec_.fields) {
    size_t size = element_size(f);
    for (int e = 0; e < f.count; ++e) {
      unsigned char* p = buffer_ + f.offset + e * size;
      if (is_text(f.kind)) {
        std::memset(p, fill == Fill::Lowest ? 0x00 : fill == Fill::Highest ? 0xFF : ' ', f.width);
      } else {
        int64_t v = 0;
        if (fill == Fill::Lowest) v = is_wide(f) ? INT64_MIN : INT32_MIN;
        if (fill == Fill::Highest) v = is_wide(f) ? INT64_MAX : INT32_MAX;
        put_number(p, is_wide(f), v);
      }
    }
  }
  error_.clear();
}

}  // namespace corvane::platform
