// The notebook's selections and the indexes behind them: the note browses' selections show the
// rows a reader passing over the other notes shows; a notebook made before the indexes were
// declared opens and gets them, unless it cannot be written just then; indexes that are not
// ours are refused; compaction and rebuilding keep them.
#include <sqlite3.h>
#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include "data/records.h"
#include "fixture.h"
#include "platform/io/cp437.h"

namespace corvane::data {
namespace {

using platform::FieldMatch;
using platform::Fill;
using platform::KeySelection;
using testing::TempDir;

struct NoteRow {
  const char* type;
  int32_t date, time;
  const char* description;
  const char* name;  // UTF-8
  const char* company;
};
const NoteRow kNotes[] = {
    {"C", 70000, 100, "Call", "Smith", "Acme"},
    {"C", 70001, 200, "Visit", "SMITH", "Acme"},  // the key folds case, the match does not
    {"G", 70000, 300, "Call", "Smith", "Acme"},   // another kind
    {"A", 70000, 400, "Lunch", "Smith", "ACME"},
    {"A", 0, 500, "Undated", "", ""},        // the notes of no day
    {"C", 70002, 0, "", "Smith ", "Acme "},  // trailing blanks aside
    {"A", 70000, 50, "Early", "Jones", "Acme"},
    {"C", 69999, 10, "Old", "Sméth", "Acme"},        // CP437 outside ASCII
    {"A", 0, 0, "", "Nobody", "Acme"},               // no entry in the date key
    {"C", 70003, 5, "Later", " Smith", "Acme Inc"},  // a leading blank counts
};

void add_notes(Files& f) {
  for (const NoteRow& n : kNotes) {
    f.notebook.clear();
    put(f.NTE.NOTE_TYPE, n.type);
    f.NTE.DATE = n.date;
    f.NTE.TIME = n.time;
    put(f.NTE.DESCRIPTION, n.description);
    put(f.NTE.NAME, platform::utf8_to_cp437(n.name));
    put(f.NTE.COMPANY, n.company);
    f.notebook.add();
    ASSERT_EQ(f.notebook.error_code(), 0) << f.notebook.error_text();
  }
}

// Record numbers in key order, from the start forward and from the end back, with `keep` as
// the browse's filter passing over the other notes.
std::vector<int32_t> walk(Files& f, platform::Key key, bool forward,
                          const std::function<bool(const NoteRecord&)>& keep) {
  std::vector<int32_t> out;
  f.notebook.clear(forward ? Fill::Lowest : Fill::Highest);
  f.notebook.set_start(key);
  while (forward ? !f.notebook.eof() : !f.notebook.bof()) {
    forward ? f.notebook.next() : f.notebook.previous();
    if (f.notebook.error_code() != 0) break;
    if (keep(f.NTE)) out.push_back(f.notebook.current());
  }
  return out;
}

struct Browse {
  const char* what;
  platform::Key key;
  std::vector<FieldMatch> matches;
  std::function<bool(const NoteRecord&)> filter;
  std::vector<int32_t> rows;  // forward
};
std::vector<Browse> browses() {
  const std::string smith = "Smith", acme = "Acme";
  auto contact_of_name = [=](const NoteRecord& n) {
    return text(n.NOTE_TYPE) == "C" && text(n.NAME) == smith;
  };
  auto contact_of_company = [=](const NoteRecord& n) {
    return text(n.NOTE_TYPE) == "C" && text(n.COMPANY) == acme;
  };
  auto of_day = [](int32_t day) {
    return [=](const NoteRecord& n) { return text(n.NOTE_TYPE) == "A" && n.DATE == day; };
  };
  const FieldMatch c{"NOTE_TYPE", "C"}, a{"NOTE_TYPE", "A"};
  return {
      {"NTE_NAME", NoteKey::KEY_NAME, {c, {"NAME", smith}}, contact_of_name, {1, 6}},
      {"NTE_COMP", NoteKey::KEY_COMP, {c, {"COMPANY", acme}}, contact_of_company, {1, 2, 6, 8}},
      {"NTE_DESC", NoteKey::KEY_DESC, {c, {"COMPANY", acme}}, contact_of_company, {1, 8, 2}},
      {"NTE_DATE", NoteKey::KEY_DATE, {c, {"COMPANY", acme}}, contact_of_company, {8, 1, 2, 6}},
      {"APNB_DATE", NoteKey::KEY_DATE, {a, {"DATE", "", 70000, true}}, of_day(70000), {7, 4}},
      {"APNB_NAME", NoteKey::KEY_NAME, {a, {"DATE", "", 70000, true}}, of_day(70000), {7, 4}},
      {"APNB_COMP date 0", NoteKey::KEY_COMP, {a, {"DATE", "", 0, true}}, of_day(0), {9}},
      {"APNB_DESC date 0", NoteKey::KEY_DESC, {a, {"DATE", "", 0, true}}, of_day(0), {5}},
  };
}

// Each browse, with its selection and without, both ways.
void expect_browses_agree(Files& f) {
  for (const Browse& b : browses()) {
    const std::vector<int32_t> fwd = walk(f, b.key, true, b.filter),
                               back = walk(f, b.key, false, b.filter);
    KeySelection sel(f.notebook, b.key, b.matches);
    ASSERT_TRUE(sel.held()) << b.what;
    auto all = [](const NoteRecord&) { return true; };
    EXPECT_EQ(walk(f, b.key, true, all), fwd) << b.what;
    EXPECT_EQ(walk(f, b.key, false, all), back) << b.what;
    EXPECT_EQ(fwd, b.rows) << b.what;
  }
}

std::vector<std::string> index_names(const std::filesystem::path& data) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(data.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  std::vector<std::string> out;
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "SELECT name FROM sqlite_schema WHERE type = 'index' ORDER BY name", -1,
                     &st, nullptr);
  while (sqlite3_step(st) == SQLITE_ROW)
    out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
  sqlite3_finalize(st);
  sqlite3_close(db);
  return out;
}
const std::vector<std::string> kAllIndexes = {"BY_TYPE_COMPANY", "BY_TYPE_DATE", "BY_TYPE_NAME"};

void run_sql(const std::filesystem::path& data, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(data.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
      << sql << ": " << sqlite3_errmsg(db);
  sqlite3_close(db);
}

// A notebook of the notes above as the program wrote it before the indexes: the same schema
// without them.
void make_notebook_without_indexes(Files& f) {
  testing::create_all(f);
  add_notes(f);
  f.close_all();
  run_sql(f.notebook.data_path(),
          "DROP INDEX BY_TYPE_NAME; DROP INDEX BY_TYPE_COMPANY; DROP INDEX BY_TYPE_DATE");
  ASSERT_TRUE(index_names(f.notebook.data_path()).empty());
}

TEST(NoteSelection, EachNoteBrowseShowsTheRowsOfItsFilter) {
  TempDir dir;
  Files f(dir.path);
  testing::create_all(f);
  add_notes(f);
  EXPECT_EQ(index_names(f.notebook.data_path()), kAllIndexes);
  expect_browses_agree(f);
}

TEST(NoteSelection, ANotebookWithoutTheIndexesOpensAndGetsThem) {
  TempDir dir;
  Files f(dir.path);
  make_notebook_without_indexes(f);
  f.notebook.open();
  ASSERT_EQ(f.notebook.error_code(), 0) << f.notebook.error_text();
  EXPECT_EQ(index_names(f.notebook.data_path()), kAllIndexes);
  expect_browses_agree(f);
  // The records table is left as it was: the same columns, the same rows.
  f.notebook.close();
  run_sql(f.notebook.data_path(), "SELECT NAME, COMPANY, NOTE_TYPE, NOTES FROM records");
  f.notebook.open();
  EXPECT_EQ(testing::in_order(f.notebook, platform::RecordOrder).size(), std::size(kNotes));
}

// The sqlite3 shell reading the file while the program starts: the indexes cannot be written
// then, and the notebook reads the same without them until a later opening adds them.
TEST(NoteSelection, AReaderInTheFileLeavesTheIndexesForALaterOpening) {
  TempDir dir;
  Files f(dir.path);
  make_notebook_without_indexes(f);
  sqlite3* reader = nullptr;
  ASSERT_EQ(sqlite3_open(f.notebook.data_path().c_str(), &reader), SQLITE_OK);
  sqlite3_exec(reader, "BEGIN; SELECT count(*) FROM records", nullptr, nullptr, nullptr);
  f.notebook.open();
  ASSERT_EQ(f.notebook.error_code(), 0) << f.notebook.error_text();
  EXPECT_TRUE(index_names(f.notebook.data_path()).empty());
  expect_browses_agree(f);
  // Writes under a selection go on, and it follows them.
  {
    KeySelection sel(f.notebook, NoteKey::KEY_NAME, {{"NOTE_TYPE", "C"}, {"NAME", "Smith"}});
    sqlite3_exec(reader, "COMMIT", nullptr, nullptr, nullptr);
    f.notebook.get(2);
    put(f.NTE.NAME, "Smith");
    f.notebook.rewrite();
    ASSERT_EQ(f.notebook.error_code(), 0) << f.notebook.error_text();
    EXPECT_EQ(testing::in_order(f.notebook, NoteKey::KEY_NAME), (std::vector<int32_t>{1, 2, 6}));
  }
  sqlite3_close(reader);
  f.notebook.close();
  f.notebook.open();
  ASSERT_EQ(f.notebook.error_code(), 0);
  EXPECT_EQ(index_names(f.notebook.data_path()), kAllIndexes);
}

// A file the program may not write is refused as before, and left as it is.
TEST(NoteSelection, AReadOnlyNotebookWithoutTheIndexesIsLeftAsItIs) {
  TempDir dir;
  Files f(dir.path);
  make_notebook_without_indexes(f);
  std::filesystem::permissions(f.notebook.data_path(), std::filesystem::perms(0444));
  f.notebook.open();
  EXPECT_EQ(f.notebook.error_code(), platform::err::FileOpenedReadOnly);
  EXPECT_TRUE(index_names(f.notebook.data_path()).empty());
}

TEST(NoteSelection, IndexesThatAreNotTheLayoutsAreRefused) {
  const char* cases[] = {
      "CREATE INDEX OTHER ON records(NAME)",
      "DROP INDEX BY_TYPE_NAME; CREATE INDEX BY_TYPE_NAME ON records(NAME, NOTE_TYPE)",
      "DROP INDEX BY_TYPE_DATE; CREATE UNIQUE INDEX BY_TYPE_DATE ON records(NOTE_TYPE, DATE, "
      "RECNO)",
      "DROP INDEX BY_TYPE_DATE; CREATE INDEX BY_TYPE_DATE ON records(NOTE_TYPE, DATE) WHERE "
      "NOTE_TYPE = 'A'",
  };
  for (const char* sql : cases) {
    TempDir dir;
    Files f(dir.path);
    testing::create_all(f);
    f.close_all();
    run_sql(f.notebook.data_path(), sql);
    f.notebook.open();
    EXPECT_EQ(f.notebook.error_code(), platform::err::InvalidDataFile) << sql;
  }
}

TEST(NoteSelection, CompactionAndRebuildingKeepTheIndexes) {
  TempDir dir;
  Files f(dir.path);
  testing::create_all(f);
  add_notes(f);
  f.notebook.get(3);
  f.notebook.erase();
  f.notebook.compact();
  ASSERT_EQ(f.notebook.error_code(), 0) << f.notebook.error_text();
  EXPECT_EQ(index_names(f.notebook.data_path()), kAllIndexes);
  {
    KeySelection sel(f.notebook, NoteKey::KEY_NAME, {{"NOTE_TYPE", "C"}, {"NAME", "Smith"}});
    EXPECT_EQ(testing::in_order(f.notebook, NoteKey::KEY_NAME), (std::vector<int32_t>{1, 5}));
  }
  f.notebook.rebuild_keys();
  ASSERT_EQ(f.notebook.error_code(), 0) << f.notebook.error_text();
  EXPECT_EQ(index_names(f.notebook.data_path()), kAllIndexes);
  KeySelection sel(f.notebook, NoteKey::KEY_DATE, {{"NOTE_TYPE", "A"}, {"DATE", "", 70000, true}});
  EXPECT_EQ(testing::in_order(f.notebook, NoteKey::KEY_DATE), (std::vector<int32_t>{6, 3}));
}

}  // namespace
}  // namespace corvane::data
