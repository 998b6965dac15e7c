// Text typed into an entry field, read back through its picture. The first byte picks the
// picture (every kind the screens use, a string picture of 1 to 144), the next two the
// current year that places a two-digit year; then eight bytes, when there are that many,
// are a number as a data file may hold it, and the rest is the text typed.
//
// What must hold: nothing the user can type crashes the reading; a value read back shows
// as text of exactly the picture's width and reads back as itself (so a field completed
// and shown again keeps its value); every number shows in exactly the picture's width, and
// as "*" exactly when it does not fit. A text the entry field takes on completion (no wrong
// group) is a value that fits; a group separator typed anywhere keeps the slots' count and
// leaves the cursor on a slot.
#include "platform/ui/pictures.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/ui/datetime.h"

namespace {

namespace cp = corvane::platform;

void fail(const char* what, const cp::Picture& p, std::string_view text, int64_t value) {
  std::fprintf(stderr, "%s: picture kind %d width %d, text \"%.*s\", value %lld\n", what,
               static_cast<int>(p.kind), p.width, static_cast<int>(text.size()), text.data(),
               static_cast<long long>(value));
  std::abort();
}

cp::Picture picture_of(uint8_t b) {
  constexpr cp::Picture kinds[] = {cp::pic::short_date,  cp::pic::long_date, cp::pic::time,
                                   cp::pic::postal_code, cp::pic::telephone, cp::pic::time4,
                                   cp::pic::day_number};
  if (b < 7 * 16) return kinds[b % 7];
  return cp::pic::string(b - 7 * 16 + 1);  // 1 to 144 characters
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const cp::Picture p = picture_of(data[0]);
  const int year = 1980 + (data[1] | data[2] << 8) % 120;  // 1980-2099: dates end in 2099
  std::string_view rest(reinterpret_cast<const char*>(data + 3), size - 3);

  int64_t stored = 0;
  if (rest.size() >= 8) {
    std::memcpy(&stored, rest.data(), 8);
    rest.remove_prefix(8);
  }
  const std::string shown = cp::format_number(p, stored);
  if (static_cast<int>(shown.size()) != p.width)
    fail("number shown at another width", p, shown, stored);
  if (p.kind != cp::PictureKind::String &&
      (shown.find('*') != std::string::npos) == cp::fits(p, stored))
    fail("stars shown for a number that fits, or none for one that does not", p, shown, stored);

  // Typing fills only the slots; a field shows the slots between the picture's literals.
  const std::string filled = cp::fill_slots(p, rest);
  if (static_cast<int>(filled.size()) != p.width)
    fail("slots filled to another width", p, filled, 0);
  for (int at : cp::slot_offsets(p))
    if (at < 0 || at >= p.width) fail("slot outside the picture", p, filled, at);

  for (std::string_view text : {rest, std::string_view(filled)}) {
    const auto value = cp::parse_number(p, text, year);
    if (!value) continue;
    const std::string again = cp::format_number(p, *value);
    if (static_cast<int>(again.size()) != p.width)
      fail("value shown at another width", p, text, *value);
    // A day past the month's end rolls on, and may roll out of the two-digit year's window
    // ("12/49/45" in 2026 is January 2046, shown "01/18/46"): the shown year then stands for
    // another century, and only the dates inside the window must read back.
    if (p.kind == cp::PictureKind::ShortDate) {
      const int y = cp::split_date(static_cast<cp::Date>(*value)).year;
      if (y < year - 80 || y > year + 19) continue;
    }
    const auto back = cp::parse_number(p, again, year);
    if (!back || *back != *value) fail("value does not read back as itself", p, again, *value);
  }
  // The long date is shown only, never typed.
  if (p.kind != cp::PictureKind::String && p.kind != cp::PictureKind::LongDate &&
      cp::first_wrong_slot(p, filled, year) < 0) {
    const auto value = cp::parse_number(p, filled, year);
    if (!value || !cp::fits(p, *value)) fail("a checked text is no value that fits", p, filled, 0);
    const auto back = cp::parse_number(p, cp::format_number(p, *value), year);
    if (!back || *back != *value) fail("a checked value does not read back", p, filled, *value);
  }

  const size_t slot_count = cp::slot_offsets(p).size();
  std::string slots(rest.substr(0, slot_count));
  slots.resize(slot_count, ' ');
  int cursor = slot_count == 0 ? 0 : static_cast<int>(data[1] % slot_count);
  for (char separator : {'-', '.'}) {
    if (!cp::is_group_separator(p, separator)) continue;
    if (cp::type_group_separator(p, slots, cursor) &&
        (slots.size() != slot_count || cursor < 0 || cursor >= static_cast<int>(slot_count)))
      fail("a separator moved out of the slots", p, slots, cursor);
  }
  return 0;
}
