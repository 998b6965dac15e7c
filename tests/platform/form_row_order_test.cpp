// The order in which the accept step takes the fields of a repeat group: column order (each
// field through every occurrence) and row by row (every field of one occurrence, then the
// next), forwards, backwards and in completion mode.
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "form_fixture.h"

namespace corvane::platform::testing {
namespace {

using namespace key;

// Three rows of priority, code and task between two stop points: fields 1 (stop), 2, 3, 4
// (priority, code, task) and 5 (stop).
struct RowOrder : FormTest {
  char PR[3][2], CC[3][1], TASK[3][6];
  uint8_t Row = 1;
  ScreenDef def;

  RowOrder() { make(true, true); }
  // requires: no window open.
  void make(bool row_by_row, bool trailing_stop) {
    window.reset();
    def = ScreenDef{
        .rows = 6,
        .cols = 20,
        .row = 1,
        .col = 1,
        .base = attr(BrightWhite, Green),
        .elements = {
            stop_point(1, 1),
            repeat(3, {.row_step = 1, .row_by_row = row_by_row}, &RowOrder::Row,
                   {entry(2, 2, pic::string(2), &RowOrder::PR, opt::upper | opt::auto_advance),
                    entry(2, 5, pic::string(1), &RowOrder::CC, opt::upper | opt::auto_advance),
                    entry(2, 7, pic::string(6), &RowOrder::TASK, opt::left_justify)})}};
    if (trailing_stop) def.elements.push_back(stop_point(6, 1));
    for (int i = 0; i < 3; ++i) {
      set(PR[i], "");
      set(CC[i], "");
      set(TASK[i], "task" + std::to_string(i + 1));
    }
  }
  // Makes the fields of a row show the texts given for them while their variables keep
  // what they held: the variables are set, the row shown, and the variables put back.
  void show_in_row(int row, std::initializer_list<std::pair<char*, std::string_view>> texts) {
    std::vector<std::string> held;
    for (const auto& [field, text] : texts) {
      held.emplace_back(field, text.size());
      std::memcpy(field, text.data(), text.size());
    }
    const uint8_t current = Row;
    Row = static_cast<uint8_t>(row);
    window->display_occurrence(1);
    Row = current;
    size_t i = 0;
    for (const auto& [field, text] : texts) std::memcpy(field, held[i++].data(), text.size());
  }
  std::optional<Window> window;
  // Opens the window afresh over the fields as they are; the last one closes first.
  Window& open() {
    window.reset();
    window.emplace(rt, def, std::initializer_list<Over>{self()});
    return *window;
  }
  RowOrder& self() { return *this; }
};

struct OrderCase {
  const char* what;
  bool row_by_row;
  int field, row;         // where it starts
  std::vector<int> keys;  // one accept step per key
  // After each step: the field the next step starts on, and the group's index.
  std::vector<std::pair<int, int>> then;
};

TEST_F(RowOrder, WhereEachKeyLeadsInBothOrders) {
  const OrderCase cases[] = {
      {"row by row: every field of a row, then the next row",
       true,
       2,
       1,
       {Enter, Enter, Enter, Enter, Enter, Enter, Enter, Enter, Enter},
       {{3, 1}, {4, 1}, {2, 2}, {3, 2}, {4, 2}, {2, 3}, {3, 3}, {4, 3}, {5, 3}}},
      {"row by row: Down is Enter", true, 3, 2, {Down, Down}, {{4, 2}, {2, 3}}},
      {"row by row: Up goes back through the rows in reverse",
       true,
       4,
       3,
       {Up, Up, Up, Up, Up, Up, Up, Up, Up},
       {{3, 3}, {2, 3}, {4, 2}, {3, 2}, {2, 2}, {4, 1}, {3, 1}, {2, 1}, {1, 1}}},
      {"row by row: Esc on an unchanged field goes back", true, 2, 2, {Esc}, {{4, 1}}},
      {"row by row: there and back", true, 4, 1, {Enter, Up, Up}, {{2, 2}, {4, 1}, {3, 1}}},
      {"row by row: from a middle row", true, 3, 2, {Enter, Enter}, {{4, 2}, {2, 3}}},
      {"column order: a field through its rows, then the next field",
       false,
       2,
       1,
       {Enter, Enter, Enter, Enter, Enter},
       {{2, 2}, {2, 3}, {3, 3}, {4, 3}, {5, 3}}},
      {"column order: Up back through the rows, then the field before",
       false,
       3,
       2,
       {Up, Up, Up},
       {{3, 1}, {2, 1}, {1, 1}}},
  };
  for (const OrderCase& c : cases) {
    make(c.row_by_row, true);
    Row = static_cast<uint8_t>(c.row);
    Window& w = open();
    w.select(c.field);
    std::vector<std::pair<int, int>> seen;
    for (int k : c.keys) {
      term.push(k);
      w.accept();
      seen.emplace_back(w.next_field(), Row);
      w.select(w.next_field());
    }
    EXPECT_EQ(seen, c.then) << c.what;
    EXPECT_EQ(term.keys_left(), 0u) << c.what;
  }
}

TEST_F(RowOrder, AFullPriorityMovesOnToTheCodeOfTheSameRow) {
  Window& w = open();
  w.select(2);
  term.type("a1x");  // priority A1, then the code X: both fields fill and move on
  w.accept();
  EXPECT_EQ(w.next_field(), 3);
  w.accept();
  EXPECT_EQ(w.next_field(), 4);
  EXPECT_EQ(Row, 1);
  EXPECT_EQ(str(PR[0]), "A1");
  EXPECT_EQ(str(CC[0]), "X");
  term.push(Enter);
  w.accept();  // the task completes: on to row 2's priority
  EXPECT_EQ(w.next_field(), 2);
  EXPECT_EQ(Row, 2);
  EXPECT_EQ(screen_text(3, 2, 2), "  ");
}

// Fields completed on the way are stored in their own row; the one being edited when an
// alert key ends the step is taken by update_occurrence with the index the order left.
TEST_F(RowOrder, TheIndexFollowsSoEachRowIsStoredInItsOwnElement) {
  Window& w = open();
  w.alert(CtrlEnter);
  w.select(2);
  term.type("b2");
  term.push({Enter});  // code left blank
  term.push({CtrlHome});
  term.type("first");
  term.push(Enter);
  term.type("c");
  term.push(CtrlEnter);
  while (w.last_key() != CtrlEnter) {
    w.accept();
    w.select(w.next_field());
  }
  EXPECT_EQ(w.field(), 2);
  EXPECT_EQ(Row, 2);
  EXPECT_EQ(str(PR[1]), "  ");  // typed, not yet completed
  w.update_occurrence(1);
  EXPECT_EQ(str(PR[0]), "B2");
  EXPECT_EQ(str(TASK[0]), "first ");
  EXPECT_EQ(str(PR[1]), "C ");
  EXPECT_EQ(str(TASK[1]), "task2 ");
  // Storing the whole list: each row in turn.
  show_in_row(3, {{TASK[2], "third "}});
  for (Row = 1; Row <= 3; ++Row) w.update_occurrence(1);
  EXPECT_EQ(str(TASK[2]), "third ");
  EXPECT_EQ(str(TASK[0]), "first ");
}

struct CompletionCase {
  bool row_by_row, trailing_stop;
  std::vector<int> fields;  // the fields the pass completes, in order
};

// Completion takes each field once in the row the index selects, whatever the order, and
// the pass leaves the index where it was.
TEST_F(RowOrder, CompletionTakesEachFieldOnceInTheCurrentRow) {
  const CompletionCase cases[] = {
      {true, true, {2, 3, 4, 5}},
      {false, true, {2, 3, 4, 5}},
      {true, false, {2, 3, 4}},
      {false, false, {2, 3, 4}},
  };
  for (const CompletionCase& c : cases) {
    make(c.row_by_row, c.trailing_stop);
    Row = 2;
    Window& w = open();
    show_in_row(2, {{PR[1], "ZZ"}, {TASK[1], "  done"}});
    show_in_row(3, {{TASK[2], "other "}});
    w.select(2);
    w.complete_all();
    std::vector<int> fields;
    for (int n = 0; n < 10 && w.completing(); ++n) {
      w.accept();
      EXPECT_EQ(w.last_key(), 0);
      fields.push_back(w.field());
    }
    const std::string what = std::string(c.row_by_row ? "row by row" : "column order") +
                             (c.trailing_stop ? ", stop point last" : ", group last");
    EXPECT_EQ(fields, c.fields) << what;
    EXPECT_EQ(Row, 2) << what;
    EXPECT_EQ(w.next_field(), 1) << what;
    EXPECT_EQ(str(PR[1]), "ZZ") << what;
    EXPECT_EQ(str(TASK[1]), "done  ") << what;
    EXPECT_EQ(str(TASK[2]), "task3 ") << what;  // another row is not touched
    EXPECT_EQ(term.keys_left(), 0u) << what;
  }
}

}  // namespace
}  // namespace corvane::platform::testing
