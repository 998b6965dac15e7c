// The user field descriptions screen as a person uses it: its window cell for cell, storing
// the rows as shown on Ctrl-Enter, the 12-character limit and left alignment, Ctrl-Esc, the
// labels the next contact form shows, and the stop box when the control record is missing.
#include <string>
#include <vector>

#include "../contacts/contact_form_fixture.h"
#include "options/options.h"
#include "platform/io/cp437.h"
#include "window_line.h"

namespace corvane::testing {
namespace {

using platform::colour::attr;
namespace c = platform::colour;
namespace key = platform::key;

constexpr uint8_t kBase = attr(c::Black, c::Cyan), kYellow = attr(c::Yellow, c::Cyan),
                  kEditing = attr(c::Cyan, c::Black);

// The options menu's "Set User Field Descriptions" bar, from which the window is placed:
// 17 rows fit below it and 38 columns to its right.
constexpr platform::Area kItemBar{8, 11, 27};
// Both follow from the bar: the row under row 8 is 9, and column 11 plus a width of 27 is 38. The
// window then ends on row 25 and column 75, so it fits the 25 by 80 screen.
constexpr int kTop = 9, kLeft = 38;

class UserFields : public FormRun {
 protected:
  // Reads record 1 before changing it, so that its other fields are written back as they were.
  // Descriptions not given are blanked, so an empty list clears all eight. A failed ASSERT leaves
  // just this helper, and the calling test goes on.
  void set_descriptions(const std::vector<std::string>& d) {
    app.files.control.get(1);
    ASSERT_EQ(app.files.control.error_code(), 0) << app.files.control.error_text();
    // USERD is counted from 1 and the list from 0, so d[0] goes to USERD[1].
    for (size_t i = 0; i < 8; ++i) data::put(app.files.CTL.USERD[i + 1], i < d.size() ? d[i] : "");
    app.files.control.rewrite();
    ASSERT_EQ(app.files.control.error_code(), 0) << app.files.control.error_text();
  }
  // What CONTROL record 1 holds on disk, read into a buffer of the test's own.
  std::vector<std::string> stored() {
    data::ControlRecord ctl{};
    platform::KeyedFile file(data::kControlSpec, dir.path, &ctl);
    file.open();
    EXPECT_EQ(file.error_code(), 0) << file.error_text();
    file.get(1);
    EXPECT_EQ(file.error_code(), 0) << file.error_text();
    std::vector<std::string> out;
    for (size_t i = 1; i <= 8; ++i) out.push_back(trimmed(ctl.USERD[i]));
    file.close();
    return out;
  }
  // Runs USF_TAB from the options menu's bar with these keys; false when it still waited
  // once they ran out.
  bool run_usf(const std::vector<int>& keys) {
    // These keys go behind those the test has already queued, so an empty list plays just the
    // earlier ones.
    for (int k : keys) terminal.push(k);
    rt.screen().set_last_area(kItemBar);
    try {
      options::USF_TAB(app);
      return true;
    } catch (const platform::ScriptExhausted&) {
      return false;
    }
  }
  // Reads the latest wait, so run_form has to come first; until then that wait still shows the
  // options window.
  std::string label_on_form(int row) { return last_wait().screen.text(row, 2, 12); }
};

// The cast by way of uint8_t keeps characters above 127 from becoming negative key codes where
// char is signed.
std::vector<int> typed(std::string_view text) {
  std::vector<int> keys;
  for (char ch : text) keys.push_back(static_cast<uint8_t>(ch));
  return keys;
}
std::vector<int> operator+(std::vector<int> a, const std::vector<int>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// With no keys to play the screen stops at its first wait, so last_wait() holds the window as
// first drawn. The eighth description has 12 characters, which shows that a row's full width is
// used.
TEST_F(UserFields, WindowCellForCell) {
  set_descriptions({"Birthday", "Hobby", "", "", "", "", "", "SpouseSpouse"});
  const std::vector<platform::Cell> before = rt.screen().cells();
  EXPECT_FALSE(run_usf({}));
  const Wait& w = last_wait();

  // One more entry than the window has rows, so that subscripts are the window's own row numbers
  // from 1.
  std::vector<Line> rows(18);
  rows[1].at(1, U"╔" + std::u32string(36, U'═') + U"╗");
  rows[2].at(1, U"║").at(15, U"User Field").at(38, U"║");
  rows[3].at(1, U"║").at(14, U"Descriptions").at(38, U"║");
  rows[4].at(1, U"╠" + std::u32string(36, U'═') + U"╣");
  // Description n is on window row n + 4: the eighth is on row 12, and row 13 stays blank.
  for (int r = 5; r <= 13; ++r) rows[static_cast<size_t>(r)].at(1, U"║").at(38, U"║");
  rows[5].at(14, U"Birthday");
  rows[6].at(14, U"Hobby");
  rows[12].at(14, U"SpouseSpouse");
  rows[14].at(1, U"╠" + std::u32string(36, U'═') + U"╣");
  rows[15].at(1, U"║").at(3, U"↓↑").at(6, U"to Select").at(18, U"Ctrl-Enter").at(29, U"to Save");
  rows[15].at(38, U"║");
  rows[16].at(1, U"║").at(18, U"Ctrl-Esc").at(27, U"TO Quit").at(38, U"║");
  rows[17].at(1, U"╚" + std::u32string(36, U'═') + U"╝");
  for (int r = 1; r <= 17; ++r)
    EXPECT_EQ(w.screen.text(kTop + r - 1, kLeft, 38), rows[static_cast<size_t>(r)].utf8())
        << "row " << r;

  struct Span {
    int row, col, width;
    uint8_t attr;
  };
  // The first description is being edited when the screen waits.
  const std::vector<Span> spans = {
      {15, 3, 2, kYellow}, {15, 18, 10, kYellow}, {16, 18, 8, kYellow}, {5, 14, 12, kEditing}};
  for (int r = 1; r <= 17; ++r) {
    for (int col = 1; col <= 38; ++col) {
      // A cell has the window's colours unless a span covers it. The editing span covers 12 cells
      // from column 14, up to 25, so a colour spilling into column 26 fails.
      uint8_t want = kBase;
      for (const Span& s : spans)
        if (s.row == r && col >= s.col && col < s.col + s.width) want = s.attr;
      EXPECT_EQ(w.screen.at(kTop + r - 1, kLeft + col - 1).attr, want)
          << "row " << r << ", column " << col;
    }
  }
  // Outside the window the screen is as it was.
  for (int r = 1; r <= 25; ++r)
    for (int col = 1; col <= 80; ++col)
      if (r < kTop || col < kLeft || col >= kLeft + 38) {
        // Cells are stored row by row, 80 to a row: row 9, column 37 is at 8 * 80 + 36 = 676. The
        // condition needs no lower edge because the window ends on the last screen row.
        EXPECT_EQ(w.screen.at(r, col), before[static_cast<size_t>((r - 1) * 80 + col - 1)])
            << "row " << r << ", column " << col;
      }
  EXPECT_TRUE(w.cursor_visible);
  EXPECT_EQ(w.cursor_row, kTop + 4);
  EXPECT_EQ(w.cursor_col, kLeft + 13);
}

TEST_F(UserFields, CtrlEnterStoresTheRowsAsShownAndGivesTheScreenBack) {
  struct Case {
    const char* what;
    std::vector<int> keys;  // before Ctrl-Enter, starting in row 1 of blank descriptions
    std::vector<std::string> want;
  };
  // In the last case two Downs lead from row 1 to row 3 and five more to row 8. Rows passed over
  // without typing stay blank, and the eighth is stored without having been left first.
  const std::vector<Case> cases = {
      {"the row being edited", typed("Birthday"), {"Birthday", "", "", "", "", "", "", ""}},
      {"a 13th character is refused",
       typed("ABCDEFGHIJKLM"),
       {"ABCDEFGHIJKL", "", "", "", "", "", "", ""}},
      {"leading blanks, row completed",
       typed("   Spouse") + std::vector<int>{key::Down},
       {"Spouse", "", "", "", "", "", "", ""}},
      {"leading blanks, row being edited",
       std::vector<int>{key::Down} + typed("  Hobby"),
       {"", "Hobby", "", "", "", "", "", ""}},
      {"several rows, the last one still in edit",
       typed("One") + std::vector<int>{key::Down, key::Down} + typed("Three") +
           std::vector<int>{key::Down, key::Down, key::Down, key::Down, key::Down} + typed("Eight"),
       {"One", "", "Three", "", "", "", "", "Eight"}},
  };
  for (const Case& cs : cases) {
    SCOPED_TRACE(cs.what);
    // Each case needs blank rows to start from, since the one before has stored its own on disk.
    set_descriptions({});
    const std::vector<platform::Cell> before = rt.screen().cells();
    EXPECT_TRUE(run_usf(cs.keys + std::vector<int>{key::CtrlEnter}));
    EXPECT_EQ(stored(), cs.want);
    EXPECT_EQ(rt.screen().cells(), before);
  }
}

TEST_F(UserFields, ANewThirdDescriptionLabelsTheThirdUserFieldOfTheNextContactForm) {
  set_descriptions({"Birthday", "Hobby", "Old label"});
  store_contact("Ann Smith");
  // The old label is rubbed out from its end, as a person would, before the new one.
  std::vector<int> keys = {key::Down, key::Down, key::End};
  // "Old label" has nine characters, so nine Backspaces from its end leave the row empty.
  for (int i = 0; i < 9; ++i) keys.push_back(key::Backspace);
  EXPECT_TRUE(run_usf(keys + typed("Anniversary") + std::vector<int>{key::CtrlEnter}));
  EXPECT_EQ(stored(),
            (std::vector<std::string>{"Birthday", "Hobby", "Anniversary", "", "", "", "", ""}));

  EXPECT_FALSE(run_form(2));
  EXPECT_EQ(label_on_form(14), "Birthday    ");
  EXPECT_EQ(label_on_form(15), "Hobby       ");
  EXPECT_EQ(label_on_form(16), "Anniversary ");
}

// Two kinds of typing must be dropped: row 3 has already been left with Down, while row 4 is still
// in edit. That is why the form's third and fourth labels are both checked.
TEST_F(UserFields, CtrlEscStoresNothingAndTheNextFormShowsTheStoredLabels) {
  set_descriptions({"Birthday", "Hobby", "Spouse"});
  store_contact("Ann Smith");
  const std::vector<platform::Cell> before = rt.screen().cells();
  EXPECT_TRUE(run_usf(std::vector<int>{key::Down, key::Down} + typed("XX") +
                      std::vector<int>{key::Down} + typed("New") + std::vector<int>{key::CtrlEsc}));
  EXPECT_EQ(stored(),
            (std::vector<std::string>{"Birthday", "Hobby", "Spouse", "", "", "", "", ""}));
  EXPECT_EQ(rt.screen().cells(), before);

  EXPECT_FALSE(run_form(2));
  EXPECT_EQ(label_on_form(16), "Spouse      ");
  EXPECT_EQ(label_on_form(17), "            ");
}

TEST_F(UserFields, TwelveCharacterLabelsFillTheFormsLabelColumn) {
  store_contact("Ann Smith");
  set_descriptions({});
  EXPECT_TRUE(run_usf(typed("ABCDEFGHIJKL") + std::vector<int>{key::CtrlEnter}));
  EXPECT_FALSE(run_form(2));
  // Reads 13 columns, one more than label_on_form, to see that a full label stops before the next
  // column.
  EXPECT_EQ(last_wait().screen.text(14, 2, 13), "ABCDEFGHIJKL ");
}

TEST_F(UserFields, WithoutRecordOneTheRowsAreBlankAndStoringShowsTheStopBox) {
  // Labels are stored before the record is erased, so that blank rows later cannot be mere
  // leftovers of an empty record.
  set_descriptions({"Birthday", "Hobby"});
  app.files.control.get(1);
  app.files.control.erase();
  ASSERT_EQ(app.files.control.error_code(), 0) << app.files.control.error_text();

  bool stop_box_seen = false;
  std::string message_row;
  // Enter is pushed only while the box is on the screen, so the run cannot get past the box
  // without stop_box_seen being set.
  on_idle = [&](const platform::Screen& s) {
    Snapshot shot{s.cells()};
    if (shot.contains("Program Stop")) {
      stop_box_seen = true;
      for (int r = 10; r <= 16; ++r)
        if (shot.row(r).find("RECORD NOT AVAILABLE") != std::string::npos)
          message_row = shot.row(r);
      terminal.push(key::Enter);
    }
  };
  terminal.type("Birthday");
  terminal.push(key::CtrlEnter);
  const std::vector<platform::Cell> before = rt.screen().cells();
  ASSERT_TRUE(run_usf({}));

  // The first wait shows the rows blank: a failed read leaves the cleared descriptions.
  ASSERT_FALSE(waits.empty());
  for (int r = 0; r < 8; ++r)
    EXPECT_EQ(waits.front().screen.text(kTop + 4 + r, kLeft + 13, 12), std::string(12, ' '))
        << "row " << r + 1;
  EXPECT_TRUE(stop_box_seen);
  // The search above leaves out the apostrophes and this check demands them, so a message without
  // them fails with its row printed instead of an empty string.
  EXPECT_NE(message_row.find("'RECORD NOT AVAILABLE'"), std::string::npos) << message_row;
  EXPECT_EQ(rt.screen().cells(), before);
}

}  // namespace
}  // namespace corvane::testing
