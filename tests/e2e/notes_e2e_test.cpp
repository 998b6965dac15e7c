// Notes in a real terminal: a general note with its text written from the notebook menu, and
// a contact note from the contact form's Ctrl-N, which the form then announces; the memo on
// disk read with SQLite as lines of text.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "program.h"

namespace corvane::e2e {
namespace {

namespace fs = std::filesystem;

class NotesE2E : public ::testing::Test {
 protected:
  // One column of NOTEBOOK's records, in record order.
  std::vector<std::string> stored(const char* column) const {
    std::vector<std::string> out;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2((dir.path() / "NOTEBOOK.DAT").c_str(), &db, SQLITE_OPEN_READONLY,
                        nullptr) == SQLITE_OK) {
      sqlite3_stmt* st = nullptr;
      const std::string sql = std::string("SELECT ") + column + " FROM records ORDER BY RECNO";
      sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
      while (st && sqlite3_step(st) == SQLITE_ROW)
        out.push_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
      sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return out;
  }
  // Waits until the text shows and `gone` does not.
  static bool shows(TmuxSession& t, const std::string& text, const std::string& gone = "") {
    return t.wait_until([&](const auto& lines) {
      bool found = false;
      for (const auto& l : lines) {
        if (!gone.empty() && l.find(gone) != std::string::npos) return false;
        found = found || l.find(text) != std::string::npos;
      }
      return found;
    });
  }
  // From the main menu to the general notebook's "Notes by Date", which, with no note yet,
  // opens the form to add one.
  static void open_new_general_note(TmuxSession& t) {
    ASSERT_TRUE(shows(t, "Corvane - Personal Contact Organizer")) << t.dump();
    t.send_text("n");
    t.send_keys({"Enter"});
    ASSERT_TRUE(shows(t, "Notebook Main Menu")) << t.dump();
    t.send_keys({"Enter"});
    ASSERT_TRUE(shows(t, "Record will be Added")) << t.dump();
  }
  // Ctrl-Esc from a notebook browse, the notebook menu and the main menu: the program ends.
  static void quit_from_browse(TmuxSession& t) {
    t.send_keys({"F12"});
    ASSERT_TRUE(shows(t, "Notebook Main Menu", "Locate:")) << t.dump();
    t.send_keys({"F12"});
    ASSERT_TRUE(shows(t, "Corvane - Personal Contact Organizer", "Notebook Main Menu"))
        << t.dump();
    t.send_keys({"F12"});
    EXPECT_EQ(t.wait_for_exit(), 0) << t.dump();
  }
  DataDir dir;
};

TEST_F(NotesE2E, AGeneralNoteWithItsTextIsListedAndStoredAsLines) {
  SKIP_WITHOUT_TMUX();
  TmuxSession t(corvane_in(dir.path()));
  open_new_general_note(t);
  t.send_text("030427");
  t.send_text("0930");
  t.send_text("Plan the trip");
  t.send_keys({"Enter"});
  t.send_text("Gus Green");
  t.send_keys({"Enter", "Enter"});
  t.send_text("First line");
  t.send_keys({"Enter"});
  t.send_text("Second line, é and ─");
  t.send_keys({"F10"});
  ASSERT_TRUE(shows(t, "03/04/27  09:30   Plan the trip", "Record will be Added")) << t.dump();
  EXPECT_EQ(stored("NOTES"), (std::vector<std::string>{"First line\nSecond line, é and ─\n"}));
  EXPECT_EQ(stored("NOTE_TYPE"), (std::vector<std::string>{"G"}));
  quit_from_browse(t);
}

// The memo types over what stands there until Ins, which the legend names, switches it to
// insert.
TEST_F(NotesE2E, InsInTheMemoSwitchesFromOverwriteToInsert) {
  SKIP_WITHOUT_TMUX();
  TmuxSession t(corvane_in(dir.path()));
  open_new_general_note(t);
  t.send_text("3-4-27");
  t.send_text("9.30");
  t.send_text("Ins test");
  t.send_keys({"Enter", "Enter", "Enter"});
  t.send_text("abcdef");
  t.send_keys({"Home"});
  t.send_text("1");  // over the "a"
  t.send_keys({"IC"});
  t.send_text("XY");
  ASSERT_TRUE(shows(t, "1XYbcdef")) << t.dump();
  t.send_keys({"F10"});
  ASSERT_TRUE(shows(t, "03/04/27  09:30   Ins test", "Record will be Added")) << t.dump();
  EXPECT_EQ(stored("NOTES"), (std::vector<std::string>{"1XYbcdef\n"}));
  quit_from_browse(t);
}

TEST_F(NotesE2E, AContactNoteFromTheContactFormIsAnnouncedTheNextTimeTheFormOpens) {
  SKIP_WITHOUT_TMUX();
  TmuxSession t(corvane_in(dir.path()));
  ASSERT_TRUE(shows(t, "Corvane - Personal Contact Organizer")) << t.dump();
  t.send_keys({"Enter"});
  ASSERT_TRUE(shows(t, "Corvane - Contact Manager")) << t.dump();
  t.send_text("r");
  t.send_keys({"Enter"});
  ASSERT_TRUE(shows(t, "Record will be Added")) << t.dump();
  t.send_keys({"Enter", "Enter"});
  t.send_text("Smith, Ann");
  t.send_keys({"Enter"});
  t.send_text("Acme");
  t.send_keys({"F10"});
  ASSERT_TRUE(shows(t, "Contact Record by Name", "Record will be Added")) << t.dump();
  t.send_keys({"Enter"});
  ASSERT_TRUE(shows(t, "Record will be Changed")) << t.dump();
  EXPECT_FALSE(shows(t, "THIS CONTACT HAS NOTES.")) << t.dump();
  t.send_keys({"C-n"});
  ASSERT_TRUE(shows(t, "Notebook Menu")) << t.dump();
  t.send_keys({"Down", "Enter"});  // "Notes by Name": none, so the note form opens
  ASSERT_TRUE(shows(t, "Description:")) << t.dump();
  t.send_text("Called");
  t.send_keys({"Enter"});
  t.send_text("Wants 40 units by May.");
  t.send_keys({"F10"});
  ASSERT_TRUE(shows(t, "Notes by Name", "Description:")) << t.dump();
  EXPECT_EQ(stored("NAME"), (std::vector<std::string>{"Smith, Ann"}));
  EXPECT_EQ(stored("COMPANY"), (std::vector<std::string>{"Acme"}));
  EXPECT_EQ(stored("NOTE_TYPE"), (std::vector<std::string>{"C"}));
  EXPECT_EQ(stored("NOTES"), (std::vector<std::string>{"Wants 40 units by May.\n"}));
  // Back to the form: the note line keeps what it found when the form opened.
  send_esc(t);
  ASSERT_TRUE(shows(t, "Notebook Menu", "Locate:")) << t.dump();
  send_esc(t);
  ASSERT_TRUE(shows(t, "Record will be Changed", "Notebook Menu")) << t.dump();
  EXPECT_EQ(t.text_at(12, 48, 23), std::string(23, ' ')) << t.dump();
  t.send_keys({"F12"});
  ASSERT_TRUE(shows(t, "Contact Record by Name", "Record will be Changed")) << t.dump();
  t.send_keys({"Enter"});
  ASSERT_TRUE(shows(t, "THIS CONTACT HAS NOTES.")) << t.dump();
  t.send_keys({"F12"});
  ASSERT_TRUE(shows(t, "Contact Record by Name", "Record will be Changed")) << t.dump();
}

}  // namespace
}  // namespace corvane::e2e
