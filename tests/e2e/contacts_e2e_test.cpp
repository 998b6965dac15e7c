// The contact manager in a real terminal: from the main menu to the name browse, a contact
// added on the form, found again by the locator, changed and deleted; what the file holds
// afterwards is read with SQLite, as another program would.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui/datetime.h"
#include "platform/ui/screen.h"
#include "program.h"

namespace corvane::e2e {
namespace {

namespace fs = std::filesystem;
namespace colour = platform::colour;

class ContactsE2E : public ::testing::Test {
 protected:
  // Waits until the name browse is back (the form covers its title) and shows the text.
  static bool browse_shows(TmuxSession& t, const std::string& text) {
    return t.wait_until([&](const auto& lines) {
      bool title = false, found = false;
      for (const auto& l : lines) {
        title = title || l.find("Contact Record by Name") != std::string::npos;
        found = found || l.find(text) != std::string::npos;
      }
      return title && found;
    });
  }
  // Whether the text stands on the screen in the browse bar's colours, cyan on black.
  static bool highlighted(TmuxSession& t, const std::string& text) {
    const auto lines = t.lines();
    const auto cells = t.cells();
    for (size_t r = 0; r < lines.size(); ++r) {
      const size_t at = t.text_at(static_cast<int>(r) + 1, 1, 80).find(text);
      if (at == std::string::npos) continue;
      // Box characters take several bytes: count columns, not bytes.
      const std::string before = t.text_at(static_cast<int>(r) + 1, 1, 80).substr(0, at);
      size_t col = 0;
      for (unsigned char ch : before) col += (ch & 0xC0) != 0x80;
      return cells[r][col].fg == colour::Cyan && cells[r][col].bg == colour::Black;
    }
    return false;
  }
  // The contacts on disk as "NAME|COMPANY", in record order.
  std::vector<std::string> stored() const {
    std::vector<std::string> out;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2((dir.path() / "CONTACT.DAT").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) ==
        SQLITE_OK) {
      sqlite3_stmt* st = nullptr;
      sqlite3_prepare_v2(db, "SELECT NAME, COMPANY FROM records ORDER BY RECNO", -1, &st, nullptr);
      while (st && sqlite3_step(st) == SQLITE_ROW)
        out.push_back(std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))) + "|" +
                      reinterpret_cast<const char*>(sqlite3_column_text(st, 1)));
      sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return out;
  }
  // The rows a query gives on CONTACT.DAT, each row's columns joined by "|".
  std::vector<std::string> query(const std::string& sql) const {
    std::vector<std::string> out;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2((dir.path() / "CONTACT.DAT").c_str(), &db, SQLITE_OPEN_READWRITE,
                        nullptr) == SQLITE_OK) {
      sqlite3_stmt* st = nullptr;
      sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
      while (st && sqlite3_step(st) == SQLITE_ROW) {
        std::string row;
        for (int i = 0; i < sqlite3_column_count(st); ++i) {
          const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
          row += (i ? "|" : "") + std::string(text ? text : "");
        }
        out.push_back(row);
      }
      sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return out;
  }
  // From the main menu to the name browse (or the add form, when there is no contact).
  static void open_name_browse(TmuxSession& t) {
    ASSERT_TRUE(t.wait_for_text("Corvane - Personal Contact Organizer")) << t.dump();
    t.send_keys({"Enter"});
    ASSERT_TRUE(t.wait_for_text("Corvane - Contact Manager")) << t.dump();
    t.send_text("r");  // "Record by Date" -> "Record by Name"
    t.send_keys({"Enter"});
  }
  // Ctrl-Esc from the name browse back to the main menu, and the main menu's Ctrl-Esc.
  static void quit_from_browse(TmuxSession& t) {
    t.send_keys({"F12"});
    ASSERT_TRUE(t.wait_until([&](const auto& lines) {
      for (const auto& l : lines)
        if (l.find("Contact Record by Name") != std::string::npos) return false;
      return true;
    })) << t.dump();
    t.send_keys({"F12"});
    ASSERT_TRUE(t.wait_for_text("Corvane - Personal Contact Organizer")) << t.dump();
    t.send_keys({"F12"});
    EXPECT_EQ(t.wait_for_exit(), 0) << t.dump();
  }
  DataDir dir;
};

// The next call typed as it is written: "12-24-26" and "9.15". The add form opens with the
// date blank and the cursor in it; the record holds December 24, 2026 at 09:15.
TEST_F(ContactsE2E, ANextCallTypedWithDashesAndAPointIsStoredAsThatDayAndTime) {
  SKIP_WITHOUT_TMUX();
  TmuxSession t(corvane_in(dir.path()));
  open_name_browse(t);
  ASSERT_TRUE(t.wait_for_text("Record will be Added")) << t.dump();
  ASSERT_TRUE(t.wait_until([&](const auto&) { return t.cursor().row == 4; })) << t.dump();
  EXPECT_EQ(t.text_at(4, 2, 30), "Next Call                     ") << t.dump();
  EXPECT_EQ(t.cursor().col, 15);
  EXPECT_TRUE(t.cursor().visible);

  t.send_text("12-24-26");
  t.send_text("9.15");
  ASSERT_TRUE(t.wait_until([&](const auto&) { return t.cursor().row == 5; })) << t.dump();
  EXPECT_EQ(t.text_at(4, 15, 15), "12/24/26  09:15") << t.dump();
  t.send_text("Date, Dora");
  t.send_keys({"F10"});
  ASSERT_TRUE(browse_shows(t, "Date, Dora")) << t.dump();
  EXPECT_EQ(query("SELECT NAME, NEXT_CALLD, NEXT_CALLT FROM records"),
            (std::vector<std::string>{
                "Date, Dora|" + std::to_string(platform::make_date(12, 24, 2026)) + "|" +
                std::to_string(platform::make_time(9, 15))}));
  quit_from_browse(t);
}

// Numbers wider than their pictures, put into the file by another program, show as "*" and
// come back exactly when the contact is saved after a change to its company only.
TEST_F(ContactsE2E, ValuesWiderThanTheirPicturesSurviveSavingAnotherField) {
  SKIP_WITHOUT_TMUX();
  {
    TmuxSession t(corvane_in(dir.path()));
    open_name_browse(t);
    ASSERT_TRUE(t.wait_for_text("Record will be Added")) << t.dump();
    t.send_keys({"Enter", "Enter"});
    t.send_text("Wide, Walt");
    t.send_keys({"F10"});
    ASSERT_TRUE(browse_shows(t, "Wide, Walt")) << t.dump();
    quit_from_browse(t);
  }
  query("UPDATE records SET W_PHONE = 493012345678, H_PHONE = 1234567890123, ZIP = 123456");

  TmuxSession t(corvane_in(dir.path()));
  open_name_browse(t);
  ASSERT_TRUE(browse_shows(t, "Wide, Walt")) << t.dump();
  t.send_keys({"Enter"});
  ASSERT_TRUE(t.wait_for_text("Record will be Changed")) << t.dump();
  EXPECT_EQ(t.text_at(10, 10, 5), "*****") << t.dump();
  EXPECT_EQ(t.text_at(11, 10, 14), "(***) ***-****") << t.dump();
  EXPECT_EQ(t.text_at(12, 10, 14), "(***) ***-****") << t.dump();
  t.send_keys({"Enter", "Enter", "Enter"});
  t.send_text("Acme");
  t.send_keys({"F10"});
  ASSERT_TRUE(browse_shows(t, "Acme")) << t.dump();
  EXPECT_EQ(query("SELECT COMPANY, W_PHONE, H_PHONE, F_PHONE, ZIP FROM records"),
            (std::vector<std::string>{"Acme|493012345678|1234567890123|0|123456"}));
  quit_from_browse(t);
}

TEST_F(ContactsE2E, AddFindChangeAndDeleteThroughTheNameBrowse) {
  SKIP_WITHOUT_TMUX();
  TmuxSession t(corvane_in(dir.path()));
  ASSERT_TRUE(t.wait_for_text("Corvane - Personal Contact Organizer")) << t.dump();
  t.send_keys({"Enter"});
  ASSERT_TRUE(t.wait_for_text("Corvane - Contact Manager")) << t.dump();
  t.send_text("r");  // "Record by Date" -> "Record by Name"
  t.send_keys({"Enter"});
  // An empty file: the form opens at once to add the first contact.
  ASSERT_TRUE(t.wait_for_text("Record will be Added")) << t.dump();
  t.send_keys({"Enter", "Enter"});  // past the next-call date and time
  t.send_text("Smith, Ann");
  t.send_keys({"Enter"});
  t.send_text("Acme");
  t.send_keys({"F10"});  // Ctrl-Enter: save
  ASSERT_TRUE(browse_shows(t, "Smith, Ann")) << t.dump();
  EXPECT_EQ(stored(), (std::vector<std::string>{"Smith, Ann|Acme"}));

  // A second one through Ins, then the locator finds each.
  t.send_keys({"IC"});
  ASSERT_TRUE(t.wait_for_text("Record will be Added")) << t.dump();
  t.send_keys({"Enter", "Enter"});
  t.send_text("Baker, Bob");
  t.send_keys({"F10"});
  ASSERT_TRUE(browse_shows(t, "Baker, Bob")) << t.dump();
  // The bar (cyan on black) is on the new record.
  EXPECT_TRUE(highlighted(t, "Baker, Bob")) << t.dump();
  EXPECT_EQ(stored().size(), 2u);

  t.send_text("sm");
  ASSERT_TRUE(t.wait_until([&](const auto&) { return highlighted(t, "Smith, Ann"); })) << t.dump();

  // Change the company of the highlighted contact.
  t.send_keys({"Enter"});
  ASSERT_TRUE(t.wait_for_text("Record will be Changed")) << t.dump();
  t.send_keys({"Enter", "Enter", "Enter", "C-Home"});
  t.send_text("Acme Widgets");
  t.send_keys({"F10"});
  ASSERT_TRUE(browse_shows(t, "Acme Widgets")) << t.dump();
  EXPECT_EQ(stored(), (std::vector<std::string>{"Smith, Ann|Acme Widgets", "Baker, Bob|"}));

  // Delete it: the prompt waits for Enter.
  t.send_keys({"DC"});
  ASSERT_TRUE(t.wait_for_text("Press Enter to Delete")) << t.dump();
  t.send_keys({"Enter"});
  ASSERT_TRUE(t.wait_until([&](const auto& lines) {
    for (const auto& l : lines)
      if (l.find("Smith, Ann") != std::string::npos) return false;
    return true;
  })) << t.dump();
  EXPECT_EQ(stored(), (std::vector<std::string>{"Baker, Bob|"}));

  send_esc(t);
  ASSERT_TRUE(t.wait_until([&](const auto& lines) {
    for (const auto& l : lines)
      if (l.find("Contact Record by Name") != std::string::npos) return false;
    return true;
  })) << t.dump();
  ASSERT_TRUE(t.wait_for_text("Record by Name")) << t.dump();
  send_esc(t);
  ASSERT_TRUE(t.wait_until([&](const auto& lines) {
    for (const auto& l : lines)
      if (l.find("Corvane - Contact Manager") != std::string::npos) return false;
    return true;
  })) << t.dump();
  t.send_keys({"F12"});
  EXPECT_EQ(t.wait_for_exit(), 0) << t.dump();
}

}  // namespace
}  // namespace corvane::e2e
