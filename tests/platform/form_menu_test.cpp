// The menu field, and the sub-menu loop run on the engine.
#include <gtest/gtest.h>

#include "form_fixture.h"

namespace corvane::platform::testing {
namespace {

using namespace key;

constexpr uint8_t kBar = attr(BrightWhite, Red);
constexpr uint8_t kPanel = attr(Black, LightGrey);

// A menu laid out like the main menu: 25 x 55, frame, title, two zero-width fields, a menu
// of seven items in two panels.
// The menu's variable: the chosen item's text.
struct MenuVars {
  char MenuChoice[32];
};

const ScreenDef kMainMenu{
    .rows = 25,
    .cols = 55,
    .base = attr(LightCyan, Black),
    .help = "HLP_MAIN",
    .elements = {
        area(4, 3, 18, 51, attr(Black, Blue)),
        area(4, 6, 18, 47, attr(BrightWhite, Blue)),
        area(6, 19, 7, 20, attr(Blue, LightGrey)),
        area(7, 21, 5, 16, kPanel),
        area(16, 19, 4, 20, attr(Blue, LightGrey)),
        area(17, 23, 2, 13, kPanel),
        frame(1, 1, 25, 55),
        separator(3, 1, 55),
        separator(22, 1, 55),
        text(2, 11, "Corvane - Personal Contact Organizer", attr(BrightWhite, Blue)),
        hidden_entry(2, 54),
        hidden_entry(2, 54),
        menu(&MenuVars::MenuChoice, {{"Contact Manager", 7, 22, 0, kBar},
                                     {"Time Manager", 8, 23, 0, kBar},
                                     {"Notebook", 9, 25, 0, kBar},
                                     {"Reporting System", 10, 21, 0, kBar},
                                     {"Word Processor", 11, 22, 0, kBar},
                                     {"Other Options", 17, 23, 0, kBar},
                                     {"Quit", 18, 27, 0, kBar}}),
    }};

// Screen position of item i's first character (the window opens at row 1, column 13).
struct ItemPos {
  int row, col;
} constexpr kItems[] = {{7, 34}, {8, 35}, {9, 37}, {10, 33}, {11, 34}, {17, 35}, {18, 39}};

struct MenuTest : FormTest, MenuVars {
  MenuVars& self() { return *this; }
  MenuTest() { set(MenuChoice, ""); }
  // The item the bar stands on, told by the cells' colour.
  int highlighted() {
    int found = 0;
    for (int i = 0; i < 7; ++i)
      if (attr_at(kItems[i].row, kItems[i].col) == kBar) found = found ? -1 : i + 1;
    return found;
  }
};

TEST_F(MenuTest, DrawsLikeTheMainMenu) {
  Window w(rt, kMainMenu, {self()});
  EXPECT_EQ(w.rect(), (Rect{1, 13, 25, 55}));
  EXPECT_EQ(screen_text(1, 13, 3), "╔══");
  EXPECT_EQ(screen_text(3, 13, 1) + screen_text(3, 67, 1), "╠╣");
  EXPECT_EQ(screen_text(25, 65, 3), "══╝");
  EXPECT_EQ(screen_text(2, 23, 36), "Corvane - Personal Contact Organizer");
  EXPECT_EQ(attr_at(2, 23), attr(BrightWhite, Blue));
  EXPECT_EQ(attr_at(1, 13), attr(LightCyan, Black));   // the frame takes the base colour
  EXPECT_EQ(attr_at(5, 16), attr(Black, Blue));        // margin
  EXPECT_EQ(attr_at(5, 20), attr(BrightWhite, Blue));  // inside area over the margin
  EXPECT_EQ(screen_text(7, 34, 15), "Contact Manager");
  EXPECT_EQ(attr_at(7, 34), kPanel);  // an item takes the panel colour
  EXPECT_EQ(highlighted(), 0);        // no bar until the menu is entered
}

TEST_F(MenuTest, KeysInsideTheMenuField) {
  struct Case {
    const char* start;  // the menu variable
    std::vector<int> keys;
    int choice;  // 0: the keys end on Ctrl-Esc (an alert key) without a choice
    int bar;     // the highlighted item at the end
  } cases[] = {
      {"", {Enter}, 1, 1},
      {"Notebook", {Enter}, 3, 3},     // the bar starts on the matching item
      {"Notebook   ", {Enter}, 3, 3},  // compared without trailing blanks
      {"Nothing", {Enter}, 1, 1},      // none matches: the first
      {"", {Down, Down, Enter}, 3, 3},
      {"", {Tab, Tab, ShiftTab, Enter}, 2, 2},
      {"Notebook", {Up, Enter}, 2, 2},
      {"", {End, Enter}, 7, 7},
      {"Quit", {Home, Enter}, 1, 1},
      {"", {Up, Enter}, 7, 7},  // wraps around at the ends
      {"Quit", {Down, Enter}, 1, 1},
      {"", {'w', Enter}, 5, 5},  // a first letter moves the bar ...
      {"", {'o'}, 0, 6},         // ... without choosing
      {"", {'Q', Enter}, 7, 7},
      {"", {'t', 't'}, 0, 2},                 // only one item begins with T
      {"Other Options", {'n', Enter}, 3, 3},  // wraps around to find the next
      {"", {'c'}, 0, 1},                      // on the only C item it stays
      {"", {F1, Esc, Enter}, 1, 1},           // help is shown; the key never reaches the menu
  };
  for (const auto& c : cases) {
    set(MenuChoice, c.start);
    Window w(rt, kMainMenu, {self()});
    w.alert(CtrlEsc);
    w.select(3);
    for (int k : c.keys) term.push(k);
    if (!c.choice) term.push(CtrlEsc);
    w.accept();
    EXPECT_EQ(w.field(), 3) << c.start << " / " << c.keys.size() << " keys";
    EXPECT_EQ(w.choice(), c.choice) << c.start << " / " << c.keys.size() << " keys";
    EXPECT_EQ(highlighted(), c.bar) << c.start << " / " << c.keys.size() << " keys";
    if (c.choice) {
      EXPECT_EQ(w.last_key(), Enter);
      EXPECT_EQ(str(MenuChoice).substr(0, 16),
                format_text(pic::string(16), kMainMenu.elements.back().items[c.choice - 1].text));
      EXPECT_EQ(
          screen().last_area(),
          (Area{kItems[c.choice - 1].row, kItems[c.choice - 1].col,
                static_cast<int>(kMainMenu.elements.back().items[c.choice - 1].text.size())}));
    }
  }
  EXPECT_EQ(term.beeps(), 0);
}

TEST_F(MenuTest, EscLeavesBackwardsWithNoChoice) {
  set(MenuChoice, "Notebook");
  Window w(rt, kMainMenu, {self()});
  w.select(3);
  term.push({Down, Esc});
  w.accept();
  EXPECT_EQ(w.last_key(), Esc);
  EXPECT_EQ(w.choice(), 0);
  EXPECT_EQ(w.next_field(), 2);
  EXPECT_EQ(str(MenuChoice).substr(0, 9), "Notebook ");  // unchanged
  EXPECT_EQ(highlighted(), 0);
}

// The sub-menu loop, word for word; returns the choices acted on, -1 at the end for a return.
std::vector<int> sub_menu(Window& w) {
  std::vector<int> acted;
  for (;;) {
    w.clear_alerts();
    w.alert(CtrlEsc);
    w.alert(CtrlEnter);
    w.accept();
    if (w.last_key() == CtrlEsc) break;
    if (w.last_key() == CtrlEnter) {
      w.update();
      w.select(w.field());
      w.complete_all();
      continue;
    }
    if (w.field() == 1) {
      if (w.last_key() == Esc) break;
    } else if (w.field() == 2) {
      w.select(w.last_key() == Esc ? 1 : 3);
    } else if (w.field() == 3) {
      if (w.choice() == 7) break;
      if (w.choice() != 0) acted.push_back(w.choice());
    }
  }
  acted.push_back(-1);
  return acted;
}

TEST_F(MenuTest, TheSubMenuLoopOnTheEngine) {
  struct Case {
    std::vector<int> keys;
    std::vector<int> acted;
  } cases[] = {
      {{Esc}, {-1}},  // one Esc leaves through both hidden fields
      {{CtrlEsc}, {-1}},
      {{End, Enter}, {-1}},                         // Quit
      {{Down, Enter, Enter, CtrlEsc}, {2, 2, -1}},  // the bar comes back on the item chosen
      {{Down, Down, CtrlEnter, Esc}, {3, -1}},      // Ctrl-Enter chooses as Enter does
      {{'r', Enter, Esc}, {4, -1}},
  };
  for (const auto& c : cases) {
    set(MenuChoice, "");
    Window w(rt, kMainMenu, {self()});
    for (int k : c.keys) term.push(k);
    EXPECT_EQ(sub_menu(w), c.acted) << c.keys.size() << " keys, first " << c.keys[0];
    EXPECT_EQ(term.keys_left(), 0u) << c.keys.size() << " keys, first " << c.keys[0];
  }
}

TEST_F(MenuTest, EscOnTheMainMenuOffersTheMenuAgain) {
  // MAIN tests only the key and the choice: after Esc the accept steps pass the hidden
  // field and come back to the menu, which waits for the next key.
  Window w(rt, kMainMenu, {self()});
  term.push({Esc, Down, Enter});
  std::vector<std::pair<int, int>> steps;  // field, choice
  while (term.keys_left() > 0 || w.choice() == 0) {
    w.accept();
    steps.push_back({w.field(), w.choice()});
    if (w.choice() != 0) break;
  }
  const std::vector<std::pair<int, int>> expected = {{1, 0}, {2, 0}, {3, 0}, {2, 0}, {3, 2}};
  EXPECT_EQ(steps, expected);
}

TEST_F(MenuTest, CompletionChoosesTheHighlightedItemWithNoKey) {
  Window w(rt, kMainMenu, {self()});
  w.alert(CtrlEnter);
  w.select(3);
  term.push({Down, Down, Down, CtrlEnter});
  w.accept();
  ASSERT_EQ(w.last_key(), CtrlEnter);
  w.update();
  w.select(w.field());
  w.complete_all();
  w.accept();
  EXPECT_EQ(w.last_key(), 0);
  EXPECT_EQ(w.choice(), 4);
  EXPECT_EQ(str(MenuChoice).substr(0, 16), "Reporting System");
  EXPECT_FALSE(w.completing());  // the menu was the last field
}

TEST_F(MenuTest, APopUpFromAnItemNearTheBottomStaysOnTheScreen) {
  const ScreenDef popup{.rows = 16, .cols = 30, .base = attr(BrightWhite, Black)};
  const ScreenDef fixed{.rows = 15, .cols = 37, .row = 3, .col = 6};
  Window w(rt, kMainMenu, {self()});
  w.select(3);
  term.push({End, Enter});  // Quit, on screen row 18
  w.accept();
  {
    Window sub(rt, popup);
    EXPECT_EQ(sub.rect(), (Rect{2, 43, 16, 30}));  // above the item, ending on row 17
  }
  w.select(3);
  term.push({Home, Enter});  // row 7: the pop-up opens below and right of the bar
  w.accept();
  {
    Window sub(rt, popup);
    EXPECT_EQ(sub.rect(), (Rect{8, 49, 16, 30}));
    Window fix(rt, fixed);
    EXPECT_EQ(fix.rect(), (Rect{3, 6, 15, 37}));  // a fixed position is kept
  }
}

}  // namespace
}  // namespace corvane::platform::testing
