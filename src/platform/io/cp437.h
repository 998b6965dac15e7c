// Code page 437: the character set of every text cell and every text field of a record.
// Conversion to and from Unicode (UTF-8 at the edges: the terminal and SQLite), and the
// upper-case folding that keys use, done as DOS does it for this code page.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::platform {

// The Unicode character shown for a CP437 byte. Bytes 1-31 and 127 are the PC's glyphs
// (☺, ↓, ⌂ ...); byte 0 maps to U+2400 so that every byte survives a trip through UTF-8.
char32_t cp437_to_unicode(uint8_t byte);

// The CP437 byte for a Unicode character, or nothing when the code page has no such glyph.
std::optional<uint8_t> unicode_to_cp437(char32_t ch);

// CP437 bytes to UTF-8 and back. Characters without a CP437 glyph become '?' and set
// *lossy when it is given; malformed UTF-8 is treated byte by byte the same way.
std::string cp437_to_utf8(std::string_view cp437);
std::string utf8_to_cp437(std::string_view utf8, bool* lossy = nullptr);

// Appends the UTF-8 form of one Unicode character.
void append_utf8(std::string& out, char32_t ch);

// Decodes one UTF-8 character from the front of text; returns its length (0 at the end,
// 1 with U+FFFD for a malformed byte).
size_t decode_utf8(std::string_view text, char32_t& ch);

// Upper case as DOS folds CP437: ASCII letters, accented letters to their capital where the
// code page has one (é→É, ü→Ü, ñ→Ñ) and to the plain capital where it has none (â→A, è→E).
uint8_t cp437_upper(uint8_t byte);
std::string cp437_upper(std::string_view text);

}  // namespace corvane::platform
