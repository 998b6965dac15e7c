// Repeat groups laid out in blocks: where each occurrence is drawn and where its fields lie,
// for the calendar's cells down seven weekday columns and the day's slots in three blocks.
#include "form_fixture.h"

namespace corvane::platform::testing {
namespace {

// The calendar's 42 cells: cell 6d + w + 1 is week w (0..5) of weekday d (0..6), its three
// rows from row 2 + 4w, its ten columns from column 4 + 11d; the day number at offset 4.
struct CalendarCells : FormTest {
  int16_t Day[42] = {};
  char Mark[42][10];
  uint8_t Cell = 1;
  const ScreenDef def{
      .rows = 25,
      .cols = 80,
      .row = 1,
      .col = 1,
      .base = attr(Yellow, Black),
      .elements = {
          area(2, 4, 23, 76, attr(Black, LightGrey)),
          repeat(42, {.row_step = 4, .per_block = 6, .block_col_step = 11}, &CalendarCells::Cell,
                 {picture_field(2, 8, pic::day_number, &CalendarCells::Day),
                  string_field(3, 4, 10, &CalendarCells::Mark), selection_bar(2, 4, 3, 10)})}};
  CalendarCells() {
    for (int i = 0; i < 42; ++i) {
      Day[i] = static_cast<int16_t>(i + 1);
      set(Mark[i], "mark " + std::to_string(i + 1));
    }
  }
  CalendarCells& self() { return *this; }
};

TEST_F(CalendarCells, EveryCellIsDrawnAtItsWeekAndWeekday) {
  Window w(rt, def, {self()});
  for (int d = 0; d < 7; ++d)
    for (int wk = 0; wk < 6; ++wk) {
      const int cell = 6 * d + wk + 1, top = 2 + 4 * wk, left = 4 + 11 * d;
      const std::string n = std::to_string(cell);
      EXPECT_EQ(screen_text(top, left + 4, 2), (cell < 10 ? " " : "") + n) << "cell " << cell;
      EXPECT_EQ(screen_text(top + 1, left, 10), str(Mark[cell - 1])) << "cell " << cell;
      Cell = static_cast<uint8_t>(cell);
      EXPECT_EQ(w.place(1), (FieldPlace{top, left, 10, 3})) << "cell " << cell;
    }
}

TEST_F(CalendarCells, DisplayingOneOccurrenceWritesOnlyItsCell) {
  Window w(rt, def, {self()});
  Day[16] = 0;  // cell 17: the fifth Tuesday
  set(Mark[16], "");
  Day[17] = 0;  // cell 18, the sixth Tuesday, left as drawn
  Cell = 17;
  w.display_occurrence(1);
  EXPECT_EQ(screen_text(18, 26, 10), "          ");
  EXPECT_EQ(screen_text(19, 26, 10), "          ");
  EXPECT_EQ(screen_text(22, 30, 2), "18");
  EXPECT_EQ(screen_text(14, 30, 2), "16");
}

// The day's 48 slots: three blocks of 16 side by side, 26 columns apart, a time label and
// an entry field per slot.
TEST_F(FormTest, DaySlotsLieInThreeBlocksOfSixteen) {
  struct Vars {
    char Label[48][4], DAILY[48][20];
    uint8_t Slot = 1;
  } v;
  auto& Label = v.Label;
  auto& DAILY = v.DAILY;
  auto& Slot = v.Slot;
  for (int i = 0; i < 48; ++i) {
    set(Label[i], std::to_string(700 + (i / 4) * 100 + (i % 4) * 15));
    set(DAILY[i], "entry " + std::to_string(i + 1));
  }
  const ScreenDef def{
      .rows = 25,
      .cols = 80,
      .row = 1,
      .col = 1,
      .base = attr(BrightWhite, Blue),
      .elements = {repeat(
          48, {.row_step = 1, .per_block = 16, .block_col_step = 26}, &Vars::Slot,
          {string_field(6, 2, 4, &Vars::Label),
           entry(6, 6, pic::string(20), &Vars::DAILY, opt::left_justify, attr(Cyan, Black))})}};
  Window w(rt, def, {v});
  struct Case {
    int slot, row, label_col, entry_col;
  };
  const Case cases[] = {{1, 6, 2, 6},     {2, 7, 2, 6},    {16, 21, 2, 6},   {17, 6, 28, 32},
                        {32, 21, 28, 32}, {33, 6, 54, 58}, {40, 13, 54, 58}, {48, 21, 54, 58}};
  for (const Case& c : cases) {
    EXPECT_EQ(screen_text(c.row, c.label_col, 4), str(Label[c.slot - 1])) << "slot " << c.slot;
    EXPECT_EQ(screen_text(c.row, c.entry_col, 20), str(DAILY[c.slot - 1])) << "slot " << c.slot;
    EXPECT_EQ(attr_at(c.row, c.entry_col), attr(Cyan, Black)) << "slot " << c.slot;
    Slot = static_cast<uint8_t>(c.slot);
    EXPECT_EQ(w.place(1), (FieldPlace{c.row, c.entry_col, 20, 1})) << "slot " << c.slot;
  }
  // Nothing spills below the blocks or between them.
  EXPECT_EQ(screen_text(22, 1, 80), std::string(80, ' '));
  EXPECT_EQ(screen_text(6, 26, 2), "  ");

  // Enter goes on in slot order: from the foot of the left block to the top of the middle.
  Slot = 16;
  term.push(key::Enter);
  w.accept();
  EXPECT_EQ(Slot, 17);
  EXPECT_EQ(w.place(1), (FieldPlace{6, 32, 20, 1}));
}

// A group whose count is not a whole number of blocks ends in a short block; a group
// without blocks still steps in a straight line.
TEST_F(FormTest, ShortLastBlockAndStraightGroups) {
  struct Vars {
    int16_t A[7] = {1, 2, 3, 4, 5, 6, 7}, B[3] = {1, 2, 3};
    uint8_t IA = 1, IB = 1;
  } v;
  const ScreenDef def{
      .rows = 12,
      .cols = 40,
      .row = 1,
      .col = 1,
      .elements = {
          repeat(7, {.row_step = 2, .per_block = 3, .block_row_step = 1, .block_col_step = 5},
                 &Vars::IA, {picture_field(1, 1, pic::day_number, &Vars::A)}),
          repeat(3, 1, 3, &Vars::IB, {picture_field(8, 20, pic::day_number, &Vars::B)})}};
  Window w(rt, def, {v});
  const std::pair<int, int> at[] = {{1, 1}, {3, 1}, {5, 1}, {2, 6}, {4, 6}, {6, 6}, {3, 11}};
  for (int i = 0; i < 7; ++i)
    EXPECT_EQ(screen_text(at[i].first, at[i].second, 2), " " + std::to_string(i + 1)) << i + 1;
  EXPECT_EQ(screen_text(8, 20, 5), " 1   ");
  EXPECT_EQ(screen_text(9, 20, 5), "    2");
  EXPECT_EQ(screen_text(10, 26, 2), " 3");
}

}  // namespace
}  // namespace corvane::platform::testing
