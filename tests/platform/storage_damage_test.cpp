// Files damaged in ways SQLite itself does not notice on opening: record numbers no record
// of ours can have, put there with the sqlite3 shell, and a records tree out of order that
// would send a read in record order round in circles.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "../temp_dir.h"
#include "data/records.h"
#include "storage_people.h"

namespace corvane::platform::testing {
namespace {

namespace fs = std::filesystem;
using corvane::testing::TempDir;

void make_people(const fs::path& dir) {
  Person rec{};
  KeyedFile f(kPeople, dir, &rec);
  f.create();
  ASSERT_EQ(f.error_code(), 0) << f.error_text();
  for (const char* name : {"ANNA", "BERT", "CARL"}) {
    f.clear();
    std::memcpy(rec.NAME, name, 4);
    f.add();
    ASSERT_EQ(f.error_code(), 0) << f.error_text();
  }
  f.close();
}

TEST(StorageDamage, RecordNumbersOutsideTheRangeRefuseTheFile) {
  for (const char* recno : {"5000000000", "2147483648", "0", "-3"}) {
    TempDir tmp;
    make_people(tmp.path);
    const fs::path data = tmp.path / (std::string(kPeople.stem) + ".DAT");
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(data.c_str(), &db), SQLITE_OK);
    const std::string sql = std::string("UPDATE records SET RECNO = ") + recno + " WHERE RECNO = 2";
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);

    Person rec{};
    KeyedFile f(kPeople, tmp.path, &rec);
    f.open();
    EXPECT_EQ(f.error_code(), err::InvalidDataFile) << recno;
    EXPECT_FALSE(f.is_open()) << recno;
    f.rebuild_keys();  // nor can its keys be built over it
    EXPECT_EQ(f.error_code(), err::InvalidDataFile) << recno;
  }
}

TEST(StorageDamage, TheHighestRecordNumberStillOpens) {
  TempDir tmp;
  make_people(tmp.path);
  const fs::path data = tmp.path / (std::string(kPeople.stem) + ".DAT");
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(data.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "UPDATE records SET RECNO = 2147483647 WHERE RECNO = 3", nullptr,
                         nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  fs::remove(tmp.path / (std::string(kPeople.stem) + ".KEY"));
  Person rec{};
  KeyedFile f(kPeople, tmp.path, &rec);
  f.rebuild_keys();
  ASSERT_EQ(f.error_code(), 0) << f.error_text();
  f.get(2147483647);
  EXPECT_EQ(f.error_code(), 0) << f.error_text();
  EXPECT_EQ(std::string(rec.NAME, 4), "CARL");
}

// A notebook whose records tree is out of order (found by fuzzing the opening of a data
// file): read in record order it gave 1, 2, 3, 1, 2, 3 ... for ever. Now it is refused when
// opened, and were it not, every read goes forward or reports the damage.
TEST(StorageDamage, ARecordsTreeOutOfOrderEndsTheReadInsteadOfCircling) {
  std::ifstream in(fs::path(CORVANE_SOURCE_DIR) / "fuzz/corpus/data_open/record_order_cycles",
                   std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  ASSERT_GT(bytes.size(), 1u);
  TempDir tmp;
  {
    std::ofstream out(tmp.path / "NOTEBOOK.DAT", std::ios::binary);
    out.write(bytes.data() + 1, static_cast<std::streamsize>(bytes.size() - 1));
  }
  data::NoteRecord note{};
  KeyedFile f(data::kNotebookSpec, tmp.path, &note);
  f.open();
  if (f.error_code() == err::KeyFileMustBeRebuilt) f.rebuild_keys();
  if (!f.is_open()) {  // seen as damaged already when opened: as good
    EXPECT_EQ(f.error_code(), err::InvalidDataFile) << f.error_text();
    return;
  }
  f.on_fatal([](std::string_view, int, std::string_view) {});
  for (Key key : {RecordOrder}) {
    f.set_start(key);
    std::set<int32_t> seen;
    int reads = 0;
    for (; reads < 1000; ++reads) {
      f.next();
      if (f.error_code() != 0) break;
      EXPECT_TRUE(seen.insert(f.current()).second) << "record " << f.current();
    }
    EXPECT_LT(reads, 1000) << "the read never ended";
  }
}

}  // namespace
}  // namespace corvane::platform::testing
