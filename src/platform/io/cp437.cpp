/*
 * Converts text between code page 437 bytes and Unicode, and folds such bytes to upper case. One
 * 256-entry table drives both directions: it is indexed directly for byte to character, and
 * inverted once into a hash map for the way back. Whole strings go through the single-character
 * functions: cp437_to_utf8 pairs the table with append_utf8, and utf8_to_cp437 pairs decode_utf8
 * with unicode_to_cp437. The folding works on the byte codes alone and uses neither the table nor
 * the map.
 */
#include "platform/io/cp437.h"

#include <array>
#include <unordered_map>

namespace corvane::platform {
namespace {

// The position is the byte, so the order must not change. No character appears twice, which is
// what lets the inverse map lead each one back to its own byte.
constexpr std::array<char32_t, 256> kToUnicode = {
    0x2400, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 08
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 18
    0x20,   0x21,   0x22,   0x23,   0x24,   0x25,   0x26,   0x27,    // 20
    0x28,   0x29,   0x2A,   0x2B,   0x2C,   0x2D,   0x2E,   0x2F,    //
    0x30,   0x31,   0x32,   0x33,   0x34,   0x35,   0x36,   0x37,    // 30
    0x38,   0x39,   0x3A,   0x3B,   0x3C,   0x3D,   0x3E,   0x3F,    //
    0x40,   0x41,   0x42,   0x43,   0x44,   0x45,   0x46,   0x47,    // 40
    0x48,   0x49,   0x4A,   0x4B,   0x4C,   0x4D,   0x4E,   0x4F,    //
    0x50,   0x51,   0x52,   0x53,   0x54,   0x55,   0x56,   0x57,    // 50
    0x58,   0x59,   0x5A,   0x5B,   0x5C,   0x5D,   0x5E,   0x5F,    //
    0x60,   0x61,   0x62,   0x63,   0x64,   0x65,   0x66,   0x67,    // 60
    0x68,   0x69,   0x6A,   0x6B,   0x6C,   0x6D,   0x6E,   0x6F,    //
    0x70,   0x71,   0x72,   0x73,   0x74,   0x75,   0x76,   0x77,    // 70
    0x78,   0x79,   0x7A,   0x7B,   0x7C,   0x7D,   0x7E,   0x2302,  //
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  //
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  //
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  //
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  //
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  //
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  //
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  //
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  //
};

// Built on the first call and never deleted, so the reference stays valid even while other static
// objects are being destroyed at exit.
const std::unordered_map<char32_t, uint8_t>& from_unicode_map() {
  static const auto* map = [] {
    auto* m = new std::unordered_map<char32_t, uint8_t>();
    for (int b = 0; b < 256; ++b) m->emplace(kToUnicode[b], static_cast<uint8_t>(b));
    // Common stand-ins that have the same glyph on a PC.
    m->emplace(0x03B2, 0xE1);
    m->emplace(0x2126, 0xEA);  // ohm sign
    m->emplace(0x2208, 0xEE);  // element of
    m->emplace(0x00F8, 0xED);  // o with stroke looks like phi
    return m;
  }();
  return *map;
}

}  // namespace

char32_t cp437_to_unicode(uint8_t byte) { return kToUnicode[byte]; }

std::optional<uint8_t> unicode_to_cp437(char32_t ch) {
  // Printable ASCII has the same code on both sides and skips the map. 0x7F is left out because
  // that byte shows U+2302; U+007F itself, like U+0001 to U+001F, is not in the map and yields
  // nothing.
  if (ch >= 0x20 && ch < 0x7F) return static_cast<uint8_t>(ch);
  const auto& m = from_unicode_map();
  auto it = m.find(ch);
  if (it == m.end()) return std::nullopt;
  return it->second;
}

// The size of the character picks one to four bytes, with six bits in each byte after the first.
// U+2302 becomes E2 8C 82.
void append_utf8(std::string& out, char32_t ch) {
  if (ch < 0x80) {
    out.push_back(static_cast<char>(ch));
  } else if (ch < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (ch >> 6)));
    out.push_back(static_cast<char>(0x80 | (ch & 0x3F)));
  } else if (ch < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (ch >> 12)));
    out.push_back(static_cast<char>(0x80 | ((ch >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (ch & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (ch >> 18)));
    out.push_back(static_cast<char>(0x80 | ((ch >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((ch >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (ch & 0x3F)));
  }
}

// Each failure consumes just one byte, so decoding resumes at the very next one: C3 41 gives
// U+FFFD and then 'A'. Empty input returns 0 and leaves ch untouched.
size_t decode_utf8(std::string_view text, char32_t& ch) {
  if (text.empty()) return 0;
  const auto b0 = static_cast<uint8_t>(text[0]);
  if (b0 < 0x80) {
    ch = b0;
    return 1;
  }
  size_t len = 0;
  char32_t value = 0;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2;
    value = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3;
    value = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4;
    value = b0 & 0x07;
  } else {
    ch = 0xFFFD;
    return 1;
  }
  if (text.size() < len) {
    ch = 0xFFFD;
    return 1;
  }
  for (size_t i = 1; i < len; ++i) {
    const auto b = static_cast<uint8_t>(text[i]);
    if ((b & 0xC0) != 0x80) {
      ch = 0xFFFD;
      return 1;
    }
    // For C3 A9 the lead byte leaves 3, and (3 << 6) | 0x29 is 0xE9, é.
    value = (value << 6) | (b & 0x3F);
  }
  // Smallest value that needs each length, indexed by len. It rejects overlong forms: C1 81
  // decodes to 0x41, below the 0x80 required for two bytes. Surrogates and values above 0x10FFFF
  // are refused as well.
  static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < kMin[len] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    ch = 0xFFFD;
    return 1;
  }
  ch = value;
  return len;
}

std::string cp437_to_utf8(std::string_view cp437) {
  std::string out;
  out.reserve(cp437.size());
  // The cast matters where char is signed: byte 0x82 would otherwise become a negative index.
  for (char c : cp437) append_utf8(out, kToUnicode[static_cast<uint8_t>(c)]);
  return out;
}

// lossy is only ever set to true, so the caller must clear it first and may share one flag over
// several calls. A line feed or other control character also turns into '?', and a cut-off E2 82
// gives two of them.
std::string utf8_to_cp437(std::string_view utf8, bool* lossy) {
  std::string out;
  out.reserve(utf8.size());
  while (!utf8.empty()) {
    char32_t ch = 0;
    const size_t n = decode_utf8(utf8, ch);
    utf8.remove_prefix(n);
    if (auto b = unicode_to_cp437(ch)) {
      out.push_back(static_cast<char>(*b));
    } else {
      out.push_back('?');
      if (lossy) *lossy = true;
    }
  }
  return out;
}

// One byte always gives one byte, so lengths are kept, and folding a second time changes nothing.
// Bytes not listed, such as the Greek letters, stay as they are.
uint8_t cp437_upper(uint8_t b) {
  if (b >= 'a' && b <= 'z') return static_cast<uint8_t>(b - 'a' + 'A');
  switch (b) {
    case 0x81: return 0x9A;  // ü Ü
    case 0x82: return 0x90;  // é É
    case 0x83: return 'A';   // â
    case 0x84: return 0x8E;  // ä Ä
    case 0x85: return 'A';   // à
    case 0x86: return 0x8F;  // å Å
    case 0x87: return 0x80;  // ç Ç
    case 0x88: return 'E';   // ê
    case 0x89: return 'E';   // ë
    case 0x8A: return 'E';   // è
    case 0x8B: return 'I';   // ï
    case 0x8C: return 'I';   // î
    case 0x8D: return 'I';   // ì
    case 0x91: return 0x92;  // æ Æ
    case 0x93: return 'O';   // ô
    case 0x94: return 0x99;  // ö Ö
    case 0x95: return 'O';   // ò
    case 0x96: return 'U';   // û
    case 0x97: return 'U';   // ù
    case 0x98: return 'Y';   // ÿ
    case 0xA0: return 'A';   // á
    case 0xA1: return 'I';   // í
    case 0xA2: return 'O';   // ó
    case 0xA3: return 'U';   // ú
    case 0xA4: return 0xA5;  // ñ Ñ
    default: return b;
  }
}

std::string cp437_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(cp437_upper(static_cast<uint8_t>(c)));
  return out;
}

}  // namespace corvane::platform
