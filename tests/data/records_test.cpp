// Round trips of every layout and the order of the keys built from the records.
#include "data/records.h"

#include <sqlite3.h>

#include <string>
#include <vector>

#include "fixture.h"
#include "platform/io/cp437.h"

namespace corvane::data {
namespace {

using platform::Fill;
using testing::in_order;
using testing::TempDir;

// Literals in the source are UTF-8, while the record buffers hold one CP437 byte per character, so
// text with accents or box characters must pass through here before it goes into a field or is
// compared with one.
std::string cp437(std::string_view utf8) {
  return platform::utf8_to_cp437(utf8);
}

// A text of exactly n characters, every one non-blank and the CP437 ones included.
std::string full(size_t n, std::string_view seed = "é░═Zz") {
  // The seed is converted before it is repeated, so n counts bytes and characters alike and the
  // cut cannot split a character. The default seed gives 5 bytes: full(12) repeats it three times
  // to 15 and cuts back to two whole seeds plus "é░". An empty seed would never end the loop.
  std::string pattern = cp437(seed), out;
  while (out.size() < n) out += pattern;
  out.resize(n);
  return out;
}

// Compares the whole record object, trailing blanks and unused array elements included, so it
// catches differences that comparing trimmed text would miss.
template <class R>
bool same_bytes(const R& a, const R& b) {
  return std::memcmp(&a, &b, sizeof(R)) == 0;
}

TEST(Records, ContactRoundTripsAtFullWidthAndDecimalLimits) {
  TempDir dir;
  Files f(dir.path);
  testing::create_all(f);
  f.contact.clear();
  f.CON.NEXT_CALLD = 109211;
  f.CON.NEXT_CALLT = 8640000;
  put(f.CON.NAME, full(30));
  put(f.CON.COMPANY, full(30, "Ünïcødé"));
  put(f.CON.ADDR_1, full(30));
  put(f.CON.ADDR_2, full(30));
  put(f.CON.CITY, full(20));
  put(f.CON.STATE, "NY");
  f.CON.ZIP = 99999;
  // Thirteen digits do not fit in 32 bits, so the phones exercise the wide decimals, at both signs
  // and at zero.
  f.CON.H_PHONE = 9999999999999;
  f.CON.W_PHONE = -9999999999999;
  f.CON.F_PHONE = 0;
  put(f.CON.USER1, full(25));
  put(f.CON.USER8, full(25, "░▒▓"));
  put(f.CON.USERD[1], full(12));
  put(f.CON.USERD[8], full(12));
  // The copy is taken before the add, so that anything the add itself changed in the buffer would
  // also show as a difference.
  ContactRecord written = f.CON;
  f.contact.add();
  ASSERT_EQ(f.contact.error_code(), 0) << f.contact.error_text();
  int32_t rec = f.contact.current();
  // Closing and opening again makes the read start from what reached the file, not from state left
  // over by the add.
  f.contact.close();
  f.contact.open();
  ASSERT_EQ(f.contact.error_code(), 0) << f.contact.error_text();
  // The buffer is filled with another value first. Without this the written record would still be
  // there, and a read that skipped a field would pass unnoticed.
  f.contact.clear(Fill::Highest);
  f.contact.get(rec);
  ASSERT_EQ(f.contact.error_code(), 0);
  EXPECT_TRUE(same_bytes(f.CON, written));
  EXPECT_EQ(text(f.CON.STATE), "NY");
}

TEST(Records, NoteMemoRoundTripsFullAndEmpty) {
  TempDir dir;
  Files f(dir.path);
  testing::create_all(f);
  struct Case {
    const char* what;
    std::string memo;
  } cases[] = {{"full memo", full(kMemoSize)},
               {"empty memo", ""},
               {"memo with inner blanks", "a   b" + std::string(100, ' ') + "c"}};
  // The third memo is 5 + 100 + 1 = 106 characters, so its "c" lands in the third 39-character row
  // and the second row is wholly blank. It must come back with every inner blank in place.
  for (const Case& c : cases) {
    f.notebook.clear();
    put(f.NTE.DESCRIPTION, full(20));
    put(f.NTE.NOTE_TYPE, "G");
    put(f.NTE.NOTES, c.memo);
    NoteRecord written = f.NTE;
    f.notebook.add();
    ASSERT_EQ(f.notebook.error_code(), 0) << c.what;
    f.notebook.clear(Fill::Highest);
    // Clearing the buffer does not lose the position: current() still gives the record just added.
    f.notebook.get(f.notebook.current());
    EXPECT_TRUE(same_bytes(f.NTE, written)) << c.what;
    EXPECT_EQ(text(f.NTE.NOTES), std::string_view(c.memo)) << c.what;
  }
}

// The notebook keeps its memo as the 39-character lines of the note forms' text area, and
// still reads a memo kept the old way, as one text of all its lines.
TEST(Records, NoteMemoIsStoredAsTheLinesOfItsTextArea) {
  TempDir dir;
  Files f(dir.path);
  testing::create_all(f);
  f.notebook.clear();
  put(f.NTE.NOTE_TYPE, "G");
  // Text is copied straight to row offsets in the cleared memo, so the rest of each row stays
  // blank. Rows 0, 1 and 3 are filled and row 2 is left empty on purpose.
  std::memcpy(f.NTE.NOTES, "Lunch at the", 12);
  const std::string second = cp437("café, ┌─┐");
  // The size is that of the CP437 text, 9 bytes here. The same text in UTF-8 takes 16, which would
  // not match the columns of the row.
  std::memcpy(f.NTE.NOTES + kMemoLine, second.data(), second.size());
  std::memcpy(f.NTE.NOTES + 3 * kMemoLine, "Bob", 3);
  f.notebook.add();
  ASSERT_EQ(f.notebook.error_code(), 0);
  const int32_t rec = f.notebook.current();

  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((dir.path / "NOTEBOOK.DAT").c_str(), &db), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "SELECT NOTES FROM records WHERE RECNO = ?1", -1, &st, nullptr);
  sqlite3_bind_int(st, 1, rec);
  ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
  // Each row loses its trailing blanks and ends in a newline, the last one too. The skipped row
  // becomes an empty line between "┌─┐" and "Bob", and the blank rows after "Bob" are not stored.
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)),
               "Lunch at the\ncafé, ┌─┐\n\nBob\n");
  sqlite3_finalize(st);
  // The older form has no newlines: 12 characters and 27 blanks fill the first row, so "café"
  // begins at offset 39, the start of the second.
  const std::string old_form = "Lunch at the" + std::string(kMemoLine - 12, ' ') + "café";
  sqlite3_prepare_v2(db, "UPDATE records SET NOTES = ?1 WHERE RECNO = ?2", -1, &st, nullptr);
  sqlite3_bind_text(st, 1, old_form.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_int(st, 2, rec);
  ASSERT_EQ(sqlite3_step(st), SQLITE_DONE);
  sqlite3_finalize(st);
  sqlite3_close(db);

  // The same record is read again through the notebook, which was open during the update, so this
  // also shows that it picks up a change made over another connection.
  f.notebook.get(rec);
  ASSERT_EQ(f.notebook.error_code(), 0);
  EXPECT_EQ(std::string_view(f.NTE.NOTES, kMemoLine),
            "Lunch at the" + std::string(kMemoLine - 12, ' '));
  EXPECT_EQ(text(f.NTE.NOTES).substr(kMemoLine), cp437("café"));
}

// The memo's lines as typed, and the lines storage writes: the same, for every kind of row.
TEST(Records, MemoLinesAreTheLinesAsTypedAndAsStored) {
  // Lays the rows out as the text area does, row i at offset i * kMemoLine. As many characters are
  // replaced as are inserted, so the size stays kMemoSize provided no row is longer than
  // kMemoLine.
  const auto grid = [](const std::vector<std::string>& rows) {
    std::string g(kMemoSize, ' ');
    for (size_t i = 0; i < rows.size(); ++i) g.replace(i * kMemoLine, rows[i].size(), rows[i]);
    return g;
  };
  // Both strings are a full row wide, but the second has a blank in its last column, and that
  // alone decides whether the line runs on.
  const std::string l39(kMemoLine, 'x'), l38 = std::string(kMemoLine - 1, 'y') + " ";
  // A byte above 0x7F takes one place in the buffer but several in UTF-8, so the stored text of
  // the full area is longer than kMemoSize.
  std::vector<std::string> all_full(kMemoSize / kMemoLine, std::string(kMemoLine, '\xB3'));
  // A row with a non-blank last column joins the next row unless that one is blank. So "over 1000
  // u" plus 28 dots, 39 characters, runs straight into "nits; ok", while a full row before an
  // empty one stays a line of its own. Blank rows at the end give no lines.
  struct Case {
    const char* what;
    std::vector<std::string> rows;
    std::vector<std::string> lines;
  } cases[] = {
      {"empty", {}, {}},
      {"short rows", {"a", "", "  b  "}, {"a", "", "  b"}},
      {"a word over a row's end", {"over 1000 u" + std::string(28, '.'), "nits; ok"},
       {"over 1000 u" + std::string(28, '.') + "nits; ok"}},
      {"full rows run on until a short one", {l39, l39, "z", l39}, {l39 + l39 + "z", l39}},
      {"a full row before a blank one", {l39, "", "z"}, {l39, "", "z"}},
      {"a blank in the last column ends the line", {l38, "z"}, {std::string(kMemoLine - 1, 'y'), "z"}},
      {"the whole area full", all_full, {std::string(kMemoSize, '\xB3')}},
  };
  TempDir dir;
  Files f(dir.path);
  testing::create_all(f);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((dir.path / "NOTEBOOK.DAT").c_str(), &db), SQLITE_OK);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    f.notebook.clear();
    put(f.NTE.NOTES, grid(c.rows));
    const std::vector<std::string_view> got = memo_lines(f.NTE);
    EXPECT_EQ(std::vector<std::string>(got.begin(), got.end()), c.lines);
    f.notebook.add();
    ASSERT_EQ(f.notebook.error_code(), 0);
    // One newline per line, so the empty memo is expected as an empty string, not as a single
    // newline.
    std::string stored_as;
    for (const std::string& l : c.lines) stored_as += platform::cp437_to_utf8(l) + "\n";
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT NOTES FROM records WHERE RECNO = ?1", -1, &st, nullptr);
    sqlite3_bind_int(st, 1, f.notebook.current());
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))), stored_as);
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
}

// Before any record is read every buffer holds a cleared record: a field that shows it is
// blank, and typing into it in insert mode finds room.
TEST(Records, EveryBufferStartsWithBlankTextAndZeroNumbers) {
  TempDir dir;
  Files f(dir.path);
  const struct {
    const platform::FileSpec& spec;
    const void* buffer;
  } files[] = {{kContactSpec, &f.CON},
               {kNotebookSpec, &f.NTE},
               {kAppointSpec, &f.APP},
               {kControlSpec, &f.CTL}};
  for (const auto& file : files) {
    const auto* bytes = static_cast<const unsigned char*>(file.buffer);
    for (const platform::FieldSpec& field : file.spec.fields) {
      const bool text = field.kind == platform::FieldKind::String ||
                        field.kind == platform::FieldKind::Memo;
      // Bytes taken by one element: the width for text, 8 for a decimal of more than 9 digits and
      // 4 for other numbers. A new field kind of another size needs its own case here, or the loop
      // below checks the wrong range.
      const size_t size = text ? field.width
                          : field.kind == platform::FieldKind::Decimal && field.width > 9 ? 8
                                                                                          : 4;
      // Array elements lie one after another from the field's offset, so size * count covers them
      // all.
      for (size_t i = 0; i < size * field.count; ++i)
        ASSERT_EQ(bytes[field.offset + i], text ? ' ' : 0)
            << file.spec.display_name << ":" << field.name << " byte " << i;
    }
  }
  EXPECT_EQ(std::string(f.CTL.WP_PATH, sizeof f.CTL.WP_PATH), std::string(30, ' '));
}

TEST(Records, AppointArraysRoundTripByElementFromOne) {
  TempDir dir;
  Files f(dir.path);
  testing::create_all(f);
  f.appoint.clear();
  f.APP.DATE = 70000;
  // The number in the text makes each slot different, so elements stored in the wrong order would
  // fail the comparison.
  for (size_t k = 1; k <= 48; ++k) put(f.APP.DAILY[k], "slot " + std::to_string(k) + full(20));
  for (size_t i = 1; i <= 16; ++i) {
    put(f.APP.PR_1[i], "A" + std::to_string(i % 10));
    put(f.APP.CC_1[i], i % 2 ? "X" : " ");
    put(f.APP.PDTL[i], full(20));
  }
  AppointRecord written = f.APP;
  f.appoint.add();
  ASSERT_EQ(f.appoint.error_code(), 0);
  // Only the date is set before the lookup, so everything else compared below must have come from
  // the file.
  f.appoint.clear();
  f.APP.DATE = 70000;
  f.appoint.get_by_key(AppointKey::KEY_DATE);
  ASSERT_EQ(f.appoint.error_code(), 0);
  EXPECT_TRUE(same_bytes(f.APP, written));
  // Seven characters reach just past the number: "slot 1" has six, so the first filler character
  // follows, while "slot 48" takes all seven.
  EXPECT_EQ(text(f.APP.DAILY[1]).substr(0, 7), "slot 1" + cp437("é"));
  EXPECT_EQ(text(f.APP.DAILY[48]).substr(0, 7), "slot 48");
}

TEST(Records, TextIsStoredAsReadableUtf8WithoutTrailingBlanks) {
  TempDir dir;
  Files f(dir.path);
  testing::create_all(f);
  f.contact.clear();
  put(f.CON.NAME, cp437("Café ░═"));
  f.CON.ZIP = 1234;
  f.contact.add();
  f.contact.close();
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((dir.path / "CONTACT.DAT").c_str(), &db), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "SELECT NAME, ZIP, USERD_8 FROM records", -1, &st, nullptr);
  ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "Café ░═");
  EXPECT_EQ(sqlite3_column_int(st, 1), 1234);
  // Array elements have columns of their own, here USERD_8. A blank one is stored as an empty
  // string, not as NULL, which would fail this comparison.
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 2)), "");
  sqlite3_finalize(st);
  sqlite3_close(db);
}

// Adds a contact with the given name, date and time and returns its record number.
int32_t add_contact(Files& f, std::string_view name, int32_t date = 0, int32_t time = 0,
                    std::string_view user1 = "") {
  // Clearing first keeps fields of the previous contact out of this one.
  f.contact.clear();
  put(f.CON.NAME, cp437(name));
  put(f.CON.USER1, cp437(user1));
  f.CON.NEXT_CALLD = date;
  f.CON.NEXT_CALLT = time;
  f.contact.add();
  // An ASSERT cannot be used here, because it returns without a value and this function returns
  // the record number.
  EXPECT_EQ(f.contact.error_code(), 0) << name;
  return f.contact.current();
}

TEST(Records, NameKeyIgnoresCaseKeepsDuplicatesInRecordOrderAndFoldsAccents) {
  TempDir dir;
  Files f(dir.path);
  testing::create_all(f);
  int32_t smith = add_contact(f, "Smith");
  int32_t adams = add_contact(f, "adams");
  int32_t smith2 = add_contact(f, "SMITH");
  int32_t eclair = add_contact(f, "éclair");  // folds to É, which CP437 orders after Z
  int32_t baker = add_contact(f, "Baker");
  int32_t blank = add_contact(f, "");
  int32_t ezra = add_contact(f, "Ezra");
  int32_t able = add_contact(f, "âble");  // â has no capital in CP437: folds to plain A
  (void)blank;
  // Eight contacts were added and seven are listed: the one with a blank name has no place in this
  // key. "Smith" and "SMITH" count as equal and so keep the order in which they were added.
  EXPECT_EQ(in_order(f.contact, ContactKey::KEY_NAME),
            (std::vector<int32_t>{able, adams, baker, ezra, smith, smith2, eclair}));
}

TEST(Records, DateKeyPutsNoTimeFirstAndLeavesOutRecordsWithoutDateAndTime) {
  TempDir dir;
  Files f(dir.path);
  testing::create_all(f);
  int32_t late = add_contact(f, "a", 70001, 2520001);
  int32_t with_time = add_contact(f, "b", 70000, 2520001);
  int32_t no_time = add_contact(f, "c", 70000, 0);
  add_contact(f, "d", 0, 0);
  int32_t earlier = add_contact(f, "e", 69999, 8640000);
  int32_t time_only = add_contact(f, "f", 0, 100);
  // The date decides before the time: 69999 precedes 70000 despite its larger time, and within
  // 70000 time 0 precedes 2520001. Contact "d" has neither and is left out, while "f" stays in, at
  // date 0, because its time is set.
  EXPECT_EQ(in_order(f.contact, ContactKey::KEY_DATE),
            (std::vector<int32_t>{time_only, earlier, no_time, with_time, late}));
}

TEST(Records, BlankKeyIsLeftOutUntilTheFieldIsFilled) {
  TempDir dir;
  Files f(dir.path);
  testing::create_all(f);
  int32_t a = add_contact(f, "Ann", 0, 0, "red");
  int32_t b = add_contact(f, "Bob", 0, 0, "");
  EXPECT_EQ(in_order(f.contact, ContactKey::KEY_USR1), (std::vector<int32_t>{a}));
  // Being left out applies to each key separately: Bob is missing from the USER1 key but still
  // listed by name.
  EXPECT_EQ(in_order(f.contact, ContactKey::KEY_NAME), (std::vector<int32_t>{a, b}));
  // A rewrite acts on the current record, so the contact must be read before its field is changed.
  f.contact.get(b);
  put(f.CON.USER1, "blue");
  f.contact.rewrite();
  ASSERT_EQ(f.contact.error_code(), 0);
  // "blue" sorts before "red", so Bob now comes first although his record was added later.
  EXPECT_EQ(in_order(f.contact, ContactKey::KEY_USR1), (std::vector<int32_t>{b, a}));
  f.contact.get(a);
  put(f.CON.USER1, "");
  f.contact.rewrite();
  EXPECT_EQ(in_order(f.contact, ContactKey::KEY_USR1), (std::vector<int32_t>{b}));
}

TEST(Records, ReadByKeyFindsTheFirstInKeyOrderOrLeavesTheBuffer) {
  TempDir dir;
  Files f(dir.path);
  testing::create_all(f);
  add_contact(f, "Zed");
  int32_t first = add_contact(f, "Kim", 0, 0, "one");
  add_contact(f, "KIM", 0, 0, "two");
  f.contact.clear();
  put(f.CON.NAME, "kim");
  f.contact.get_by_key(ContactKey::KEY_NAME);
  ASSERT_EQ(f.contact.error_code(), 0);
  EXPECT_EQ(f.contact.current(), first);
  EXPECT_EQ(text(f.CON.USER1), "one");

  ContactRecord before = f.CON;
  put(before.NAME, "Nobody");
  // The buffer and the copy are made equal, "Nobody" included, so the comparison after the failed
  // lookup shows whether it touched any byte.
  f.CON = before;
  f.contact.get_by_key(ContactKey::KEY_NAME);
  EXPECT_EQ(f.contact.error_code(), platform::err::RecordNotFound);
  EXPECT_EQ(f.contact.error_text(), "RECORD NOT FOUND");
  EXPECT_TRUE(same_bytes(f.CON, before));
}

TEST(Records, ControlFileFromTheBuildHoldsRecordOne) {
  TempDir dir;
  // The test works on a copy because it rewrites record 1, which would otherwise change the file
  // in the build directory.
  std::filesystem::copy_file(std::filesystem::path(CORVANE_BINARY_DIR) / "CONTROL.DAT",
                             dir.path / "CONTROL.DAT");
  Files f(dir.path);
  f.control.open();
  ASSERT_EQ(f.control.error_code(), 0) << f.control.error_text();
  f.control.get(1);
  ASSERT_EQ(f.control.error_code(), 0);
  EXPECT_EQ(text(f.CTL.WP_PATH), "vi");
  for (size_t i = 1; i <= 8; ++i) EXPECT_EQ(text(f.CTL.USERD[i]), "");
  put(f.CTL.USERD[3], "Birthday");
  f.control.rewrite();
  ASSERT_EQ(f.control.error_code(), 0);
  f.control.get(2);
  EXPECT_EQ(f.control.error_code(), platform::err::RecordNotFound);
  EXPECT_EQ(text(f.CTL.USERD[3]), "Birthday");  // the failed read left the buffer alone
  // Opening again shows that the rewrite reached the file and not just the buffer.
  f.control.close();
  f.control.open();
  f.control.get(1);
  EXPECT_EQ(text(f.CTL.USERD[3]), "Birthday");
}

TEST(Records, RewriteOrDeleteWithoutCurrentRecordIsRefused) {
  TempDir dir;
  Files f(dir.path);
  testing::create_all(f);
  add_contact(f, "Ann");
  // Adding a contact leaves it current, so the position has to be dropped to reach the refused
  // case.
  f.contact.reset_current();
  f.contact.rewrite();
  EXPECT_EQ(f.contact.error_code(), platform::err::RecordNotAvailable);
  f.contact.erase();
  EXPECT_EQ(f.contact.error_code(), platform::err::RecordNotAvailable);
  EXPECT_EQ(in_order(f.contact, ContactKey::KEY_NAME).size(), 1u);
}

}  // namespace
}  // namespace corvane::data
