// A vCard file as any address book may write it, read card by card.
//
// What must hold: every field of a card read is record text (no control characters), every
// error names a line of the input, and a card read goes out and back unchanged: writing the
// record as a card and reading that gives the same record, byte for byte.
#include "exchange/vcard.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "data/records.h"
#include "input_lines.h"

namespace {

namespace ex = corvane::exchange;
namespace data = corvane::data;

[[noreturn]] void fail(const char* what, size_t line) {
  std::fprintf(stderr, "%s (card at line %zu)\n", what, line);
  std::abort();
}

template <size_t N>
void record_text(const char (&field)[N], size_t line) {
  for (size_t i = 0; i < N; ++i)
    if (static_cast<unsigned char>(field[i]) < 0x20) fail("a control character in a field", line);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(bytes), size);
  const size_t last_line = corvane::fuzz::lines_in(text);
  ex::UserLabels labels{};
  labels[0] = "Birthday";
  ex::read_vcards(
      text,
      [&](ex::ParsedCard&& card) {
        const data::ContactRecord& con = card.record;
        if (card.line < 1 || card.line > last_line) fail("a card outside the input", card.line);
        record_text(con.NAME, card.line);
        record_text(con.COMPANY, card.line);
        record_text(con.ADDR_1, card.line);
        record_text(con.ADDR_2, card.line);
        record_text(con.CITY, card.line);
        record_text(con.STATE, card.line);
        record_text(con.USER1, card.line);
        record_text(con.USER8, card.line);
        const ex::VcardParse back = ex::parse_vcards(ex::to_vcard(con, labels, card.uid));
        if (!back.errors.empty() || back.cards.size() != 1)
          fail("a card written from a record does not read back", card.line);
        if (std::memcmp(&back.cards[0].record, &con, sizeof con) != 0)
          fail("a record changed on its way out and back", card.line);
      },
      [&](ex::CardError&& e) {
        if (!corvane::fuzz::names_its_line(e.line, e.message, last_line))
          fail("an error that does not name a line of the input first", e.line);
      });
  return 0;
}
