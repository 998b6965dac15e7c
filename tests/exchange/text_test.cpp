// Text from other programs into code page 437: letters the code page has go as they are, a word
// of another script is transliterated whole, and nothing it cannot show stops the conversion.
#include "exchange/text.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/io/cp437.h"

namespace corvane::exchange {
namespace {

TEST(Transliteration, EveryCharacterComesOutAsOneTheCodePageHas) {
  const struct {
    const char* what;
    std::string in;
    std::string out_utf8;  // the result shown as UTF-8
    bool changed;
  } cases[] = {
      {"ASCII", "Main Street 12", "Main Street 12", false},
      {"letters the code page has", "Café Ünal", "Café Ünal", false},
      {"Greek, whole words", "Αθήνα", "Athena", true},
      {"Cyrillic", "Иван", "Ivan", true},
      {"an escape the code page has no glyph for", "a\x1b[2Jb", "a?[2Jb", true},
      {"an escape beside a word of another script", "\x1bИван", "?Ivan", true},
      {"bad UTF-8", "a\xff" "b", "a?b", true},
  };
  for (const auto& c : cases) {
    bool changed = false;
    const std::string cp = to_cp437_transliterated(c.in, &changed);
    EXPECT_EQ(platform::cp437_to_utf8(cp), c.out_utf8) << c.what;
    EXPECT_EQ(changed, c.changed) << c.what;
  }
}

}  // namespace
}  // namespace corvane::exchange
