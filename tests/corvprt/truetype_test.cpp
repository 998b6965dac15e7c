// The TrueType reader on the DejaVu faces the PDF reports use, its subsets read back by a
// real font reader (fontTools), and broken files, which must end in an error and never in a
// read past the data.
#include "corvprt/truetype.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "../command_output.h"
#include "../temp_dir.h"

namespace corvane::testing {
namespace {

namespace fs = std::filesystem;
using corvprt::TrueTypeFace;

const fs::path kFonts = "/usr/share/fonts/truetype/dejavu";
const fs::path kMono = kFonts / "DejaVuSansMono.ttf";

#define NEED_FONT(file) \
  if (!fs::exists(file)) GTEST_SKIP() << (file) << " is not installed (fonts-dejavu-core)"

std::string read_bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_bytes(const fs::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary) << bytes;
}

uint32_t get32(const std::string& b, size_t at) {
  return static_cast<uint32_t>(static_cast<uint8_t>(b[at])) << 24 |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 1])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 2])) << 8 |
         static_cast<uint8_t>(b[at + 3]);
}

void set32(std::string& b, size_t at, uint32_t v) {
  for (int k = 0; k < 4; ++k) b[at + k] = static_cast<char>(v >> (24 - 8 * k));
}

void set16(std::string& b, size_t at, uint16_t v) {
  b[at] = static_cast<char>(v >> 8);
  b[at + 1] = static_cast<char>(v);
}

// Where the directory entry of a table lies in a plain font file.
size_t entry_of(const std::string& font, const std::string& tag) {
  const size_t count = static_cast<uint8_t>(font[4]) << 8 | static_cast<uint8_t>(font[5]);
  for (size_t i = 0; i < count; ++i)
    if (font.compare(12 + 16 * i, 4, tag) == 0) return 12 + 16 * i;
  throw std::logic_error("no table " + tag);
}

size_t table_of(const std::string& font, const std::string& tag) {
  return get32(font, entry_of(font, tag) + 8);
}

bool has_fonttools() {
  return std::system("/usr/bin/python3 -c 'import fontTools.ttLib' 2>/dev/null") == 0;
}

TEST(TrueType, ReadsTheMonospacedFace) {
  NEED_FONT(kMono);
  const TrueTypeFace face = TrueTypeFace::load(kMono);
  EXPECT_NE(face.glyph_of('A'), 0);
  EXPECT_NE(face.glyph_of(U'\u2500'), 0);  // box drawing, through the format 4 map
  EXPECT_NE(face.glyph_of('A'), face.glyph_of('B'));
  EXPECT_EQ(face.glyph_of(U'\U0010FFFF'), 0);
  EXPECT_EQ(face.units_per_em(), 2048);
  EXPECT_EQ(face.glyph_count(), 3377);
  const uint16_t m = face.advance(face.glyph_of('M'));
  EXPECT_GT(m, 0);
  for (char32_t c = 0x20; c < 0x7F; ++c) EXPECT_EQ(face.advance(face.glyph_of(c)), m) << uint32_t{c};
  // Glyphs past the last long metric take its advance.
  EXPECT_EQ(face.advance(face.glyph_count() - 1), m);
  EXPECT_TRUE(face.fixed_pitch());
  EXPECT_FALSE(face.bold());
  EXPECT_EQ(face.italic_angle(), 0.0);
  EXPECT_EQ(face.ascent(), 1901);  // hhea's
  EXPECT_EQ(face.descent(), -483);
  EXPECT_EQ(face.cap_height(), face.ascent());  // OS/2 version 1 gives none
  const auto box = face.bbox();
  EXPECT_LT(box[0], box[2]);
  EXPECT_LT(box[1], 0);
  EXPECT_GT(box[3], face.ascent() / 2);
  EXPECT_EQ(face.postscript_name(), "DejaVuSansMono");

  NEED_FONT(kFonts / "DejaVuSansMono-Bold.ttf");
  const TrueTypeFace bold = TrueTypeFace::load(kFonts / "DejaVuSansMono-Bold.ttf");
  EXPECT_TRUE(bold.bold());
  EXPECT_EQ(bold.postscript_name(), "DejaVuSansMono-Bold");
}

TEST(TrueType, ReadsAProportionalAndASlantedFace) {
  NEED_FONT(kFonts / "DejaVuSans.ttf");
  const TrueTypeFace face = TrueTypeFace::load(kFonts / "DejaVuSans.ttf");
  EXPECT_FALSE(face.fixed_pitch());
  EXPECT_LT(face.advance(face.glyph_of('i')), face.advance(face.glyph_of('M')));
  const fs::path oblique = kFonts / "DejaVuSansMono-Oblique.ttf";  // fonts-dejavu-extra
  if (fs::exists(oblique)) {
    EXPECT_EQ(TrueTypeFace::load(oblique).italic_angle(), -11.0);
  }
}

// A collection holding the one face: its header, then the face with its tables moved along.
TEST(TrueType, ReadsAFaceOfACollection) {
  NEED_FONT(kMono);
  std::string font = read_bytes(kMono);
  const size_t count = static_cast<uint8_t>(font[4]) << 8 | static_cast<uint8_t>(font[5]);
  for (size_t i = 0; i < count; ++i) set32(font, 12 + 16 * i + 8, get32(font, 12 + 16 * i + 8) + 16);
  std::string ttc = "ttcf";
  ttc += std::string("\0\1\0\0\0\0\0\1\0\0\0\x10", 12);
  TempDir dir;
  write_bytes(dir.path / "one.ttc", ttc + font);
  const TrueTypeFace face = TrueTypeFace::load(dir.path / "one.ttc", 0);
  const TrueTypeFace plain = TrueTypeFace::load(kMono);
  EXPECT_EQ(face.glyph_of(U'\u00e9'), plain.glyph_of(U'\u00e9'));
  EXPECT_EQ(face.advance(5), plain.advance(5));
  EXPECT_THROW(TrueTypeFace::load(dir.path / "one.ttc", 1), std::runtime_error);
}

// The subset as fontTools reads it: checksums right (it refuses the font otherwise), every
// glyph of `used`, glyph 0 and the components of the composites among them drawn as in the
// face (composites resolved through the subset's own glyphs), every other glyph empty, and
// the metrics of all glyphs kept. Prints "ok", the loca format and how many glyphs were kept
// as components only.
const char* const kCheckSubset = R"(
import sys
from fontTools.ttLib import TTFont
orig, sub = TTFont(sys.argv[1]), TTFont(sys.argv[2], checkChecksums=2)
og, sg = orig['glyf'], sub['glyf']
on, sn = orig.getGlyphOrder(), sub.getGlyphOrder()
assert len(on) == len(sn), (len(on), len(sn))
used = {0} | {int(g) for g in open(sys.argv[3]).read().split()}
keep, todo = set(), list(used)
while todo:
    g = todo.pop()
    if g in keep: continue
    keep.add(g)
    if og[on[g]].isComposite():
        todo += [orig.getGlyphID(c.glyphName) for c in og[on[g]].components]
for g in range(len(on)):
    a, b = og[on[g]], sg[sn[g]]
    if g in keep:
        ca, ea, _ = a.getCoordinates(og)
        cb, eb, _ = b.getCoordinates(sg)
        assert list(ca) == list(cb) and list(ea) == list(eb), ('outline', g)
        assert a.isComposite() == b.isComposite(), ('composite', g)
    else:
        assert b.numberOfContours == 0, ('not empty', g)
    assert orig['hmtx'][on[g]] == sub['hmtx'][sn[g]], ('metrics', g)
assert sorted(sub.keys()) == ['GlyphOrder', 'cvt ', 'fpgm', 'glyf', 'head', 'hhea', 'hmtx',
                              'loca', 'maxp', 'prep'], sorted(sub.keys())
print('ok', sub['head'].indexToLocFormat, len(keep - used))
)";

TEST(TrueType, SubsetIsAFontThatDrawsTheUsedGlyphs) {
  NEED_FONT(kMono);
  const TrueTypeFace face = TrueTypeFace::load(kMono);
  // é is made of e and the acute accent in this face; neither is asked for.
  const std::vector<uint16_t> few = {face.glyph_of('A'), face.glyph_of(U'\u00e9'),
                                     face.glyph_of(U'\u2500'), face.glyph_of('1')};
  std::vector<uint16_t> all;
  for (uint16_t g = 0; g < face.glyph_count(); ++g) all.push_back(g);
  const std::string small = face.subset(few);
  const std::string whole = face.subset(all);

  // Any font reader's first check: the whole file sums to the magic number.
  for (const std::string* font : {&small, &whole}) {
    uint32_t sum = 0;
    for (size_t i = 0; i < font->size(); i += 4) sum += get32(*font, i);
    EXPECT_EQ(font->size() % 4, 0u);
    EXPECT_EQ(sum, 0xB1B0AFBAu);
  }
  EXPECT_LT(small.size(), whole.size() / 4);

  if (!has_fonttools()) GTEST_SKIP() << "fontTools is not installed (python3-fonttools)";
  TempDir dir;
  write_bytes(dir.path / "check.py", kCheckSubset);
  write_bytes(dir.path / "small.ttf", small);
  write_bytes(dir.path / "whole.ttf", whole);
  auto check = [&](const std::string& name, const std::vector<uint16_t>& used) {
    std::string list;
    for (const uint16_t g : used) list += std::to_string(g) + "\n";
    write_bytes(dir.path / "used", list);
    return output_of("cd " + dir.path.string() + " && /usr/bin/python3 check.py " +
                     kMono.string() + " " + name + " used 2>&1");
  };
  EXPECT_EQ(check("small.ttf", few), "ok 0 2\n");  // e and the accent; short loca
  EXPECT_EQ(check("whole.ttf", all), "ok 1 0\n");  // long loca
}

// Broken files, made from the face by changing a few bytes: each ends in std::runtime_error
// naming the file and what is wrong, at load or, for a glyph's own data, at subset (run
// under the sanitizers too, which catch a read past the data).
TEST(TrueType, BrokenFilesEndInAnError) {
  NEED_FONT(kMono);
  const std::string good = read_bytes(kMono);
  const size_t loca = table_of(good, "loca");  // long offsets in this face
  const uint16_t e_acute = TrueTypeFace::load(kMono).glyph_of(U'\u00e9');
  const size_t e_acute_data = table_of(good, "glyf") + get32(good, loca + 4 * e_acute);
  struct Case {
    const char* name;
    std::function<void(std::string&)> change;
    const char* message;
    bool at_subset = false;
  };
  const std::vector<Case> cases = {
      {"empty", [](std::string& f) { f.clear(); }, "not a TrueType font"},
      {"words", [](std::string& f) { f = "no font here, only some words of text"; },
       "not a TrueType font"},
      {"CFF outlines", [](std::string& f) { f.replace(0, 4, "OTTO"); }, "CFF"},
      {"cut in half", [](std::string& f) { f.resize(f.size() / 2); }, "past the end of the file"},
      {"cut in the directory", [](std::string& f) { f.resize(40); }, "directory is cut short"},
      {"65535 tables", [](std::string& f) { set16(f, 4, 0xFFFF); }, "directory is cut short"},
      {"glyf past the end",
       [](std::string& f) { set32(f, entry_of(f, "glyf") + 8, f.size() - 10); },
       "'glyf' lies past the end"},
      {"glyf length wraps around",
       [](std::string& f) {
         set32(f, entry_of(f, "glyf") + 8, 0xFFFFFFF0);
         set32(f, entry_of(f, "glyf") + 12, 0x20);
       },
       "'glyf' lies past the end"},
      {"no cmap", [](std::string& f) { f.replace(entry_of(f, "cmap"), 4, "cmaq"); },
       "'cmap' is missing"},
      {"no loca", [](std::string& f) { f.replace(entry_of(f, "loca"), 4, "locb"); },
       "'loca' is missing"},
      {"not a head", [](std::string& f) { set32(f, table_of(f, "head") + 12, 0); },
       "'head' is not a font header"},
      {"head cut short", [](std::string& f) { set32(f, entry_of(f, "head") + 12, 20); },
       "'head' is cut short"},
      {"more metrics than glyphs", [](std::string& f) { set16(f, table_of(f, "hhea") + 34, 0xFFFF); },
       "'hhea' gives a wrong number of metrics"},
      {"loca past glyf",
       [&](std::string& f) { set32(f, loca + 4 * 3377, 0x7FFFFFF0); },
       "'loca' points past the end of 'glyf'"},
      {"loca backwards",
       [&](std::string& f) { set32(f, loca + 4 * 5, get32(f, loca + 4 * 100)); },
       "'loca' runs backwards"},
      {"cmap subtable past the end",
       [](std::string& f) { set32(f, table_of(f, "cmap") + 8, 0xFFFFFF00); }, "'cmap' is cut short"},
      {"component past the end",
       [&](std::string& f) { set16(f, e_acute_data + 12, 0xFFFF); }, "made of a glyph past the end",
       true},
      {"composite cut short",
       [&](std::string& f) {
         set32(f, loca + 4 * (e_acute + 1), get32(f, loca + 4 * e_acute) + 12);
       },
       "'glyf' is cut short", true},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string font = good;
    c.change(font);
    const fs::path file = dir.path / "broken.ttf";
    write_bytes(file, font);
    try {
      const TrueTypeFace face = TrueTypeFace::load(file);
      EXPECT_TRUE(c.at_subset) << "loaded";
      (void)face.subset({e_acute});
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
      const std::string message = e.what();
      EXPECT_NE(message.find(file.string()), std::string::npos) << message;
      EXPECT_NE(message.find(c.message), std::string::npos) << message;
    }
  }
  EXPECT_THROW(TrueTypeFace::load(dir.path / "none.ttf"), std::runtime_error);
  EXPECT_THROW(TrueTypeFace::load(dir.path), std::runtime_error);
  EXPECT_THROW(TrueTypeFace::load(kMono, 1), std::runtime_error);
}

}  // namespace
}  // namespace corvane::testing
