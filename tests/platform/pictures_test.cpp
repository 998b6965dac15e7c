/*
 * Tests the pictures that turn stored numbers into fixed-width text and typed text back into
 * numbers. Tables of cases check the two directions separately, and a round trip then joins them.
 * Further tables cover numbers too large or too small for their picture, and the place where an
 * entry field finds the first fault in what was typed. The calls that read a date are given 2026
 * as the current year, so the results do not depend on the day the tests run.
 */
#include "platform/ui/pictures.h"

#include <gtest/gtest.h>

#include "platform/ui/datetime.h"

namespace corvane::platform {
namespace {

// Zero means no value for dates, times and day numbers and shows as blanks, but a postal code of 0
// shows its digits. Midnight is stored as 1, which keeps it apart from no time: 1 shows "00:00"
// and 0 shows five blanks.
TEST(Pictures, ShowNumbers) {
  struct Case {
    Picture p;
    int64_t value;
    const char* shown;
  } cases[] = {
      {pic::short_date, make_date(12, 21, 2026), "12/21/26"},
      {pic::short_date, make_date(1, 5, 1999), "01/05/99"},
      {pic::short_date, 0, "        "},
      {pic::long_date, make_date(12, 21, 2026), "Dec 21,2026"},
      {pic::long_date, make_date(3, 1, 1801), "Mar 01,1801"},
      {pic::long_date, 0, "           "},
      {pic::time, make_time(7, 5), "07:05"},
      {pic::time, make_time(23, 59, 59, 99), "23:59"},
      {pic::time, 1, "00:00"},
      {pic::time, 0, "     "},
      {pic::postal_code, 2134, "02134"},
      {pic::postal_code, 0, "00000"},
      {pic::telephone, 5551234567, "(555) 123-4567"},
      {pic::telephone, 1234567, "(000) 123-4567"},
      {pic::time4, make_time(7, 15), "0715"},
      {pic::time4, make_time(0, 0), "0000"},
      {pic::day_number, 5, " 5"},
      {pic::day_number, 31, "31"},
      {pic::day_number, 0, "  "},
  };
  for (const auto& c : cases) {
    const std::string s = format_number(c.p, c.value);
    EXPECT_EQ(s, c.shown) << "picture " << static_cast<int>(c.p.kind) << " value " << c.value;
    // The text fills the picture's width exactly, also when it is all blanks.
    EXPECT_EQ(static_cast<int>(s.size()), c.p.width);
  }
  // Text is padded on the right when short and loses its end when long.
  EXPECT_EQ(format_text(pic::string(5), "ab"), "ab   ");
  EXPECT_EQ(format_text(pic::string(3), "abcdef"), "abc");
}

TEST(Pictures, ReadBackWhatIsShown) {
  // For 2026 the two-digit years run from 1946 to 2045, so 45 and 46 fall a century apart.
  // February 2026 has 28 days, so day 30 rolls on to March 2. An empty optional means the text is
  // refused, while 0 means it was left blank. "00:00" therefore gives 1 and "  :  " gives 0.
  struct Case {
    Picture p;
    const char* shown;
    std::optional<int64_t> value;
  } cases[] = {
      {pic::short_date, "12/21/26", make_date(12, 21, 2026)},
      {pic::short_date, "01/05/45", make_date(1, 5, 2045)},   // the two-digit-year window
      {pic::short_date, "01/05/46", make_date(1, 5, 1946)},
      {pic::short_date, "02/30/26", make_date(3, 2, 2026)},   // past the month's end rolls on
      {pic::short_date, "1 /5 /26", make_date(1, 5, 2026)},   // blanks in a place are dropped
      {pic::short_date, "  /  /  ", 0},
      {pic::short_date, "        ", 0},
      {pic::short_date, "00/05/26", std::nullopt},
      {pic::short_date, "14/05/26", std::nullopt},
      {pic::short_date, "12/00/26", std::nullopt},
      {pic::short_date, "1a/05/26", std::nullopt},
      {pic::short_date, "1-/05/26", std::nullopt},
      {pic::short_date, "12/24/  ", std::nullopt},  // no year: no date, not one in 2000
      {pic::time, "07:05", make_time(7, 5)},
      {pic::time, "00:00", 1},
      {pic::time, "  :  ", 0},
      {pic::time, "24:00", std::nullopt},
      {pic::time, "12:60", std::nullopt},
      {pic::postal_code, "02134", 2134},
      {pic::postal_code, "0213e", std::nullopt},
      {pic::telephone, "(555) 123-4567", 5551234567},
      {pic::telephone, "(   )    -    ", 0},
      {pic::time4, "0715", make_time(7, 15)},
      {pic::time4, "2400", std::nullopt},
      {pic::day_number, " 5", 5},
      {pic::day_number, "  ", 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(parse_number(c.p, c.shown, 2026), c.value) << '"' << c.shown << '"';
}

TEST(Pictures, EveryShownNumberReadsBackToItself) {
  // The two arrays are paired by index and must stay the same length. The short date appears twice
  // to try both ends of the two-digit-year window, the first day of 1946 and the last of 2045. The
  // times carry no seconds, because the pictures show hours and minutes and anything finer would
  // be lost on the way back.
  const Picture pics[] = {pic::short_date, pic::short_date, pic::time,     pic::postal_code,
                          pic::telephone,  pic::time4,      pic::day_number};
  const int64_t values[] = {make_date(1, 1, 1946), make_date(12, 31, 2045), make_time(13, 7),
                            98765, 8005550199, make_time(7, 15), 17};
  for (size_t i = 0; i < std::size(pics); ++i)
    EXPECT_EQ(parse_number(pics[i], format_number(pics[i], values[i]), 2026), values[i]) << i;
}

// A number the picture cannot show whole shows "*" in every digit place, never a cut number;
// the largest numbers that fit show as always.
TEST(Pictures, ANumberThatDoesNotFitShowsStars) {
  // The rows lie on both sides of each limit. Ten digits fill the telephone picture, so
  // 9,999,999,999 fits and one more does not. Times count hundredths of a second from 1, and a day
  // has 24 * 60 * 60 * 100 = 8,640,000 of them, so that value still shows 23:59 and the next shows
  // stars. A date of 3 is neither 0, which would be blank, nor as late as kFirstDate.
  struct Case {
    Picture p;
    int64_t value;
    const char* shown;
  } cases[] = {
      {pic::telephone, 9'999'999'999, "(999) 999-9999"},
      {pic::telephone, 10'000'000'000, "(***) ***-****"},
      {pic::telephone, 4'930'123'456'789, "(***) ***-****"},
      {pic::telephone, -5, "(***) ***-****"},
      {pic::postal_code, 99'999, "99999"},
      {pic::postal_code, 123'456, "*****"},
      {pic::postal_code, -1, "*****"},
      {pic::short_date, kLastDate, "12/31/99"},
      {pic::short_date, kFirstDate, "01/01/01"},
      {pic::short_date, kLastDate + 1, "**/**/**"},
      {pic::short_date, 3, "**/**/**"},
      {pic::short_date, -7, "**/**/**"},
      {pic::long_date, kLastDate + 1, "***********"},
      {pic::time, 8'640'000, "23:59"},
      {pic::time, 8'640'001, "**:**"},
      {pic::time, -1, "**:**"},
      {pic::time4, 9'000'000, "****"},
      {pic::day_number, 99, "99"},
      {pic::day_number, 100, "**"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_number(c.p, c.value), c.shown) << c.value;
    // The table has no column of its own for this: a star in the expected text is what marks a
    // number that does not fit. A new row must keep to that.
    EXPECT_EQ(fits(c.p, c.value), std::string_view(c.shown).find('*') == std::string::npos)
        << c.value;
    // What the stars show reads back as no number at all.
    if (!fits(c.p, c.value) && c.p.kind != PictureKind::LongDate) {
      // Blanks read back as 0, no value, but stars must be refused, or a number too large to show
      // would turn into an empty one when its field is read.
      EXPECT_EQ(parse_number(c.p, c.shown, 2026), std::nullopt) << c.value;
    }
    // Written out of a field (a report, a card) such a number keeps every digit.
    EXPECT_EQ(number_text(c.p, c.value), fits(c.p, c.value) ? c.shown : std::to_string(c.value))
        << c.value;
  }
}

// What an entry field checks when it is completed: the slot of the first group in the way.
TEST(Pictures, TheFirstWrongGroupOfATypedValue) {
  // Slots number the places for typing and leave out the literals: in a short date 0 and 1 are the
  // month, 2 and 3 the day, 4 and 5 the year. The answer is the first slot of the faulty group,
  // not the faulty character, so "6060-" gives 0. This check is stricter than parse_number, which
  // rolls 02/30/26 on to March. With the year blank, 02/29 points to the year, since a leap year
  // could make it right, while 02/30 points to the day, wrong in any year.
  struct Case {
    Picture p;
    const char* shown;
    int slot;  // -1: a value
  } cases[] = {
      {pic::short_date, "12/24/26", -1},
      {pic::short_date, "02/29/28", -1},  // a leap year
      {pic::short_date, "        ", -1},  // no date
      {pic::short_date, "  /  /  ", -1},
      {pic::short_date, "12/24/6 ", -1},  // the year's last place left blank: 06
      {pic::short_date, "02/29/27", 2},
      {pic::short_date, "02/30/26", 2},
      {pic::short_date, "04/31/26", 2},
      {pic::short_date, "00/15/26", 0},
      {pic::short_date, "13/15/26", 0},
      {pic::short_date, "13/45/26", 0},  // the first group in the way
      {pic::short_date, "12/  /26", 2},
      {pic::short_date, "12/24/*6", 4},
      {pic::short_date, "12/24/  ", 4},  // the year left blank
      {pic::short_date, "02/29/  ", 4},
      {pic::short_date, "02/30/  ", 2},
      {pic::time, "23:59", -1},
      {pic::time, "00:00", -1},
      {pic::time, "24:00", 0},
      {pic::time, "12:60", 2},
      {pic::time, "1e:00", 0},
      {pic::postal_code, "60601", -1},
      {pic::postal_code, "6060-", 0},
      {pic::telephone, "(555) 123-4567", -1},
      {pic::telephone, "(555) ***-4567", 3},
  };
  for (const auto& c : cases)
    EXPECT_EQ(first_wrong_slot(c.p, c.shown, 2026), c.slot) << '"' << c.shown << '"';
  // A group is its first slot and its number of slots, so the last four digits of a telephone
  // number are {6, 4}. A text picture has no groups.
  EXPECT_EQ(slot_groups(pic::short_date), (std::vector<SlotGroup>{{0, 2}, {2, 2}, {4, 2}}));
  EXPECT_EQ(slot_groups(pic::telephone), (std::vector<SlotGroup>{{0, 3}, {3, 3}, {6, 4}}));
  EXPECT_EQ(slot_groups(pic::postal_code), (std::vector<SlotGroup>{{0, 5}}));
  EXPECT_TRUE(slot_groups(pic::string(4)).empty());
}

TEST(Pictures, EntryPlacesSkipTheLiterals) {
  // The offsets are positions in the shown text: in "12/21/26" the slashes stand at 2 and 5, so
  // these two are missing from the list.
  EXPECT_EQ(slot_offsets(pic::short_date), (std::vector<int>{0, 1, 3, 4, 6, 7}));
  EXPECT_EQ(slot_offsets(pic::telephone).size(), 10u);
  EXPECT_EQ(slot_offsets(pic::string(3)), (std::vector<int>{0, 1, 2}));
  // Digits go into the slots from the left, the literals stay in place and the slots left over are
  // blank: four digits fill the month and the day and leave the year open.
  EXPECT_EQ(fill_slots(pic::short_date, "1221"), "12/21/  ");
  EXPECT_EQ(fill_slots(pic::telephone, "555123"), "(555) 123-    ");
}

}  // namespace
}  // namespace corvane::platform
