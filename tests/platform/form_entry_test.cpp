// The editing keys and the entry options of an entry field.
#include <gtest/gtest.h>

#include "form_fixture.h"

namespace corvane::platform::testing {
namespace {

using namespace key;

// One string field of 10 at window (2, 3) of a window fixed at screen (5, 10): the field
// starts at screen column 12, so slot i is at column 12 + i.
constexpr int kFieldCol = 12;

struct Edit {
  const char* start;  // the variable before the accept step
  unsigned options;
  bool insert;  // the shared insert mode
  std::vector<int> keys;
  const char* shown;  // the field's text when the last key has been handled
  int cursor;         // slot the cursor stands on then
  int beeps;
};

std::string show_keys(const std::vector<int>& keys) {
  std::string s;
  for (int k : keys) s += std::to_string(k) + ' ';
  return s;
}

struct EntryKeys : FormTest {
  char value[10];
  ScreenDef def{.rows = 5,
                .cols = 20,
                .row = 5,
                .col = 10,
                .base = attr(BrightWhite, Blue),
                .elements = {entry(2, 3, pic::string(10), &EntryKeys::value)}};

  // Runs the keys, then Ctrl-Enter (an alert key) so that the field is left as it stands.
  void run(const Edit& e) {
    set(value, e.start);
    rt.set_insert_mode(e.insert);
    def.elements[0].options = e.options;
    Window w(rt, def, {self()});
    w.alert(CtrlEnter);
    for (int k : e.keys) term.push(k);
    term.push(CtrlEnter);
    cursor_cols.clear();
    w.accept();
    EXPECT_EQ(w.last_key(), CtrlEnter) << show_keys(e.keys);
    EXPECT_EQ(screen_text(6, kFieldCol, 10), e.shown) << "keys " << show_keys(e.keys);
    EXPECT_EQ(cursor_cols.back() - kFieldCol, e.cursor) << "keys " << show_keys(e.keys);
    EXPECT_EQ(term.beeps(), e.beeps) << "keys " << show_keys(e.keys);
  }
  EntryKeys& self() { return *this; }
};

TEST_F(EntryKeys, EveryEditingKey) {
  const Edit cases[] = {
      // typing: inserted or overwriting by the shared mode
      {"abc", 0, true, {'X'}, "Xabc      ", 1, 0},
      {"abc", 0, false, {'X'}, "Xbc       ", 1, 0},
      {"abc", 0, true, {Ins, 'X'}, "Xbc       ", 1, 0},
      {"abc", 0, false, {Ins, 'X'}, "Xabc      ", 1, 0},
      // insert mode refuses a character when the last position is taken
      {"abcdefghij", 0, true, {'X'}, "abcdefghij", 0, 1},
      {"abcdefghij", 0, false, {'X'}, "Xbcdefghij", 1, 0},
      // typing on the last position keeps the cursor there (no auto-advance)
      {"", 0, false, {Tab, Tab, '1', '2'}, "         2", 9, 0},
      // Left, Right, Home, End
      {"abc", 0, true, {Right, Right}, "abc       ", 2, 0},
      {"abc", 0, true, {Left}, "abc       ", 0, 1},
      {"abc", 0, true, {End}, "abc       ", 3, 0},
      {"abcdefghij", 0, true, {End}, "abcdefghij", 9, 0},
      {"abc", 0, true, {End, Home}, "abc       ", 0, 0},
      {"",
       0,
       true,
       {Right, Right, Right, Right, Right, Right, Right, Right, Right, Right},
       "          ",
       9,
       1},
      // Tab and Shift-Tab: multiples of 8, the last position at the end
      {"", 0, true, {Tab}, "          ", 8, 0},
      {"", 0, true, {Tab, Tab}, "          ", 9, 0},
      {"", 0, true, {Tab, Tab, Tab}, "          ", 9, 1},
      {"", 0, true, {Tab, Tab, ShiftTab}, "          ", 8, 0},
      {"", 0, true, {Tab, ShiftTab}, "          ", 0, 0},
      {"", 0, true, {ShiftTab}, "          ", 0, 1},
      // Backspace: the rest moves left in insert mode, a blank is left in overwrite mode
      {"abcdef", 0, true, {Right, Right, Backspace}, "acdef     ", 1, 0},
      {"abcdef", 0, false, {Right, Right, Backspace}, "a cdef    ", 1, 0},
      {"abc", 0, true, {Backspace}, "abc       ", 0, 1},
      // Del: the rest moves left in either mode
      {"abcdef", 0, true, {Del}, "bcdef     ", 0, 0},
      {"abcdef", 0, false, {Right, Del}, "acdef     ", 1, 0},
      // Ctrl-Home blanks the field, Ctrl-End from the cursor on
      {"abcdef", 0, true, {End, CtrlHome}, "          ", 0, 0},
      {"abcdef", 0, true, {Right, Right, CtrlEnd}, "ab        ", 2, 0},
      // Ctrl-Left and Ctrl-Right move by words
      {"ab cd  ef", 0, true, {CtrlRight}, "ab cd  ef ", 3, 0},
      {"ab cd  ef", 0, true, {CtrlRight, CtrlRight}, "ab cd  ef ", 7, 0},
      {"ab cd  ef", 0, true, {End, CtrlLeft}, "ab cd  ef ", 7, 0},
      {"ab cd  ef", 0, true, {End, CtrlLeft, CtrlLeft}, "ab cd  ef ", 3, 0},
      {"ab cd  ef", 0, true, {CtrlLeft}, "ab cd  ef ", 0, 1},
      // Esc after a change restores the kept text and stays in the field
      {"abc", 0, true, {'X', 'Y', Esc}, "abc       ", 0, 0},
      {"abc", 0, true, {'X', Esc, 'Z'}, "Zabc      ", 1, 0},
      // entry options
      {"", opt::upper, true, {'n', 'y', 0x82}, "NY\xC3\x89       " /* é typed, É shown */, 3, 0},
      {"", opt::overwrite, true, {'a', Home, 'b'}, "b         ", 1, 0},
      {"abc", opt::insert, false, {'X'}, "Xabc      ", 1, 0},
      // a key without a meaning in an entry field beeps
      {"abc", 0, true, {PgDn, F1, CtrlN}, "abc       ", 0, 3},
  };
  for (const Edit& e : cases) {
    const int beeps_before = term.beeps();
    Edit adjusted = e;
    adjusted.beeps += beeps_before;
    run(adjusted);
  }
}

// How an entry field ends: which key, which field comes next, what the variable holds.
struct Leave {
  const char* start;
  unsigned options;
  std::vector<int> keys;
  int last_key;
  int next_field;
  const char* stored;  // the variable afterwards
};

struct EntryLeaving : FormTest {
  char a[10], b[10], c[10];
  ScreenDef def{.rows = 6,
                .cols = 20,
                .row = 5,
                .col = 10,
                .elements = {entry(2, 3, pic::string(10), &EntryLeaving::a),
                             entry(3, 3, pic::string(10), &EntryLeaving::b),
                             entry(4, 3, pic::string(10), &EntryLeaving::c)}};
  EntryLeaving& self() { return *this; }
};

TEST_F(EntryLeaving, CompletingAndGoingBack) {
  const Leave cases[] = {
      {"abc", 0, {'X', Enter}, Enter, 3, "Xabc      "},
      {"abc", 0, {'X', Down}, Down, 3, "Xabc      "},
      {"abc", 0, {Esc}, Esc, 1, "abc       "},
      {"abc", 0, {'X', Esc, Esc}, Esc, 1, "abc       "},
      {"abc", 0, {'X', Up}, Up, 1, "abc       "},  // Up restores the kept text
      {"  abc", opt::left_justify, {Enter}, Enter, 3, "abc       "},
      {"  abc", 0, {Enter}, Enter, 3, "  abc     "},
      {"", opt::required, {Enter, 'q', Enter}, Enter, 3, "q         "},
      {"",
       opt::upper | opt::auto_advance | opt::left_justify,
       {Right, Right, Right, Right, Right, Right, Right, Right, Right, Right},
       Right,
       3,
       "          "},
      {"", opt::auto_advance, {Tab, Tab}, Tab, 3, "          "},
      {"",
       opt::overwrite | opt::auto_advance,
       {'1', '2', '3', '4', '5', '6', '7', '8', '9', '0'},
       '0',
       3,
       "1234567890"},
  };
  for (const Leave& l : cases) {
    set(a, "first"), set(b, l.start), set(c, "third");
    def.elements[1].options = l.options;
    Window w(rt, def, {self()});
    w.select(2);
    for (int k : l.keys) term.push(k);
    w.accept();
    EXPECT_EQ(w.field(), 2) << "keys " << show_keys(l.keys);
    EXPECT_EQ(w.last_key(), l.last_key) << "keys " << show_keys(l.keys);
    EXPECT_EQ(w.next_field(), l.next_field) << "keys " << show_keys(l.keys);
    EXPECT_EQ(str(b), l.stored) << "keys " << show_keys(l.keys);
    EXPECT_EQ(screen_text(7, 12, 10), l.stored) << "keys " << show_keys(l.keys);
    EXPECT_EQ(term.keys_left(), 0u) << "keys " << show_keys(l.keys);
  }
}

TEST_F(EntryLeaving, RequiredBlankStaysWithABeep) {
  set(a, ""), set(b, ""), set(c, "");
  def.elements[0].options = opt::required;
  Window w(rt, def, {self()});
  term.push({Enter, Enter, 'x', Enter});
  w.accept();
  EXPECT_EQ(term.beeps(), 2);
  EXPECT_EQ(str(a), "x         ");
  EXPECT_EQ(w.next_field(), 2);
}

TEST_F(EntryLeaving, EditingShowsTheSelectedColourAndTheCursor) {
  set(a, "abc"), set(b, ""), set(c, "");
  def.base = attr(BrightWhite, Blue);
  uint8_t while_editing = 0;
  bool cursor_shown = false;
  term.on_wait([&](const ScreenCells& s) {
    while_editing = s.at(6, 12).attr;
    cursor_shown = s.cursor_visible();
  });
  Window w(rt, def, {self()});
  term.push(Enter);
  w.accept();
  EXPECT_EQ(while_editing, attr(Blue, LightGrey));  // the reverse rule
  EXPECT_TRUE(cursor_shown);
  EXPECT_EQ(attr_at(6, 12), attr(BrightWhite, Blue));  // back to normal once left
  EXPECT_FALSE(screen().cursor_visible());
  EXPECT_EQ(screen().last_area(), (Area{6, 12, 10}));  // the field just left
}

TEST_F(EntryLeaving, InsSwitchesTheModeOfEveryField) {
  set(a, "abc"), set(b, "abc"), set(c, "");
  rt.set_insert_mode(true);
  Window w(rt, def, {self()});
  term.push({Ins, Enter, 'X', Enter});
  w.accept();
  w.accept();
  EXPECT_EQ(str(b), "Xbc       ");  // the second field overwrites too
  EXPECT_FALSE(rt.insert_mode());
}

// Number fields: dates, times, postal codes and telephone numbers.
struct NumberEntry : FormTest {
  int32_t date = 0, time = 0;
  int64_t zip = 0, phone = 0;
  static constexpr unsigned kOpts = opt::num_lock | opt::auto_advance | opt::overwrite;
  static constexpr int kDate = 1, kTime = 2, kZip = 3, kPhone = 4;  // field numbers
  ScreenDef def{.rows = 8,
                .cols = 30,
                .row = 1,
                .col = 1,
                .elements = {entry(2, 2, pic::short_date, &NumberEntry::date, kOpts),
                             entry(3, 2, pic::time, &NumberEntry::time, kOpts),
                             entry(4, 2, pic::postal_code, &NumberEntry::zip, kOpts),
                             entry(5, 2, pic::telephone, &NumberEntry::phone, kOpts)}};

  // Keys typed into one field of a fresh window, from its first place, and what follows:
  // the field's text, its variable, the beeps, and whether the field was completed (when
  // not, the keys ran out with the cursor still in it).
  struct Typing {
    int field;
    int64_t start;  // the variable before
    std::vector<int> keys;
    const char* shown;  // the field afterwards
    int64_t stored;     // the variable afterwards
    int beeps = 0;
    int cursor = 0;  // when not completed: the slot the cursor stands on
    bool completed = true;
  };
  void run(const Typing& c) {
    const std::string what = "field " + std::to_string(c.field) + " from " +
                             std::to_string(c.start) + " keys " + show_keys(c.keys);
    date = time = 0, zip = phone = 0;
    const Var vars[] = {date, time, zip, phone};
    vars[c.field - 1].set_number(c.start);
    const Picture& p = def.elements[static_cast<size_t>(c.field - 1)].picture;
    Window w(rt, def, {self()});
    EXPECT_EQ(screen_text(c.field + 1, 2, p.width), format_number(p, c.start)) << what;
    const int beeps = term.beeps();
    w.select(c.field);
    for (int k : c.keys) term.push(k);
    cursor_cols.clear();
    bool completed = true;
    try {
      w.accept();
    } catch (const ScriptExhausted&) {
      completed = false;
    }
    EXPECT_EQ(completed, c.completed) << what;
    EXPECT_EQ(screen_text(c.field + 1, 2, p.width), c.shown) << what;
    EXPECT_EQ(vars[c.field - 1].number(), c.stored) << what;
    EXPECT_EQ(term.beeps() - beeps, c.beeps) << what;
    if (!c.completed) {
      EXPECT_EQ(cursor_cols.back() - 2, slot_offsets(p)[static_cast<size_t>(c.cursor)]) << what;
    }
  }
  NumberEntry& self() { return *this; }
};

TEST_F(NumberEntry, DigitsFillThePlacesBetweenTheLiterals) {
  struct Case {
    int field;
    const char* typed;
    const char* shown;
    int64_t value;
    int beeps;
  } cases[] = {
      {1, "122126", "12/21/26", make_date(12, 21, 2026), 0},
      {1, "010545", "01/05/45", make_date(1, 5, 2045), 0},  // two-digit-year window in 2026
      {1, "010546", "01/05/46", make_date(1, 5, 1946), 0},
      {1, "12a2126", "12/21/26", make_date(12, 21, 2026), 1},  // a letter is refused
      {2, "0705", "07:05", make_time(7, 5), 0},
      {2, "0000", "00:00", 1, 0},
      {3, "02134", "02134", 2134, 0},
      {3, "0x2134", "02134", 2134, 1},
      {4, "5551234567", "(555) 123-4567", 5551234567, 0},
  };
  for (const auto& c : cases) {
    Window w(rt, def, {self()});
    const int beeps = term.beeps();
    w.select(c.field);
    term.type(c.typed);
    w.accept();
    EXPECT_EQ(w.field(), c.field) << c.typed;
    // auto-advance after the last place; on from the last field starts again at the first
    EXPECT_EQ(w.next_field(), c.field % 4 + 1) << c.typed;
    const Var vars[] = {date, time, zip, phone};
    EXPECT_EQ(vars[c.field - 1].number(), c.value) << c.typed;
    EXPECT_EQ(screen_text(c.field + 1, 2, static_cast<int>(strlen(c.shown))), c.shown) << c.typed;
    EXPECT_EQ(term.beeps() - beeps, c.beeps) << c.typed;
  }
}

// Typing into each masked kind as a person writes the value: digits only, group separators
// at the start of a group and after part of one, refused characters, a full field, and
// values the calendar or the clock does not have. Each row runs on a fresh window; when the
// field is not completed the keys run out with the cursor still in it.
TEST_F(NumberEntry, TypingIntoEachMaskedKind) {
  auto keys = [](std::string_view typed, std::vector<int> then = {}) {
    std::vector<int> out(typed.begin(), typed.end());
    out.insert(out.end(), then.begin(), then.end());
    return out;
  };
  const Typing cases[] = {
      // digits only: the field completes on its last digit, as always
      {kDate, 0, keys("031526"), "03/15/26", make_date(3, 15, 2026), 0},
      {kTime, 0, keys("1030"), "10:30", make_time(10, 30), 0},
      {kZip, 0, keys("60601"), "60601", 60601, 0},
      {kPhone, 0, keys("5551234567"), "(555) 123-4567", 5551234567, 0},
      // "-" and "." after one digit: a leading zero and on to the next group
      {kDate, 0, keys("3-5-26"), "03/05/26", make_date(3, 5, 2026), 0},
      {kDate, 0, keys("12.24.26"), "12/24/26", make_date(12, 24, 2026), 0},
      {kTime, 0, keys("9.15"), "09:15", make_time(9, 15), 0},
      {kTime, 0, keys("9-15"), "09:15", make_time(9, 15), 0},
      {kPhone, 0, keys("55-123-4567"), "(055) 123-4567", 551234567, 0},
      // at the start of a group (the first included) a separator is taken and changes nothing
      {kDate, 0, keys("-03-15-26"), "03/15/26", make_date(3, 15, 2026), 0},
      {kPhone, 0, keys("555-123-4567"), "(555) 123-4567", 5551234567, 0},
      {kZip, 0, keys("-60601"), "60601", 60601, 0},
      // a last group left with one digit takes a leading zero when completed
      {kDate, 0, keys("12-24-6", {Enter}), "12/24/06", make_date(12, 24, 2006), 0},
      {kTime, 0, keys("10.3", {Enter}), "10:03", make_time(10, 3), 0},
      // inside the last group there is no group to go on to: refused
      {kDate, 0, keys("12-24-2-6"), "12/24/26", make_date(12, 24, 2026), 1},
      {kZip, 0, keys("606-01"), "60601", 60601, 1},
      {kPhone, 0, keys("555-123-45-67"), "(555) 123-4567", 5551234567, 1},
      // a full field: after the last group a separator is refused
      {kDate, make_date(3, 15, 2026), {End, '-', Enter}, "03/15/26", make_date(3, 15, 2026), 1},
      {kTime, make_time(10, 30), {End, '.', Enter}, "10:30", make_time(10, 30), 1},
      // "." is taken in postal codes and telephone numbers exactly as "-"
      {kZip, 0, keys("606.01"), "60601", 60601, 1},
      {kZip, 0, keys(".60601"), "60601", 60601, 0},
      {kPhone, 0, keys("555.123.4567"), "(555) 123-4567", 5551234567, 0},
      {kPhone, 0, keys("55.123.4567"), "(055) 123-4567", 551234567, 0},
      {kPhone, 0, keys("555.12.4567"), "(555) 012-4567", 5550124567, 0},
      {kPhone, 0, keys("555.123.45.67"), "(555) 123-4567", 5551234567, 1},
      // "e", "E" and "/" are refused in every kind
      {kDate, 0, keys("12e24E26"), "12/24/26", make_date(12, 24, 2026), 2},
      {kDate, 0, keys("12/24/26"), "12/24/26", make_date(12, 24, 2026), 2},
      {kTime, 0, keys("10e30"), "10:30", make_time(10, 30), 1},
      {kZip, 0, keys("6060E1"), "60601", 60601, 1},
      {kPhone, 0, keys("555e1234567"), "(555) 123-4567", 5551234567, 1},
      // what the calendar or the clock does not have: a beep, the field stays, the cursor on
      // the first wrong group, the variable as it was
      {kDate, 0, keys("023027"), "02/30/27", 0, 1, 2, false},
      {kDate, 0, keys("022927"), "02/29/27", 0, 1, 2, false},
      {kDate, 0, keys("133126"), "13/31/26", 0, 1, 0, false},
      {kDate, 0, keys("144526"), "14/45/26", 0, 1, 0, false},
      {kDate, 0, keys("3-0-26"), "03/00/26", 0, 1, 2, false},
      {kDate, make_date(1, 1, 2026), keys("3-32", {Enter}), "03/32/26", make_date(1, 1, 2026), 1, 2,
       false},
      {kTime, 0, keys("2500"), "25:00", 0, 1, 0, false},
      {kTime, 0, keys("9.60"), "09:60", 0, 1, 2, false},
      // a date left without its year is no date (no 2000 in its place)
      {kDate, 0, keys("12-24", {Enter}), "12/24/  ", 0, 1, 4, false},
      {kDate, make_date(1, 1, 2026), {Right, Right, Right, Right, CtrlEnd, Enter}, "01/01/  ",
       make_date(1, 1, 2026), 1, 4, false},
      // ... and what it has
      {kDate, 0, keys("022928"), "02/29/28", make_date(2, 29, 2028), 0},
      {kTime, 0, keys("2359"), "23:59", make_time(23, 59), 0},
  };
  for (const Typing& c : cases) run(c);
}

// An empty date or time shows blank while the cursor is in it, until something is typed;
// then the picture's literals appear. Esc gives the blank back.
TEST_F(NumberEntry, AnEmptyDateOrTimeShowsBlankUntilTyped) {
  std::vector<std::string> shown;
  term.on_wait([&](const ScreenCells&) {
    shown.push_back(rt.screen().text(2, 2, 8) + "|" + rt.screen().text(3, 2, 5));
  });
  Window w(rt, def, {self()});
  term.push({'1', '2', Esc, '3', Backspace, Enter, '-', CtrlHome, Esc});
  try {
    w.accept();  // the date
    w.accept();  // the time
    w.accept();  // back in the date
  } catch (const ScriptExhausted&) {
  }
  EXPECT_EQ(shown, (std::vector<std::string>{
                       "        |     ",  // the cursor in the date
                       "1 /  /  |     ",  // a digit typed: the literals appear
                       "12/  /  |     ",
                       "        |     ",  // Esc: as the field was entered
                       "3 /  /  |     ",
                       "  /  /  |     ",  // taken back: the literals stay
                       "        |     ",  // completed blank: no date; the cursor in the time
                       "        |  :  ",  // a separator counts as typed
                       "        |  :  ",  // blanking keeps the literals
                       "        |     ",  // Esc back to the date: the time left as entered
                   }));
  EXPECT_EQ(date, 0);
}

// A number its picture cannot show whole shows "*"; like every number the field holds, it
// is stored exactly as it came until the field's text is edited, by Enter and by storing the
// fields (update) alike. Edited, the stars are no digits and must be typed over.
TEST_F(NumberEntry, ANumberIsKeptExactlyUntilItsTextIsEdited) {
  constexpr int64_t kWide = 493'012'345'678;  // 12 digits
  const Typing cases[] = {
      {kPhone, kWide, {Enter}, "(***) ***-****", kWide},
      {kPhone, kWide, {Right, Right, Left, Enter}, "(***) ***-****", kWide},
      {kPhone, kWide, {'5', Esc, Enter}, "(***) ***-****", kWide},
      {kPhone, kWide, {'5', Enter}, "(5**) ***-****", kWide, 1, 0, false},
      {kPhone,
       kWide,
       {CtrlHome, '5', '5', '5', '1', '2', '3', '4', '5', '6', '7'},
       "(555) 123-4567",
       5551234567},
      {kPhone, -3, {Enter}, "(***) ***-****", -3},
      {kZip, 123'456, {Enter}, "*****", 123'456},
      {kDate, kLastDate + 400, {Enter}, "**/**/**", kLastDate + 400},
      {kDate, make_date(5, 1, 1926), {Enter}, "05/01/26", make_date(5, 1, 1926)},
      {kDate, make_date(5, 1, 1926), {'0', Enter}, "05/01/26", make_date(5, 1, 1926)},
      {kDate, make_date(5, 1, 1926), {'0', '6', Enter}, "06/01/26", make_date(6, 1, 2026)},
      {kTime, 8'640'000 + 720'000, {Enter}, "**:**", 8'640'000 + 720'000},
      {kTime, make_time(7, 0, 30), {Enter}, "07:00", make_time(7, 0, 30)},
      {kTime, make_time(7, 0, 30), {Right, Right, '0', Enter}, "07:00", make_time(7, 0, 30)},
      {kTime, make_time(7, 0, 30), {Right, Right, '1', Enter}, "07:10", make_time(7, 10)},
  };
  for (const Typing& c : cases) run(c);

  // Storing every field (as Ctrl-Enter does) keeps what no one typed in.
  date = kLastDate + 1, time = make_time(7, 0, 30), zip = 123'456, phone = kWide;
  Window w(rt, def, {self()});
  w.alert(CtrlEnter);
  term.push({Enter, Right, CtrlEnter});  // through the date, into the time, a move, Ctrl-Enter
  w.accept();
  w.accept();
  date = time = 0, zip = phone = 0;
  w.update();
  EXPECT_EQ(date, kLastDate + 1);
  EXPECT_EQ(time, make_time(7, 0, 30));
  EXPECT_EQ(zip, 123'456);
  EXPECT_EQ(phone, kWide);
  // The completion pass that follows stores them so too.
  date = time = 0, zip = phone = 0;
  w.select(2);
  w.complete_all();
  for (int i = 0; i < 3; ++i) w.accept();
  EXPECT_EQ(time, make_time(7, 0, 30));
  EXPECT_EQ(zip, 123'456);
  EXPECT_EQ(phone, kWide);
}

TEST_F(NumberEntry, AnImpossibleDateIsRefusedAndTheCursorStays) {
  Window w(rt, def, {self()});
  term.type("001526");  // month 00: auto-advance tries to complete and is refused
  term.push({Home});
  term.type("01");
  term.push(Enter);
  w.accept();
  EXPECT_EQ(term.beeps(), 1);
  EXPECT_EQ(date, make_date(1, 15, 2026));
  EXPECT_EQ(screen_text(2, 2, 8), "01/15/26");
}

TEST_F(NumberEntry, SignsAndPointsAreTypedButCheckedOnCompletion) {
  Window w(rt, def, {self()});
  w.select(3);
  term.type("0213-");  // inside a postal code's one group a separator is refused
  term.push(Left);
  term.type("45");
  w.accept();
  EXPECT_EQ(term.beeps(), 1);
  EXPECT_EQ(zip, 2145);
}

TEST_F(NumberEntry, BlankDateShowsBlankAndStaysZero) {
  date = make_date(3, 4, 2026);
  Window w(rt, def, {self()});
  EXPECT_EQ(screen_text(2, 2, 8), "03/04/26");
  EXPECT_EQ(screen_text(3, 2, 5), "     ");  // no time yet
  term.push({CtrlHome, Enter});
  w.accept();
  EXPECT_EQ(date, 0);
  EXPECT_EQ(screen_text(2, 2, 8), "        ");
}

}  // namespace
}  // namespace corvane::platform::testing
