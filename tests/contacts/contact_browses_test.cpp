// The five contact browses as the user sees them: each window's frame, title, locator,
// columns, bar and legend, and the date browse's order and locator.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "contact_form_fixture.h"

namespace corvane::contacts {
namespace {

using namespace platform;
namespace k = platform::key;
using colour::attr;
namespace c = platform::colour;

constexpr uint8_t kBase = attr(c::Black, c::Cyan), kYellow = attr(c::Yellow, c::Cyan),
                  kLocator = attr(c::BrightWhite, c::Blue), kBar = attr(c::Cyan, c::Black);

class ContactBrowses : public corvane::testing::FormRun {
 protected:
  void add(std::string_view name, std::string_view company, Date date = 0, Time time = 0,
           std::string_view user1 = "", std::string_view user2 = "") {
    app.files.contact.clear();
    data::put(app.files.CON.NAME, name);
    data::put(app.files.CON.COMPANY, company);
    data::put(app.files.CON.USER1, user1);
    data::put(app.files.CON.USER2, user2);
    app.files.CON.NEXT_CALLD = date;
    app.files.CON.NEXT_CALLT = time;
    app.files.contact.add();
    EXPECT_EQ(app.files.contact.error_code(), 0);
  }
  void run(void (*procedure)(App&), std::vector<int> keys) {
    // Opened as if from a one-column area in the top left corner: the window starts on
    // row 2, column 1.
    rt.screen().set_last_area(Area{1, 1, 0});
    for (int key : keys) terminal.push(key);
    try {
      procedure(app);
    } catch (const ScriptExhausted&) {
    }
  }
  const Cell& at(int row, int col) const { return waits.back().screen.at(row, col); }
  std::string text(int row, int col, int width) const {
    return waits.back().screen.text(row, col, width);
  }
};

struct Layout {
  const char* name;
  void (*procedure)(App&);
  int cols;
  const char* title;
  int title_col, locate_col, locator_width, bar_col, bar_width;
  std::vector<std::pair<int, const char*>> legend;  // key names; the rest is base colour
  std::vector<std::pair<int, const char*>> actions;
  int first_col;  // where the first column's text starts
  const char* first_text;
};

std::string line(const char* left, const char* mid, const char* right, int width) {
  std::string s = left;
  for (int i = 0; i < width - 2; ++i) s += mid;
  return s + right;
}

TEST_F(ContactBrowses, EachWindowAsItsLayoutTable) {
  add("Smith, Ann", "Acme", make_date(1, 5, 2027), make_time(9, 30), "Golf", "Blue");
  add("Jones, Bob", "Brick Co", make_date(1, 4, 2027), make_time(14, 0), "Tennis", "Red");
  const std::vector<std::pair<int, const char*>> legend = {
      {3, "↓↑"}, {17, "ENTER"}, {42, "INS"}, {46, "DEL"}};
  const std::vector<std::pair<int, const char*>> actions = {
      {6, "to Select"}, {23, "to Display/Change"}, {45, "/"}, {50, "to ADD/DELETE"}};
  const Layout layouts[] = {
      {"GET_DATE",
       GET_DATE,
       62,
       "Contact Records by Date",
       20,
       23,
       8,
       4,
       55,
       {{3, "↓↑"}, {16, "Enter"}, {40, "INS"}, {44, "DEL"}},
       {{6, "to Select"}, {22, "to Display/Change"}, {43, "/"}, {48, "to ADD/DELETE"}},
       5,
       "01/04/27     14:00     Jones, Bob"},
      {"GET_NAME", GET_NAME, 65, "Contact Record by Name", 23, 15, 30, 2, 63, legend, actions, 3,
       "Jones, Bob                     Brick Co"},
      {"GET_COMP", GET_COMP, 65, "Contact Record by Company", 21, 15, 30, 2, 63, legend, actions, 3,
       "Acme                           Smith, Ann"},
      {"GET_USR1", GET_USR1, 65, "Contact Record by User 1", 22, 17, 25, 4, 58, legend, actions, 4,
       "Golf                        Acme"},
      {"GET_USR2", GET_USR2, 65, "Contact Record by User 2", 22, 18, 25, 5, 58, legend, actions, 5,
       "Blue                        Acme"},
  };
  for (const Layout& l : layouts) {
    SCOPED_TRACE(l.name);
    waits.clear();
    run(l.procedure, {});
    ASSERT_FALSE(waits.empty());
    const int top = 2, w = l.cols;
    auto row = [&](int r) { return top + r - 1; };
    EXPECT_EQ(text(row(1), 1, w), line("╔", "═", "╗", w));
    EXPECT_EQ(text(row(4), 1, w), line("╠", "═", "╣", w));
    EXPECT_EQ(text(row(19), 1, w), line("╠", "═", "╣", w));
    EXPECT_EQ(text(row(21), 1, w), line("╚", "═", "╝", w));
    for (int r : {2, 3, 5, 18, 20}) {
      EXPECT_EQ(text(row(r), 1, 1), "║");
      EXPECT_EQ(text(row(r), w, 1), "║");
    }
    EXPECT_EQ(text(row(2), l.title_col, static_cast<int>(std::string(l.title).size())), l.title);
    EXPECT_EQ(at(row(2), l.title_col).attr, kBase);
    EXPECT_EQ(text(row(3), l.locate_col, 7), "Locate:");
    EXPECT_EQ(at(row(3), l.locate_col).attr, kYellow);
    EXPECT_EQ(at(row(3), l.locate_col + 7).attr, kBase);
    for (int i = 0; i < l.locator_width; ++i)
      EXPECT_EQ(at(row(3), l.locate_col + 8 + i).attr, kLocator);
    EXPECT_EQ(at(row(3), l.locate_col + 8 + l.locator_width).attr, kBase);
    // The legend: key names yellow, the rest in the window's colour.
    for (const auto& [col, name] : l.legend) {
      const std::string s = name;
      EXPECT_EQ(text(row(20), col, s == "↓↑" ? 2 : static_cast<int>(s.size())), s);
      EXPECT_EQ(at(row(20), col).attr, kYellow) << name;
    }
    for (const auto& [col, action] : l.actions) {
      EXPECT_EQ(text(row(20), col, static_cast<int>(std::string(action).size())), action);
      EXPECT_EQ(at(row(20), col).attr, kBase) << action;
    }
    // The bar over its columns on row 1 of the list; the row below in the window's colour.
    EXPECT_EQ(at(row(5), l.bar_col - 1).attr, l.bar_col - 1 == 1 ? kBase : kBase);
    for (int i = 0; i < l.bar_width; ++i) {
      EXPECT_EQ(at(row(5), l.bar_col + i).attr, kBar) << i;
      EXPECT_EQ(at(row(6), l.bar_col + i).attr, kBase) << i;
    }
    EXPECT_EQ(at(row(5), l.bar_col + l.bar_width).attr, kBase);
    const std::string first = l.first_text;
    EXPECT_EQ(text(row(5), l.first_col, static_cast<int>(first.size())), first);
    // The cursor waits at the locator.
    EXPECT_EQ(rt.screen().cursor_row(), row(3));
    EXPECT_EQ(rt.screen().cursor_col(), l.locate_col + 8);
  }
}

TEST_F(ContactBrowses, TheDateBrowseListsOnlyContactsWithANextCallInDateAndTimeOrder) {
  const Date d = make_date(3, 10, 2027);
  add("NO CALL", "X");
  add("LATER", "X", d, make_time(15, 0));
  add("EARLIER", "X", d, make_time(8, 0));
  add("NO TIME", "X", d);
  add("TIME ONLY", "X", 0, make_time(10, 0));
  add("NEXT DAY", "X", d + 1, make_time(7, 0));
  run(GET_DATE, {});
  std::vector<std::string> names;
  for (int r = 6; r <= 11; ++r) names.push_back(text(r, 28, 12));
  EXPECT_EQ(names, (std::vector<std::string>{"TIME ONLY   ", "NO TIME     ", "EARLIER     ",
                                             "LATER       ", "NEXT DAY    ", "            "}));
  EXPECT_EQ(text(7, 5, 8), "03/10/27");
  EXPECT_EQ(text(7, 18, 5), "     ");
  EXPECT_EQ(text(8, 18, 5), "08:00");
}

TEST_F(ContactBrowses, TheDateLocatorFindsTheFirstCallNotEarlierThanTheTypedDate) {
  for (int day = 1; day <= 20; ++day)
    add("DAY " + std::to_string(day), "X", make_date(5, day, 2027), make_time(9, 0));
  struct Case {
    std::string typed;
    std::string bar;
  } cases[] = {
      {"05/07/27", "DAY 7"},
      {"5/7/27", "DAY 1"},     // not a date in the picture: searches from the start
      {"05/3", "DAY 1"},       // a partial date likewise
      {"02/30/27", "DAY 1"},   // an impossible one too
      {"12/31/27", "DAY 20"},  // past the last: the last page, the bar on the last
  };
  for (const Case& cs : cases) {
    SCOPED_TRACE(cs.typed);
    waits.clear();
    std::vector<int> keys(cs.typed.begin(), cs.typed.end());
    run(GET_DATE, keys);
    int bar = 0;
    for (int r = 6; r <= 19; ++r)
      if (at(r, 5).attr == kBar) bar = r;
    ASSERT_NE(bar, 0);
    EXPECT_EQ(text(bar, 28, static_cast<int>(cs.bar.size())), cs.bar);
    EXPECT_EQ(text(4, 31, static_cast<int>(cs.typed.size())), cs.typed);
  }
}

// A date typed without its year is a partial date: the search starts from the first call,
// not from that day in 2000.
TEST_F(ContactBrowses, ADateLocatorWithoutItsYearSearchesFromTheStart) {
  add("OLD CALL", "X", make_date(1, 10, 1990), make_time(9, 0));
  add("IN 2000", "X", make_date(6, 1, 2000), make_time(9, 0));
  run(GET_DATE, {'0', '5', '/', '0', '7'});
  int bar = 0;
  for (int r = 6; r <= 19; ++r)
    if (at(r, 5).attr == kBar) bar = r;
  ASSERT_NE(bar, 0);
  EXPECT_EQ(text(bar, 28, 8), "OLD CALL");
  EXPECT_EQ(text(4, 31, 5), "05/07");
}

TEST_F(ContactBrowses, BlankUserFieldsAreNotListedByUser1) {
  add("A", "WITH", 0, 0, "Chess");
  add("B", "WITHOUT");
  run(GET_USR1, {});
  EXPECT_EQ(text(6, 4, 5), "Chess");
  EXPECT_EQ(text(7, 4, 30), std::string(30, ' '));
}

// The record vanishes while its change form is open: the form's write fails into the stop
// box, Enter there lets it return, and the browse builds its page again from where the
// record stood, without it.
TEST_F(ContactBrowses, AFailedChangeShowsTheStopBoxAndTheBrowseRebuildsItsPage) {
  for (const char* n : {"ADAMS", "BAKER", "CLARK", "DAVIS"}) add(n, "X");
  std::string box;
  on_idle = [&](const Screen&) {
    // BAKER's form waits on its first field: another hand deletes BAKER, then the form saves.
    on_idle = [&](const Screen&) {
      box = waits.back().screen.text(13, 17, 48);
      on_idle = nullptr;
      terminal.push(k::Enter);  // carry on from the stop box
    };
    const data::ContactRecord on_the_form = app.files.CON;
    app.files.contact.erase();
    app.files.CON = on_the_form;
    terminal.push(k::CtrlEnter);
  };
  run(GET_NAME, {k::Down, k::Enter});
  EXPECT_NE(box.find("Error: RECORD NOT AVAILABLE Changing CONTACT"), std::string::npos) << box;
  EXPECT_EQ(text(6, 3, 5), "ADAMS");
  EXPECT_EQ(text(7, 3, 5), "CLARK");
  EXPECT_EQ(text(8, 3, 5), "DAVIS");
  EXPECT_EQ(text(9, 3, 5), "     ");
  EXPECT_EQ(app.files.contact.error_code(), 0);
}

}  // namespace
}  // namespace corvane::contacts
