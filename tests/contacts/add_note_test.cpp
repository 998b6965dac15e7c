// The contact note form as a person uses it from the contact form: its window over the
// contact-note browse and its message in the contact form's message field, cell for cell;
// the stamp a note gets (the moment the form opened for a new note, its own for an older
// one); and the tie to the contact whose form is open.
#include <memory>
#include <string>
#include <vector>

#include "../notebook/note_form_fixture.h"
#include "contacts/contacts.h"
#include "platform/ui/form.h"
#include "platform/ui/strings.h"

namespace corvane::testing {
namespace {

using platform::colour::attr;
namespace c = platform::colour;
namespace key = platform::key;

constexpr uint8_t kContactBase = attr(c::BrightWhite, c::Blue);
constexpr uint8_t kBase = attr(c::Cyan, c::Black), kHeading = attr(c::BrightWhite, c::Black),
                  kTypeColumn = attr(c::Yellow, c::Black), kEditing = attr(c::Black, c::LightGrey);

// The contact form's colours under the note window, as the program has them.
const platform::ScreenDef kContactScreen{
    .rows = 25, .cols = 80, .row = 1, .col = 1, .base = kContactBase};

class ContactNote : public NoteFormRun {
 protected:
  void SetUp() override {
    NoteFormRun::SetUp();
    data::put(app.files.CON.NAME, "Ann Smith");
    data::put(app.files.CON.COMPANY, "Acme Widgets");
  }
  bool run(int16_t action, std::vector<int> keys = {}) {
    return run_note(contacts::ADD_NOTE, action, std::move(keys));
  }
  // The stamp the window shows on its first row: date, time, type.
  static std::string stamp_shown(const Wait& w) {
    return w.screen.text(4, 41, 8) + " " + w.screen.text(4, 51, 5) + " " + w.screen.text(4, 79, 1);
  }
};

TEST_F(ContactNote, ChangeScreenCellForCellOverTheContactForm) {
  const platform::Window contact_form(rt, kContactScreen);
  store_note_record({.date = platform::make_date(12, 1, 2026),
                     .time = platform::make_time(9, 15),
                     .description = "Quarterly review",
                     .name = "Bob Jones",
                     .company = "Acme Widgets",
                     .type = "C",
                     .memo = {"Ask for the signed order form by Friday", "  and the price list."}});
  EXPECT_FALSE(run(2));

  ScreenPicture want(kContactBase);
  want.at(2, 26, U"    Record will be Changed    ").paint(2, 26, 1, 30, kBase);
  want.origin(4, 41).paint(1, 1, 18, 39, kBase);
  want.paint(1, 1, 4, 38, kHeading).paint(1, 39, 4, 1, kTypeColumn);
  want.at(1, 1, U"12/01/26").at(1, 11, U"09:15").at(1, 39, U"C");
  want.at(2, 1, U"Description:").at(2, 15, U"Quarterly review").paint(2, 15, 1, 20, kEditing);
  // The note was written for another contact of the company: it shows the open contact.
  want.at(3, 1, U"Name:").at(3, 10, U"Ann Smith").paint(3, 10, 1, 30, kHeading);
  want.at(4, 1, U"Company:").at(4, 10, U"Acme Widgets").paint(4, 10, 1, 30, kHeading);
  want.repeat(5, 1, U'─', 39);
  want.at(6, 1, U"Ask for the signed order form by Friday").at(7, 1, U"  and the price list.");
  want.expect_on(last_wait().screen);

  // The form waits in the description, the cursor on its first place.
  EXPECT_TRUE(last_wait().cursor_visible);
  EXPECT_EQ(last_wait().cursor_row, 5);
  EXPECT_EQ(last_wait().cursor_col, 55);
}

TEST_F(ContactNote, ANewNoteKeepsTheMomentTheFormOpenedAndCarriesTheContact) {
  new_note();
  // The clock moves on while the user types: the stamp shown and written stays.
  on_idle = [this](const platform::Screen&) {
    on_idle = nullptr;
    clock.set(platform::make_date(12, 21, 2026), platform::make_time(12, 30));
    terminal.type("Lunch");
    terminal.push(key::Enter);
    terminal.type("Menu ideas");
    terminal.push(key::CtrlEnter);
  };
  ASSERT_TRUE(run(1));
  EXPECT_EQ(stamp_shown(waits.front()), "12/21/26 12:00 C");
  EXPECT_EQ(waits.front().screen.text(6, 50, 30), "Ann Smith" + std::string(21, ' '));
  EXPECT_EQ(waits.front().screen.text(7, 50, 30), "Acme Widgets" + std::string(18, ' '));
  EXPECT_EQ(stamp_shown(waits.back()), "12/21/26 12:00 C");  // in the memo, at 12:30

  EXPECT_EQ(app.RecordAction, screens::Request::None);
  const auto notes = stored_notes();
  ASSERT_EQ(notes.size(), 1u);
  const data::NoteRecord& n = notes[0];
  EXPECT_EQ(n.DATE, platform::make_date(12, 21, 2026));
  EXPECT_EQ(n.TIME, platform::make_time(12, 0));
  EXPECT_EQ(trimmed(n.NOTE_TYPE), "C");
  EXPECT_EQ(trimmed(n.NAME), "Ann Smith");
  EXPECT_EQ(trimmed(n.COMPANY), "Acme Widgets");
  EXPECT_EQ(trimmed(n.DESCRIPTION), "Lunch");
  EXPECT_EQ(memo_lines(n), std::vector<std::string>{"Menu ideas"});
}

// A stored stamp is kept when it is past: dated, and either on an earlier day or at an
// earlier time of day than now. Any other is taken for a new note's and re-stamped.
TEST_F(ContactNote, ChangingANoteKeepsAPastStampAndReStampsAnyOther) {
  const int32_t today = platform::make_date(12, 21, 2026), now = platform::make_time(12, 0);
  struct Case {
    const char* what;
    int32_t date, time;
    bool kept;
  };
  const Case cases[] = {
      {"an earlier day, a later hour", platform::make_date(12, 20, 2026),
       platform::make_time(15, 0), true},
      {"today, a minute earlier", today, platform::make_time(11, 59), true},
      {"today, a hundredth earlier", today, now - 1, true},
      {"today, later", today, platform::make_time(13, 0), false},
      {"a later day, a later hour", platform::make_date(12, 25, 2026), platform::make_time(13, 0),
       false},
      {"a later day, an earlier hour", platform::make_date(12, 25, 2026), platform::make_time(9, 0),
       true},
      {"no date, a time", 0, platform::make_time(9, 0), false},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.what);
    const int32_t recno = store_note_record({.date = t.date,
                                             .time = t.time,
                                             .description = "old",
                                             .name = "Ann Smith",
                                             .company = "Acme Widgets",
                                             .type = "C",
                                             .memo = {}});
    waits.clear();
    ASSERT_TRUE(run(2, {key::CtrlEnter}));
    ASSERT_EQ(app.RecordAction, screens::Request::None);
    const int32_t date = t.kept ? t.date : today, time = t.kept ? t.time : now;
    EXPECT_EQ(stamp_shown(waits.front()).substr(0, 14),
              platform::format_number(platform::pic::short_date, date) + " " +
                  platform::format_number(platform::pic::time, time));
    app.files.notebook.clear();
    app.files.notebook.get(recno);
    ASSERT_EQ(app.files.notebook.error_code(), 0);
    EXPECT_EQ(app.files.NTE.DATE, date);
    EXPECT_EQ(app.files.NTE.TIME, time);
  }
}

// Notes are listed by the contact's company too; whichever contact's note is changed, it is
// written as a note of the contact whose form is open.
TEST_F(ContactNote, AChangedNoteTakesTheOpenContactsNameCompanyAndType) {
  struct Case {
    const char* what;
    const char* name;
    const char* company;
  };
  const Case cases[] = {
      {"another contact of the company", "Bob Jones", "Acme Widgets"},
      {"the contact's, from before the company changed", "Ann Smith", "Old Firm Ltd"},
      {"another contact's, case differing", "BOB JONES", "ACME WIDGETS"},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.what);
    const int32_t recno = store_note_record({.date = platform::make_date(12, 1, 2026),
                                             .time = platform::make_time(9, 0),
                                             .description = "kept",
                                             .name = t.name,
                                             .company = t.company,
                                             .type = "C",
                                             .memo = {"kept too"}});
    ASSERT_TRUE(run(2, {key::End, ' ', 'x', key::CtrlEnter}));
    EXPECT_EQ(app.RecordAction, screens::Request::None);
    app.files.notebook.clear();
    app.files.notebook.get(recno);
    ASSERT_EQ(app.files.notebook.error_code(), 0);
    const data::NoteRecord& n = app.files.NTE;
    EXPECT_EQ(trimmed(n.NAME), "Ann Smith");
    EXPECT_EQ(trimmed(n.COMPANY), "Acme Widgets");
    EXPECT_EQ(trimmed(n.NOTE_TYPE), "C");
    EXPECT_EQ(trimmed(n.DESCRIPTION), "kept x");
    EXPECT_EQ(memo_lines(n), std::vector<std::string>{"kept too"});
    EXPECT_EQ(n.DATE, platform::make_date(12, 1, 2026));
  }
}

}  // namespace
}  // namespace corvane::testing
