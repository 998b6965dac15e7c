// The accept step: alert keys, stop points, key-wait fields, completion mode, repeat
// groups, and windows drawn and given back.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "form_fixture.h"

namespace corvane::platform::testing {
namespace {

using namespace key;

// A small update form: a stop point first, three fields, a write point, a delete prompt.
struct FormPattern : FormTest {
  char NAME[10], CITY[8];
  int32_t DUE = 0;
  ScreenDef def{.rows = 8,
                .cols = 30,
                .row = 2,
                .col = 2,
                .base = attr(BrightWhite, Blue),
                .help = "ADD_RECD",
                .elements = {stop_point(1, 29), text(2, 2, "Name", attr(Yellow, Blue)),
                             entry(2, 8, pic::string(10), &FormPattern::NAME, opt::left_justify),
                             entry(3, 8, pic::short_date, &FormPattern::DUE,
                                   opt::num_lock | opt::auto_advance | opt::overwrite),
                             entry(4, 8, pic::string(8), &FormPattern::CITY, opt::required),
                             stop_point(6, 2), key_wait(6, 2)}};
  FormPattern() { set(NAME, "Smith"), set(CITY, "Bonn"); }
  FormPattern& self() { return *this; }
};

TEST_F(FormPattern, StopPointsHandBackTheKeyThatReachedThem) {
  Window w(rt, def, {self()});
  w.accept();  // opening: field 1 at once, no key
  EXPECT_EQ(w.field(), 1);
  EXPECT_EQ(w.last_key(), 0);
  EXPECT_EQ(w.next_field(), 2);
  term.push(Esc);  // Esc on the first data field, unchanged, goes back to the stop point
  w.accept();
  EXPECT_EQ(w.field(), 2);
  w.accept();
  EXPECT_EQ(w.field(), 1);
  EXPECT_EQ(w.last_key(), Esc);
  EXPECT_EQ(term.keys_left(), 0u);
}

TEST_F(FormPattern, AlertKeysEndTheStepAtOnceAndTheFieldResumes) {
  Window w(rt, def, {self()});
  w.clear_alerts();
  w.alert(CtrlEnter);
  w.alert(CtrlEsc);
  w.alert(f(2), f(5));  // a range
  w.select(2);
  term.type("Jo");
  term.push({f(4)});
  w.accept();
  EXPECT_EQ(w.last_key(), f(4));
  EXPECT_EQ(w.field(), 2);
  EXPECT_EQ(str(NAME), "Smith     ");  // not stored: the field was not completed
  EXPECT_EQ(screen_text(3, 9, 10), "JoSmith   ");
  // The same field again: the typed text and the cursor are where they were; Esc still
  // gives back the text the field had when it was first entered.
  term.push({'X', Esc, Enter});
  w.accept();
  EXPECT_EQ(str(NAME), "Smith     ");
  w.clear_alerts();
  w.select(2);
  term.push({f(4), Enter});  // no longer an alert key: it beeps and the field goes on
  w.accept();
  EXPECT_EQ(term.beeps(), 1);
  EXPECT_EQ(w.last_key(), Enter);
}

TEST_F(FormPattern, CompletionModeRunsThroughTheRestWithoutKeys) {
  Window w(rt, def, {self()});
  w.alert(CtrlEnter);
  w.select(2);
  term.type("  Jones");
  term.push({CtrlHome});
  term.type("  Jones");
  term.push(CtrlEnter);
  w.accept();
  ASSERT_EQ(w.last_key(), CtrlEnter);
  w.update();
  EXPECT_EQ(str(NAME), "Jones     ");  // stored as shown, left-justified
  w.select(w.field());
  w.complete_all();
  std::vector<int> fields;
  for (;;) {
    w.accept();
    EXPECT_EQ(w.last_key(), 0);
    fields.push_back(w.field());
    if (w.field() == 5) break;  // the write point
  }
  EXPECT_EQ(fields, (std::vector<int>{2, 3, 4, 5}));
  EXPECT_EQ(term.keys_left(), 0u);
  EXPECT_EQ(screen_text(3, 9, 10), "Jones     ");
  EXPECT_EQ(str(CITY), "Bonn    ");
}

TEST_F(FormPattern, CompletionStopsAtAFieldThatRefusesItsValue) {
  set(CITY, "");
  Window w(rt, def, {self()});
  w.select(3);
  w.complete_all();
  w.accept();  // field 3 completes, no key
  EXPECT_EQ(w.field(), 3);
  term.type("Rome");
  term.push(Enter);
  w.accept();  // the required city is blank: the user types it
  EXPECT_EQ(w.field(), 4);
  EXPECT_EQ(w.last_key(), Enter);
  EXPECT_EQ(str(CITY), "Rome    ");
  EXPECT_FALSE(w.completing());
  EXPECT_EQ(term.beeps(), 1);
}

TEST_F(FormPattern, TheDeletePromptWaitsForOneKey) {
  Window w(rt, def, {self()});
  w.select(6);
  term.push({'x', Esc, Enter});
  const int expected[] = {'x', Esc, Enter};
  for (int k : expected) {
    w.accept();
    EXPECT_EQ(w.field(), 6);
    EXPECT_EQ(w.last_key(), k);
    EXPECT_EQ(w.next_field(), 1);  // on from the last field: the first again
    w.select(6);
  }
}

TEST_F(FormPattern, HelpKeysNeverReachAFieldOfAWindowWithATopic) {
  Window w(rt, def, {self()});
  w.select(2);
  term.push({F1, Esc, ShiftF1, Esc, Enter});  // each opens the help window, Esc closes it
  w.accept();
  EXPECT_EQ(term.beeps(), 0);
  EXPECT_EQ(w.last_key(), Enter);
}

// The field, not its variable, is what update takes: the variable is changed behind the
// field's back after it was shown.
TEST_F(FormPattern, DisplayShowsVariablesAndUpdateTakesWhatTheFieldShows) {
  Window w(rt, def, {self()});
  set(NAME, "Brown");
  DUE = make_date(7, 4, 2026);
  EXPECT_EQ(screen_text(3, 9, 10), "Smith     ");  // not until displayed
  w.display(2, 3);
  EXPECT_EQ(screen_text(3, 9, 10), "Brown     ");
  EXPECT_EQ(screen_text(4, 9, 8), "07/04/26");
  set(CITY, "Paris");
  w.display(4);
  set(CITY, "Lyon");
  w.update(4);
  EXPECT_EQ(str(CITY), "Paris   ");
  EXPECT_EQ(w.place(3), (FieldPlace{4, 9, 8, 1}));
}

// A repeat group: eight descriptions down, bound to an array, chosen by an index.
struct RepeatGroup : FormTest {
  char USERD[8][12];
  uint8_t RowIndex = 1;
  char Label[5];
  ScreenDef def{
      .rows = 12,
      .cols = 20,
      .row = 1,
      .col = 1,
      .base = attr(Black, Cyan),
      .elements = {repeat(8, 1, 0, &RepeatGroup::RowIndex,
                          {string_field(2, 2, 4, &RepeatGroup::Label),
                           entry(2, 7, pic::string(12), &RepeatGroup::USERD, opt::left_justify)})}};
  RepeatGroup() {
    for (int i = 0; i < 8; ++i) set(USERD[i], "user " + std::to_string(i + 1));
    set(Label, "");
  }
  RepeatGroup& self() { return *this; }
};

TEST_F(RepeatGroup, EachOccurrenceShowsItsOwnElement) {
  Window w(rt, def, {self()});
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(screen_text(2 + i, 7, 12), "user " + std::to_string(i + 1) + "      ");
  set(USERD[4], "changed");
  set(Label, "L5");
  RowIndex = 5;
  w.display_occurrence(1);
  EXPECT_EQ(screen_text(6, 7, 12), "changed     ");
  EXPECT_EQ(screen_text(6, 2, 4), "L5  ");
  EXPECT_EQ(screen_text(5, 2, 4), "    ");  // only the chosen occurrence
  EXPECT_EQ(w.place(1), (FieldPlace{6, 7, 12, 1}));
}

TEST_F(RepeatGroup, DownAndUpMoveBetweenRowsAndCompletingStoresTheRow) {
  Window w(rt, def, {self()});
  w.alert(CtrlEnter);
  term.push({Down, Down});  // to row 3
  w.accept();
  w.accept();
  EXPECT_EQ(RowIndex, 3);
  term.push({CtrlHome});
  term.type("  Birthday");
  term.push(Up);  // Up restores and goes back: row 2
  w.accept();
  EXPECT_EQ(RowIndex, 2);
  EXPECT_EQ(screen_text(4, 7, 12), "user 3      ");
  term.push({CtrlHome});
  term.type("  Spouse");
  term.push(Enter);
  w.accept();
  EXPECT_EQ(RowIndex, 3);
  EXPECT_EQ(str(USERD[1]), "Spouse      ");
  term.type("X");
  term.push(CtrlEnter);
  w.accept();
  RowIndex = 3;
  w.update_occurrence(1);
  EXPECT_EQ(str(USERD[2]), "Xuser 3     ");
}

TEST_F(FormTest, DrawingColoursTheReverseRuleAndOwnColours) {
  struct Vars {
    char A[4], B[4];
  } v;
  auto& A = v.A;
  auto& B = v.B;
  set(A, "aaa"), set(B, "bbb");
  const ScreenDef def{
      .rows = 6,
      .cols = 20,
      .row = 3,
      .col = 5,
      .base = attr(BrightWhite, Blue),
      .elements = {area(2, 1, 2, 20, attr(Black, Cyan)),
                   area(3, 10, 1, 5, attr(Yellow, Red) | Blink),  // later areas over earlier
                   text(2, 2, "painted"), text(4, 2, "own", attr(Yellow, Blue)),
                   entry(3, 10, pic::string(4), &Vars::A),
                   entry(5, 2, pic::string(4), &Vars::B, 0, attr(LightGreen, Black),
                         attr(LightGreen, Black))}};
  std::vector<uint8_t> editing;
  term.on_wait([&](const ScreenCells& s) {
    editing.push_back(s.at(5, 14).attr), editing.push_back(s.at(7, 6).attr);
  });
  Window w(rt, def, {v});
  EXPECT_EQ(attr_at(3, 5), attr(BrightWhite, Blue));  // base
  EXPECT_EQ(attr_at(4, 6), attr(Black, Cyan));        // text on a colour area
  EXPECT_EQ(screen_text(4, 6, 7), "painted");
  EXPECT_EQ(attr_at(6, 6), attr(Yellow, Blue));  // its own colour
  EXPECT_EQ(attr_at(5, 14), attr(Yellow, Red) | Blink);
  EXPECT_EQ(attr_at(7, 6), attr(LightGreen, Black));
  term.push({Enter, Enter});
  w.accept();
  w.accept();
  // While edited: the reverse of the normal colour, blinking kept; a selected colour equal
  // to the normal one counts as none.
  ASSERT_EQ(editing.size(), 4u);
  EXPECT_EQ(editing[0], attr(Red, Brown) | Blink);
  EXPECT_EQ(editing[3], attr(Black, Green));  // the background loses its intensity
}

TEST_F(FormTest, NestedWindowsGiveBackTheScreenCellForCell) {
  screen().fill(Rect{}, '.', attr(LightGrey, Black));
  screen().write(10, 30, "under", attr(Yellow, Red));
  const ScreenDef defs[] = {
      {.rows = 25,
       .cols = 55,
       .base = attr(LightCyan, Black),
       .elements = {frame(1, 1, 25, 55), area(4, 6, 18, 47, attr(BrightWhite, Blue))}},
      {.rows = 16, .cols = 30, .base = attr(BrightWhite, Black), .elements = {frame(1, 1, 16, 30)}},
      {.rows = 25,
       .cols = 80,
       .base = attr(BrightWhite, Blue),
       .elements = {text(2, 9, "Corvane")}},
  };
  const std::vector<Cell> before = screen().cells();
  {
    Window a(rt, defs[0]);
    const std::vector<Cell> with_a = screen().cells();
    {
      Window b(rt, defs[1]);
      const std::vector<Cell> with_b = screen().cells();
      {
        Window c(rt, defs[2]);
        EXPECT_EQ(rt.current_window(), &c);
        EXPECT_EQ(screen_text(2, 9, 7), "Corvane");
      }
      EXPECT_EQ(screen().cells(), with_b);
      EXPECT_EQ(rt.current_window(), &b);
    }
    EXPECT_EQ(screen().cells(), with_a);
  }
  EXPECT_EQ(screen().cells(), before);
  EXPECT_EQ(rt.current_window(), nullptr);
}

TEST_F(FormTest, ShowWritesInTheCurrentWindowsBaseColour) {
  const ScreenDef def{.rows = 16, .cols = 60, .base = attr(Yellow, Red)};
  screen().set_last_area(Area{1, 1, 80});
  Window w(rt, def);
  EXPECT_EQ(w.rect(), (Rect{2, 11, 16, 60}));  // the banner after a full-screen clear
  show(rt, 25, 1, "OPENING FILE: CONTACT");
  EXPECT_EQ(attr_at(25, 1), attr(Yellow, Red));
  EXPECT_EQ(screen().last_area(), (Area{25, 1, 21}));
  show(rt, 24, 70, make_date(12, 21, 2026), pic::short_date);
  EXPECT_EQ(screen_text(24, 70, 8), "12/21/26");
  screen().set_override(attr(LightGrey, Black));
  show(rt, 23, 1, "x");
  EXPECT_EQ(attr_at(23, 1), attr(LightGrey, Black));
}

TEST_F(FormTest, AWindowWithoutFieldsWaitsForOneKey) {
  const ScreenDef def{.rows = 6, .cols = 37, .row = 9, .col = 21, .base = attr(BrightWhite, Brown)};
  Window w(rt, def);
  term.push('q');
  w.accept();
  EXPECT_EQ(w.last_key(), 'q');
  EXPECT_EQ(w.field(), 0);
  term.push('z');
  EXPECT_EQ(w.key_waiting(), 'z');
  EXPECT_EQ(term.keys_left(), 1u);
}

// A window whose variables are not all in the objects it is opened over is not built, in
// any build type: the error names the window and the element; nothing is drawn.
TEST_F(FormPattern, AVariableOutsideTheObjectsGivenStopsTheWindow) {
  struct Other {
    char X[4];
  } other;
  const ScreenDef lone{.rows = 3,
                       .cols = 10,
                       .row = 1,
                       .col = 1,
                       .help = "LONE",
                       .elements = {entry(2, 2, pic::string(4), &Other::X)}};
  const size_t depth = screen().window_depth();
  try {
    Window w(rt, lone, {self()});
    ADD_FAILURE() << "the window was built";
  } catch (const std::logic_error& e) {
    EXPECT_NE(std::string(e.what()).find("LONE"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("row 2, column 2"), std::string::npos) << e.what();
  }
  EXPECT_THROW(Window(rt, lone, {other, other}), std::logic_error);  // which one?
  EXPECT_EQ(screen().window_depth(), depth);
  Window w(rt, lone, {other});  // the right one
  EXPECT_EQ(w.field_count(), 1);
}

// The fields a procedure finds by their role: exactly one of each, or the window says so.
TEST_F(FormPattern, FieldsAreFoundByTheirRole) {
  ScreenDef roles = def;
  roles.elements[roles.elements.size() - 2] = stop_point(6, 2, FieldRole::WritePoint);
  roles.elements.back() = key_wait(6, 2, FieldRole::DeletePrompt);
  Window w(rt, roles, {self()});
  EXPECT_EQ(w.field_with(FieldRole::WritePoint), 5);
  EXPECT_EQ(w.field_with(FieldRole::DeletePrompt), 6);
  Window plain(rt, def, {self()});
  EXPECT_THROW(plain.field_with(FieldRole::WritePoint), std::logic_error);
}

}  // namespace
}  // namespace corvane::platform::testing
