/*
 * Parses a TrueType font into metrics, a character map and glyph offsets, and writes a smaller
 * font from chosen glyphs. load reads the file into one string, then runs the readers in a fixed
 * order: the directory comes first because find searches it, and read_metrics must set head_ and
 * glyph_count_ before read_loca uses them. Tables are kept as offsets into data_, not as pointers,
 * so a face can be returned by value. Numbers are read through u8, u16 and u32, which check
 * against the table's size. glyph_of, advance and subset then work on what load left, without
 * changing it.
 */
#include "corvprt/truetype.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <system_error>

namespace corvane::corvprt {

namespace {

// Packs four characters big-endian, so that a tag compares with a word read by u32: "true" gives
// 0x74727565. The uint8_t cast keeps a signed char from spreading its sign bit.
uint32_t tag_of(const char* tag) {
  return static_cast<uint32_t>(static_cast<uint8_t>(tag[0])) << 24 |
         static_cast<uint32_t>(static_cast<uint8_t>(tag[1])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(tag[2])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(tag[3]));
}

void put16(std::string& out, uint16_t v) {
  out += static_cast<char>(v >> 8);
  out += static_cast<char>(v & 0xFF);
}

void put32(std::string& out, uint32_t v) {
  put16(out, static_cast<uint16_t>(v >> 16));
  put16(out, static_cast<uint16_t>(v & 0xFFFF));
}

void set16(std::string& out, size_t at, uint16_t v) {
  out[at] = static_cast<char>(v >> 8);
  out[at + 1] = static_cast<char>(v & 0xFF);
}

void set32(std::string& out, size_t at, uint32_t v) {
  set16(out, at, static_cast<uint16_t>(v >> 16));
  set16(out, at + 2, static_cast<uint16_t>(v & 0xFFFF));
}

void pad4(std::string& out) {
  while (out.size() % 4 != 0) out += '\0';
}

// The sum of the bytes as big-endian 32-bit words, the last one filled with zeros.
uint32_t checksum(std::string_view bytes) {
  uint32_t sum = 0;
  for (size_t i = 0; i < bytes.size(); i += 4) {
    uint32_t word = 0;
    for (size_t k = 0; k < 4; ++k) {
      // Shifting even past the end fills the last word from the right: the bytes 00 00 00 01 02
      // make the words 1 and 0x02000000, sum 0x02000001.
      word <<= 8;
      if (i + k < bytes.size()) word |= static_cast<uint8_t>(bytes[i + k]);
    }
    sum += word;
  }
  return sum;
}

std::string file_contents(const std::filesystem::path& file) {
  std::error_code ec;
  if (!std::filesystem::exists(file, ec))
    throw std::runtime_error(file.string() + ": no such font file");
  if (!std::filesystem::is_regular_file(file, ec))
    throw std::runtime_error(file.string() + ": not a font file (not a regular file)");
  std::ifstream in(file, std::ios::binary);
  if (!in)
    throw std::runtime_error(file.string() + ": cannot read the font file: " +
                             std::strerror(errno));
  // Read whole in one go: a character at a time was most of the time a report took to start.
  std::string data;
  char buffer[1 << 16];
  // On a short last block read fails, but gcount still tells what came, so 70000 bytes arrive as
  // 65536 and 4464. The next read counts 0 and ends the loop.
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0)
    data.append(buffer, static_cast<size_t>(in.gcount()));
  if (in.bad()) throw std::runtime_error(file.string() + ": cannot read the font file");
  return data;
}

// The letters, digits and '-' of a name, as a PostScript name may hold them.
std::string postscript_letters(const std::u32string& name) {
  std::string out;
  for (const char32_t c : name) {
    if (out.size() == 63) break;
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')
      out += static_cast<char>(c);
  }
  return out;
}

// Composite glyph flags: what follows each component's glyph number.
constexpr uint16_t kArgsAreWords = 0x0001;
constexpr uint16_t kHaveScale = 0x0008;
constexpr uint16_t kMoreComponents = 0x0020;
constexpr uint16_t kHaveXYScale = 0x0040;
constexpr uint16_t kHaveTwoByTwo = 0x0080;

}  // namespace

void TrueTypeFace::fail(const std::string& what) const {
  throw std::runtime_error(file_ + ": " + what);
}

uint8_t TrueTypeFace::u8(const Table& t, size_t at) const {
  if (at >= t.size) fail(std::string("table '") + t.tag + "' is cut short");
  return static_cast<uint8_t>(data_[t.offset + at]);
}

uint16_t TrueTypeFace::u16(const Table& t, size_t at) const {
  // at > size is tested first, because the unsigned t.size - at would otherwise wrap to a huge
  // number. Tables were held inside data_ when they were found, so staying inside the table means
  // staying inside the file.
  if (at > t.size || t.size - at < 2) fail(std::string("table '") + t.tag + "' is cut short");
  const auto* p = reinterpret_cast<const uint8_t*>(data_.data() + t.offset + at);
  return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

uint32_t TrueTypeFace::u32(const Table& t, size_t at) const {
  if (at > t.size || t.size - at < 4) fail(std::string("table '") + t.tag + "' is cut short");
  const auto* p = reinterpret_cast<const uint8_t*>(data_.data() + t.offset + at);
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | p[3];
}

// Returns the first match as a copy carrying the tag. present() tests that tag, so a table with no
// bytes still counts as present, and a missing optional one comes back with a null tag. The copy
// keeps the caller's pointer, so tag must outlive it (the callers pass literals), and it needs
// four characters, hence the space in "cvt ".
TrueTypeFace::Table TrueTypeFace::find(const char* tag, size_t min_size, bool required) const {
  for (const auto& [name, table] : directory_) {
    if (std::memcmp(name.data(), tag, 4) != 0) continue;
    Table t = table;
    t.tag = tag;
    if (t.size < min_size) fail(std::string("table '") + tag + "' is cut short");
    return t;
  }
  if (required) fail(std::string("table '") + tag + "' is missing");
  return {};
}

TrueTypeFace TrueTypeFace::load(const std::filesystem::path& file, int index) {
  TrueTypeFace face;
  face.file_ = file.string();
  face.data_ = file_contents(file);
  face.read_tables(index);
  face.read_metrics();
  face.read_loca();
  face.read_cmap();
  face.read_name();
  // Bytes of the stem outside ASCII match none of the ranges postscript_letters keeps and drop
  // out. A stem with nothing left, such as "___", gives "Font", so the name does not end up empty.
  if (face.postscript_name_.empty()) {
    const std::string stem = file.stem().string();
    face.postscript_name_ = postscript_letters(std::u32string(stem.begin(), stem.end()));
    if (face.postscript_name_.empty()) face.postscript_name_ = "Font";
  }
  return face;
}

void TrueTypeFace::read_tables(int index) {
  const Table whole{"file", 0, data_.size()};
  if (data_.size() < 12) fail("not a TrueType font (too short)");
  size_t start = 0;
  uint32_t version = u32(whole, 0);
  // A collection has its own header: the number of faces at 8, then a 32-bit offset per face from
  // 12 on, so face 2 has its offset at 20. From here on start and version are those of the chosen
  // face, and the checks below serve both kinds of file.
  if (version == tag_of("ttcf")) {
    const uint32_t faces = u32(whole, 8);
    if (index < 0 || static_cast<uint32_t>(index) >= faces)
      fail("the collection has no face " + std::to_string(index));
    start = u32(whole, 12 + 4 * static_cast<size_t>(index));
    version = u32(whole, start);
  } else if (index != 0) {
    fail("not a font collection, so it has no face " + std::to_string(index));
  }
  if (version == tag_of("OTTO")) fail("not a TrueType font (CFF outlines)");
  if (version != 0x00010000 && version != tag_of("true")) fail("not a TrueType font");
  const uint16_t count = u16(whole, start + 4);
  if (data_.size() - start < 12 || (data_.size() - start - 12) / 16 < count)
    fail("the table directory is cut short");
  directory_.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    const size_t at = start + 12 + 16 * i;
    std::array<char, 4> tag;
    std::memcpy(tag.data(), data_.data() + at, 4);
    const uint32_t offset = u32(whole, at + 8);
    const uint32_t length = u32(whole, at + 12);
    // Tested in this order so that the subtraction cannot wrap. The readers and table_bytes rely
    // on offset + length lying inside data_.
    if (offset > data_.size() || data_.size() - offset < length)
      fail("table '" + std::string(tag.data(), 4) + "' lies past the end of the file");
    directory_.push_back({tag, Table{nullptr, offset, length}});
  }
}

void TrueTypeFace::read_metrics() {
  head_ = find("head", 54, true);
  hhea_ = find("hhea", 36, true);
  maxp_ = find("maxp", 6, true);
  hmtx_ = find("hmtx", 0, true);
  if (u32(head_, 12) != 0x5F0F3CF5) fail("table 'head' is not a font header");
  units_per_em_ = u16(head_, 18);
  if (units_per_em_ == 0) fail("table 'head' gives no units per em");
  for (size_t i = 0; i < 4; ++i) bbox_[i] = i16(head_, 36 + 2 * i);
  bold_ = (u16(head_, 44) & 1) != 0;

  glyph_count_ = u16(maxp_, 4);
  if (glyph_count_ == 0) fail("table 'maxp' gives no glyphs");
  long_metrics_ = u16(hhea_, 34);
  // advance subtracts 1 from this count, so zero must not get through, and a count above the
  // glyphs would spoil the size reckoned next.
  if (long_metrics_ == 0 || long_metrics_ > glyph_count_)
    fail("table 'hhea' gives a wrong number of metrics");
  // A long entry holds an advance and a side bearing (4 bytes), each remaining glyph a side
  // bearing alone (2): 100 glyphs with 40 long metrics need 160 + 120 = 280 bytes.
  if (hmtx_.size < 4u * long_metrics_ + 2u * (glyph_count_ - long_metrics_))
    fail("table 'hmtx' is cut short");

  ascent_ = i16(hhea_, 4);
  descent_ = i16(hhea_, 6);
  const Table os2 = find("OS/2", 0, false);
  if (os2.present() && os2.size >= 6 && u16(os2, 4) >= 600) bold_ = true;
  if (ascent_ == 0 && descent_ == 0 && os2.present() && os2.size >= 72) {
    ascent_ = i16(os2, 68);
    descent_ = i16(os2, 70);
  }
  if (descent_ > 0) descent_ = static_cast<int16_t>(-descent_);
  cap_height_ = ascent_;
  if (os2.present() && os2.size >= 90 && u16(os2, 0) >= 2 && i16(os2, 88) > 0)
    cap_height_ = i16(os2, 88);

  const Table post = find("post", 0, false);
  if (post.present() && post.size >= 16) {
    // A signed 16.16 fixed-point number: 0xFFF40000 is -786432, which divided by 65536 gives -12
    // degrees.
    italic_angle_ = static_cast<int32_t>(u32(post, 4)) / 65536.0;
    fixed_pitch_ = u32(post, 12) != 0;
  }
}

void TrueTypeFace::read_loca() {
  loca_ = find("loca", 0, true);
  glyf_ = find("glyf", 0, true);
  cvt_ = find("cvt ", 0, false);
  fpgm_ = find("fpgm", 0, false);
  prep_ = find("prep", 0, false);
  const int16_t format = i16(head_, 50);
  if (format != 0 && format != 1) fail("table 'head' gives an unknown loca format");
  // One entry more than there are glyphs, so that the last glyph has an end too: 300 glyphs need
  // 301 entries, 602 bytes in the short format or 1204 in the long.
  const size_t entries = size_t{glyph_count_} + 1;
  if (loca_.size / (format == 0 ? 2 : 4) < entries) fail("table 'loca' is cut short");
  glyph_offsets_.resize(entries);
  for (size_t g = 0; g < entries; ++g) {
    const uint32_t offset = format == 0 ? uint32_t{u16(loca_, 2 * g)} * 2 : u32(loca_, 4 * g);
    if (offset > glyf_.size) fail("table 'loca' points past the end of 'glyf'");
    // Offsets that do not fall let subset take [g + 1] - [g] as a length without wrapping; equal
    // neighbours mean an empty glyph.
    if (g > 0 && offset < glyph_offsets_[g - 1]) fail("table 'loca' runs backwards");
    glyph_offsets_[g] = offset;
  }
}

void TrueTypeFace::read_cmap() {
  const Table cmap = find("cmap", 4, true);
  const uint16_t count = u16(cmap, 2);
  // The best Unicode subtable: 3,10 format 12, then 3,1 format 4, then 0,x format 12 or 4.
  int best_rank = 0;
  for (size_t i = 0; i < count; ++i) {
    const uint16_t platform = u16(cmap, 4 + 8 * i);
    const uint16_t encoding = u16(cmap, 6 + 8 * i);
    const uint32_t offset = u32(cmap, 8 + 8 * i);
    const uint16_t format = u16(cmap, offset);
    int rank = 0;
    if (platform == 3 && encoding == 10 && format == 12) rank = 5;
    else if (platform == 3 && encoding == 1 && format == 4) rank = 4;
    else if (platform == 0 && format == 12) rank = 3;
    else if (platform == 0 && format == 4) rank = 2;
    // Ties keep the earlier subtable. One that ranks higher is checked before it is taken, and if
    // it is cut short the load ends; there is no falling back to a lower rank.
    if (rank <= best_rank) continue;
    // Format 4 gives its length in 16 bits, format 12 in 32.
    const uint32_t length = format == 4 ? u16(cmap, offset + 2) : u32(cmap, offset + 4);
    if (offset > cmap.size || cmap.size - offset < length) fail("table 'cmap' is cut short");
    const Table sub{"cmap", cmap.offset + offset, length};
    if (format == 4) {
      const uint16_t segments2 = u16(sub, 6);
      // segments2 is twice the segment count. Four arrays of that many bytes, 14 bytes of header
      // and 2 of padding make 16 + 4 * segments2, so 3 segments need 40 bytes. glyph_of_format4
      // can then search the arrays without running out of the table.
      if (segments2 % 2 != 0 || sub.size < 16u + 4u * segments2)
        fail("table 'cmap' is cut short");
    } else {
      const uint32_t groups = u32(sub, 12);
      if ((sub.size - 16) / 12 < groups) fail("table 'cmap' is cut short");
    }
    best_rank = rank;
    cmap_ = CharMap{format, sub};
  }
  if (best_rank == 0) fail("the face has no Unicode character map");
}

uint16_t TrueTypeFace::glyph_of(char32_t c) const {
  const uint16_t glyph = cmap_.format == 4 ? glyph_of_format4(c) : glyph_of_format12(c);
  return glyph < glyph_count_ ? glyph : 0;
}

uint16_t TrueTypeFace::glyph_of_format4(char32_t c) const {
  if (c > 0xFFFF) return 0;
  const Table& t = cmap_.table;
  const size_t segments = u16(t, 6) / 2;
  const size_t ends = 14, starts = 16 + 2 * segments, deltas = starts + 2 * segments,
               ranges = deltas + 2 * segments;
  // The first segment whose end is at or past the character; the ends ascend.
  size_t lo = 0, hi = segments;
  while (lo < hi) {
    const size_t mid = (lo + hi) / 2;
    if (u16(t, ends + 2 * mid) < c) lo = mid + 1;
    else hi = mid;
  }
  if (lo == segments) return 0;
  const uint16_t start = u16(t, starts + 2 * lo);
  // The segment found by its end may begin after the character, which then falls in a gap between
  // segments.
  if (c < start) return 0;
  const uint16_t delta = u16(t, deltas + 2 * lo);
  const uint16_t range = u16(t, ranges + 2 * lo);
  // The sum is cut to 16 bits, so a delta can work as a negative number: 0x41 with delta 0xFFE3
  // gives 36.
  if (range == 0) return static_cast<uint16_t>(c + delta);
  // The range offset counts bytes from its own place in the ranges array. With 2 segments ranges
  // is 28; for segment 0, range 4 and a character 3 past start, at is 28 + 0 + 4 + 6 = 38. A place
  // outside the subtable yields glyph 0, not an error.
  const size_t at = ranges + 2 * lo + range + 2 * (c - start);
  if (at > t.size || t.size - at < 2) return 0;
  const uint16_t glyph = u16(t, at);
  // A 0 in the glyph array means no glyph and must stay 0; adding delta would turn it into another
  // glyph.
  return glyph == 0 ? 0 : static_cast<uint16_t>(glyph + delta);
}

uint16_t TrueTypeFace::glyph_of_format12(char32_t c) const {
  const Table& t = cmap_.table;
  const uint32_t groups = u32(t, 12);
  // The first group whose end is at or past the character; the groups ascend.
  uint32_t lo = 0, hi = groups;
  while (lo < hi) {
    const uint32_t mid = lo + (hi - lo) / 2;
    if (u32(t, 16 + 12 * size_t{mid} + 4) < c) lo = mid + 1;
    else hi = mid;
  }
  if (lo == groups) return 0;
  const size_t at = 16 + 12 * size_t{lo};
  const uint32_t start = u32(t, at);
  if (c < start) return 0;
  // Glyphs run on with the characters: a group from 0x1F600 with first glyph 500 gives 0x1F603 the
  // glyph 503.
  const uint32_t glyph = u32(t, at + 8) + (c - start);
  return glyph <= 0xFFFF ? static_cast<uint16_t>(glyph) : 0;
}

uint16_t TrueTypeFace::advance(uint16_t glyph) const {
  if (glyph >= glyph_count_) return 0;
  const size_t metric = std::min<size_t>(glyph, long_metrics_ - 1);
  return u16(hmtx_, 4 * metric);
}

void TrueTypeFace::read_name() {
  const Table name = find("name", 0, false);
  if (!name.present() || name.size < 6) return;
  const uint16_t count = u16(name, 2);
  const uint16_t strings = u16(name, 4);
  // Windows Unicode first, then Mac Roman; only the ASCII letters are kept anyway.
  int best_rank = 0;
  std::u32string best;
  for (size_t i = 0; i < count; ++i) {
    const size_t at = 6 + 12 * i;
    const uint16_t platform = u16(name, at), encoding = u16(name, at + 2);
    if (u16(name, at + 6) != 6) continue;
    int rank = 0;
    if (platform == 3 && (encoding == 1 || encoding == 10 || encoding == 0)) rank = 2;
    else if (platform == 1 && encoding == 0) rank = 1;
    if (rank <= best_rank) continue;
    const size_t length = u16(name, at + 8);
    const size_t offset = size_t{strings} + u16(name, at + 10);
    if (offset > name.size || name.size - offset < length) continue;
    std::u32string text;
    if (platform == 3) {
      for (size_t k = 0; k + 1 < length; k += 2) text += u16(name, offset + k);
    } else {
      for (size_t k = 0; k < length; ++k) {
        const uint8_t b = u8(name, offset + k);
        text += b < 0x80 ? char32_t{b} : char32_t{0xFFFD};
      }
    }
    // Tested before best_rank rises, so that a Windows name with no usable letter does not shut
    // out a Mac one.
    if (postscript_letters(text).empty()) continue;
    best_rank = rank;
    best = text;
  }
  postscript_name_ = postscript_letters(best);
}

std::string TrueTypeFace::table_bytes(const Table& t) const {
  return data_.substr(t.offset, t.size);
}

std::string TrueTypeFace::subset(const std::vector<uint16_t>& used) const {
  // The glyphs to keep: glyph 0, the used ones, and what their composites are made of.
  std::vector<bool> keep(glyph_count_, false);
  std::vector<uint16_t> pending{0};
  keep[0] = true;
  for (const uint16_t g : used) {
    if (g < glyph_count_ && !keep[g]) {
      keep[g] = true;
      pending.push_back(g);
    }
  }
  // Follows the composites with a stack. A glyph is marked before it is pushed, so it is pushed at
  // most once, and composites that refer to each other in a circle still come to an end.
  while (!pending.empty()) {
    const uint16_t g = pending.back();
    pending.pop_back();
    const Table glyph{"glyf", glyf_.offset + glyph_offsets_[g],
                      glyph_offsets_[g + 1] - glyph_offsets_[g]};
    if (glyph.size == 0) continue;
    if (glyph.size < 10) fail("glyph " + std::to_string(g) + " is cut short");
    if (i16(glyph, 0) >= 0) continue;
    size_t at = 10;
    for (;;) {
      const uint16_t flags = u16(glyph, at);
      const uint16_t part = u16(glyph, at + 2);
      if (part >= glyph_count_)
        fail("glyph " + std::to_string(g) + " is made of a glyph past the end");
      if (!keep[part]) {
        keep[part] = true;
        pending.push_back(part);
      }
      // Steps over the flags and glyph number (4 bytes), the two arguments (4 as words, else 2)
      // and the scale, if there is one. With kArgsAreWords and kHaveScale a component takes 4 + 4
      // + 2 = 10 bytes.
      at += 4 + ((flags & kArgsAreWords) ? 4 : 2);
      if (flags & kHaveScale) at += 2;
      else if (flags & kHaveXYScale) at += 4;
      else if (flags & kHaveTwoByTwo) at += 8;
      if (!(flags & kMoreComponents)) break;
    }
  }

  // glyf with each kept glyph 4-byte aligned, and its loca, short when the offsets fit.
  std::string glyf;
  std::vector<uint32_t> offsets(size_t{glyph_count_} + 1, 0);
  for (size_t g = 0; g < glyph_count_; ++g) {
    // A glyph left out adds nothing to glyf, so its offset equals the next one's and it reads as
    // empty, while the numbering stays whole.
    offsets[g] = static_cast<uint32_t>(glyf.size());
    if (!keep[g]) continue;
    glyf.append(data_, glyf_.offset + glyph_offsets_[g], glyph_offsets_[g + 1] - glyph_offsets_[g]);
    pad4(glyf);
  }
  offsets[glyph_count_] = static_cast<uint32_t>(glyf.size());
  // Short entries hold half the offset in 16 bits, so 0xFFFF * 2 = 0x1FFFE is the furthest they
  // reach. pad4 keeps the offsets even, so halving loses nothing.
  const bool short_loca = glyf.size() <= 0x1FFFE;
  std::string loca;
  for (const uint32_t offset : offsets) {
    if (short_loca) put16(loca, static_cast<uint16_t>(offset / 2));
    else put32(loca, offset);
  }

  std::string head = table_bytes(head_);
  // The whole-file checksum field must be zero while checksums are taken; it is filled in last,
  // when all other bytes are fixed.
  set32(head, 8, 0);
  set16(head, 50, short_loca ? 0 : 1);

  // In tag order, as the table directory lists them.
  std::map<std::string, std::string> tables;
  tables["glyf"] = std::move(glyf);
  tables["head"] = std::move(head);
  tables["hhea"] = table_bytes(hhea_);
  tables["hmtx"] = table_bytes(hmtx_);
  tables["loca"] = std::move(loca);
  tables["maxp"] = table_bytes(maxp_);
  if (cvt_.present()) tables["cvt "] = table_bytes(cvt_);
  if (fpgm_.present()) tables["fpgm"] = table_bytes(fpgm_);
  if (prep_.present()) tables["prep"] = table_bytes(prep_);

  const auto count = static_cast<uint16_t>(tables.size());
  uint16_t power = 1, log2 = 0;
  // Finds the largest power of two not above count, for the header's search fields: 9 tables give
  // power 8 and log2 3, so the fields are 128, 3 and 16.
  while (power * 2 <= count) {
    power *= 2;
    ++log2;
  }
  std::string out;
  put32(out, 0x00010000);
  put16(out, count);
  put16(out, static_cast<uint16_t>(power * 16));
  put16(out, log2);
  put16(out, static_cast<uint16_t>(count * 16 - power * 16));
  size_t offset = 12 + 16 * size_t{count};
  size_t head_at = 0;
  for (const auto& [tag, bytes] : tables) {
    out += tag;
    put32(out, checksum(bytes));
    put32(out, static_cast<uint32_t>(offset));
    put32(out, static_cast<uint32_t>(bytes.size()));
    if (tag == "head") head_at = offset;
    // Must round as pad4 does in the next loop, 54 bytes to 56, or the offsets would miss the
    // tables. The length written above leaves the padding out.
    offset += (bytes.size() + 3) / 4 * 4;
  }
  for (const auto& [tag, bytes] : tables) {
    out += bytes;
    pad4(out);
  }
  // Storing the difference while the field still holds zero makes the checksum of the whole file
  // come to 0xB1B0AFBA. The directory's checksum for head stays the one taken with the field at
  // zero, as the format wants.
  set32(out, head_at + 8, 0xB1B0AFBA - checksum(out));
  return out;
}

}  // namespace corvane::corvprt
