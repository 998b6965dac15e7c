// The contact form as a person uses it: its screen cell for cell, adding, changing and
// deleting, Ctrl-Enter from any field, the note line, the user field labels, the keys that
// open other screens and come back, help, and what a failed write shows and keeps.
#include <cstring>
#include <string>
#include <vector>

#include "contact_form_fixture.h"
#include "platform/files/storage_vfs.h"
#include "platform/io/cp437.h"
#include "platform/ui/runtime.h"
#include "platform/ui/strings.h"

namespace corvane::testing {
namespace {

using platform::colour::attr;
namespace c = platform::colour;
namespace key = platform::key;

constexpr uint8_t kBase = attr(c::BrightWhite, c::Blue), kYellow = attr(c::Yellow, c::Blue),
                  kMessage = attr(c::BrightWhite, c::Red), kEditing = attr(c::Black, c::Cyan);

// A row of the screen as a person reads it, put together from texts at their columns.
struct Line {
  std::u32string cells = std::u32string(80, U' ');
  Line& at(int col, std::u32string_view t) {
    cells.replace(static_cast<size_t>(col - 1), t.size(), t);
    return *this;
  }
  Line& repeat(int col, char32_t ch, int count) {
    return at(col, std::u32string(static_cast<size_t>(count), ch));
  }
  std::string utf8() const {
    std::string out;
    for (char32_t ch : cells) platform::append_utf8(out, ch);
    return out;
  }
};

// A body row: the box's sides and the divider at column 40.
Line body() {
  return Line().at(1, U"║").at(40, U"│").at(80, U"║");
}

class ContactForm : public FormRun {
 protected:
  void set_labels(const std::vector<std::string>& labels) {
    app.files.control.get(1);
    ASSERT_EQ(app.files.control.error_code(), 0) << app.files.control.error_text();
    for (size_t i = 0; i < 8; ++i)
      data::put(app.files.CTL.USERD[i + 1], i < labels.size() ? labels[i] : "");
    app.files.control.rewrite();
    ASSERT_EQ(app.files.control.error_code(), 0) << app.files.control.error_text();
  }
  // What Ctrl-N and Ctrl-C open over the form: the contact notebook's menu and the calendar.
  static bool called_screen_up(const Snapshot& shot) {
    return shot.contains("Notebook Menu") || shot.contains("  SUNDAY  ");
  }
  // A screen the form called, when it is up, is left with Esc; the form then waits again.
  void leave_notebook_menu_then(std::vector<int> keys) {
    on_idle = [this, keys](const platform::Screen& s) {
      Snapshot shot{s.cells()};
      if (called_screen_up(shot)) {
        terminal.push(key::Esc);
        return;
      }
      for (int k : keys) terminal.push(k);
      on_idle = nullptr;
    };
  }
  std::string shown(int row, int col, int width) const {
    return last_wait().screen.text(row, col, width);
  }
};

// ---------------------------------------------------------------- the screen

TEST_F(ContactForm, ChangeFormScreenCellForCell) {
  set_labels({"Birthday", "Hobby", "", "", "", "", "", "Spouse"});
  store_note("Ann Smith", "C");
  store_contact("Ann Smith", "Acme Widgets");
  data::ContactRecord& con = app.files.CON;
  con.NEXT_CALLD = platform::make_date(1, 5, 2027);
  con.NEXT_CALLT = platform::make_time(9, 30);
  data::put(con.ADDR_1, "12 High Street");
  data::put(con.ADDR_2, "Suite 4");
  data::put(con.CITY, "Springfield");
  data::put(con.STATE, "IL");
  con.ZIP = 501;
  con.H_PHONE = 3125550000;
  con.W_PHONE = 2125551234;
  con.F_PHONE = 4155551212;
  data::put(con.USER1, "May 3");
  data::put(con.USER2, "Golf");
  data::put(con.USER8, "Joan");
  app.files.contact.rewrite();

  EXPECT_FALSE(run_form(2));
  const Wait& w = last_wait();

  std::vector<Line> rows(26);
  rows[1].at(1, U"╔").repeat(2, U'═', 78).at(23, U"╤").at(58, U"╤").at(80, U"╗");
  rows[2].at(1, U"║").at(9, U"Corvane").at(23, U"│").at(26, U"    Record will be Changed    ");
  rows[2].at(58, U"│").at(61, U"12/21/26").at(72, U"12:00").at(80, U"║");
  rows[3].at(1, U"╠").repeat(2, U'═', 78).at(23, U"╧").at(40, U"╤").at(58, U"╧").at(80, U"╣");
  rows[4] = body().at(2, U"Next Call").at(15, U"01/05/27").at(25, U"09:30");
  rows[5] = body().at(2, U"Name").at(10, U"Ann Smith");
  rows[6] = body().at(2, U"Company").at(10, U"Acme Widgets");
  rows[7] = body().at(2, U"Address").at(10, U"12 High Street");
  rows[8] = body().at(2, U"Address").at(10, U"Suite 4");
  rows[9] = body().at(2, U"City").at(10, U"Springfield").at(31, U"State").at(38, U"IL");
  rows[10] = body().at(2, U"Zip").at(10, U"00501");
  rows[11] = body().at(2, U"Work").at(10, U"(212) 555-1234");
  rows[12] = body().at(2, U"Home").at(10, U"(312) 555-0000").at(48, U"THIS CONTACT HAS NOTES.");
  rows[13] = body().at(2, U"FAX").at(10, U"(415) 555-1212");
  rows[14] = body().at(2, U"Birthday").at(15, U"May 3");
  rows[15] = body().at(2, U"Hobby").at(15, U"Golf");
  for (int r = 16; r <= 20; ++r) rows[static_cast<size_t>(r)] = body();
  rows[21] = body().at(2, U"Spouse").at(15, U"Joan");
  rows[22].at(1, U"╠").repeat(2, U'═', 78).at(40, U"╧").at(80, U"╣");
  rows[23].at(1, U"║").at(3, U"↓↑").at(6, U"to Select").at(25, U"Ctrl-Esc").at(34, U"to Quit");
  rows[23].at(58, U"Ctrl-N").at(65, U"for Notebook").at(80, U"║");
  rows[24].at(1, U"║").at(3, U"F1").at(6, U"- HELP").at(25, U"Ctrl-Enter").at(36, U"To Save");
  rows[24].at(58, U"Ctrl-C").at(65, U"for Calendar").at(80, U"║");
  rows[25].at(1, U"╚").repeat(2, U'═', 78).at(80, U"╝");
  for (int r = 1; r <= 25; ++r)
    EXPECT_EQ(w.screen.row(r), rows[static_cast<size_t>(r)].utf8()) << "row " << r;

  // Colours: the base everywhere but the label colours, the message field, the key names
  // of the legend and the field being edited.
  struct Span {
    int row, col, width;
    uint8_t attr;
  };
  std::vector<Span> spans = {
      {2, 26, 30, kMessage}, {4, 2, 9, kYellow},   {9, 31, 5, kYellow}, {23, 3, 2, kYellow},
      {23, 25, 8, kYellow},  {23, 58, 6, kYellow}, {24, 3, 2, kYellow}, {24, 25, 10, kYellow},
      {24, 58, 6, kYellow},  {4, 15, 8, kEditing},
  };
  for (int r = 5; r <= 13; ++r) spans.push_back({r, 2, 7, kYellow});
  for (int r = 14; r <= 21; ++r) spans.push_back({r, 2, 12, kYellow});
  for (int r = 1; r <= 25; ++r) {
    for (int col = 1; col <= 80; ++col) {
      uint8_t want = kBase;
      for (const Span& s : spans)
        if (s.row == r && col >= s.col && col < s.col + s.width) want = s.attr;
      EXPECT_EQ(w.screen.at(r, col).attr, want) << "row " << r << ", column " << col;
    }
  }
  // The form waits in the first data field, the cursor on its first place.
  EXPECT_TRUE(w.cursor_visible);
  EXPECT_EQ(w.cursor_row, 4);
  EXPECT_EQ(w.cursor_col, 15);
}

// The first screen of an add waits in the Next Call date, which shows blank, without its
// literals, until something is typed; the time likewise once the cursor is in it.
TEST_F(ContactForm, ANewContactShowsBlankDateAndTimeAndTheAddMessage) {
  new_contact();
  terminal.push(key::Enter);
  terminal.type("9");
  EXPECT_FALSE(run_form(1));
  ASSERT_EQ(waits.size(), 3u);
  const Wait& first = waits[0];
  EXPECT_EQ(first.screen.text(2, 26, 30), platform::centred("Record will be Added", 30));
  EXPECT_EQ(first.screen.text(4, 15, 15), "               ");
  EXPECT_EQ(first.screen.at(4, 15).attr, kEditing);  // the cursor is in the date
  EXPECT_TRUE(first.cursor_visible);
  EXPECT_EQ(first.cursor_row, 4);
  EXPECT_EQ(first.cursor_col, 15);
  EXPECT_EQ(first.screen.text(10, 10, 5), "00000");
  // Enter leaves the date blank and waits in the time, blank too.
  EXPECT_EQ(waits[1].screen.text(4, 15, 15), "               ");
  EXPECT_EQ(waits[1].cursor_col, 25);
  // The first digit typed brings the literals.
  EXPECT_EQ(shown(4, 15, 15), "          9 :  ");
}

// ---------------------------------------------------------------- adding and changing

TEST_F(ContactForm, AddingTypesEveryFieldAndAddsTheRecordAtTheWritePoint) {
  store_contact("Someone Else");
  new_contact();
  // Dates, times, the state, the zip and the phones move on by themselves when full.
  terminal.type("010527");
  terminal.type("0930");
  for (const char* t : {"Bob Jones", "Jones & Co", "1 Main St", "Floor 2", "Chicago"}) {
    terminal.type(t);
    terminal.push(key::Enter);
  }
  terminal.type("il60601");
  terminal.type("2125551234");
  terminal.type("3125550000");
  terminal.type("4155551212");
  for (int i = 1; i <= 8; ++i) {
    terminal.type("user " + std::to_string(i));
    terminal.push(key::Enter);
  }
  ASSERT_TRUE(run_form(1));

  EXPECT_EQ(app.RecordAction, screens::Request::None);
  EXPECT_EQ(terminal.beeps(), 0);
  const auto stored = stored_contacts();
  ASSERT_EQ(stored.size(), 2u);
  const data::ContactRecord& r = stored[1];
  EXPECT_EQ(r.NEXT_CALLD, platform::make_date(1, 5, 2027));
  EXPECT_EQ(r.NEXT_CALLT, platform::make_time(9, 30));
  EXPECT_EQ(trimmed(r.NAME), "Bob Jones");
  EXPECT_EQ(trimmed(r.COMPANY), "Jones & Co");
  EXPECT_EQ(trimmed(r.ADDR_1), "1 Main St");
  EXPECT_EQ(trimmed(r.ADDR_2), "Floor 2");
  EXPECT_EQ(trimmed(r.CITY), "Chicago");
  EXPECT_EQ(trimmed(r.STATE), "IL");
  EXPECT_EQ(r.ZIP, 60601);
  EXPECT_EQ(r.W_PHONE, 2125551234);
  EXPECT_EQ(r.H_PHONE, 3125550000);
  EXPECT_EQ(r.F_PHONE, 4155551212);
  EXPECT_EQ(trimmed(r.USER1), "user 1");
  EXPECT_EQ(trimmed(r.USER8), "user 8");
  // The buffer holds the new record, which is the file's current record.
  EXPECT_EQ(trimmed(app.files.CON.NAME), "Bob Jones");
  EXPECT_EQ(app.files.contact.current(), 2);
}

TEST_F(ContactForm, TheStateTurnsToCapitalsAndMovesOnAfterTwoCharacters) {
  new_contact();
  // Next Call, its time, Name, Company, Address, Address, City: seven fields to the state.
  for (int i = 0; i < 7; ++i) terminal.push(key::Enter);
  terminal.type("ny");
  EXPECT_FALSE(run_form(1));
  EXPECT_EQ(shown(9, 38, 2), "NY");
  EXPECT_EQ(last_wait().cursor_row, 10);  // in the zip field
  EXPECT_EQ(last_wait().cursor_col, 10);
  EXPECT_EQ(terminal.beeps(), 0);
}

TEST_F(ContactForm, LettersAreRefusedInDateTimeZipAndTelephoneFields) {
  struct Case {
    const char* field;
    int enters;  // from the first data field
    int row, first_place;
  };
  const Case cases[] = {
      {"Next Call date", 0, 4, 15}, {"Next Call time", 1, 4, 25}, {"Zip", 8, 10, 10},
      {"Work", 9, 11, 11},          {"Home", 10, 12, 11},         {"FAX", 11, 13, 11},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.field);
    waits.clear();
    const int beeps = terminal.beeps();
    new_contact();
    for (int i = 0; i < t.enters; ++i) terminal.push(key::Enter);
    terminal.type("aZ7");
    EXPECT_FALSE(run_form(1));
    EXPECT_EQ(terminal.beeps() - beeps, 2);
    EXPECT_EQ(last_wait().screen.at(t.row, t.first_place).ch, '7');
    EXPECT_EQ(last_wait().cursor_row, t.row);
  }
}

TEST_F(ContactForm, ChangingTheCompanyAndGoingOnToTheEndRewritesTheRecord) {
  const int32_t recno = store_contact("Ann Smith", "Acme");
  store_contact("Bob Jones", "Other");
  app.files.contact.get(recno);
  rt.set_insert_mode(false);
  terminal.push({key::Enter, key::Enter, key::Enter});
  terminal.push(key::CtrlHome);
  terminal.type("Widgets Ltd");
  for (int i = 0; i < 17; ++i) terminal.push(key::Enter);  // Company to User 8
  ASSERT_TRUE(run_form(2));
  EXPECT_EQ(app.RecordAction, screens::Request::None);
  const auto stored = stored_contacts();
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(trimmed(stored[0].NAME), "Ann Smith");
  EXPECT_EQ(trimmed(stored[0].COMPANY), "Widgets Ltd");
  EXPECT_EQ(trimmed(stored[1].COMPANY), "Other");
}

// Ctrl-Enter saves from wherever the cursor is, with the fields as the screen shows them,
// the one being typed in included.
TEST_F(ContactForm, CtrlEnterOnAnyFieldWritesEveryFieldAsShown) {
  using Get = std::string (*)(const data::ContactRecord&);
  struct Case {
    int16_t action;
    int enters;        // from the first data field
    bool blank_first;  // Ctrl-Home before typing
    const char* typed;
    Get field;
    const char* expected;
  };
  const Get name = [](const data::ContactRecord& r) { return trimmed(r.NAME); };
  const Get company = [](const data::ContactRecord& r) { return trimmed(r.COMPANY); };
  const Get city = [](const data::ContactRecord& r) { return trimmed(r.CITY); };
  const Get user8 = [](const data::ContactRecord& r) { return trimmed(r.USER8); };
  const Case cases[] = {
      {2, 2, false, "Zed", name, "Zed Smith"},
      {2, 3, true, "Widgets", company, "Widgets"},
      {2, 6, true, "Paris", city, "Paris"},
      {2, 19, false, "last", user8, "last"},
      {1, 2, false, "New Person", name, "New Person"},
      {1, 0, false, "", name, ""},
  };
  rt.set_insert_mode(false);
  for (const Case& t : cases) {
    SCOPED_TRACE(t.typed);
    const int32_t recno = store_contact("Ann Smith", "Acme");
    data::put(app.files.CON.CITY, "Springfield");
    app.files.contact.rewrite();
    const size_t before = stored_contacts().size();
    if (t.action == 1) new_contact();
    for (int i = 0; i < t.enters; ++i) terminal.push(key::Enter);
    if (t.blank_first) terminal.push(key::CtrlHome);
    terminal.type(t.typed);
    terminal.push(key::CtrlEnter);
    ASSERT_TRUE(run_form(t.action));
    EXPECT_EQ(app.RecordAction, screens::Request::None);
    EXPECT_EQ(stored_contacts().size(), t.action == 1 ? before + 1 : before);
    const int32_t written = app.files.contact.current();
    if (t.action == 2) {
      EXPECT_EQ(written, recno);
    }
    app.files.contact.get(written);
    ASSERT_EQ(app.files.contact.error_code(), 0);
    const data::ContactRecord& r = app.files.CON;
    EXPECT_EQ(t.field(r), t.expected);
    // The other fields are written as they were shown.
    if (t.action == 2) {
      if (t.field != company) {
        EXPECT_EQ(trimmed(r.COMPANY), "Acme");
      }
      if (t.field != city) {
        EXPECT_EQ(trimmed(r.CITY), "Springfield");
      }
    } else {
      EXPECT_EQ(trimmed(r.COMPANY), "");
    }
  }
}

// Values wider than their pictures (from an import or another program) show as "*" and
// come back exactly when the form is saved after a change to another field, by Ctrl-Enter
// from that field or by Enter through every field to the write point.
TEST_F(ContactForm, SavingKeepsEveryValueNoOneTypedInExactly) {
  struct Values {
    const char* what;
    int32_t date, time;
    int32_t zip;
    int64_t work, home, fax;
    // The screen: date and time, zip, the work phone.
    const char* shown_call;
    const char* shown_zip;
    const char* shown_work;
  };
  const Values rows[] = {
      {"wider than the pictures", platform::kLastDate + 400, 8'640'000 + 720'000, 123'456,
       493'012'345'678, 12'345'678'901, 1'234'567'890'123, "**/**/**  **:**", "*****",
       "(***) ***-****"},
      {"negative", -2, -1, -5, -1, -12, -123, "**/**/**  **:**", "*****", "(***) ***-****"},
      {"shown whole but not exactly: 1926, seconds", platform::make_date(5, 1, 1926),
       platform::make_time(7, 0, 30), 60'601, 5'551'234'567, 0, 9'999'999'999,
       "05/01/26  07:00", "60601", "(555) 123-4567"},
  };
  struct Way {
    const char* what;
    std::vector<int> keys;  // from the first data field, after the company was typed
  };
  // Next Call date, time and name passed by Enter, the company typed over.
  const std::vector<int> to_company = {key::Enter, key::Enter, key::Enter, key::CtrlHome};
  const Way ways[] = {
      {"Ctrl-Enter on the company", {key::CtrlEnter}},
      {"Enter to the write point", std::vector<int>(17, key::Enter)},
  };
  rt.set_insert_mode(false);
  for (const Values& v : rows) {
    for (const Way& way : ways) {
      SCOPED_TRACE(std::string(v.what) + ", " + way.what);
      waits.clear();
      const int beeps = terminal.beeps();
      const int32_t recno = store_contact("Ann Smith", "Acme");
      data::ContactRecord& con = app.files.CON;
      con.NEXT_CALLD = v.date, con.NEXT_CALLT = v.time, con.ZIP = v.zip;
      con.W_PHONE = v.work, con.H_PHONE = v.home, con.F_PHONE = v.fax;
      app.files.contact.rewrite();
      ASSERT_EQ(app.files.contact.error_code(), 0);
      for (int k : to_company) terminal.push(k);
      terminal.type("Widgets");
      ASSERT_TRUE(run_form(2, way.keys));
      EXPECT_EQ(terminal.beeps() - beeps, 0);
      EXPECT_EQ(waits.front().screen.text(4, 15, 15), v.shown_call);
      EXPECT_EQ(waits.front().screen.text(10, 10, 5), v.shown_zip);
      EXPECT_EQ(waits.front().screen.text(11, 10, 14), v.shown_work);

      app.files.contact.get(recno);
      ASSERT_EQ(app.files.contact.error_code(), 0);
      EXPECT_EQ(trimmed(con.COMPANY), "Widgets");
      EXPECT_EQ(con.NEXT_CALLD, v.date);
      EXPECT_EQ(con.NEXT_CALLT, v.time);
      EXPECT_EQ(con.ZIP, v.zip);
      EXPECT_EQ(con.W_PHONE, v.work);
      EXPECT_EQ(con.H_PHONE, v.home);
      EXPECT_EQ(con.F_PHONE, v.fax);
    }
  }
}

TEST_F(ContactForm, LeavingWithoutSavingWritesNothingAndKeepsTheAction) {
  struct Case {
    const char* what;
    int16_t action;
    std::vector<int> keys;
  };
  const Case cases[] = {
      {"Esc on Next Call in add mode", 1, {key::Esc}},
      {"Esc on Next Call in change mode", 2, {key::Esc}},
      {"Ctrl-Esc after typing a name", 1, {key::Enter, key::Enter, 'B', 'o', key::CtrlEsc}},
      {"Ctrl-Esc after changing the company",
       2,
       {key::Enter, key::Enter, key::Enter, 'X', key::Enter, key::CtrlEsc}},
      {"Esc back from the name field", 2, {key::Enter, key::Enter, key::Esc, key::Esc, key::Esc}},
  };
  store_contact("Ann Smith", "Acme");
  const int32_t recno = app.files.contact.current();
  for (const Case& t : cases) {
    SCOPED_TRACE(t.what);
    app.files.contact.get(recno);
    if (t.action == 1) new_contact();
    ASSERT_TRUE(run_form(t.action, t.keys));
    EXPECT_EQ(app.RecordAction, screens::Request(t.action));
    const auto stored = stored_contacts();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(trimmed(stored[0].NAME), "Ann Smith");
    EXPECT_EQ(trimmed(stored[0].COMPANY), "Acme");
  }
}

// ---------------------------------------------------------------- deleting

TEST_F(ContactForm, DeleteModeWaitsAtThePromptUntilEnterOrEsc) {
  struct Case {
    const char* what;
    std::vector<int> keys;
    bool deleted;
    int beeps;
  };
  const Case cases[] = {
      {"Enter", {key::Enter}, true, 0},
      {"Ctrl-Enter", {key::CtrlEnter}, true, 0},
      {"Esc", {key::Esc}, false, 0},
      {"Ctrl-Esc", {key::CtrlEsc}, false, 0},
      {"a letter, then Enter", {'y', key::Enter}, true, 1},
      {"Down and Del, then Esc", {key::Down, key::Del, key::Esc}, false, 2},
      {"Up, then Enter", {key::Up, key::Enter}, true, 0},
  };
  store_contact("Keep Me");
  for (const Case& t : cases) {
    SCOPED_TRACE(t.what);
    waits.clear();
    const int beeps = terminal.beeps();
    const size_t before = stored_contacts().size();
    const int32_t recno = store_contact("Ann Smith");
    ASSERT_TRUE(run_form(3, t.keys));
    // Every wait was at the prompt: the message centred, the record shown, no cursor.
    ASSERT_EQ(waits.size(), t.keys.size());
    for (const Wait& w : waits) {
      EXPECT_EQ(w.screen.text(2, 26, 30), platform::centred("Press Enter to Delete", 30));
      EXPECT_EQ(w.screen.text(5, 10, 9), "Ann Smith");
      EXPECT_FALSE(w.cursor_visible);
    }
    EXPECT_EQ(terminal.beeps() - beeps, t.beeps);
    EXPECT_EQ(app.RecordAction, screens::Request(t.deleted ? 0 : 3));
    const auto stored = stored_contacts();
    EXPECT_EQ(stored.size(), t.deleted ? before : before + 1);
    EXPECT_EQ(trimmed(stored.front().NAME), "Keep Me");
    if (!t.deleted) {
      app.files.contact.get(recno);
      EXPECT_EQ(app.files.contact.error_code(), 0);
    }
  }
}

// ---------------------------------------------------------------- the note line

TEST_F(ContactForm, TheNoteLineTellsWhetherAContactNoteCarriesTheNameExactly) {
  struct Note {
    const char* name;
    const char* type;
  };
  struct Case {
    const char* contact;
    std::vector<Note> notes;
    bool has_notes;
  };
  const Case cases[] = {
      {"Ann Smith", {{"Ann Smith", "C"}}, true},
      {"Ann Smith", {{"ANN SMITH", "C"}, {"ann smith", "C"}}, false},
      {"Ann Smith", {{"Ann Smith", "G"}, {"Ann Smith", "A"}, {"Ann Smith", "c"}}, false},
      {"Ann Smith",
       {{"ANN SMITH", "C"}, {"ann smith", "C"}, {"Ann Smith", "C"}, {"ANn SMITH", "C"}},
       true},
      {"Ann Smith", {{"Ann Smithers", "C"}, {"Ann Smit", "C"}, {"Bob", "C"}}, false},
      {"Ann Smith", {}, false},
      // A blank name is a name too: the notes of another blank-named contact count.
      {"", {{"Ann Smith", "C"}, {"", "G"}}, false},
      {"", {{"Ann Smith", "C"}, {"", "C"}}, true},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(std::string(t.contact) + " with " + std::to_string(t.notes.size()) + " notes");
    app.files.notebook.close();
    std::filesystem::remove(app.files.notebook.data_path());
    std::filesystem::remove(app.files.notebook.key_path());
    app.files.notebook.create();
    for (const Note& n : t.notes) store_note(n.name, n.type);
    data::put(app.files.NTE.DESCRIPTION, "left as it was");
    store_contact(t.contact);
    EXPECT_FALSE(run_form(2));
    EXPECT_EQ(shown(12, 41, 39),
              std::string(7, ' ') +
                  (t.has_notes ? "THIS CONTACT HAS NOTES." : std::string(23, ' ')) +
                  std::string(9, ' '));
    // The look at the notebook leaves its buffer to the notebook's own screens.
    EXPECT_EQ(trimmed(app.files.NTE.DESCRIPTION), "left as it was");
  }
}

TEST_F(ContactForm, TheNoteLineKeepsTheStateAtOpeningUntilTheFormOpensAgain) {
  store_contact("Ann Smith");
  // While the form waits, a note of the contact's arrives (as through the notebook).
  on_idle = [this](const platform::Screen&) {
    store_note("Ann Smith", "C");
    terminal.push(key::CtrlC);
    leave_notebook_menu_then({key::Enter});
  };
  EXPECT_FALSE(run_form(2));
  EXPECT_EQ(shown(12, 48, 23), std::string(23, ' '));
  EXPECT_FALSE(run_form(2));
  EXPECT_EQ(shown(12, 48, 23), "THIS CONTACT HAS NOTES.");
}

// ---------------------------------------------------------------- user field labels, clock

TEST_F(ContactForm, UserFieldLabelsComeFromTheControlRecordOnEveryPass) {
  set_labels({"Birthday", "", "Spouse", "", "", "", "", "Last one"});
  store_contact("Ann Smith");
  // While the form waits: description 3 changes in the file, the buffer holds something
  // stale, and the clock moves on.
  on_idle = [this](const platform::Screen&) {
    on_idle = nullptr;
    set_labels({"Birthday", "", "Partner", "", "", "", "", "Last one"});
    data::put(app.files.CTL.USERD[3], "stale");
    clock.set(platform::make_date(12, 22, 2026), platform::make_time(8, 5));
    terminal.push(key::Enter);
  };
  EXPECT_FALSE(run_form(2));
  ASSERT_EQ(waits.size(), 2u);
  const std::vector<std::string> first = {"Birthday", "", "Spouse", "", "", "", "", "Last one"};
  const std::vector<std::string> second = {"Birthday", "", "Partner", "", "", "", "", "Last one"};
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(waits[0].screen.text(14 + i, 2, 12),
              first[i] + std::string(12 - first[i].size(), ' '));
    EXPECT_EQ(waits[1].screen.text(14 + i, 2, 12),
              second[i] + std::string(12 - second[i].size(), ' '));
  }
  EXPECT_EQ(waits[0].screen.text(2, 61, 16), "12/21/26   12:00");
  EXPECT_EQ(waits[1].screen.text(2, 61, 16), "12/22/26   08:05");
}

// ---------------------------------------------------------------- failed writes

std::string stop_box_line(const std::string& message) {
  return "'" + message.substr(0, 46) + "'";
}

// A write that fails shows why in the stop box; Enter there lets the form return as after a
// write, and the files hold what they held before.
TEST_F(ContactForm, AFailedWriteShowsTheErrorInTheStopBoxAndLosesNothingStored) {
  struct Case {
    const char* what;
    int16_t action;
    bool vanished;  // the record was deleted under the form
    bool disk_fails;
    const char* operation;
  };
  const Case cases[] = {
      {"change of a record that is gone", 2, true, false, "Changing CONTACT"},
      {"delete of a record that is gone", 3, true, false, "Deleting from CONTACT"},
      {"add on a failing disk", 1, false, true, "Adding to CONTACT"},
      {"change on a failing disk", 2, false, true, "Changing CONTACT"},
      {"delete on a failing disk", 3, false, true, "Deleting from CONTACT"},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.what);
    fresh_contact_file(platform::fault_vfs::install());
    store_contact("Keep Me", "First");
    store_contact("Ann Smith", "Acme");
    if (t.vanished) app.files.contact.erase();
    if (t.action == 1) new_contact();
    const auto on_file = stored_contacts();
    data::put(app.files.CON.COMPANY, "Changed");
    std::string error;
    on_idle = [&](const platform::Screen&) {
      // The first wait is the form's (at the prompt, in delete mode); from there the write.
      on_idle = nullptr;
      if (t.disk_fails) platform::fault_vfs::fail_at(1, true);
      terminal.push(t.action == 3 ? key::Enter : key::CtrlEnter);
      on_idle = [&](const platform::Screen&) {  // the stop box
        on_idle = nullptr;
        error = std::string(app.files.contact.error_text());
        terminal.push(key::Enter);
      };
    };
    ASSERT_TRUE(run_form(t.action));
    platform::fault_vfs::reset();
    ASSERT_FALSE(error.empty());
    if (t.vanished) {
      EXPECT_EQ(error, "RECORD NOT AVAILABLE");
    }
    const std::string message = "Error: " + error + " " + t.operation;
    const Snapshot& box = waits.back().screen;
    EXPECT_EQ(box.text(11, 17, 48), platform::centred("Program Stop", 48));
    EXPECT_EQ(box.text(13, 17, 48), platform::centred(stop_box_line(message), 48));
    EXPECT_EQ(app.RecordAction, screens::Request::None);

    // What the files hold, read afresh from disk, is what they held before the write.
    app.files.contact.close();
    app.files.contact.use_vfs(nullptr);
    app.files.contact.open();
    ASSERT_EQ(app.files.contact.error_code(), 0) << app.files.contact.error_text();
    const auto after = stored_contacts();
    ASSERT_EQ(after.size(), on_file.size());
    for (size_t i = 0; i < after.size(); ++i)
      EXPECT_EQ(std::memcmp(&after[i], &on_file[i], sizeof after[i]), 0) << "record " << i + 1;
    waits.clear();
  }
}

TEST_F(ContactForm, TheWriteFailureMessageIsCutToTheStopBoxsWidth) {
  store_contact("Ann Smith");
  app.files.contact.erase();
  terminal.push(key::Enter);  // the delete prompt
  on_idle = [this](const platform::Screen&) {
    on_idle = nullptr;
    terminal.push(key::Enter);
  };
  ASSERT_TRUE(run_form(3));
  EXPECT_EQ(waits.back().screen.text(13, 17, 48),
            platform::centred("'Error: RECORD NOT AVAILABLE Deleting from CONT'", 48));
}

TEST_F(ContactForm, EscInTheStopBoxEndsTheProgram) {
  store_contact("Ann Smith");
  app.files.contact.reset_current();
  terminal.push(key::CtrlEnter);
  on_idle = [this](const platform::Screen&) {
    on_idle = nullptr;
    terminal.push(key::Esc);
  };
  app.RecordAction = screens::Request::Change;
  try {
    contacts::UPD_CONTACT(app);
    ADD_FAILURE() << "the program went on";
  } catch (const platform::ProgramExit& e) {
    EXPECT_EQ(e.code, 0);
  }
  EXPECT_EQ(app.RecordAction, screens::Request::Change);
  EXPECT_EQ(rt.screen().window_depth(), 0u);
}

// ---------------------------------------------------------------- other screens, help

// Ctrl-N (the contact notebook) and Ctrl-C (the calendar) come back to the field being
// edited, the cursor where it was and the text typed so far still there.
TEST_F(ContactForm, CtrlNAndCtrlCComeBackToTheFieldWithWhatWasTyped) {
  struct Case {
    int key;
    int enters;
    const char* before;
    int cursor_col;
    const char* after;
    bool (*check)(const data::ContactRecord&);
  };
  const Case cases[] = {
      {key::CtrlN, 2, "Bo", 12, "b Jones",
       [](const data::ContactRecord& r) { return trimmed(r.NAME) == "Bob Jones"; }},
      {key::CtrlC, 2, "Bo", 12, "b Jones",
       [](const data::ContactRecord& r) { return trimmed(r.NAME) == "Bob Jones"; }},
      {key::CtrlN, 0, "12", 18, "2526",
       [](const data::ContactRecord& r) {
         return r.NEXT_CALLD == platform::make_date(12, 25, 2026);
       }},
      {key::CtrlC, 0, "12", 18, "2526",
       [](const data::ContactRecord& r) {
         return r.NEXT_CALLD == platform::make_date(12, 25, 2026);
       }},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(std::string(t.key == key::CtrlN ? "Ctrl-N in " : "Ctrl-C in ") + t.before);
    waits.clear();
    new_contact();
    for (int i = 0; i < t.enters; ++i) terminal.push(key::Enter);
    terminal.type(t.before);
    terminal.push(t.key);
    size_t typed_wait = 0;
    std::vector<int> rest;
    for (const char* p = t.after; *p; ++p) rest.push_back(static_cast<uint8_t>(*p));
    rest.push_back(key::CtrlEnter);
    on_idle = [&, rest](const platform::Screen& s) {
      Snapshot shot{s.cells()};
      if (called_screen_up(shot)) {
        terminal.push(key::Esc);
        return;
      }
      typed_wait = waits.size() - 1;
      for (int k : rest) terminal.push(k);
      on_idle = nullptr;
    };
    ASSERT_TRUE(run_form(1));
    ASSERT_GT(typed_wait, 0u);
    const Wait& back = waits[typed_wait];
    const int row = t.enters == 0 ? 4 : 5;
    EXPECT_EQ(back.cursor_row, row);
    EXPECT_EQ(back.cursor_col, t.cursor_col);
    EXPECT_TRUE(back.cursor_visible);
    EXPECT_EQ(back.screen.text(row, t.enters == 0 ? 15 : 10, 2), t.before);
    EXPECT_EQ(back.screen.at(row, t.enters == 0 ? 15 : 10).attr, kEditing);
    EXPECT_EQ(app.RecordAction, screens::Request::None);
    EXPECT_TRUE(t.check(app.files.CON));
  }
}

TEST_F(ContactForm, F1ShowsTheFormsHelpTopicAndGivesTheScreenBack) {
  store_contact("Ann Smith");
  EXPECT_TRUE(run_form(2, {key::F1, key::Esc, key::CtrlEsc}));
  ASSERT_EQ(waits.size(), 3u);
  EXPECT_TRUE(waits[1].screen.contains("CONTACT FORM"));
  EXPECT_FALSE(waits[0].screen.contains("CONTACT FORM"));
  EXPECT_EQ(waits[2].screen.cells, waits[0].screen.cells);
  EXPECT_EQ(app.RecordAction, screens::Request::Change);
}

}  // namespace
}  // namespace corvane::testing
