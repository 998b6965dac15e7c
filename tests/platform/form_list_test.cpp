// The list field: where the bar goes on each key, which keys end the list and with what,
// and the in-memory table the browses keep their pages in.
#include "form_fixture.h"
#include "platform/ui/memory_table.h"

namespace corvane::platform::testing {
namespace {

// The list's index.
struct ListVars {
  int32_t index = 1;
};

// A window with two stop points and a 5-row list at rows 3-7, columns 2-11; the test writes
// the rows it wants filled.
const ScreenDef kListScreen{
    .rows = 9,
    .cols = 12,
    .row = 1,
    .col = 1,
    .base = attr(Black, Cyan),
    .help = "LIST",
    .elements = {stop_point(1, 1), stop_point(1, 1), list(3, 2, 10, 5, &ListVars::index)},
};

struct ListCase {
  const char* what;
  int filled;  // rows 1..filled show text (row `gap` is left blank when non-zero)
  int gap;
  int start;  // the index on entry
  std::vector<int> keys;
  int last_key, field, index;  // how the accept step ended, and the index then
  int beeps = 0;
};

struct ListTest : FormTest {
  void run(const ListCase& c) {
    ListVars v{c.start};
    int32_t& index = v.index;
    const int beeps_before = term.beeps();
    Window w(rt, kListScreen, {v});
    for (int r = 1; r <= c.filled; ++r)
      if (r != c.gap) screen().write(2 + r, 2, "row " + std::to_string(r), attr(Black, Cyan));
    w.select(3);
    for (int k : c.keys) term.push(k);
    w.accept();
    EXPECT_EQ(w.last_key(), c.last_key) << c.what;
    EXPECT_EQ(w.field(), 3) << c.what;
    EXPECT_EQ(w.next_field(), c.field) << c.what;
    EXPECT_EQ(index, c.index) << c.what;
    EXPECT_EQ(term.beeps() - beeps_before, c.beeps) << c.what;
    // The bar is gone again once the list has ended.
    for (int r = 3; r <= 7; ++r)
      EXPECT_EQ(attr_at(r, 2), attr(Black, Cyan)) << c.what << " row " << r;
  }
};

TEST_F(ListTest, KeysTable) {
  using namespace key;
  const ListCase cases[] = {
      {"empty list ends at once", 0, 0, 1, {}, None, 3, 1},
      {"entry on a blank row moves to the first with text", 3, 0, 5, {Enter}, Enter, 3, 1},
      {"Down then Enter", 3, 0, 1, {Down, Enter}, Enter, 3, 2},
      {"Down over a blank row", 4, 2, 1, {Down, Enter}, Enter, 3, 3},
      {"Down on the last row with text ends with the index on the last row",
       3,
       0,
       3,
       {Down},
       Down,
       3,
       5},
      {"Down on the list's last row", 5, 0, 5, {Down}, Down, 3, 5},
      {"Up on the first row ends with Up", 3, 0, 1, {Up}, Up, 3, 1},
      {"Up over a blank row", 4, 2, 3, {Up, Enter}, Enter, 3, 1},
      {"End and Home", 4, 0, 2, {End, Ins}, Ins, 3, 4},
      {"Home", 4, 0, 3, {Home, Del}, Del, 3, 1},
      {"Tab moves down, ends on the last row with Tab", 2, 0, 1, {Tab, Tab}, Tab, 3, 2},
      {"Right is Tab", 2, 0, 1, {Right, Right}, Tab, 3, 2},
      {"Shift-Tab on the first row goes back a field",
       2,
       0,
       2,
       {ShiftTab, ShiftTab},
       ShiftTab,
       2,
       1},
      {"Left is Shift-Tab", 2, 0, 1, {Left}, ShiftTab, 2, 1},
      {"Esc goes back a field", 3, 0, 2, {Esc}, Esc, 2, 2},
      {"a character ends it", 3, 0, 2, {'x'}, 'x', 3, 2},
      {"character 255 ends it", 3, 0, 1, {255}, 255, 3, 1},
      {"Backspace", 3, 0, 1, {Backspace}, Backspace, 3, 1},
      {"PgUp", 3, 0, 1, {PgUp}, PgUp, 3, 1},
      {"PgDn", 3, 0, 1, {PgDn}, PgDn, 3, 1},
      {"Ctrl-PgUp", 3, 0, 1, {CtrlPgUp}, CtrlPgUp, 3, 1},
      {"Ctrl-PgDn", 3, 0, 1, {CtrlPgDn}, CtrlPgDn, 3, 1},
      {"other keys beep and the bar stays", 3, 0, 2, {CtrlHome, f(5), Enter}, Enter, 3, 2, 2},
  };
  for (const ListCase& c : cases) run(c);
}

TEST_F(ListTest, AlertKeysEndTheListWhereTheBarIs) {
  ListVars v{1};
  int32_t& index = v.index;
  Window w(rt, kListScreen, {v});
  for (int r = 1; r <= 3; ++r) screen().write(2 + r, 2, "row", attr(Black, Cyan));
  w.alert(key::CtrlEnter);
  w.select(3);
  term.push(key::Down);
  term.push(key::CtrlEnter);
  w.accept();
  EXPECT_EQ(w.last_key(), key::CtrlEnter);
  EXPECT_EQ(index, 2);
  EXPECT_EQ(w.next_field(), 3);
}

TEST_F(ListTest, TheBarIsTheReverseColourOverItsWidthWhileTheListWaits) {
  ListVars v{2};
  Window w(rt, kListScreen, {v});
  for (int r = 1; r <= 3; ++r) screen().write(2 + r, 2, "row", attr(Black, Cyan));
  std::vector<uint8_t> seen;
  term.on_wait([&](const ScreenCells& s) {
    for (int col = 1; col <= 12; ++col) seen.push_back(s.at(4, col).attr);
  });
  w.select(3);
  term.push(key::Enter);
  w.accept();
  ASSERT_EQ(seen.size(), 12u);
  EXPECT_EQ(seen[0], attr(Black, Cyan));
  for (int col = 2; col <= 11; ++col) EXPECT_EQ(seen[col - 1], attr(Cyan, Black)) << col;
  EXPECT_EQ(seen[11], attr(Black, Cyan));
}

TEST(MemoryTable, AppendInsertFetchDeleteCount) {
  MemoryTable<int> t;
  EXPECT_FALSE(t.fetch(1));
  t.append(2);
  t.append(3);
  t.insert_first(1);
  ASSERT_EQ(t.count(), 3);
  for (int n = 1; n <= 3; ++n) {
    ASSERT_TRUE(t.fetch(n));
    EXPECT_EQ(t.entry(), n);
  }
  // Out of range fetches nothing and keeps the last contents; a delete after it does nothing.
  EXPECT_FALSE(t.fetch(4));
  EXPECT_EQ(t.entry(), 3);
  t.erase_fetched();
  EXPECT_EQ(t.count(), 3);
  EXPECT_FALSE(t.fetch(0));
  t.erase_fetched();
  EXPECT_EQ(t.count(), 3);
  // Delete the entry last fetched, once.
  ASSERT_TRUE(t.fetch(2));
  t.erase_fetched();
  t.erase_fetched();
  ASSERT_EQ(t.count(), 2);
  t.fetch(2);
  EXPECT_EQ(t.entry(), 3);
  t.clear();
  EXPECT_EQ(t.count(), 0);
}

}  // namespace
}  // namespace corvane::platform::testing
