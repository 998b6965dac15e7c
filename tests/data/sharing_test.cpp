// The data files stay readable by other programs (the sqlite3 shell, a report) while the
// program has them open, also while a browse holds its key cache, and what the program
// writes is there for them at once.
#include <sqlite3.h>

#include "fixture.h"

namespace corvane::data::testing {
namespace {

// What another program reads, without waiting for any lock: the names in record order,
// or the SQLite error when it cannot read.
std::vector<std::string> names_seen_by_another_reader(const std::filesystem::path& file,
                                                      const char* sql) {
  sqlite3* db = nullptr;
  std::vector<std::string> out;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    out.push_back(std::string("error: ") + sqlite3_errmsg(db));
    sqlite3_close(db);
    return out;
  }
  sqlite3_stmt* st = nullptr;
  int rc = sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
  if (rc == SQLITE_OK) {
    while ((rc = sqlite3_step(st)) == SQLITE_ROW)
      out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
  }
  if (rc != SQLITE_DONE) out.push_back(std::string("error: ") + sqlite3_errmsg(db));
  sqlite3_finalize(st);
  sqlite3_close(db);
  return out;
}

TEST(Sharing, AnotherReaderSeesTheFilesWhileTheyAreOpenAndBrowsed) {
  TempDir dir;
  Files f(dir.path);
  create_all(f);  // and opened
  auto add = [&](const char* name) {
    f.contact.clear();
    put(f.CON.NAME, name);
    f.contact.add();
    ASSERT_EQ(f.contact.error_code(), 0) << f.contact.error_text();
  };
  const auto data = dir.path / "CONTACT.DAT";
  const auto keys = dir.path / "CONTACT.KEY";
  const char* by_record = "SELECT NAME FROM records ORDER BY RECNO";
  const char* key_rows = "SELECT count(*) FROM KEY_NAME";

  add("Before");
  EXPECT_EQ(names_seen_by_another_reader(data, by_record), std::vector<std::string>{"Before"});

  // A browse holds its key cache and reads; another reader still gets in.
  f.contact.cache_key(ContactKey::KEY_NAME);
  EXPECT_EQ(in_order(f.contact, ContactKey::KEY_NAME).size(), 1u);
  EXPECT_EQ(names_seen_by_another_reader(data, by_record), std::vector<std::string>{"Before"});
  EXPECT_EQ(names_seen_by_another_reader(keys, key_rows), std::vector<std::string>{"1"});

  // A write from the browse's form is on disk for others at once, and the browse goes on.
  add("During");
  EXPECT_EQ(names_seen_by_another_reader(data, by_record),
            (std::vector<std::string>{"Before", "During"}));
  EXPECT_EQ(names_seen_by_another_reader(keys, key_rows), std::vector<std::string>{"2"});
  EXPECT_EQ(in_order(f.contact, ContactKey::KEY_NAME).size(), 2u);

  f.contact.release_cache(ContactKey::KEY_NAME);
  add("After");
  EXPECT_EQ(names_seen_by_another_reader(data, by_record),
            (std::vector<std::string>{"Before", "During", "After"}));
}

}  // namespace
}  // namespace corvane::data::testing
