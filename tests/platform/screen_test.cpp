/*
 * Pins down where windows are placed, how a screen keeps and restores its cells, and how CP437
 * text is folded and converted. Placement works from the window's size and the area last written,
 * which the screen notes as it is cleared or written to. Rows and columns count from 1 on a grid
 * of 25 by 80. The tests share no state: those that need a screen build their own.
 */
#include "platform/ui/screen.h"

#include <gtest/gtest.h>

#include "platform/io/cp437.h"

namespace corvane::platform {
namespace {

// In the third case the area fills row 7, columns 34 to 49, so the window starts at row 8, column
// 50. In the fourth, 10 rows below row 20 would run to row 30, so it takes rows 10 to 19.
TEST(Placement, FollowsTheLastAreaWritten) {
  struct Case {
    int rows, cols;
    Area last;
    Rect expected;
  } cases[] = {
      {25, 55, {1, 1, 80}, {1, 13, 25, 55}},   // main menu after a full-screen clear
      {16, 60, {1, 1, 80}, {2, 11, 16, 60}},   // banner after a full-screen clear
      {16, 30, {7, 34, 16}, {8, 50, 16, 30}},  // below and right of a menu bar
      {10, 30, {20, 34, 16}, {10, 50, 10, 30}},  // near the bottom: above the item
      {16, 30, {10, 34, 16}, {5, 50, 16, 30}},   // too tall for above or below: centred
      {10, 30, {5, 70, 10}, {6, 41, 10, 30}},    // no room to the right: ends at the column
      {10, 70, {5, 30, 10}, {6, 6, 10, 70}},     // too wide either way: centred
  };
  for (const auto& c : cases) {
    EXPECT_EQ(place_window(c.rows, c.cols, c.last), c.expected)
        << c.rows << "x" << c.cols << " after " << c.last.row << "," << c.last.col << ","
        << c.last.width;
  }
}

TEST(Placement, FixedPositionsAreKept) {
  EXPECT_EQ(place_window_at(15, 31, 6, 46), (Rect{6, 46, 15, 31}));
  EXPECT_EQ(place_window_at(15, 37, 3, 6), (Rect{3, 6, 15, 37}));
  EXPECT_EQ(place_window_at(6, 37, 9, 21), (Rect{9, 21, 6, 37}));
}

TEST(Screen, NestedWindowsRestoreCellForCell) {
  Screen s;
  s.fill(Rect{}, '.', colour::attr(colour::LightCyan, colour::Black));
  s.write(5, 5, "under", colour::attr(colour::Yellow, colour::Red));
  std::vector<std::vector<Cell>> snapshots;
  // The third window reaches column 61 while the second ends at column 49, so closing it must
  // bring back cells of both windows beneath.
  const Rect rects[] = {{1, 13, 25, 55}, {8, 20, 16, 30}, {10, 22, 5, 40}};
  for (int depth = 0; depth < 3; ++depth) {
    snapshots.push_back(s.cells());
    s.push_window(rects[depth]);
    s.fill(rects[depth], static_cast<uint8_t>('A' + depth), static_cast<uint8_t>(0x1F + depth));
  }
  for (int depth = 2; depth >= 0; --depth) {
    s.pop_window();
    EXPECT_EQ(s.cells(), snapshots[depth]) << "after closing window " << depth + 1;
  }
}

// A background holds only the eight dark colours, so bright white comes back as light grey and
// yellow as brown, while the blink bit stays put.
TEST(Screen, ReverseColourRule) {
  using namespace colour;
  EXPECT_EQ(reverse(attr(BrightWhite, Blue)), attr(Blue, LightGrey));
  EXPECT_EQ(reverse(attr(Black, Cyan)), attr(Cyan, Black));
  EXPECT_EQ(reverse(attr(Yellow, Red) | Blink), attr(Red, Brown) | Blink);
}

TEST(Screen, OverrideAndLastArea) {
  Screen s;
  s.set_override(colour::attr(colour::LightGrey, colour::Black));
  s.clear(Rect{}, colour::attr(colour::Yellow, colour::Red));
  EXPECT_EQ(s.at(12, 40).attr, colour::attr(colour::LightGrey, colour::Black));
  EXPECT_EQ(s.last_area(), (Area{1, 1, 80}));
  s.set_override(std::nullopt);
  s.show_text(25, 34, "HELLO", 0x4E);
  EXPECT_EQ(s.at(25, 34).attr, 0x4E);
  EXPECT_EQ(s.last_area(), (Area{25, 34, 5}));
  EXPECT_EQ(s.text(25, 34, 5), "HELLO");
}

TEST(Screen, ScrollBlanksWhatComesIn) {
  Screen s;
  for (int r = 1; r <= 5; ++r) s.write(r, 1, std::string(1, static_cast<char>('0' + r)), 0x07);
  // A positive count moves rows up: 1 2 3 4 5 becomes 2 3 4 5 and a blank.
  s.scroll(Rect{1, 1, 5, 1}, 1, 0x30);
  EXPECT_EQ(s.text(1, 1, 1) + s.text(4, 1, 1) + s.text(5, 1, 1), "25 ");
  EXPECT_EQ(s.at(5, 1).attr, 0x30);
  // A negative count moves rows down, so the 2 on row 1 lands on row 3.
  s.scroll(Rect{1, 1, 5, 1}, -2, 0x07);
  EXPECT_EQ(s.text(1, 1, 1) + s.text(2, 1, 1) + s.text(3, 1, 1), "  2");
}

TEST(Cp437, RoundTripsEveryByteThroughUtf8) {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  bool lossy = false;
  EXPECT_EQ(utf8_to_cp437(cp437_to_utf8(all), &lossy), all);
  EXPECT_FALSE(lossy);
}

// CP437 has no capital for â or è, so these fold to the plain letter.
TEST(Cp437, FoldsAsDosDoes) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"smith", "SMITH"}, {"\x82", "\x90"} /* é É */, {"\x81", "\x9A"} /* ü Ü */,
      {"\xA4", "\xA5"} /* ñ Ñ */, {"\x83", "A"} /* â */, {"\x8A", "E"} /* è */,
      {"\xB0\xCD", "\xB0\xCD"} /* box characters stay */, {"1-2", "1-2"},
  };
  for (const auto& c : cases) EXPECT_EQ(cp437_upper(c.in), c.out) << c.in;
  EXPECT_EQ(cp437_to_utf8("\x82\xB0\xCD"), "é░═");
  EXPECT_EQ(unicode_to_cp437(U'é'), 130);
  EXPECT_FALSE(unicode_to_cp437(U'€').has_value());
}

}  // namespace
}  // namespace corvane::platform
