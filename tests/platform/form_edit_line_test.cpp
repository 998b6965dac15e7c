// The entry field and a line of a text area edit through one EditLine: the same keys on the
// same line leave the same text, the same cursor and the same beeps in both.
#include <gtest/gtest.h>

#include "form_fixture.h"

namespace corvane::platform::testing {
namespace {

using namespace key;

constexpr int kWidth = 39;

struct LineEdit {
  const char* start;
  bool insert;
  std::vector<int> keys;
  const char* text;  // the line afterwards
  int cursor;        // the cursor's position on it, from 0
  int beeps;
};

struct SharedLine : FormTest {
  char LINE[kWidth];
  char MEMO[2 * kWidth];
  ScreenDef def{.rows = 4,
                .cols = 40,
                .row = 1,
                .col = 1,
                .elements = {entry(1, 1, pic::string(kWidth), &SharedLine::LINE),
                             text_area(2, 1, 2, kWidth, &SharedLine::MEMO)}};
  int cursor_col = 0;

  // Runs the keys in field `field`, then Ctrl-Enter to leave it as it stands.
  void run(int field, const LineEdit& c, char* stored) {
    set(LINE, c.start);
    set(MEMO, c.start);
    rt.set_insert_mode(c.insert);
    Window w(rt, def, {self()});
    term.on_wait([this](const ScreenCells& s) { cursor_col = s.cursor_col(); });
    w.alert(CtrlEnter);
    w.select(field);
    for (int k : c.keys) term.push(k);
    term.push(CtrlEnter);
    const int beeps = term.beeps();
    w.accept();
    w.update();
    std::string keys;
    for (int k : c.keys) keys += std::to_string(k) + ' ';
    const char* where = field == 1 ? "entry field" : "text area";
    std::string expected(c.text);
    expected.resize(kWidth, ' ');
    EXPECT_EQ(std::string(stored, kWidth), expected) << where << ", keys " << keys;
    EXPECT_EQ(cursor_col - 1, c.cursor) << where << ", keys " << keys;
    EXPECT_EQ(term.beeps() - beeps, c.beeps) << where << ", keys " << keys;
  }
  SharedLine& self() { return *this; }
};

TEST_F(SharedLine, TheEntryFieldAndTheAreaEditALineAlike) {
  const std::string full(kWidth, 'x');
  const LineEdit cases[] = {
      {"abc", true, {'X', 'Y'}, "XYabc", 2, 0},
      {"abc", false, {'X', 'Y'}, "XYc", 2, 0},
      {"abc", true, {Ins, 'X'}, "Xbc", 1, 0},
      {"abc", false, {Ins, 'X'}, "Xabc", 1, 0},
      {full.c_str(), true, {Right, 'Y'}, full.c_str(), 1, 1},
      {"abcdef", true, {Right, Right, Backspace}, "acdef", 1, 0},
      {"abcdef", false, {Right, Right, Backspace}, "a cdef", 1, 0},
      {"abcdef", true, {Backspace, Left}, "abcdef", 0, 2},
      {"abcdef", false, {Right, Del, Del}, "adef", 1, 0},
      {"abcdef", true, {End, Del, Left, Del}, "abcde", 5, 0},
      {"abcdef", true, {Right, Right, CtrlEnd}, "ab", 2, 0},
      {"abcdef", true, {End, CtrlHome}, "", 0, 0},
      {"ab cd  ef", true, {CtrlRight, CtrlRight, CtrlRight}, "ab cd  ef", 7, 1},
      {"ab cd  ef", true, {End, CtrlLeft, CtrlLeft, CtrlLeft, CtrlLeft}, "ab cd  ef", 0, 1},
      {"ab cd  ef", true, {Right, Right, Right, Right, CtrlLeft}, "ab cd  ef", 3, 0},
      {full.c_str(), true, {End, Right}, full.c_str(), kWidth - 1, 1},
      {"abc", true, {ShiftTab, Left}, "abc", 0, 2},
  };
  for (const LineEdit& c : cases) {
    run(1, c, LINE);
    run(2, c, MEMO);
  }
}

}  // namespace
}  // namespace corvane::platform::testing
