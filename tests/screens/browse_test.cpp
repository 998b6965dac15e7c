// The browse pattern on a browse of its own over CONTACT by name, with a form that the test
// scripts: paging, the bar, the locator, and what happens around the form's answers.
#include "screens/browse.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "../temp_dir.h"
#include "data/records.h"
#include "platform/io/keys.h"
#include "platform/ui/datetime.h"
#include "platform/ui/runtime.h"

namespace corvane::screens {
namespace {

using namespace platform;
using corvane::testing::TempDir;
namespace k = platform::key;
using colour::attr;
namespace c = platform::colour;

// The bar is base with the two colours swapped. bar_row() finds the bar by its attribute alone, so
// the two values must stay different.
constexpr uint8_t kBase = attr(c::Black, c::Cyan);
constexpr uint8_t kBar = attr(c::Cyan, c::Black);

// What the form does when the browse calls it; set by each test.
std::function<void(App&)>* g_form = nullptr;
// The family's form is a plain function and cannot carry a test's state, so it goes through g_form
// to the std::function that the running test owns. With nothing set it returns without touching
// the app.
void scripted_form(App& app) {
  if (g_form && *g_form) (*g_form)(app);
}

#define CON_FIELD(F) RECORD_FIELD(data::ContactRecord, F)

// A 21 x 65 window at a fixed place: list rows 5-18 from column 2, 63 wide, name at 3.
const BrowseFamily kFamily{
    .rows = 21,
    .row = 2,
    .col = 8,
    .base = kBase,
    .label_colour = kBase,
    .locator_colour = kBase,
    .boxed = true,
    .title_row = 2,
    .locate_row = 3,
    .separator_rows = {4, 19},
    .file = &data::Files::contact,
    .form = scripted_form,
};
// Columns here count within the window. The bar covers 2 to 64 (2 + 63 - 1), the name 3 to 32 and
// the company 34 to 63. The layout cases at the end spoil copies of this definition one value at a
// time.
const BrowseDef kByName{
    .family = &kFamily,
    .cols = 65,
    .title = "By Name",
    .title_col = 2,
    .help = "",
    .locate_col = 15,
    .locator = {.col = 23, .width = 30, .target = CON_FIELD(NAME)},
    .bar = {.col = 2, .width = 63},
    .key = data::ContactKey::KEY_NAME,
    .table = {CON_FIELD(NAME), CON_FIELD(COMPANY)},
    .key_fields = 1,
    .columns = {{3, 0, pic::string(30)}, {34, 1, pic::string(30)}},
};
// Must equal row and col in kFamily, since the tests work out from them where to look on the
// screen.
constexpr int kTop = 2, kLeft = 8;                        // the window's corner on the screen
// Screen positions count from 1, so window row 5 is screen row 2 + 5 - 1 = 6, and window column 3
// is screen column 8 + 3 - 1 = 10.
constexpr int kListTop = kTop + 4, kNameCol = kLeft + 2;  // screen row of list row 1

struct Call {
  int16_t action;
  std::string name;  // the buffer's name as the form saw it
};

// Each test gets an empty CONTACT file in its own directory, a scripted terminal and a stopped
// clock. A test scripts the form, feeds keys through run(), then reads the last stored screen and
// the recorded form calls.
class BrowseTest : public ::testing::Test {
 protected:
  BrowseTest()
      : clock(make_date(12, 21, 2026), make_time(12, 0)), rt(term, clock), app(rt, dir.path) {
    app.files.contact.create();
    EXPECT_EQ(app.files.contact.error_code(), 0);
    // Each wait stores a copy of the whole screen, so a test can still read what the user saw
    // after the browse has closed or been unwound.
    term.on_wait([this](const ScreenCells& s) { waits.push_back(s.cells()); });
    // Points at the member and copies nothing, so a test that assigns `form` later still reaches
    // the browse.
    g_form = &form;
  }
  // g_form outlives the fixture, and without this would point at a destroyed member.
  ~BrowseTest() override { g_form = nullptr; }

  // Empties the buffer before filling it, so no field of the previous record carries over. Returns
  // the new record's number.
  int32_t add(std::string_view name, std::string_view company = "") {
    app.files.CON = {};
    app.files.contact.clear();
    data::put(app.files.CON.NAME, name);
    data::put(app.files.CON.COMPANY, company);
    app.files.contact.add();
    EXPECT_EQ(app.files.contact.error_code(), 0);
    return app.files.contact.current();
  }
  // Names NAME01 ... NAMEnn.
  void add_many(int n) {
    // The leading zero makes name order the same as number order; without it NAME10 would sort
    // before NAME2. This holds up to 99.
    for (int i = 1; i <= n; ++i) add("NAME" + std::string(i < 10 ? "0" : "") + std::to_string(i));
  }
  // Runs the browse on these keys; true when it returned by itself (false: keys ran out).
  bool run(std::vector<int> keys) {
    // All keys are queued before the browse starts, so to the browse they are typed ahead. The
    // locator tests depend on that.
    for (int key : keys) term.push(key);
    try {
      browse(app, kByName);
      return true;
    } catch (const ScriptExhausted&) {
      // The browse asked for a key after the script's last one, which means it was still open. The
      // exception unwinds it, and the last stored screen is the one it was waiting on.
      return false;
    }
  }
  // Needs at least one wait since `waits` was last cleared. A browse that closes without asking
  // for a key may leave none.
  const std::vector<Cell>& last() const { return waits.back(); }
  // Row and column count from 1 on an 80-column screen: row 6, column 10 starts at cell 5 * 80 + 9
  // = 409. Trailing blanks are cut, so an empty field reads as "".
  std::string text_at(int row, int col, int width) const {
    std::string out;
    for (int i = 0; i < width; ++i)
      out.push_back(static_cast<char>(last()[(row - 1) * 80 + col - 1 + i].ch));
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
  }
  // The names in list rows 1-14 of the last screen, blank rows as "".
  std::vector<std::string> rows() const {
    std::vector<std::string> out;
    for (int r = 0; r < 14; ++r) out.push_back(text_at(kListTop + r, kNameCol, 30));
    return out;
  }
  // The list row the bar is on in the last screen, 0 when none.
  int bar_row() const {
    // Index kLeft within a row is screen column 9, which is window column 2, the bar's first cell.
    // One cell is enough to tell a barred row from a plain one.
    for (int r = 0; r < 14; ++r)
      if (last()[(kListTop + r - 1) * 80 + kLeft].attr == kBar) return r + 1;
    return 0;
  }
  // Needs a bar on the screen: with bar_row() at 0 this would read the row above the list.
  std::string bar_name() const { return text_at(kListTop + bar_row() - 1, kNameCol, 30); }

  // The order of these members matters: rt is built from term and clock, and app from rt and dir,
  // so they must be declared, and so constructed, before their users.
  TempDir dir;
  ScriptedTerminal term;
  FixedClock clock;
  Runtime rt;
  App app;
  // Screens pile up over several runs in one test, so loops over cases clear them before each run.
  std::vector<std::vector<Cell>> waits;
  std::vector<Call> calls;
  // The default form records the call and writes nothing. It leaves RecordAction as it got it,
  // whereas the forms below that store, rewrite or erase a record set it to None.
  std::function<void(App&)> form = [this](App& a) {
    calls.push_back({static_cast<int16_t>(a.RecordAction), std::string(data::text(a.files.CON.NAME))});
  };
};

std::vector<std::string> names(int from, int to) {
  std::vector<std::string> out;
  for (int i = from; i <= to; ++i)
    out.push_back("NAME" + std::string(i < 10 ? "0" : "") + std::to_string(i));
  // Pads with blank rows to the 14 of a page, to compare directly with rows(). A longer range is
  // cut to its first 14 names.
  out.resize(14);
  return out;
}

TEST_F(BrowseTest, AnEmptyFileOpensTheAddFormAtOnceAndLeavingItClosesTheBrowse) {
  // A value other than the Add request the form will see, so the check below can tell a restored
  // RecordAction from one left over from the call.
  app.RecordAction = screens::Request::Change;
  // True with no keys at all: the browse closed without once asking for a key.
  EXPECT_TRUE(run({}));
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].action, 1);
  EXPECT_EQ(calls[0].name, "");
  EXPECT_EQ(app.RecordAction, screens::Request::Change) << "RecordAction is as the browse found it";
  EXPECT_EQ(rt.screen().window_depth(), 0u);
}

TEST_F(BrowseTest, TheFirstRecordAddedShowsAOneRowPageWithTheBarOnIt) {
  form = [this](App& a) {
    calls.push_back({static_cast<int16_t>(a.RecordAction), ""});
    data::put(a.files.CON.NAME, "FIRST");
    a.files.contact.add();
    a.RecordAction = screens::Request::None;
  };
  // False here means the browse stayed open and waited, now that there is a record to list.
  EXPECT_FALSE(run({}));
  std::vector<std::string> want = {"FIRST"};
  want.resize(14);
  EXPECT_EQ(rows(), want);
  EXPECT_EQ(bar_row(), 1);
}

TEST_F(BrowseTest, ARecordAddedWithoutAKeyIsStoredButNotListedAndTheBrowseCloses) {
  form = [this](App& a) {
    calls.push_back({static_cast<int16_t>(a.RecordAction), ""});
    data::put(a.files.CON.COMPANY, "ONLY A COMPANY");
    a.files.contact.add();
    a.RecordAction = screens::Request::None;
  };
  // The browse reads by name, and a record with a blank name is not in that key, so the page is
  // still empty after the add. It must then close, not offer the form a second time: one call
  // only.
  EXPECT_TRUE(run({}));
  EXPECT_EQ(calls.size(), 1u);
  // Reads by record number, which does not go through the name key, to show that the record was
  // stored.
  app.files.contact.get(1);
  EXPECT_EQ(app.files.contact.error_code(), 0);
  EXPECT_EQ(data::text(app.files.CON.COMPANY), "ONLY A COMPANY");
}

TEST_F(BrowseTest, FewerRecordsThanAPage) {
  add_many(3);
  // Each case starts a new browse with the bar on row 1. Tab and Shift-Tab step like Down and Up:
  // 1, 2, 3, then back to 2.
  struct Case {
    std::vector<int> keys;
    int bar;
  } cases[] = {
      {{}, 1},
      {{k::Down, k::Down}, 3},
      {{k::Down, k::Down, k::Down}, 1},  // Down on the last: the page stays, the bar comes back
      {{k::End}, 3},
      {{k::End, k::Home}, 1},
      {{k::Up}, 1},
      {{k::Tab, k::Tab, k::ShiftTab}, 2},
  };
  for (const Case& cs : cases) {
    waits.clear();
    EXPECT_FALSE(run(cs.keys));
    EXPECT_EQ(rows(), names(1, 3));
    EXPECT_EQ(bar_row(), cs.bar) << ::testing::PrintToString(cs.keys);
  }
}

TEST_F(BrowseTest, PagingThroughFortyRecords) {
  add_many(40);
  // A page is 14 rows. After 15 to 28 only 12 records remain, so the next PgDn shifts by 12 to 27
  // to 40 and keeps the page full. End and Home stay within the page, while Ctrl-PgDn and
  // Ctrl-PgUp go to the ends of the file.
  struct Case {
    std::vector<int> keys;
    int first, last, bar;
  } cases[] = {
      {{}, 1, 14, 1},
      {{k::PgDn}, 15, 28, 1},
      {{k::PgDn, k::PgDn}, 27, 40, 1},           // near the end: shifted by what remains
      {{k::PgDn, k::PgDn, k::PgDn}, 27, 40, 1},  // at the end: the same page
      {{k::CtrlPgDn}, 27, 40, 14},
      {{k::CtrlPgDn, k::CtrlPgUp}, 1, 14, 1},
      {{k::PgDn, k::PgUp}, 1, 14, 1},
      {{k::End, k::Down}, 2, 15, 14},  // a new row scrolls in at the bottom
      {{k::PgDn, k::Up}, 14, 27, 1},   // and at the top
      {{k::End, k::Down, k::Down, k::Down}, 4, 17, 14},
  };
  for (const Case& cs : cases) {
    waits.clear();
    EXPECT_FALSE(run(cs.keys));
    EXPECT_EQ(rows(), names(cs.first, cs.last)) << ::testing::PrintToString(cs.keys);
    EXPECT_EQ(bar_row(), cs.bar) << ::testing::PrintToString(cs.keys);
  }
}

TEST_F(BrowseTest, TheLocatorFindsTheFirstNameNotLessThanTheTypedText) {
  // Added out of order and in mixed case. The key ignores case, so the list reads ADAMS, BAKER,
  // SMALL, smith, SNOW, ZED, and "S" finds SMALL although smith was stored first.
  for (const char* n : {"ADAMS", "BAKER", "smith", "SMALL", "SNOW", "ZED"}) add(n);
  // In the last case the A starts a new text because PgDn emptied the old one. Had the B been
  // kept, "BA" would have found BAKER.
  struct Case {
    std::vector<int> keys;
    std::string bar, typed;
  } cases[] = {
      {{'S'}, "SMALL", "S"},
      {{'S', 'M'}, "SMALL", "SM"},
      {{'s', 'm', 'i'}, "smith", "smi"},
      {{'S', 'N', k::Backspace}, "SMALL", "S"},
      {{'Z', 'Z'}, "ZED", "ZZ"},       // past the last value: the last page, bar on the last
      {{'B', k::Down}, "SMALL", "B"},  // moving the bar inside the list keeps the text
      {{'B', k::PgDn}, "BAKER", ""},   // a key that ends the list empties it
      {{'B', k::PgDn, 'A'}, "ADAMS", "A"},
  };
  for (const Case& cs : cases) {
    waits.clear();
    EXPECT_FALSE(run(cs.keys));
    EXPECT_EQ(bar_name(), cs.bar) << ::testing::PrintToString(cs.keys);
    EXPECT_EQ(text_at(kTop + 2, kLeft + 22, 30), cs.typed);
  }
}

TEST_F(BrowseTest, TheLocatorWaitsWhileTypedKeysAreQueuedAndDropsThe31stCharacter) {
  add("AAA");
  add(std::string(30, 'B'));
  // One more than the locator's width of 30.
  std::vector<int> keys(31, 'B');
  // All typed ahead: one search, when the last key has been taken.
  EXPECT_FALSE(run(keys));
  // Reads 31 columns, so a character drawn past the locator's end would show up.
  EXPECT_EQ(text_at(kTop + 2, kLeft + 22, 31), std::string(30, 'B'));
  EXPECT_EQ(bar_name(), std::string(30, 'B'));
  // The cursor stands just after the 30th character, at column 8 + 22 + 30 = 60.
  EXPECT_EQ(rt.screen().cursor_col(), kLeft + 22 + 30);
}

TEST_F(BrowseTest, BackspacingTheOnlyCharacterLeavesThePageAsItWas) {
  add_many(20);
  // PgDn leaves 7 to 20, as only 6 records follow the first page. A search for "N" would have gone
  // back to NAME01, so an unmoved page shows that none was made.
  EXPECT_FALSE(run({k::PgDn, 'N', k::Backspace}));
  // 'N' was typed with the Backspace already waiting, so neither searched.
  EXPECT_EQ(rows(), names(7, 20));
  EXPECT_EQ(text_at(kTop + 2, kLeft + 22, 30), "");
}

TEST_F(BrowseTest, DeletingKeepsTheBarRowAndTheLastOfAShortListMovesItToTheTop) {
  add_many(20);
  form = [this](App& a) {
    calls.push_back({static_cast<int16_t>(a.RecordAction), std::string(data::text(a.files.CON.NAME))});
    // Erases without reading first: the form relies on the browse having made the barred record
    // the file's current one.
    a.files.contact.erase();
    a.RecordAction = screens::Request::None;
  };
  EXPECT_FALSE(run({k::Down, k::Down, k::Del}));
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].action, 3);
  EXPECT_EQ(calls[0].name, "NAME03");
  // Expects NAME01 and NAME02, then NAME04 to NAME15: the 12 names after the deleted one move up
  // and fill the page.
  EXPECT_EQ(rows(), [] {
    auto v = names(1, 2);
    auto rest = names(4, 15);
    std::copy(rest.begin(), rest.begin() + 12, v.begin() + 2);
    return v;
  }());
  EXPECT_EQ(bar_row(), 3);
}

TEST_F(BrowseTest, DeletingTheLastOfAShortList) {
  add_many(3);
  form = [this](App& a) {
    calls.push_back({static_cast<int16_t>(a.RecordAction), std::string(data::text(a.files.CON.NAME))});
    a.files.contact.erase();
    a.RecordAction = screens::Request::None;
  };
  // End puts the bar on row 3, which is blank once NAME03 is gone, so the bar cannot stay and goes
  // to row 1.
  EXPECT_FALSE(run({k::End, k::Del}));
  EXPECT_EQ(calls.at(0).name, "NAME03");
  EXPECT_EQ(rows(), names(1, 2));
  EXPECT_EQ(bar_row(), 1);
}

TEST_F(BrowseTest, AChangedNameMovesTheRecordAndTheBarFollowsIt) {
  add_many(30);
  form = [this](App& a) {
    calls.push_back({static_cast<int16_t>(a.RecordAction), std::string(data::text(a.files.CON.NAME))});
    // NAME05A sorts between NAME05 and NAME06, so the record leaves its place after NAME01. The
    // page is rebuilt to begin with it.
    data::put(a.files.CON.NAME, "NAME05A");
    a.files.contact.rewrite();
    a.RecordAction = screens::Request::None;
  };
  EXPECT_FALSE(run({k::Down, k::Enter}));
  EXPECT_EQ(calls.at(0).action, 2);
  EXPECT_EQ(calls.at(0).name, "NAME02");
  EXPECT_EQ(bar_name(), "NAME05A");
  EXPECT_EQ(rows().front(), "NAME05A");
  EXPECT_EQ(bar_row(), 1);
}

TEST_F(BrowseTest, AChangedNameNearTheEndShowsTheLastPage) {
  add_many(30);
  form = [this](App& a) {
    calls.push_back({static_cast<int16_t>(a.RecordAction), ""});
    // The first record becomes the last of 30. A page starting at ZZZ would hold one row, so the
    // browse shows the last 14 instead, with the bar on row 14.
    data::put(a.files.CON.NAME, "ZZZ");
    a.files.contact.rewrite();
    a.RecordAction = screens::Request::None;
  };
  EXPECT_FALSE(run({k::Enter}));
  auto want = names(3, 30);
  want.erase(want.begin(), want.begin() + 14);  // rows NAME17 .. NAME30
  // 14 names less the first leaves 13, and ZZZ makes the full page of 14.
  want = names(17, 30);
  want.erase(want.begin());  // NAME18 .. NAME30 and ZZZ
  want.resize(13);
  want.push_back("ZZZ");
  EXPECT_EQ(rows(), want);
  EXPECT_EQ(bar_row(), 14);
}

TEST_F(BrowseTest, LeavingAChangeFormWithoutWritingLeavesThePageAsItWas) {
  add_many(30);
  form = [this](App& a) {
    // Changes the shared record buffer but not the file. The new text must not reach the list.
    calls.push_back({static_cast<int16_t>(a.RecordAction), ""});
    data::put(a.files.CON.NAME, "CHANGED BUT NOT STORED");
  };
  EXPECT_FALSE(run({k::PgDn, k::Down, k::Down}));
  // Has to be a copy: last() refers into `waits`, which is cleared next.
  const std::vector<Cell> before = last();
  waits.clear();
  EXPECT_FALSE(run({k::Enter}));
  EXPECT_EQ(calls.size(), 1u);
  // The browse ran again from its start here, so compare with a fresh run's same keys.
  waits.clear();
  EXPECT_FALSE(run({k::PgDn, k::Down, k::Down, k::Enter}));
  // Compares every cell, colours included, so the bar must also be back on row 3.
  EXPECT_EQ(last(), before);
}

TEST_F(BrowseTest, DuplicateNamesAreAllListedInRecordOrder) {
  const int32_t a = add("SAME", "FIRST");
  add("OTHER");
  const int32_t b = add("same", "SECOND");
  const int32_t c3 = add("Same", "THIRD");
  // Checks that the numbers ascend, without which the expected order below would not show record
  // order. The three names are equal to the key because it ignores case.
  ASSERT_LT(a, b);
  ASSERT_LT(b, c3);
  EXPECT_FALSE(run({}));
  std::vector<std::string> want = {"OTHER", "SAME", "same", "Same"};
  want.resize(14);
  EXPECT_EQ(rows(), want);
  // Window column 34 is the company, the only way to tell that the third of the equal names is the
  // record added last.
  EXPECT_EQ(text_at(kListTop + 3, kLeft + 33, 30), "THIRD");
}

TEST_F(BrowseTest, InsOpensTheAddFormAndTheBarGoesToTheNewRecord) {
  add_many(5);
  form = [this](App& a) {
    calls.push_back({static_cast<int16_t>(a.RecordAction), std::string(data::text(a.files.CON.NAME))});
    data::put(a.files.CON.NAME, "NAME03B");
    a.files.contact.add();
    a.RecordAction = screens::Request::None;
  };
  EXPECT_FALSE(run({k::Ins}));
  EXPECT_EQ(calls.at(0).action, 1);
  // The form gets an empty buffer, not the NAME01 the bar was on, so an add does not start from
  // another record's fields.
  EXPECT_EQ(calls.at(0).name, "");
  EXPECT_EQ(bar_name(), "NAME03B");
}

TEST_F(BrowseTest, EnterOnARecordThatVanishedOpensNoFormAndRebuildsThePage) {
  // The flag limits the deletion to the first wait, since the hook runs again on later ones.
  add_many(5);
  // Delete NAME02 behind the browse's back once the page shows.
  bool gone = false;
  term.on_wait([&](const ScreenCells& s) {
    // The hook must go on storing screens, because rows() reads them.
    waits.push_back(s.cells());
    if (!gone) {
      gone = true;
      KeyedFile& f = app.files.contact;
      f.get(2);
      f.erase();
    }
  });
  EXPECT_FALSE(run({k::Down, k::Enter}));
  EXPECT_TRUE(calls.empty());
  std::vector<std::string> want = {"NAME01", "NAME03", "NAME04", "NAME05"};
  want.resize(14);
  EXPECT_EQ(rows(), want);
}

TEST_F(BrowseTest, EscAndCtrlEscLeaveAndGiveTheScreenBack) {
  add_many(3);
  for (int key : {k::Esc, k::CtrlEsc}) {
    // Delete stands for whatever the caller had set. The browse must hand it back unchanged,
    // whichever key closes it.
    app.RecordAction = screens::Request::Delete;
    EXPECT_TRUE(run({k::Down, key}));
    EXPECT_EQ(app.RecordAction, screens::Request::Delete);
    EXPECT_EQ(rt.screen().window_depth(), 0u);
  }
}

TEST_F(BrowseTest, TheBarUsesTheReverseColourAndTheCursorWaitsAtTheLocator) {
  add_many(2);
  EXPECT_FALSE(run({}));
  // Columns 9 to 71, the bar's 63 cells, checked on the barred row and on the plain row beneath
  // it.
  for (int col = kLeft + 1; col < kLeft + 64; ++col) {
    EXPECT_EQ(last()[(kListTop - 1) * 80 + col - 1].attr, kBar) << col;
    EXPECT_EQ(last()[kListTop * 80 + col - 1].attr, kBase) << col;
  }
  EXPECT_TRUE(rt.screen().cursor_visible());
  EXPECT_EQ(rt.screen().cursor_row(), kTop + 2);
  // The locator's first column, 8 + 23 - 1 = 30, as nothing has been typed.
  EXPECT_EQ(rt.screen().cursor_col(), kLeft + 22);
}

// A browse whose layout does not hold together is refused when its window is built, naming
// the browse, instead of drawing outside its window or reading past its page rows.
TEST(BrowseWindow, ALayoutThatDoesNotFitIsRefusedWhenTheWindowIsBuilt) {
  struct Case {
    const char* what;
    std::function<void(BrowseDef&)> spoil;
  };
  // The figures each break one limit. A column at 40 with 30 characters ends at 69, past the bar's
  // 64; a bar 64 wide from column 2 ends on 65, the box's own edge; "Locate:" fills columns 15 to
  // 21, so a locator at 20 overlaps it. The table has two fields, numbered 0 and 1.
  const std::vector<Case> cases = {
      {"a column past the bar", [](BrowseDef& d) { d.columns[1].col = 40; }},
      {"a column of a field the table lacks", [](BrowseDef& d) { d.columns[1].field = 2; }},
      {"a text column wider than its field",
       [](BrowseDef& d) { d.columns[0].picture = pic::string(31); }},
      {"the bar past the window", [](BrowseDef& d) { d.bar.width = 64; }},
      {"the locator past the window", [](BrowseDef& d) { d.locator.col = 40; }},
      {"the locator over \"Locate:\"", [](BrowseDef& d) { d.locator.col = 20; }},
      {"a date locator narrower than a date",
       [](BrowseDef& d) {
         d.locator = {.col = 23, .width = 6, .target = CON_FIELD(NAME), .date = true};
       }},
      {"no key field", [](BrowseDef& d) { d.key_fields = 0; }},
      {"more key fields than the table", [](BrowseDef& d) { d.key_fields = 3; }},
      {"a legend inside the list",
       [](BrowseDef& d) {
         d.legend = {{10, 2, "F1"}};
       }},
      {"a key name past the window",
       [](BrowseDef& d) {
         d.key_names = {{20, 64, 3}};
       }},
  };
  // The unspoiled definition must pass first, or the throws below could come from something other
  // than the spoiled value.
  EXPECT_NO_THROW(browse_window(kByName));
  for (const Case& c : cases) {
    // A fresh copy for each case keeps the faults apart. The copy still points at the shared
    // kFamily, so a case may change the definition but not its family.
    BrowseDef def = kByName;
    c.spoil(def);
    EXPECT_THROW(browse_window(def), std::logic_error) << c.what;
  }
}

}  // namespace
}  // namespace corvane::screens
