// Rebuilding the keys from the records: the key tables afterwards hold exactly the entries
// the adds, rewrites and deletes made one by one, also for a file whose keys do not fit in
// memory at once (sorted in runs on disk and merged); and a rebuild that fails part way, on a
// full disk or a failing read, leaves no key file behind that an open would take as good.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "../fault_sweep.h"
#include "../temp_dir.h"
#include "platform/files/storage.h"
#include "platform/files/storage_vfs.h"
#include "platform/io/cp437.h"

namespace corvane::platform {
namespace {

namespace fs = std::filesystem;

// A stock item: a short name, a long code (wide enough that a few thousand codes fill the
// memory a rebuild sorts in), a date and time that may be negative, a wide amount.
struct Item {
  char NAME[6];
  char CODE[3000];
  int32_t DATE;
  int32_t TIME;
  int64_t AMOUNT;
};
constexpr FieldSpec kFields[] = {
    {"NAME", FieldKind::String, offsetof(Item, NAME), 6, 1},
    {"CODE", FieldKind::String, offsetof(Item, CODE), 3000, 1},
    {"DATE", FieldKind::Long, offsetof(Item, DATE), 0, 1},
    {"TIME", FieldKind::Long, offsetof(Item, TIME), 0, 1},
    {"AMOUNT", FieldKind::Decimal, offsetof(Item, AMOUNT), 12, 1},
};
constexpr KeySpec kKeys[] = {
    key_of("KEY_NAME", kFields, {"NAME"}),
    key_of("KEY_CODE", kFields, {"CODE"}),
    key_of("KEY_WHEN", kFields, {"DATE", "TIME"}),
    key_of("KEY_NAME_AMOUNT", kFields, {"NAME", "AMOUNT"}),
};
const FileSpec kSpec{"STOCK", "STOCK", sizeof(Item), kFields, kKeys};

using Entries = std::vector<std::pair<std::string, int64_t>>;  // (value, record) in key order

void put(char* field, size_t width, const std::string& cp437) {
  std::memset(field, ' ', width);
  std::memcpy(field, cp437.data(), std::min(width, cp437.size()));
}

// Names that fold to the same key in several spellings (CP437 0x82 is e acute, 0x90 its
// capital), blank ones that make no entry, and ones that differ only past the first bytes.
const char* const kNames[] = {"smith", "SMITH", "Smith", "caf\x82", "CAF\x90", "",
                              "a",     "b ",    " b",    "zz",      "\xE1",    "\x01"};

// A random item; about one in eight has no code, one in eight a zero date and time.
Item random_item(std::mt19937& rng) {
  Item it{};
  put(it.NAME, sizeof it.NAME, kNames[rng() % std::size(kNames)]);
  std::string code;
  if (rng() % 8 != 0) {
    // Few distinct codes, so that equal values span the sorted runs; some long ones.
    code = "Part-" + std::to_string(rng() % 40);
    if (rng() % 4 == 0) code += std::string(100 + rng() % 2800, static_cast<char>('a' + rng() % 3));
  }
  put(it.CODE, sizeof it.CODE, code);
  const bool dated = rng() % 8 != 0;
  it.DATE = dated ? static_cast<int32_t>(rng() % 2000) - 1000 : 0;
  it.TIME = dated ? static_cast<int32_t>(rng() % 7) - 3 : 0;
  it.AMOUNT = static_cast<int64_t>(rng() % 2000) - 1000;
  if (rng() % 5 == 0) it.AMOUNT *= 1000000000;
  return it;
}

// Every key's entries as the key file holds them, in key order.
std::vector<Entries> key_tables(const fs::path& key_file) {
  std::vector<Entries> out;
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open_v2(key_file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  for (const KeySpec& k : kKeys) {
    Entries e;
    sqlite3_stmt* st = nullptr;
    std::string sql =
        std::string("SELECT value, record FROM \"") + k.name + "\" ORDER BY value, record";
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << k.name;
    while (sqlite3_step(st) == SQLITE_ROW)
      e.emplace_back(std::string(static_cast<const char*>(sqlite3_column_blob(st, 0)),
                                 static_cast<size_t>(sqlite3_column_bytes(st, 0))),
                     sqlite3_column_int64(st, 1));
    sqlite3_finalize(st);
    out.push_back(std::move(e));
  }
  sqlite3_close(db);
  return out;
}

// The entries every key should have for these records (record number -> item).
std::vector<Entries> expected_keys(const std::vector<std::pair<int64_t, Item>>& records) {
  std::vector<Entries> out(std::size(kKeys));
  for (size_t k = 0; k < std::size(kKeys); ++k) {
    for (const auto& [recno, item] : records) {
      std::string v = key_value(kSpec, static_cast<int>(k), &item);
      if (!v.empty()) out[k].emplace_back(std::move(v), recno);
    }
    std::sort(out[k].begin(), out[k].end());
  }
  return out;
}

void expect_same_keys(const std::vector<Entries>& got, const std::vector<Entries>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t k = 0; k < want.size(); ++k) {
    EXPECT_EQ(got[k].size(), want[k].size()) << kKeys[k].name;
    // The first difference, rather than thousands of lines of blobs.
    auto [g, w] = std::mismatch(got[k].begin(), got[k].end(), want[k].begin(), want[k].end());
    if (g != got[k].end() || w != want[k].end())
      ADD_FAILURE() << kKeys[k].name << ": first difference at entry " << (g - got[k].begin());
  }
}

// Nothing a failed or finished rebuild may leave beside the files: a new key file in the
// making, or a journal.
void expect_no_leftovers(const fs::path& dir) {
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    EXPECT_EQ(name.find(".new"), std::string::npos) << name;
    EXPECT_EQ(name.find("journal"), std::string::npos) << name;
  }
}

// Writes the records straight into the records table of a new file (the columns as the file
// keeps them), as a file made elsewhere or kept from an earlier version would be; no keys.
std::vector<std::pair<int64_t, Item>> write_records(const fs::path& dir, int count, unsigned seed) {
  Item buffer{};
  KeyedFile file{kSpec, dir, &buffer};
  file.create();
  EXPECT_EQ(file.error_code(), 0);
  file.close();
  std::mt19937 rng(seed);
  std::vector<std::pair<int64_t, Item>> records;
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open((dir / "STOCK.DAT").c_str(), &db), SQLITE_OK);
  sqlite3_exec(db, "PRAGMA synchronous=OFF; BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(
      db, "INSERT INTO records(NAME, CODE, DATE, TIME, AMOUNT) VALUES(?1, ?2, ?3, ?4, ?5)", -1, &st,
      nullptr);
  auto text = [](const char* p, size_t width) {
    std::string s(p, width);
    s.erase(s.find_last_not_of(' ') + 1);
    return cp437_to_utf8(s);
  };
  for (int i = 0; i < count; ++i) {
    Item it = random_item(rng);
    const std::string name = text(it.NAME, sizeof it.NAME), code = text(it.CODE, sizeof it.CODE);
    sqlite3_reset(st);
    sqlite3_bind_text(st, 1, name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 2, code.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(st, 3, it.DATE);
    sqlite3_bind_int(st, 4, it.TIME);
    sqlite3_bind_int64(st, 5, it.AMOUNT);
    EXPECT_EQ(sqlite3_step(st), SQLITE_DONE);
    records.emplace_back(sqlite3_last_insert_rowid(db), it);
  }
  sqlite3_finalize(st);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  fs::remove(dir / "STOCK.KEY");
  return records;
}

// ---------------------------------------------------------------- the keys a rebuild makes

TEST(StorageRebuild, GivesExactlyTheKeysTheWritesMadeOneByOne) {
  corvane::testing::TempDir dir;
  Item buffer{};
  KeyedFile file{kSpec, dir.path, &buffer};
  file.create();
  ASSERT_EQ(file.error_code(), 0);
  std::mt19937 rng(11);
  std::vector<std::pair<int64_t, Item>> records;
  for (int i = 0; i < 24; ++i) {
    buffer = random_item(rng);
    file.add();
    ASSERT_EQ(file.error_code(), 0) << file.error_text();
    records.emplace_back(file.current(), buffer);
  }
  // Rewrites move entries between values; deletes leave gaps in the record numbers.
  for (int i = 0; i < 6; ++i) {
    auto& [recno, item] = records[rng() % records.size()];
    file.get(static_cast<int32_t>(recno));
    buffer = random_item(rng);
    file.rewrite();
    ASSERT_EQ(file.error_code(), 0) << file.error_text();
    item = buffer;
  }
  for (int i = 0; i < 4; ++i) {
    const size_t at = rng() % records.size();
    file.get(static_cast<int32_t>(records[at].first));
    file.erase();
    ASSERT_EQ(file.error_code(), 0) << file.error_text();
    records.erase(records.begin() + static_cast<long>(at));
  }
  file.close();
  const std::vector<Entries> made = key_tables(dir.path / "STOCK.KEY");
  expect_same_keys(made, expected_keys(records));

  fs::remove(dir.path / "STOCK.KEY");
  file.open();
  EXPECT_EQ(file.error_code(), err::KeyFileMustBeRebuilt);
  file.rebuild_keys();
  ASSERT_EQ(file.error_code(), 0) << file.error_text();
  EXPECT_TRUE(file.is_open());
  file.close();
  expect_same_keys(key_tables(dir.path / "STOCK.KEY"), made);
  expect_no_leftovers(dir.path);

  // An empty file rebuilds to empty keys.
  corvane::testing::TempDir empty;
  KeyedFile none{kSpec, empty.path, &buffer};
  none.create();
  none.rebuild_keys();
  ASSERT_EQ(none.error_code(), 0) << none.error_text();
  none.close();
  expect_same_keys(key_tables(empty.path / "STOCK.KEY"), expected_keys({}));
}

// ---------------------------------------------------------------- a rebuild that fails

// Some 17 MB of entries: more than a rebuild holds in memory, so each key with many entries
// is sorted in several runs on disk and merged, equal values spanning the runs.
constexpr int kManyItems = 6500;

// A rebuild that failed leaves either no key file, so that the next open asks for a rebuild
// rather than reading keys half made, or (when the failure came only in opening the file
// afterwards) the whole keys; never a third thing. The file is closed with the error set.
void expect_failed_rebuild_left_nothing(KeyedFile& file, const fs::path& dir,
                                        const std::vector<Entries>& keys, const std::string& what) {
  SCOPED_TRACE(what);
  EXPECT_NE(file.error_code(), 0);
  EXPECT_FALSE(file.is_open());
  expect_no_leftovers(dir);
  fault_vfs::reset();
  if (fs::exists(dir / "STOCK.KEY")) {
    expect_same_keys(key_tables(dir / "STOCK.KEY"), keys);
    fs::remove(dir / "STOCK.KEY");  // the next round starts without keys again
    return;
  }
  file.open();
  EXPECT_EQ(file.error_code(), err::KeyFileMustBeRebuilt);
  EXPECT_FALSE(file.is_open());
}

TEST(StorageRebuild, FullDiskAtEveryWriteLeavesNoKeyFile) {
  corvane::testing::TempDir dir;
  const auto records = write_records(dir.path, 120, 14);
  const std::vector<Entries> want = expected_keys(records);
  Item buffer{};
  KeyedFile file{kSpec, dir.path, &buffer};
  file.use_vfs(fault_vfs::install());
  int failed = 0;
  // Every point even under the sanitizers: the checks after the sweep read the key file that
  // its last run, the one without a failure, leaves.
  corvane::testing::FaultSweep sweep(corvane::testing::FaultSweep::kNoLimit, 1);
  while (const long n = sweep.next()) {
    fault_vfs::reset();
    fault_vfs::fail({.at = n, .sticky = true, .fault = fault_vfs::Fault::DiskFull});
    file.rebuild_keys();
    sweep.fired(fault_vfs::failed());
    if (!fault_vfs::failed()) break;  // every write point has failed once
    ASSERT_LT(n, 2000) << "no end to the writes";
    ++failed;
    expect_failed_rebuild_left_nothing(file, dir.path, want,
                                       "disk full at write " + std::to_string(n));
  }
  fault_vfs::reset();
  ASSERT_EQ(file.error_code(), 0) << file.error_text();
  file.close();
  EXPECT_GT(failed, 5);
  std::printf("rebuild: disk full from each of %d write points on, none left a key file\n", failed);
  expect_same_keys(key_tables(dir.path / "STOCK.KEY"), want);
}

// A file whose keys are sorted in runs on disk comes out whole, and failing part way (at
// points spread over the writes and reads of the scratch file and of the key file: a sample,
// as every point of a file this size would take long) leaves no key file.
TEST(StorageRebuild, KeysLargerThanMemoryComeOutWholeOrNotAtAll) {
  corvane::testing::TempDir dir;
  const auto records = write_records(dir.path, kManyItems, 15);
  const std::vector<Entries> want = expected_keys(records);
  Item buffer{};
  KeyedFile file{kSpec, dir.path, &buffer};
  file.use_vfs(fault_vfs::install());
  fault_vfs::reset();
  file.rebuild_keys();
  ASSERT_EQ(file.error_code(), 0) << file.error_text();
  const fault_vfs::Counters all = fault_vfs::counters();
  file.close();
  expect_same_keys(key_tables(dir.path / "STOCK.KEY"), want);
  expect_no_leftovers(dir.path);
  fs::remove(dir.path / "STOCK.KEY");

  // The runs went to a scratch file of their own: a file whose keys fit in memory opens
  // one file fewer.
  {
    corvane::testing::TempDir small;
    write_records(small.path, 50, 13);
    KeyedFile few{kSpec, small.path, &buffer};
    few.use_vfs(fault_vfs::install());
    fault_vfs::reset();
    few.rebuild_keys();
    ASSERT_EQ(few.error_code(), 0) << few.error_text();
    EXPECT_EQ(fault_vfs::counters().opens, all.opens - 1);
  }

  const long changes = all.writes + all.syncs;
  for (long n : {1L, changes / 3, changes - 1}) {
    fault_vfs::reset();
    fault_vfs::fail({.at = n, .sticky = true, .fault = fault_vfs::Fault::DiskFull});
    file.rebuild_keys();
    ASSERT_TRUE(fault_vfs::failed()) << n;
    expect_failed_rebuild_left_nothing(file, dir.path, want,
                                       "disk full at write " + std::to_string(n));
  }
  for (long n : {all.reads / 2}) {
    fault_vfs::reset();
    fault_vfs::fail_read_at(n, true);
    file.rebuild_keys();
    ASSERT_TRUE(fault_vfs::failed()) << n;
    expect_failed_rebuild_left_nothing(file, dir.path, want,
                                       "read failing at " + std::to_string(n));
  }
  fault_vfs::reset();
}

// A rebuild or a compaction that cannot write its temporary files (the temporary directory,
// not the data files' disk, is full) fails as any full disk does, and its note says where the
// temporary files go, that TMPDIR chooses it and what to do; a full disk beside the data
// files says nothing of the temporary directory. Sorting in a few kilobytes makes a small
// file's keys go through temporary runs.
TEST(StorageRebuild, AFullTemporaryDirectoryIsToldApartFromAFullDisk) {
  for (const bool compacting : {false, true}) {
    for (const bool temporary_only : {true, false}) {
      const std::string what = std::string(compacting ? "compacting" : "rebuilding") +
                               (temporary_only ? ", temporary files full" : ", disk full");
      corvane::testing::TempDir dir;
      write_records(dir.path, 120, 16);
      if (compacting) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((dir.path / "STOCK.DAT").c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, "DELETE FROM records WHERE RECNO = 7", nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
      }
      Item buffer{};
      KeyedFile file{kSpec, dir.path, &buffer};
      file.use_vfs(fault_vfs::install());
      file.use_sort_memory(4096);
      fault_vfs::reset();
      fault_vfs::fail({.at = 1,
                       .sticky = true,
                       .fault = fault_vfs::Fault::DiskFull,
                       .files = temporary_only ? fault_vfs::Plan::Files::Temporary
                                               : fault_vfs::Plan::Files::Named});
      compacting ? file.compact() : file.rebuild_keys();
      const bool failed = fault_vfs::failed();
      fault_vfs::reset();
      ASSERT_TRUE(failed) << what;
      EXPECT_EQ(file.error_code(), err::CriticalErrorAbort) << what;
      EXPECT_FALSE(file.is_open()) << what;
      const std::string& note = file.error_note();
      if (temporary_only) {
        EXPECT_EQ(note.rfind("no room is left for temporary files in ", 0), 0u) << what << ": " << note;
        EXPECT_NE(note.find("TMPDIR"), std::string::npos) << what << ": " << note;
      } else {
        EXPECT_EQ(note, "") << what;
      }
      expect_no_leftovers(dir.path);
      // With room again, the same work goes through.
      compacting ? file.compact() : file.rebuild_keys();
      EXPECT_EQ(file.error_code(), 0) << what << ": " << file.error_text();
    }
  }
}

}  // namespace
}  // namespace corvane::platform
