// Reading a TrueType face (glyf outlines) for the PDF writer: the metrics its font descriptor
// needs, the glyph of a character, and a cut-down copy of the font holding only the glyphs a
// report uses, to embed. The file is read whole and every read is checked against its end,
// so a cut or broken file ends in an error, never in a read past the data.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace corvane::corvprt {

// A TrueType face (glyf outlines) read whole from its file.
class TrueTypeFace {
 public:
  // Reads the face at `index` of the file (index > 0 only in a .ttc collection; a plain
  // .ttf is index 0). Throws std::runtime_error with a message naming the file and what is
  // wrong: not found or unreadable, not TrueType (CFF outlines or anything else), a table
  // missing (head, hhea, hmtx, maxp, loca, glyf, cmap), cut short or out of bounds, or no
  // Unicode character map.
  static TrueTypeFace load(const std::filesystem::path& file, int index = 0);

  // The glyph of a Unicode code point through the face's Unicode cmap (3,10 format 12 if
  // present, else 3,1 format 4, else 0,x format 12 or 4); 0 (.notdef) where none.
  uint16_t glyph_of(char32_t code_point) const;
  uint16_t glyph_count() const { return glyph_count_; }
  uint16_t units_per_em() const { return units_per_em_; }
  // The advance width in font units; glyphs past the last long metric take its advance,
  // and a glyph past the end of the face 0.
  uint16_t advance(uint16_t glyph) const;

  // For the PDF font descriptor, in font units. Ascent and descent are hhea's ascender and
  // descender (OS/2's typographic ones only where hhea has none); descent is negative.
  int16_t ascent() const { return ascent_; }
  int16_t descent() const { return descent_; }
  int16_t cap_height() const { return cap_height_; }  // OS/2 sCapHeight, else ascent
  std::array<int16_t, 4> bbox() const { return bbox_; }  // xMin yMin xMax yMax
  double italic_angle() const { return italic_angle_; }  // post; 0 without one
  bool fixed_pitch() const { return fixed_pitch_; }
  bool bold() const { return bold_; }  // macStyle bold, or a weight of 600 or more
  // The PostScript name (name ID 6), letters, digits and '-' only, at most 63 characters;
  // made from the file name where the face has none.
  std::string postscript_name() const { return postscript_name_; }

  // A TrueType font file holding only the glyphs in `used`, glyph 0, and every glyph a
  // composite among them refers to, with the glyph numbers unchanged: the other glyphs are
  // left empty. It has head, hhea, maxp, hmtx, loca and glyf, and cvt, fpgm and prep where
  // the face has them: enough for a PDF CIDFontType2, which maps its CIDs to glyphs itself.
  // Glyph numbers past the end of the face in `used` are passed over. Throws
  // std::runtime_error for a composite glyph that is cut short or refers past the end.
  std::string subset(const std::vector<uint16_t>& used) const;

 private:
  // Where a table lies in the file.
  struct Table {
    const char* tag = nullptr;
    size_t offset = 0;
    size_t size = 0;
    bool present() const { return tag != nullptr; }
  };
  // How a Unicode cmap subtable maps characters: its format (4 or 12) and where it lies.
  struct CharMap {
    int format = 0;
    Table table;
  };

  TrueTypeFace() = default;
  [[noreturn]] void fail(const std::string& what) const;
  uint8_t u8(const Table& t, size_t at) const;
  uint16_t u16(const Table& t, size_t at) const;
  int16_t i16(const Table& t, size_t at) const { return static_cast<int16_t>(u16(t, at)); }
  uint32_t u32(const Table& t, size_t at) const;
  Table find(const char* tag, size_t min_size, bool required) const;
  void read_tables(int index);
  void read_metrics();
  void read_loca();
  void read_cmap();
  void read_name();
  uint16_t glyph_of_format4(char32_t c) const;
  uint16_t glyph_of_format12(char32_t c) const;
  std::string table_bytes(const Table& t) const;

  std::string file_;  // the file's name, for the messages
  std::string data_;
  std::vector<std::pair<std::array<char, 4>, Table>> directory_;
  Table head_, hhea_, maxp_, hmtx_, loca_, glyf_, cvt_, fpgm_, prep_;
  std::vector<uint32_t> glyph_offsets_;  // into glyf: glyph g is [g], [g + 1]
  CharMap cmap_;
  uint16_t glyph_count_ = 0;
  uint16_t units_per_em_ = 0;
  uint16_t long_metrics_ = 0;
  int16_t ascent_ = 0;
  int16_t descent_ = 0;
  int16_t cap_height_ = 0;
  std::array<int16_t, 4> bbox_{};
  double italic_angle_ = 0;
  bool fixed_pitch_ = false;
  bool bold_ = false;
  std::string postscript_name_;
};

}  // namespace corvane::corvprt
