// The text area: the memo of the note forms, 411 lines of 39 edited through 13 rows. Where
// each key leaves the cursor and the rows shown, what the memo holds afterwards, the limit
// of the memo, Esc, how the area is completed and handed over to alert keys, and that the
// memo is stored from the area's own copy.
#include <gtest/gtest.h>

#include <utility>

#include "form_fixture.h"

namespace corvane::platform::testing {
namespace {

using namespace key;

constexpr int kCols = 39, kRows = 13, kLines = 411;
constexpr size_t kMemo = 16029;
// The note form's window at screen (4, 41); the area at window (6, 1): screen rows 9-21,
// columns 41-79.
constexpr int kAreaRow = 9, kAreaCol = 41;
constexpr int kArea = 3, kWritePoint = 4;  // field numbers

std::string show_keys(const std::vector<int>& keys) {
  std::string s;
  for (int k : keys) s += std::to_string(k) + ' ';
  return s;
}

std::string padded(std::string_view text) {
  std::string s(text.substr(0, kCols));
  s.resize(kCols, ' ');
  return s;
}

struct NoteForm : FormTest {
  char DESCRIPTION[20];
  char NOTES[kMemo];
  ScreenDef def{
      .rows = 18,
      .cols = 39,
      .row = 4,
      .col = 41,
      .base = attr(Cyan, Black),
      .help = "CNB_ADD",
      .elements = {
          stop_point(4, 40),
          entry(2, 15, pic::string(20), &NoteForm::DESCRIPTION, opt::left_justify),
          text_area(6, 1, kRows, kCols, &NoteForm::NOTES, opt::left_justify | opt::overwrite),
          stop_point(6, 40), key_wait(6, 40)}};
  int cursor_row = 0, cursor_col = 0;  // at the last wait for a key

  NoteForm() {
    set(DESCRIPTION, "Lunch");
    labelled();
    term.on_wait([this](const ScreenCells& s) {
      cursor_row = s.cursor_row();
      cursor_col = s.cursor_col();
    });
  }
  std::unique_ptr<Window> open() {
    return std::make_unique<Window>(rt, def, std::initializer_list<Over>{self()});
  }
  // Every line starts with its number ("001" ... "411"), so the rows shown tell the top line.
  static std::string label(int n) {
    char s[4];
    std::snprintf(s, sizeof s, "%03d", n);
    return s;
  }
  void labelled() {
    std::memset(NOTES, ' ', kMemo);
    for (int n = 1; n <= kLines; ++n) std::memcpy(NOTES + (n - 1) * kCols, label(n).data(), 3);
  }
  void set_line(int n, std::string_view text) {
    const std::string s = padded(text);
    std::memcpy(NOTES + (n - 1) * kCols, s.data(), kCols);
  }
  std::string line(int n) const { return std::string(NOTES + (n - 1) * kCols, kCols); }
  // The bytes a row of the area shows (0-based row).
  std::string shown_row(int r) {
    std::string s;
    for (int c = 0; c < kCols; ++c)
      s.push_back(static_cast<char>(screen().at(kAreaRow + r, kAreaCol + c).ch));
    return s;
  }
  void expect_shows_from(int top, const std::string& what) {
    for (int r = 0; r < kRows; ++r)
      EXPECT_EQ(shown_row(r), line(top + r)) << what << " (top " << top << ", row " << r << ")";
  }
  NoteForm& self() { return *this; }
};

struct AreaCase {
  const char* what;
  std::vector<std::pair<int, std::string>> lines;  // memo lines (from 1) set before
  std::vector<int> keys;
  int line, col, top;  // the cursor's line and column and the first line shown, from 1
  int beeps = 0;
  std::vector<std::pair<int, std::string>> after = {};  // memo lines stored afterwards
  unsigned options = opt::none;
  bool insert = false;  // the shared mode, where no option forces one
};

struct AreaKeys : NoteForm {
  // Runs the keys, then Ctrl-Enter (an alert key) so that the area is left as it stands;
  // the memo is then stored from the area.
  void run(const AreaCase& c) {
    const std::string what = std::string(c.what) + " [keys " + show_keys(c.keys) + "]";
    labelled();
    for (const auto& [n, t] : c.lines) set_line(n, t);
    def.elements[2].options = c.options;
    rt.set_insert_mode(c.insert);
    auto w = open();
    w->alert(CtrlEnter);
    w->select(kArea);
    for (int k : c.keys) term.push(k);
    term.push(CtrlEnter);
    const int beeps_before = term.beeps();
    w->accept();
    EXPECT_EQ(w->last_key(), CtrlEnter) << what;
    EXPECT_EQ(w->field(), kArea) << what;
    EXPECT_EQ(term.keys_left(), 0u) << what;
    EXPECT_EQ(term.beeps() - beeps_before, c.beeps) << what;
    w->update(kArea);
    for (const auto& [n, t] : c.after) EXPECT_EQ(line(n), padded(t)) << what << " line " << n;
    expect_shows_from(c.top, what);
    EXPECT_EQ(cursor_row, kAreaRow + c.line - c.top) << what;
    EXPECT_EQ(cursor_col, kAreaCol + c.col - 1) << what;
  }
};

TEST_F(AreaKeys, EveryKeyOfTheArea) {
  const std::vector<int> down13(13, Down), up13(13, Up), down410(410, Down);
  auto then = [](std::vector<int> a, const std::vector<int>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const AreaCase cases[] = {
      {"the area starts at the memo's beginning", {}, {}, 1, 1, 1},
      // Up and Down between lines; the rows scroll one at a time to keep the cursor shown
      {"Down", {}, {Down, Down, Down}, 4, 1, 1},
      {"Up on the first line beeps", {}, {Up}, 1, 1, 1, 1},
      {"Down past the bottom row scrolls one row", {}, down13, 14, 1, 2},
      {"and back up", {}, then(down13, up13), 1, 1, 1},
      {"Up and Down keep the column", {}, {Tab, Right, Down, Down, Up}, 2, 12, 1},
      {"Down to the memo's last line", {}, down410, 411, 1, 399},
      // Enter goes to column 1 of the next line and changes nothing
      {"Enter", {{1, "abcdef"}}, {Right, Right, Right, Enter}, 2, 1, 1, 0, {{1, "abcdef"}}},
      {"Enter on the last line, not in column 1", {}, {CtrlPgDn, Right, Enter}, 411, 1, 399},
      // PgUp and PgDn: one window of rows, the cursor keeping its row
      {"PgDn", {}, {PgDn}, 14, 1, 14},
      {"PgDn twice", {}, {PgDn, PgDn}, 27, 1, 27},
      {"PgDn keeps the cursor's row", {}, {Down, Down, Down, Down, Down, PgDn}, 19, 1, 14},
      {"PgDn then PgUp", {}, {PgDn, PgDn, PgUp}, 14, 1, 14},
      {"PgUp near the start goes to the start", {}, {Down, Down, Down, Down, Down, PgUp}, 1, 1, 1},
      {"PgUp on the first line beeps", {}, {PgUp}, 1, 1, 1, 1},
      {"PgDn stops at the memo's last rows", {}, {CtrlPgDn, PgUp, Down, Down, PgDn}, 411, 1, 399},
      {"PgDn on the last line beeps", {}, {CtrlPgDn, PgDn}, 411, 1, 399, 1},
      {"PgUp from the end", {}, {CtrlPgDn, PgUp}, 398, 1, 386},
      {"Up from the end scrolls one row", {}, then({CtrlPgDn}, up13), 398, 1, 398},
      // Ctrl-PgUp and Ctrl-PgDn: the memo's ends
      {"Ctrl-PgDn", {}, {Tab, CtrlPgDn}, 411, 1, 399},
      {"Ctrl-PgUp", {}, {CtrlPgDn, Up, Tab, CtrlPgUp}, 1, 1, 1},
      // Tab stops every 10 columns; the last column after the last stop
      {"Tab", {}, {Tab}, 1, 11, 1},
      {"Tab three times", {}, {Tab, Tab, Tab}, 1, 31, 1},
      {"Tab after the last stop", {}, {Tab, Tab, Tab, Tab}, 1, 39, 1},
      {"Tab on the last column beeps", {}, {Tab, Tab, Tab, Tab, Tab}, 1, 39, 1, 1},
      {"Shift-Tab", {}, {Tab, Tab, Tab, Tab, ShiftTab}, 1, 31, 1},
      {"Shift-Tab to the stop before", {}, {Tab, Right, ShiftTab}, 1, 11, 1},
      {"Shift-Tab on column 1 beeps", {}, {ShiftTab}, 1, 1, 1, 1},
      // Home and End: the start and the end of the text on the line
      {"Home", {{1, "   indented text"}}, {End, Home}, 1, 4, 1},
      {"Home on a blank line", {{2, ""}}, {Down, Tab, Home}, 2, 1, 1},
      {"End", {{1, "   indented text"}}, {End}, 1, 17, 1},
      {"End on a full line", {{1, std::string(kCols, 'x')}}, {End}, 1, 39, 1},
      {"End on a blank line", {{1, ""}}, {Tab, End}, 1, 1, 1},
      // Left and Right as in an entry field
      {"Right", {}, {Right, Right}, 1, 3, 1},
      {"Left on column 1 beeps", {}, {Left}, 1, 1, 1, 1},
      {"Right on the last column beeps", {}, {Tab, Tab, Tab, Tab, Right}, 1, 39, 1, 1},
      // Ctrl-Left and Ctrl-Right by words, over lines without text
      {"Ctrl-Right in the line", {{1, "ab cd"}}, {CtrlRight}, 1, 4, 1},
      {"Ctrl-Right to the next line with text",
       {{1, "ab cd"}, {2, ""}, {3, "  ef"}},
       {CtrlRight, CtrlRight},
       3,
       3,
       1},
      {"Ctrl-Left back over a blank line",
       {{1, "ab cd"}, {2, ""}, {3, "  ef"}},
       {CtrlRight, CtrlRight, CtrlLeft},
       1,
       4,
       1},
      {"Ctrl-Left in the line", {{1, "ab cd  ef"}}, {End, CtrlLeft, CtrlLeft}, 1, 4, 1},
      {"Ctrl-Left before the first word", {{1, "   ab"}}, {Right, Right, CtrlLeft}, 1, 1, 1},
      {"Ctrl-Left at the memo's start beeps", {}, {CtrlLeft}, 1, 1, 1, 1},
      {"Ctrl-Right after the memo's last word beeps", {}, {CtrlPgDn, CtrlRight}, 411, 1, 399, 1},
      // typing: overwrite by the option, else by the shared mode
      {"typing overwrites", {}, {'a', 'b', 'c'}, 1, 4, 1, 0, {{1, "abc"}}, opt::overwrite, true},
      {"typing inserts", {}, {'X'}, 1, 2, 1, 0, {{1, "X001"}}, opt::none, true},
      {"Ins switches to overwrite", {}, {Ins, 'X'}, 1, 2, 1, 0, {{1, "X01"}}, opt::none, true},
      {"the insert option wins over the mode", {}, {'X'}, 1, 2, 1, 0, {{1, "X001"}}, opt::insert},
      // Ins switches an area opened in overwrite, as in an entry field
      {"Ins switches an overwrite area to insert",
       {{1, "abcdef"}},
       {Ins, 'X', 'Y'},
       1,
       3,
       1,
       0,
       {{1, "XYabcdef"}},
       opt::overwrite},
      {"and Ins again back to overwrite",
       {{1, "abcdef"}},
       {Ins, 'X', Ins, 'Y'},
       1,
       3,
       1,
       0,
       {{1, "XYbcdef"}},
       opt::overwrite,
       true},
      {"in insert mode a full line refuses a character, nothing goes to the next line",
       {{1, std::string(kCols, 'x')}, {2, "abc"}},
       {Ins, Right, 'Y', Down, 'Z'},
       2,
       3,
       1,
       1,
       {{1, std::string(kCols, 'x')}, {2, "aZbc"}},
       opt::overwrite},
      {"a full line refuses an inserted character",
       {{1, std::string(kCols, 'x')}},
       {Right, 'Y'},
       1,
       2,
       1,
       1,
       {{1, std::string(kCols, 'x')}},
       opt::none,
       true},
      {"typing on the last column goes on to the next line",
       {},
       {Tab, Tab, Tab, Tab, 'Z', 'z'},
       2,
       2,
       1,
       0,
       {{1, "001" + std::string(35, ' ') + "Z"}, {2, "z02"}},
       opt::overwrite},
      {"and scrolls when that line is below the rows shown",
       {},
       then(std::vector<int>(12, Down), {Tab, Tab, Tab, Tab, 'Z'}),
       14,
       1,
       2,
       0,
       {{13, "013" + std::string(35, ' ') + "Z"}, {14, "014"}},
       opt::overwrite},
      {"upper case",
       {},
       {'n', 0x82},
       1,
       3,
       1,
       0,
       {{1,
         "N\x90"
         "1"}},
       opt::upper | opt::overwrite},
      // Backspace, Del, Ctrl-Home, Ctrl-End on the line
      {"Backspace in overwrite mode",
       {{1, "abcdef"}},
       {Right, Right, Backspace},
       1,
       2,
       1,
       0,
       {{1, "a cdef"}},
       opt::overwrite},
      {"Backspace in insert mode",
       {{1, "abcdef"}},
       {Right, Right, Backspace},
       1,
       2,
       1,
       0,
       {{1, "acdef"}},
       opt::insert},
      {"Backspace on column 1 beeps and joins nothing",
       {{2, "abc"}},
       {Down, Backspace},
       2,
       1,
       1,
       1,
       {{1, "001"}, {2, "abc"}}},
      {"Del",
       {{1, "abcdef"}, {2, "ghi"}},
       {Right, Del, End, Del},
       1,
       6,
       1,
       0,
       {{1, "acdef"}, {2, "ghi"}}},
      {"Ctrl-Home blanks the line",
       {{2, "abcdef"}},
       {Down, Right, Right, CtrlHome},
       2,
       1,
       1,
       0,
       {{1, "001"}, {2, ""}, {3, "003"}}},
      {"Ctrl-End blanks it from the cursor",
       {{2, "abcdef"}},
       {Down, Right, Right, CtrlEnd},
       2,
       3,
       1,
       0,
       {{2, "ab"}, {3, "003"}}},
      // Esc after a change: the memo as it was, from its beginning; the area stays
      {"Esc after a change", {}, {PgDn, PgDn, 'Q', Esc}, 1, 1, 1, 0, {{27, "027"}}, opt::overwrite},
      {"typing after Esc", {}, {'Q', Esc, 'R'}, 1, 2, 1, 0, {{1, "R01"}}, opt::overwrite},
      // keys without a meaning in the area beep; F1 shows the window's help and beeps not
      {"other keys beep", {}, {f(5), CtrlN}, 1, 1, 1, 2},
      {"F1 is help", {}, {Down, F1, Esc}, 2, 1, 1, 0},
  };
  for (const AreaCase& c : cases) run(c);
}

// Typing beyond the memo's 16,029 characters is refused with a beep; what was typed stays.
TEST_F(NoteForm, TypingBeyondTheMemoIsRefused) {
  // Running text typed into an empty memo fills it line after line to its last cell.
  std::string text;
  for (size_t i = 0; i < kMemo + 5; ++i) text.push_back(static_cast<char>('a' + i % 26));
  for (const bool insert : {false, true}) {
    SCOPED_TRACE(insert ? "insert" : "overwrite");
    std::memset(NOTES, ' ', kMemo);
    def.elements[2].options = insert ? opt::insert : opt::overwrite;
    auto w = open();
    w->alert(CtrlEnter);
    w->select(kArea);
    term.type(text);
    term.push(CtrlEnter);
    const int beeps = term.beeps();
    w->accept();
    EXPECT_EQ(term.beeps() - beeps, 5);
    w->update();
    EXPECT_EQ(std::string(NOTES, kMemo), text.substr(0, kMemo));
    expect_shows_from(399, "the memo's last rows");
    EXPECT_EQ(cursor_row, kAreaRow + kRows - 1);
    EXPECT_EQ(cursor_col, kAreaCol + kCols - 1);
  }
}

// The area's Ins is its own: it leaves the shared mode of the entry fields alone, and each
// time the area is entered again it starts in overwrite, as its option says.
TEST_F(NoteForm, InsSwitchesTheAreaAloneAndItOpensInOverwriteEachTime) {
  set_line(1, "abcdef");
  rt.set_insert_mode(true);
  auto w = open();
  w->alert(CtrlEnter);
  w->select(kArea);
  term.push({Ins, 'X', Esc, Esc});  // insert, then Esc restores and Esc goes back
  w->accept();
  EXPECT_EQ(w->next_field(), kArea - 1);
  EXPECT_TRUE(rt.insert_mode());
  w->select(kArea);
  term.push({'Y', CtrlEnter});  // entered again: overwrite
  w->accept();
  w->update(kArea);
  EXPECT_EQ(line(1), padded("Ybcdef"));
  EXPECT_TRUE(rt.insert_mode());
}

TEST_F(NoteForm, AFullMemoTakesNoInsertedCharacterAndKeepsItsLastCell) {
  std::string full;
  for (size_t i = 0; i < kMemo; ++i) full.push_back(static_cast<char>('A' + i % 26));
  std::memcpy(NOTES, full.data(), kMemo);
  def.elements[2].options = opt::none;
  rt.set_insert_mode(true);
  auto w = open();
  w->alert(CtrlEnter);
  w->select(kArea);
  // Inserting anywhere is refused; in overwrite mode the last cell takes one character and
  // then nothing more, so the one typed there is not typed over.
  term.push({'x', PgDn, Tab, 'x', CtrlPgDn, 'x', End, Ins, 'y', 'z', 'w', Left, 'v'});
  term.push(CtrlEnter);
  w->accept();
  EXPECT_EQ(term.beeps(), 5);
  w->update();
  std::string expected = full;
  expected[kMemo - 1] = 'y';
  expected[kMemo - 2] = 'v';
  EXPECT_EQ(std::string(NOTES, kMemo), expected);
}

// A memo of exactly 16,029 characters, code page 437 letters and box characters among them,
// is shown, changed in the middle and stored back unchanged apart from the change.
TEST_F(NoteForm, AFullMemoComesBackUnchangedApartFromTheChange) {
  const std::string alphabet =
      "Caf\x82 \xC4\xC4\xC4\xDA\xBF\xB3 na\x8Bve \x81"
      "ber \xE1 0123456789";
  std::string memo;
  for (size_t i = 0; memo.size() < kMemo; ++i) memo.push_back(alphabet[i % alphabet.size()]);
  std::memcpy(NOTES, memo.data(), kMemo);
  auto w = open();
  for (int r = 0; r < kRows; ++r)
    EXPECT_EQ(shown_row(r), memo.substr(static_cast<size_t>(r * kCols), kCols)) << "row " << r;

  w->alert(CtrlEnter);
  w->select(kArea);
  // To line 206, column 20, and type one character over what stands there.
  for (int i = 0; i < 15; ++i) term.push(PgDn);
  for (int i = 0; i < 10; ++i) term.push(Down);
  term.push({Tab, Right, Right, Right, Right, Right, Right, Right, Right, Right, 0xC5});
  term.push(CtrlEnter);
  w->accept();
  ASSERT_EQ(w->last_key(), CtrlEnter);
  EXPECT_EQ(std::string(NOTES, kMemo), memo);  // nothing stored before the fields are
  w->update();
  std::string expected = memo;
  ASSERT_NE(expected[205 * kCols + 19], '\xC5');
  expected[205 * kCols + 19] = '\xC5';
  EXPECT_EQ(std::string(NOTES, kMemo), expected);
  EXPECT_EQ(term.beeps(), 0);
}

TEST_F(NoteForm, EscRestoresTheMemoOrGoesBack) {
  const std::string before(NOTES, kMemo);
  auto w = open();
  w->alert(CtrlEnter);
  w->select(kArea);
  // Unchanged: back to the description.
  term.push(Esc);
  w->accept();
  EXPECT_EQ(w->last_key(), Esc);
  EXPECT_EQ(w->next_field(), kArea - 1);

  // Changed on two lines: Esc gives back the memo as it was when the area was entered and
  // stays; a second Esc goes back.
  w->select(kArea);
  term.push({CtrlPgDn, 'q', PgUp, 'r', Esc});
  term.push(CtrlEnter);
  w->accept();
  EXPECT_EQ(w->last_key(), CtrlEnter);
  expect_shows_from(1, "restored");
  w->update(kArea);
  EXPECT_EQ(std::string(NOTES, kMemo), before);
  w->select(kArea);
  term.push(Esc);
  w->accept();
  EXPECT_EQ(w->last_key(), Esc);
  EXPECT_EQ(w->next_field(), kArea - 1);
}

// The area is completed forward only by Enter or Down in column 1 of the memo's last line;
// every other way down stays in it.
TEST_F(NoteForm, CompletedOnlyFromTheLastLine) {
  std::vector<int> to_the_end(32, PgDn);
  to_the_end.push_back(Enter);
  struct Case {
    const char* what;
    std::vector<int> keys;
    int last_key;  // with which key it ended: Enter or Down completed it
    int beeps = 0;
  } cases[] = {
      {"Ctrl-PgDn, Enter", {CtrlPgDn, Enter}, Enter},
      {"Ctrl-PgDn, Down", {CtrlPgDn, Down}, Down},
      {"Down to the last line, Down", std::vector<int>(411, Down), Down},
      {"PgDn to the end, Enter", to_the_end, Enter},
      {"Enter not in column 1 goes to column 1 first", {CtrlPgDn, Tab, Enter, Enter}, Enter},
      {"Down not in column 1 beeps", {CtrlPgDn, Tab, Down, Home, Down}, Down, 1},
      {"Enter elsewhere goes on through the memo", {Enter, Enter, CtrlEnter}, CtrlEnter},
      {"the last line typed into, then Enter", {CtrlPgDn, 'x', Enter, Enter}, Enter},
  };
  for (const Case& c : cases) {
    labelled();
    auto w = open();
    w->alert(CtrlEnter);
    w->select(kArea);
    for (int k : c.keys) term.push(k);
    const int beeps = term.beeps();
    w->accept();
    EXPECT_EQ(w->last_key(), c.last_key) << c.what;
    EXPECT_EQ(term.beeps() - beeps, c.beeps) << c.what;
    EXPECT_EQ(term.keys_left(), 0u) << c.what;
    const bool completed = c.last_key != CtrlEnter;
    EXPECT_EQ(w->next_field(), completed ? kWritePoint : kArea) << c.what;
    if (std::string_view(c.what).starts_with("the last line typed")) {
      EXPECT_EQ(line(kLines), padded("x11"));  // completing stores the memo
    }
    if (completed) {
      EXPECT_EQ(attr_at(kAreaRow, kAreaCol), attr(Cyan, Black)) << c.what;
    }
  }
}

// Ctrl-Enter from anywhere in the area: the form stores the fields, which takes the area's
// memo, and completion mode runs through the area to the write point.
TEST_F(NoteForm, CtrlEnterHandsOverAndEditingResumes) {
  auto w = open();
  w->alert(CtrlEnter);
  w->select(kArea);
  term.push({PgDn, Down, Tab, 'a', 'b', CtrlEnter});
  w->accept();
  EXPECT_EQ(w->last_key(), CtrlEnter);
  EXPECT_EQ(w->field(), kArea);
  EXPECT_EQ(w->next_field(), kArea);
  EXPECT_EQ(line(15), padded("015"));  // not stored by the hand-over itself
  const int row = cursor_row, col = cursor_col;

  // Resumed where it stood, with what was typed; Esc still gives back the memo as it was
  // when the area was first entered.
  uint8_t while_edited = 0;
  term.on_wait([&](const ScreenCells& s) {
    cursor_row = s.cursor_row(), cursor_col = s.cursor_col();
    while_edited = s.at(kAreaRow, kAreaCol).attr;
  });
  term.push({'c', CtrlEnter});
  w->accept();
  EXPECT_EQ(cursor_row, row);
  EXPECT_EQ(cursor_col, col + 1);
  EXPECT_EQ(while_edited, attr(Black, Cyan));  // the reverse rule while edited
  EXPECT_EQ(attr_at(kAreaRow, kAreaCol), attr(Cyan, Black));
  w->update();
  EXPECT_EQ(line(15), padded("015       abc"));

  w->select(kArea);
  w->complete_all();
  w->accept();
  EXPECT_EQ(w->field(), kArea);
  EXPECT_EQ(w->last_key(), None);
  w->accept();
  EXPECT_EQ(w->field(), kWritePoint);
  EXPECT_EQ(term.keys_left(), 0u);
  EXPECT_EQ(line(15), padded("015       abc"));
  w->accept();  // the delete prompt ends completion mode
  EXPECT_FALSE(w->completing());

  // Entered again, the area starts afresh at the memo's beginning.
  w->select(kArea);
  term.push({'z', Esc, CtrlEnter});
  w->accept();
  expect_shows_from(1, "entered again");
  w->update();
  EXPECT_EQ(line(1), padded("001"));
  EXPECT_EQ(line(15), padded("015       abc"));
}

// The screen shows 13 of 411 lines: storing takes the area's copy, and display() takes the
// memo afresh.
TEST_F(NoteForm, StoringTakesTheAreasCopyNotTheScreen) {
  auto w = open();
  w->alert(CtrlEnter);
  w->select(kArea);
  term.push({CtrlPgDn, PgUp, PgUp, 'x', CtrlPgUp, 'y', CtrlEnter});
  w->accept();
  // Something else writes over the area's cells; the memo is not taken from them.
  for (int r = 0; r < kRows; ++r)
    screen().write(kAreaRow + r, kAreaCol, std::string(kCols, '#'), attr(Cyan, Black));
  w->update(kArea);
  EXPECT_EQ(line(1), padded("y01"));
  EXPECT_EQ(line(385), padded("x85"));
  for (int n : {2, 200, 384, 386, 411}) EXPECT_EQ(line(n), padded(label(n))) << n;

  // The procedure changes the memo and shows it: the area shows and stores the new memo.
  set_line(300, "from the procedure");
  set_line(1, "first");
  w->display();
  EXPECT_EQ(shown_row(0), padded("first"));
  set_line(300, "changed again");  // not shown, so not the area's
  w->update();
  EXPECT_EQ(line(300), padded("from the procedure"));
  EXPECT_EQ(w->place(kArea), (FieldPlace{kAreaRow, kAreaCol, kCols, kRows}));
}

}  // namespace
}  // namespace corvane::platform::testing
