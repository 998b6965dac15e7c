// The twelve note browses as the user sees them: each window's frame, title, locator, legend
// with its key names, the bar and the first row; and which notes each lists.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../contacts/contact_form_fixture.h"
#include "contacts/contacts.h"
#include "notebook/notebook.h"

namespace corvane::notebook {
namespace {

using namespace platform;
namespace k = platform::key;
using colour::attr;
namespace c = platform::colour;

// Stores notes straight into NOTEBOOK, runs one browse on scripted keys and checks the screen it
// was last waiting on. Tests clear `waits` before a further run, so that `waits.back()` can't be a
// screen left by the browse before.
class NoteBrowses : public corvane::testing::FormRun {
 protected:
  // Goes through the shared NTE buffer, which is cleared first so that nothing of the previous
  // note is carried over. A date or time left out is stored as 0, which the tests use for a note
  // without a day. The ASSERT leaves only this helper, not the test that called it.
  void note(char type, std::string_view desc, std::string_view name, std::string_view company,
            Date date = 0, Time time = 0) {
    app.files.notebook.clear();
    data::put(app.files.NTE.NOTE_TYPE, std::string(1, type));
    data::put(app.files.NTE.DESCRIPTION, desc);
    data::put(app.files.NTE.NAME, name);
    data::put(app.files.NTE.COMPANY, company);
    app.files.NTE.DATE = date;
    app.files.NTE.TIME = time;
    app.files.notebook.add();
    ASSERT_EQ(app.files.notebook.error_code(), 0);
  }
  // Runs the procedure on the keys; true when it returned by itself.
  template <class Procedure>
  bool run(Procedure p, std::vector<int> keys = {}) {
    // Set anew before each run, because a window's place depends on the last area and an earlier
    // browse may have moved it; the expected positions below rely on it.
    rt.screen().set_last_area(Area{1, 1, 0});  // placed windows start on row 2, column 1
    for (int key : keys) terminal.push(key);
    try {
      p(app);
      return true;
    } catch (const ScriptExhausted&) {
      // The usual end of a run here: with no keys queued, the browse draws itself, waits once and
      // is unwound by this exception, leaving its first screen as the last entry of `waits`.
      return false;
    }
  }
  // Row and column are screen positions counted from 1. There must have been at least one wait,
  // which is why the tests assert that `waits` is not empty before they read cells.
  const Cell& at(int row, int col) const { return waits.back().screen.at(row, col); }
  // The width is in screen cells, not bytes: the two arrows of a legend take 2 cells but 6 bytes
  // of UTF-8.
  std::string text(int row, int col, int width) const {
    return waits.back().screen.text(row, col, width);
  }
  // The texts of the list rows, `width` columns from `col`, while they are not blank.
  std::vector<std::string> listed(int first_row, int col, int width) const {
    std::vector<std::string> out;
    // Reads at most 14 rows and never goes below screen row 25.
    for (int r = first_row; r < first_row + 14 && r <= 25; ++r) {
      std::string t = text(r, col, width);
      // For an all-blank text find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole
      // string is erased and counts as empty.
      t.erase(t.find_last_not_of(' ') + 1);
      // Only the chosen columns decide where the list ends: a note that is blank there stops the
      // reading even if its other columns are filled and more notes follow.
      if (t.empty()) break;
      out.push_back(t);
    }
    return out;
  }
};

// What one browse's first screen must look like. The table below fills it by position, so a field
// added or moved here shifts the values of every entry.
struct Layout {
  const char* name;
  std::function<void(App&)> open;
  // `top` and `left` are the screen position of the window's corner; the other rows and columns in
  // this struct count from 1 inside the window.
  int top, left, rows, cols;
  // True for a window with a double-line frame, false for one with only two horizontal rules.
  bool boxed;
  // Colour attributes: `base` for the window and its title, `keys` for key names in the legend,
  // `locator` for the entry field and `label` for the word "Locate:". The bar has no entry, since
  // it is taken as the reverse of `base`.
  uint8_t base, keys, locator, label;
  const char* title;
  int title_row, title_col, locate_row, locate_col, locator_col, locator_width;
  int bar_row, bar_col, bar_width;
  std::vector<std::tuple<int, int, std::string>> legend;  // window row, column, text
  // Kept apart from the legend texts because the two need not match: NB_COMP's first span is {20,
  // 2, 3}, one cell wider to the left than the arrows at column 3.
  std::vector<std::tuple<int, int, int>> key_spans;       // window row, column, width
  int first_col;
  // The text expected on the bar's row, starting at `first_col`.
  std::string first_text;
};

TEST_F(NoteBrowses, EachWindowAsItsLayoutTable) {
  const Date day = make_date(3, 4, 2027);
  // The browses in `contacts` take no argument but the App, and choose their notes by the contact
  // in this buffer; the 'C' note below carries the same name and company.
  data::put(app.files.CON.NAME, "Ann Smith");
  data::put(app.files.CON.COMPANY, "Acme");
  // One note of each type, so that every browse has exactly one row to show and the other two
  // notes would stand out as extra rows.
  note('G', "General one", "Gus", "Gadgets", day, make_time(9, 0));
  note('A', "Day one", "Dee", "Daycare", day, make_time(10, 30));
  note('C', "Contact one", "Ann Smith", "Acme", day, make_time(11, 0));
  const uint8_t nb = attr(c::Cyan, c::Black), nb_keys = attr(c::Yellow, c::Black),
                red = attr(c::BrightWhite, c::Red), nte = attr(c::BrightWhite, c::Blue),
                nte_keys = attr(c::Yellow, c::Blue);
  const std::string arrows = "↓↑";
  // Each entry follows the field order of Layout. For NB_DATE, 2, 1, 21, 78 puts the window on
  // screen rows 2 to 22 and columns 1 to 78, and its title at window row 2, column 34 is on screen
  // row 3.
  const Layout layouts[] = {
      {"NB_DATE",
       NB_DATE,
       2,
       1,
       21,
       78,
       true,
       nb,
       nb_keys,
       red,
       nb_keys,
       "Notes by Date",
       2,
       34,
       3,
       32,
       41,
       8,
       5,
       3,
       74,
       {{20, 7, arrows},
        {20, 10, "to Select"},
        {20, 23, "ENTER"},
        {20, 29, "to Display/Change"},
        {20, 51, "INS"},
        {20, 54, "/DEL to Add/Delete"}},
       {{20, 7, 2}, {20, 23, 5}, {20, 47, 3}, {20, 51, 3}},
       4,
       "03/04/27  09:00   General one             Gus"},
      {"NB_NAME",
       NB_NAME,
       2,
       1,
       21,
       66,
       true,
       nb,
       nb_keys,
       red,
       nb_keys,
       "Notes by Name",
       2,
       29,
       3,
       16,
       24,
       30,
       5,
       5,
       56,
       {{20, 3, arrows},
        {20, 6, "to Select"},
        {20, 18, "ENTER"},
        {20, 24, "to Display/Change"},
        {20, 44, "INS"},
        {20, 47, "/"},
        {20, 48, "DEL"},
        {20, 52, "to ADD/DELETE"}},
       {{20, 3, 2}, {20, 18, 5}, {20, 44, 3}, {20, 48, 3}},
       6,
       "Gus                               General one"},
      {"NB_COMP",
       NB_COMP,
       2,
       1,
       21,
       63,
       true,
       nb,
       nb_keys,
       red,
       nb_keys,
       "Get Notes by Company",
       2,
       24,
       3,
       14,
       23,
       30,
       5,
       4,
       56,
       {{20, 3, arrows},
        {20, 6, "to Select"},
        {20, 17, "Enter"},
        {20, 23, "to Display/Change"},
        {20, 41, "INS"},
        {20, 44, "/"},
        {20, 45, "DEL"},
        {20, 49, "to ADD/DELETE"}},
       {{20, 2, 3}, {20, 16, 6}, {20, 41, 3}, {20, 45, 3}},
       5,
       "Gadgets                           General one"},
      {"NB_DESC",
       NB_DESC,
       2,
       1,
       21,
       67,
       true,
       nb,
       nb_keys,
       red,
       nb_keys,
       "Get Notes by Description",
       2,
       23,
       3,
       20,
       29,
       20,
       5,
       8,
       54,
       {{20, 4, arrows},
        {20, 7, "to Select"},
        {20, 19, "Enter"},
        {20, 25, "to Display/Change"},
        {20, 44, "INS"},
        {20, 47, "/"},
        {20, 48, "DEL"},
        {20, 52, "to ADD/DELETE"}},
       {{20, 4, 2}, {20, 19, 5}, {20, 44, 3}, {20, 48, 3}},
       9,
       "General one           Gus"},
      {"APNB_DATE",
       [&](App& a) { APNB_DATE(a, day); },
       2,
       1,
       22,
       42,
       true,
       nb,
       nb_keys,
       red,
       nb_keys,
       "Get Notes by Date",
       2,
       13,
       3,
       14,
       22,
       8,
       5,
       3,
       38,
       {{20, 3, arrows},
        {20, 6, "To Select"},
        {20, 18, "Enter"},
        {20, 24, "to Display/Change"},
        {21, 3, "F1"},
        {21, 6, "HELP"},
        {21, 18, "INS"},
        {21, 21, "/"},
        {21, 22, "DEL"},
        {21, 26, "to Add/Delete"}},
       {{20, 3, 2}, {21, 3, 2}, {20, 18, 5}, {21, 18, 3}, {21, 22, 3}},
       4,
       "03/04/27 10:30  Day one"},
      {"APNB_NAME",
       [&](App& a) { APNB_NAME(a, day); },
       2,
       1,
       22,
       50,
       true,
       nb,
       nb_keys,
       red,
       nb_keys,
       "Get Notes by Name",
       2,
       18,
       3,
       7,
       15,
       30,
       5,
       3,
       47,
       {{20, 3, arrows},
        {20, 6, "to Select"},
        {20, 25, "Enter"},
        {20, 31, "to Display/Change"},
        {21, 3, "F1"},
        {21, 6, "- HELP"},
        {21, 25, "INS"},
        {21, 28, "/"},
        {21, 29, "DEL"},
        {21, 33, "to Add/Delete"}},
       {{20, 3, 2}, {21, 3, 2}, {20, 25, 5}, {21, 25, 3}, {21, 29, 3}},
       4,
       "03/04/27 10:30 Dee"},
      {"APNB_COMP",
       [&](App& a) { APNB_COMP(a, day); },
       2,
       1,
       22,
       50,
       true,
       nb,
       nb_keys,
       red,
       nb_keys,
       "Get Notes by Company",
       2,
       16,
       3,
       7,
       15,
       30,
       5,
       3,
       47,
       {{20, 4, arrows},
        {20, 7, "To Select"},
        {20, 25, "Enter"},
        {20, 31, "to Display/Change"},
        {21, 4, "F1"},
        {21, 7, "- HELP"},
        {21, 25, "INS"},
        {21, 28, "/"},
        {21, 29, "DEL"},
        {21, 33, "to Add/Delete"}},
       {{20, 4, 2}, {21, 4, 2}, {20, 25, 5}, {21, 25, 3}, {21, 29, 3}},
       4,
       "03/04/27 10:30 Daycare"},
      {"APNB_DESC",
       [&](App& a) { APNB_DESC(a, day); },
       2,
       1,
       22,
       50,
       true,
       nb,
       nb_keys,
       red,
       nb_keys,
       "Get Notes by Description",
       2,
       14,
       3,
       12,
       20,
       20,
       5,
       7,
       38,
       {{20, 4, arrows},
        {20, 7, "To Select"},
        {20, 25, "Enter"},
        {20, 31, "to Display/Change"},
        {21, 4, "F1"},
        {21, 7, "- HELP"},
        {21, 25, "INS"},
        {21, 28, "/"},
        {21, 29, "DEL"},
        {21, 33, "to Add/Delete"}},
       {{20, 4, 2}, {21, 4, 2}, {20, 25, 5}, {21, 25, 3}, {21, 29, 3}},
       8,
       "03/04/27 10:30  Day one"},
      {"NTE_DESC",
       contacts::NTE_DESC,
       4,
       41,
       18,
       39,
       false,
       nte,
       nte_keys,
       nte,
       nte_keys,
       "Notebook by Description",
       1,
       9,
       2,
       7,
       15,
       20,
       4,
       10,
       22,
       {{18, 1, arrows},
        {18, 3, "-"},
        {18, 4, "Enter"},
        {18, 10, "to Select"},
        {18, 20, "INS"},
        {18, 23, "/"},
        {18, 24, "DEL"},
        {18, 27, "to ADD/DELETE"}},
       {{18, 1, 2}, {18, 4, 5}, {18, 20, 3}, {18, 24, 3}},
       11,
       "Contact one"},
      {"NTE_NAME",
       contacts::NTE_NAME,
       4,
       41,
       18,
       39,
       false,
       nte,
       nte_keys,
       nte,
       nte_keys,
       "Notes by Name",
       1,
       14,
       2,
       2,
       10,
       30,
       4,
       5,
       32,
       {{18, 1, arrows},
        {18, 3, "-"},
        {18, 4, "Enter"},
        {18, 10, "to Select"},
        {18, 20, "INS"},
        {18, 23, "/"},
        {18, 24, "DEL"},
        {18, 28, "- ADD/DELETE"}},
       {{18, 1, 2}, {18, 4, 5}, {18, 20, 3}, {18, 24, 3}},
       6,
       "Ann Smith"},
      {"NTE_COMP",
       contacts::NTE_COMP,
       4,
       41,
       18,
       39,
       false,
       nte,
       nte_keys,
       nte,
       nte_keys,
       "Notes by Company",
       1,
       13,
       2,
       2,
       10,
       30,
       4,
       5,
       32,
       {{18, 28, "- ADD/DELETE"}},
       {{18, 1, 2}, {18, 4, 5}, {18, 20, 3}, {18, 24, 3}},
       6,
       "Acme"},
      {"NTE_DATE",
       contacts::NTE_DATE,
       4,
       41,
       18,
       39,
       false,
       nte,
       nte_keys,
       nte,
       nte_keys,
       "Notes by Date",
       1,
       14,
       2,
       13,
       21,
       8,
       4,
       5,
       32,
       {{18, 28, "- ADD/DELETE"}},
       {{18, 1, 2}, {18, 4, 5}, {18, 20, 3}, {18, 24, 3}},
       6,
       "03/04/27  Contact one"},
  };
  for (const Layout& l : layouts) {
    SCOPED_TRACE(l.name);
    waits.clear();
    // No keys are given, so the run ends at the browse's first wait and its result says nothing of
    // use.
    run(l.open);
    ASSERT_FALSE(waits.empty());
    // Window to screen: row 1 is `top` itself, hence the - 1. With top 4 and left 41, window row
    // 18, column 1 is screen row 21, column 41.
    auto R = [&](int r) { return l.top + r - 1; };
    auto C = [&](int col) { return l.left + col - 1; };
    // Two opposite corners fix the size of the frame. The separators sit on window rows 4 and 19
    // in both the 21-row and the 22-row windows; the taller ones have a second legend row below.
    if (l.boxed) {
      EXPECT_EQ(text(R(1), C(1), 1), "╔");
      EXPECT_EQ(text(R(l.rows), C(l.cols), 1), "╝");
      EXPECT_EQ(text(R(4), C(1), 2), "╠═");
      EXPECT_EQ(text(R(19), C(l.cols), 1), "╣");
    } else {
      // Unframed windows have a rule on rows 3 and 17 that must run the full width, edge to edge.
      for (int col = 1; col <= l.cols; ++col) {
        EXPECT_EQ(text(R(3), C(col), 1), "─");
        EXPECT_EQ(text(R(17), C(col), 1), "─");
      }
    }
    EXPECT_EQ(at(R(1), C(1)).attr, l.base);
    EXPECT_EQ(text(R(l.title_row), C(l.title_col), static_cast<int>(std::string(l.title).size())),
              l.title);
    EXPECT_EQ(at(R(l.title_row), C(l.title_col)).attr, l.base);
    EXPECT_EQ(text(R(l.locate_row), C(l.locate_col), 7), "Locate:");
    EXPECT_EQ(at(R(l.locate_row), C(l.locate_col)).attr, l.label);
    for (int i = 0; i < l.locator_width; ++i)
      EXPECT_EQ(at(R(l.locate_row), C(l.locator_col + i)).attr, l.locator) << i;
    // The cell after the field must be back in the base colour, which catches a field that is too
    // long. A field reaching the window's edge has no such cell: NTE_NAME's starts at 10 and is 30
    // wide, so the next would be 40 in a window of 39.
    if (l.locator_col + l.locator_width <= l.cols) {
      EXPECT_EQ(at(R(l.locate_row), C(l.locator_col + l.locator_width)).attr, l.base);
    }
    for (const auto& [row, col, t] : l.legend)
      EXPECT_EQ(text(R(row), C(col), t == arrows ? 2 : static_cast<int>(t.size())), t);
    // Each span must also end where stated. In NB_NAME, INS covers columns 44 to 46 and the slash
    // at 47 must not have the key colour, though DEL starts again at 48.
    for (const auto& [row, col, width] : l.key_spans) {
      for (int i = 0; i < width; ++i) EXPECT_EQ(at(R(row), C(col + i)).attr, l.keys) << col + i;
      EXPECT_EQ(at(R(row), C(col + width)).attr == l.keys, false) << row << "," << col;
    }
    const uint8_t bar = colour::reverse(l.base);
    // The cells on both sides of the bar must not be reversed, so its width is checked exactly:
    // NB_DATE's covers columns 3 to 76, leaving 2 and 77 plain inside the frame.
    EXPECT_NE(at(R(l.bar_row), C(l.bar_col - 1)).attr, bar);
    for (int i = 0; i < l.bar_width; ++i) EXPECT_EQ(at(R(l.bar_row), C(l.bar_col + i)).attr, bar);
    EXPECT_NE(at(R(l.bar_row), C(l.bar_col + l.bar_width)).attr, bar);
    EXPECT_EQ(text(R(l.bar_row), C(l.first_col), static_cast<int>(l.first_text.size())),
              l.first_text);
    // The row under the bar must be blank, so the notes of the other two types were left out.
    EXPECT_EQ(listed(R(l.bar_row) + 1, C(l.first_col), 10), std::vector<std::string>{})
        << "one note of its kind";
  }
}

TEST_F(NoteBrowses, EachListsOnlyItsOwnNotes) {
  // Dates count days, so adding 1 gives the next day.
  const Date day = make_date(3, 4, 2027), other = day + 1;
  data::put(app.files.CON.NAME, "Ann Smith");
  data::put(app.files.CON.COMPANY, "Acme");
  note('G', "Same words", "Gus", "Acme", day, make_time(9, 0));
  note('C', "Same words", "Ann Smith", "Acme", day, make_time(9, 0));
  note('C', "Colleague", "Bob Jones", "Acme", day, make_time(8, 0));
  // Differs from the contact only in case. It appears in none of the expected lists, so the
  // contact browses must match name and company exactly.
  note('C', "Lower case", "ann smith", "ACME", day, make_time(8, 0));
  note('A', "Same words", "Dee", "Acme", day, make_time(12, 0));
  note('A', "Earlier", "Eve", "Acme", day, make_time(7, 15));
  note('A', "Next day", "Fay", "Acme", other, make_time(7, 0));
  note('A', "No day", "Gil", "Acme", 0, make_time(7, 0));
  note('G', "", "", "", day, make_time(6, 0));  // no description, no name, no company
  note('G', "", "Una", "", 0, 0);               // no date and no time either
  struct Case {
    const char* what;
    std::function<void(App&)> open;
    // Screen positions here, unlike Layout. NTE_DATE's text starts at window column 6, which is
    // screen column 46, and its description follows 10 columns later, at 56.
    int row, col, width;
    std::vector<std::string> rows;
  } cases[] = {
      {"NB_DESC", NB_DESC, 6, 9, 20, {"Same words"}},
      {"NB_NAME", NB_NAME, 6, 6, 30, {"Gus", "Una"}},
      {"NB_DATE", NB_DATE, 6, 22, 20, {"", "Same words"}},
      {"APNB_DATE", [&](App& a) { APNB_DATE(a, day); }, 6, 20, 20, {"Earlier", "Same words"}},
      {"APNB_DESC", [&](App& a) { APNB_DESC(a, day); }, 6, 24, 20, {"Earlier", "Same words"}},
      {"APNB_DATE no day", [&](App& a) { APNB_DATE(a, 0); }, 6, 20, 20, {"No day"}},
      {"NTE_NAME", contacts::NTE_NAME, 7, 46, 30, {"Ann Smith"}},
      {"NTE_COMP", contacts::NTE_COMP, 7, 46, 30, {"Acme", "Acme"}},
      {"NTE_DESC", contacts::NTE_DESC, 7, 51, 20, {"Colleague", "Same words"}},
      {"NTE_DATE", contacts::NTE_DATE, 7, 56, 20, {"Colleague", "Same words"}},
  };
  for (const Case& cs : cases) {
    SCOPED_TRACE(cs.what);
    waits.clear();
    run(cs.open);
    ASSERT_FALSE(waits.empty());
    std::vector<std::string> got;
    // Reads one row more than expected instead of using `listed`, which would stop at the blank
    // description that NB_DATE shows first.
    for (size_t i = 0; i < cs.rows.size() + 1; ++i) {
      std::string t = text(cs.row + static_cast<int>(i), cs.col, cs.width);
      t.erase(t.find_last_not_of(' ') + 1);
      got.push_back(t);
    }
    std::vector<std::string> want = cs.rows;
    want.push_back("");  // and nothing after them
    if (std::string(cs.what) == "NB_DATE") {
      // The general note without a description is listed by date, with a blank text.
      want = {"", "Same words", ""};
    }
    EXPECT_EQ(got, want);
  }
}

TEST_F(NoteBrowses, WithNoNoteOfItsKindTheAddFormOpensAtOnceAndLeavingItClosesTheBrowse) {
  // Neither note suits a browse below: there is no 'G' note, and the only 'A' note is dated 2
  // January while the browses ask for 1 January or for no day.
  note('C', "Contact", "Ann", "Acme", make_date(1, 1, 2027));
  note('A', "Another day", "Dee", "Acme", make_date(1, 2, 2027));
  const std::vector<std::pair<const char*, std::function<void(App&)>>> browses = {
      {"NB_DATE", NB_DATE},
      {"NB_NAME", NB_NAME},
      {"NB_COMP", NB_COMP},
      {"NB_DESC", NB_DESC},
      {"APNB_DATE", [](App& a) { APNB_DATE(a, make_date(1, 1, 2027)); }},
      {"APNB_NAME", [](App& a) { APNB_NAME(a, 0); }},
  };
  for (const auto& [name, open] : browses) {
    SCOPED_TRACE(name);
    waits.clear();
    // Set to a known value first, so that the check after the run shows the browse put it back
    // after using it for the add.
    app.RecordAction = screens::Request::Change;
    // Esc on the form's first field leaves it without adding.
    EXPECT_TRUE(run(open, {k::Esc}));
    // A single wait means the form came up without the empty browse asking for a key before or
    // after it.
    ASSERT_EQ(waits.size(), 1u);
    EXPECT_TRUE(waits[0].screen.contains("Record will be Added"));
    EXPECT_EQ(rt.screen().window_depth(), 0u);
    EXPECT_EQ(app.RecordAction, screens::Request::Change);
  }
}

// The appointment form stamps a changed note with the time of writing (12:00 here), so the
// note moves after the day's earlier notes, and the bar goes with it.
TEST_F(NoteBrowses, AChangedDayNoteMovesAfterTheEarlierOnes) {
  const Date day = make_date(3, 4, 2027);
  note('A', "First", "", "", day, make_time(8, 0));
  note('A', "Second", "", "", day, make_time(9, 0));
  note('A', "Third", "", "", day, make_time(10, 0));
  // Enter opens the form on the first note and CtrlEnter completes it; the keys then run out with
  // the browse waiting again, so the last screen is the reordered list.
  run([&](App& a) { APNB_DATE(a, day); }, {k::Enter, k::CtrlEnter});
  EXPECT_EQ(listed(6, 20, 20), (std::vector<std::string>{"Second", "Third", "First"}));
  // The first note, at 08:00, was on row 6; stamped 12:00 it comes after 09:00 and 10:00, on row
  // 8.
  EXPECT_EQ(text(8, 13, 5), "12:00");
  EXPECT_EQ(at(8, 20).attr, colour::reverse(attr(c::Cyan, c::Black)));
}

// The appointment notebook's menu hands its date to the browse chosen.
TEST_F(NoteBrowses, TheAppointmentMenuPassesItsDateToEachBrowse) {
  const Date day = make_date(3, 4, 2027);
  note('A', "Of the day", "Dee", "Daycare", day, make_time(8, 0));
  // Would show up as 03/05/27 if a browse were opened without the menu's date.
  note('A', "Of the next", "Eve", "Daycare", day + 1, make_time(8, 0));
  for (int item = 0; item < 4; ++item) {
    SCOPED_TRACE(item);
    waits.clear();
    // Moves down `item` times before Enter: none for the first choice, three for the fourth.
    std::vector<int> keys(static_cast<size_t>(item), k::Down);
    keys.push_back(k::Enter);
    run([&](App& a) { notebook::NB_APPT(a, day); }, keys);
    ASSERT_FALSE(waits.empty());
    // The locator shows that the last wait was in a browse and not still in the menu.
    EXPECT_TRUE(waits.back().screen.contains("Locate:"));
    EXPECT_TRUE(waits.back().screen.contains("03/04/27"));
    EXPECT_FALSE(waits.back().screen.contains("03/05/27"));
  }
}

}  // namespace
}  // namespace corvane::notebook
