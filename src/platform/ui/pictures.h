// Pictures: how a value is shown in a field and read back from what the user typed.
// Text pictures show the first n characters of a CP437 string; number pictures show a whole
// number (a date number, a time number, a postal code, a telephone number) as a fixed-width
// text with literal characters ("/", ":", "(", ...) between the places where digits go.
// Entry fields edit only those digit places ("slots"); the literals stay where they are.
// A number the picture cannot show whole is shown as the picture with "*" in every digit
// place, so that no one takes a cut number for the stored one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::platform {

enum class PictureKind {
  String,      // the first n characters
  ShortDate,   // "mm/dd/yy", 8
  LongDate,    // "Mmm dd,yyyy", 11 (shown only; dates are typed in the short picture)
  Time,        // "hh:mm", 5
  PostalCode,  // five digits with leading zeros, 5
  Telephone,   // "(nnn) nnn-nnnn", 14
  Time4,       // "hhmm", 4
  DayNumber,   // " 5", "12", blank for 0; 2
};

struct Picture {
  PictureKind kind = PictureKind::String;
  int width = 0;
  bool operator==(const Picture&) const = default;

  // True for every picture that shows a number; their entry fields take only digits,
  // ".", "-", "e" and "E".
  bool numeric() const { return kind != PictureKind::String; }
};

namespace pic {
constexpr Picture string(int n) {
  return {PictureKind::String, n};
}
inline constexpr Picture short_date{PictureKind::ShortDate, 8};
inline constexpr Picture long_date{PictureKind::LongDate, 11};
inline constexpr Picture time{PictureKind::Time, 5};
inline constexpr Picture postal_code{PictureKind::PostalCode, 5};
inline constexpr Picture telephone{PictureKind::Telephone, 14};
inline constexpr Picture time4{PictureKind::Time4, 4};
inline constexpr Picture day_number{PictureKind::DayNumber, 2};
}  // namespace pic

// A number shown through a number picture: always exactly picture.width characters.
// Date and time pictures show 0 (no date, no time) as blanks. A number the picture cannot
// show whole (a telephone number of more than ten digits, a postal code of more than five, a
// date outside 1801-2099, a time past 23:59:59.99, any negative number) shows as the picture
// with "*" in its digit places: "(***) ***-****".
std::string format_number(const Picture& p, int64_t value);
// A number written out of a field (a report line, an exported card): shown through the
// picture when it fits, else its digits as they are, so that nothing of it is lost.
std::string number_text(const Picture& p, int64_t value);
// Whether format_number shows the number whole (0 included); false when it shows "*".
bool fits(const Picture& p, int64_t value);
// A text shown through a string picture: its first n characters, blank-padded.
std::string format_text(const Picture& p, std::string_view cp437);

// Reads back what a number picture shows (picture.width characters). All blank gives 0.
// A short date's two-digit year is placed in the window around current_year
// (expand_two_digit_year). Nothing when the text is no valid value (a letter, a month 14,
// 25:00, a day 0, a date whose year is left blank).
std::optional<int64_t> parse_number(const Picture& p, std::string_view shown, int current_year);

// The offsets, within the shown text, of the places an entry field edits. For a string
// picture every position; for number pictures the digit places (a date has 6 of 8).
std::vector<int> slot_offsets(const Picture& p);
// What an entry field shows while being edited: the slots put into their places, the
// literals of the picture ("/", "(", ...) between them.
std::string fill_slots(const Picture& p, std::string_view slots);

// The digit groups of a number picture, in slots: runs of digit places between literals. A
// short date has three groups of two slots, a telephone number groups of 3, 3 and 4, a
// postal code one of 5. A string picture has none.
struct SlotGroup {
  int first = 0, size = 0;
  bool operator==(const SlotGroup&) const = default;
};
std::vector<SlotGroup> slot_groups(const Picture& p);

// Whether ch ends a group when typed into an entry field of the picture: "-" and "." in
// dates, times, postal codes and telephone numbers ("555.123.4567" is a phone too).
bool is_group_separator(const Picture& p, char ch);
// Types a group separator at slot `cursor` of an entry field's slots. At the first slot of a
// group it is taken and changes nothing. After part of a group that another group follows,
// the digits typed before the cursor move to the end of the group behind leading zeros
// ("3" -> "03", "55" -> "055") and the cursor goes to the next group's first slot. Anywhere
// else (inside the last group, or on the last slot of a full field) it is refused: false,
// nothing changed.
[[nodiscard]] bool type_group_separator(const Picture& p, std::string& slots, int& cursor);

// Checks a number picture's shown text as a value the field can store: every place a digit
// or blank, a month 1-12, a day that the month has, a year typed, hours 0-23 and minutes
// 0-59. The slot that starts the first group in the way (the day of "02/30/27", the month of
// "13/01/27", the year of "12/24/  ", a group with a letter), or -1 when the text is a value
// (all blank included: 0).
int first_wrong_slot(const Picture& p, std::string_view shown, int current_year);

}  // namespace corvane::platform
