#include <gtest/gtest.h>

#include "platform/io/terminal_curses.h"

namespace corvane::platform {
namespace {

// Where the locale is not UTF-8 no byte may reach the terminal as itself unless it is
// printable ASCII: a control byte would be obeyed, a high byte shown as garbage.
TEST(GlyphFallback, EveryByteHasAPrintableStandIn) {
  for (int b = 0; b < 256; ++b) {
    const char c = glyph::ascii(static_cast<uint8_t>(b));
    EXPECT_TRUE(c >= 0x20 && c <= 0x7e) << "byte " << b;
    if (b >= 0x20 && b < 0x7f) {
      EXPECT_EQ(c, b);
    }
  }
  EXPECT_EQ(glyph::ascii(0), ' ');
}

TEST(GlyphFallback, LinesUseTheLineDrawingSetAndLettersTheirBase) {
  struct Case {
    uint8_t byte;
    char line, ascii;
  } cases[] = {
      {201, 'l', '+'}, {187, 'k', '+'}, {200, 'm', '+'}, {188, 'j', '+'}, {205, 'q', '='},
      {186, 'x', '|'}, {204, 't', '+'}, {185, 'u', '+'}, {196, 'q', '-'}, {179, 'x', '|'},
      {194, 'w', '+'}, {193, 'v', '+'}, {197, 'n', '+'}, {199, 't', '+'}, {182, 'u', '+'},
      {209, 'w', '+'}, {207, 'v', '+'}, {203, 'w', '+'}, {202, 'v', '+'}, {215, 'n', '+'},
      {218, 'l', '+'}, {217, 'j', '+'}, {219, '0', '#'}, {25, '.', 'v'},  {24, '-', '^'},
      {130, 0, 'e'},   {144, 0, 'E'},   {164, 0, 'n'},   {225, 0, 'B'},   {'A', 0, 'A'},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(glyph::line_drawing(c.byte), c.line) << "byte " << int(c.byte);
    EXPECT_EQ(glyph::ascii(c.byte), c.ascii) << "byte " << int(c.byte);
  }
}

}  // namespace
}  // namespace corvane::platform
