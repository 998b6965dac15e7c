// A batch of writes in one transaction: what it commits is there with its keys, what it rolls
// back leaves both files byte for byte as they were, and a write or sync that fails anywhere
// in it ends in the old state or the new one, never a part of the batch.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../fault_sweep.h"
#include "../temp_dir.h"
#include "platform/files/storage.h"
#include "platform/files/storage_vfs.h"
#include "storage_people.h"

namespace corvane::platform {
namespace {

using testing::KEY_NAME;
using testing::KEY_WHEN;
using testing::bytes_of;
using testing::Person;
const FileSpec& kSpec = testing::kPeople;

struct Fixture {
  corvane::testing::TempDir dir;
  Person rec{};
  KeyedFile file{kSpec, dir.path, &rec};
  // The file with its three records, made once; each fixture starts from a copy of it.
  Fixture() {
    static const corvane::testing::TempDir made;
    static const bool filled = [] {
      Fixture first(made.path);
      return true;
    }();
    (void)filled;
    std::filesystem::copy(made.path, dir.path, std::filesystem::copy_options::recursive);
    fault_vfs::reset();
    file.use_vfs(fault_vfs::install());
    file.open();
    EXPECT_EQ(file.error_code(), 0) << file.error_text();
  }
  explicit Fixture(const std::filesystem::path& where) : file{kSpec, where, &rec} {
    fault_vfs::reset();
    file.create();
    EXPECT_EQ(file.error_code(), 0) << file.error_text();
    add("ANN", 30);
    add("BOB", 10);
    add("CY", 20);
  }
  ~Fixture() { fault_vfs::reset(); }
  void add(const char* name, int32_t when) {
    file.clear();
    std::memcpy(rec.NAME, name, std::strlen(name));
    rec.WHEN = when;
    file.add();
  }
  // Each record as "NAME=WHEN", read in `key` order.
  std::string in_order(Key key) {
    std::string out;
    file.set_start(key);
    while (!file.eof()) {
      file.next();
      if (file.error_code()) return out + "<" + std::string(file.error_text()) + ">";
      out += std::string(rec.NAME, 4) + "=" + std::to_string(rec.WHEN) + "|";
    }
    return out;
  }
  // The records by name, and the same records by WHEN and in record order, sorted by name:
  // all three agree when the keys agree with the records.
  std::string state() {
    const std::string by_name = in_order(KEY_NAME);
    for (Key k : {KEY_WHEN, RecordOrder}) {
      std::string s = in_order(k);
      std::vector<std::string> parts;
      for (size_t at = 0, bar; (bar = s.find('|', at)) != std::string::npos; at = bar + 1)
        parts.push_back(s.substr(at, bar + 1 - at));
      std::sort(parts.begin(), parts.end());
      std::string joined;
      for (const auto& p : parts) joined += p;
      if (joined != by_name) return "keys disagree: " + by_name + " / " + s;
    }
    return by_name;
  }
  std::string files() { return bytes_of(file.data_path()) + "\n--\n" + bytes_of(file.key_path()); }
  // Whether another connection can write the data file now, without waiting.
  bool another_writer_gets_in() {
    sqlite3* db = nullptr;
    sqlite3_open((dir.path / "PEOPLE.DAT").c_str(), &db);
    const int rc = sqlite3_exec(db, "UPDATE meta SET value = value", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return rc == SQLITE_OK;
  }
  // What another program reading the file sees: the names in record order.
  std::string seen_by_another() {
    sqlite3* db = nullptr;
    sqlite3_open_v2((dir.path / "PEOPLE.DAT").c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    std::string out;
    sqlite3_exec(
        db, "SELECT NAME FROM records ORDER BY RECNO",
        [](void* o, int, char** v, char**) {
          *static_cast<std::string*>(o) += std::string(v[0] ? v[0] : "") + "|";
          return 0;
        },
        &out, nullptr);
    sqlite3_close(db);
    return out;
  }
  // The writes the batch tests make: adds, a rewrite of a record and an erase of another.
  // False at the first that fails.
  bool writes() {
    for (int i = 0; i < 40; ++i) {
      const std::string name = "N" + std::to_string(10 + i);
      add(name.c_str(), 100 + i);
      if (file.error_code()) return false;
    }
    file.get(2);  // BOB
    rec.WHEN = 11;
    std::memcpy(rec.NAME, "BO  ", 4);
    file.rewrite();
    if (file.error_code()) return false;
    file.get(3);  // CY
    file.erase();
    return file.error_code() == 0;
  }
};

const std::string kBefore = "ANN =30|BOB =10|CY  =20|";

std::string after_writes() {
  std::string s = "ANN =30|BO  =11|";
  for (int i = 0; i < 40; ++i)
    s += "N" + std::to_string(10 + i) + " =" + std::to_string(100 + i) + "|";
  return s;
}

TEST(StorageBatch, CommitMakesEveryWriteOfTheBatchVisibleAtOnceWithItsKeys) {
  Fixture fx;
  fx.file.begin_batch();
  ASSERT_EQ(fx.file.error_code(), 0) << fx.file.error_text();
  EXPECT_TRUE(fx.file.in_batch());
  ASSERT_TRUE(fx.writes());
  // The batch reads its own writes; others see none of them yet, and cannot write meanwhile.
  EXPECT_EQ(fx.state(), after_writes());
  EXPECT_EQ(fx.seen_by_another(), "ANN|BOB|CY|");
  EXPECT_FALSE(fx.another_writer_gets_in());
  fx.file.commit_batch();
  ASSERT_EQ(fx.file.error_code(), 0) << fx.file.error_text();
  EXPECT_FALSE(fx.file.in_batch());
  EXPECT_EQ(fx.state(), after_writes());
  EXPECT_TRUE(fx.another_writer_gets_in());
  // Opened afresh, the key file is in step with the data file (the counters moved together).
  fx.file.close();
  fx.file.open();
  ASSERT_EQ(fx.file.error_code(), 0) << fx.file.error_text();
  EXPECT_EQ(fx.state(), after_writes());
}

TEST(StorageBatch, RollbackLeavesBothFilesByteForByteAndTheCurrentRecordAsTheyWere) {
  Fixture fx;
  fx.file.get(1);
  const std::string before = fx.files();
  fx.file.begin_batch();
  ASSERT_TRUE(fx.writes());
  fx.add("ZED", 5);
  fx.file.rollback_batch();
  ASSERT_EQ(fx.file.error_code(), 0) << fx.file.error_text();
  EXPECT_FALSE(fx.file.in_batch());
  EXPECT_EQ(fx.file.current(), 1);
  EXPECT_EQ(fx.state(), kBefore);
  EXPECT_EQ(fx.files(), before);
  // Writes go on one at a time, and a second batch works.
  fx.add("DOT", 40);
  EXPECT_EQ(fx.file.error_code(), 0);
  fx.file.begin_batch();
  fx.add("EVE", 50);
  fx.file.commit_batch();
  EXPECT_EQ(fx.file.error_code(), 0);
  EXPECT_EQ(fx.state(), "ANN =30|BOB =10|CY  =20|DOT =40|EVE =50|");
}

TEST(StorageBatch, ClosingWithABatchOpenRollsItBack) {
  Fixture fx;
  const std::string before = fx.files();
  fx.file.begin_batch();
  ASSERT_TRUE(fx.writes());
  fx.file.close();
  EXPECT_FALSE(fx.file.in_batch());
  EXPECT_EQ(fx.files(), before);
  fx.file.open();
  ASSERT_EQ(fx.file.error_code(), 0);
  EXPECT_EQ(fx.state(), kBefore);
}

TEST(StorageBatch, MisuseIsAnErrorCodeAndChangesNothing) {
  struct Case {
    const char* what;
    void (*run)(KeyedFile&);
    int code;
  };
  const Case cases[] = {
      {"commit without a batch", [](KeyedFile& f) { f.commit_batch(); },
       err::InvalidFunctionNumber},
      {"rollback without a batch", [](KeyedFile& f) { f.rollback_batch(); },
       err::InvalidFunctionNumber},
      {"a second begin",
       [](KeyedFile& f) {
         f.begin_batch();
         f.begin_batch();
       },
       err::InvalidFunctionNumber},
      {"begin on a closed file",
       [](KeyedFile& f) {
         f.close();
         f.begin_batch();
       },
       err::FileNotOpen},
      {"begin on a file opened read only",
       [](KeyedFile& f) {
         f.close();
         f.open_read_only();
         f.begin_batch();
       },
       err::FileOpenedReadOnly},
  };
  for (const Case& c : cases) {
    Fixture fx;
    c.run(fx.file);
    EXPECT_EQ(fx.file.error_code(), c.code) << c.what;
    if (fx.file.in_batch()) fx.file.rollback_batch();
    if (!fx.file.is_open()) fx.file.open();
    EXPECT_EQ(fx.state(), kBefore) << c.what;
  }
}

// A browse holding the key cache while a batch runs: the batch takes the place of the cache's
// read transaction, and the cache holds one again once the batch ends either way.
TEST(StorageBatch, TheKeyCacheGivesWayToTheBatchAndHoldsAgainAfterIt) {
  for (bool commit : {true, false}) {
    Fixture fx;
    KeyCache browse(fx.file, KEY_NAME);
    ASSERT_TRUE(browse.held());
    fx.file.begin_batch();
    ASSERT_EQ(fx.file.error_code(), 0);
    fx.add("DOT", 40);
    {
      KeyCache inner(fx.file, KEY_NAME);  // a browse opened meanwhile
      EXPECT_EQ(fx.in_order(KEY_NAME), kBefore + "DOT =40|");
    }
    commit ? fx.file.commit_batch() : fx.file.rollback_batch();
    EXPECT_EQ(fx.file.error_code(), 0);
    EXPECT_EQ(fx.state(), commit ? kBefore + "DOT =40|" : kBefore);
    EXPECT_FALSE(fx.another_writer_gets_in()) << "the cache's read transaction is back";
    browse.release();
    EXPECT_TRUE(fx.another_writer_gets_in());
  }
}

TEST(StorageBatch, AfterAFailedWriteTheBatchRefusesMoreAndCommitRollsBack) {
  Fixture fx;
  const std::string before = fx.files();
  fx.file.begin_batch();
  fx.add("DOT", 40);
  fault_vfs::fail({.at = 1, .sticky = true, .fault = fault_vfs::Fault::DiskFull});
  // Enough records to need new pages, so that a write reaches the disk before the commit.
  bool failed = false;
  for (int i = 0; i < 2000 && !failed; ++i) {
    fx.add("EVE", i);
    failed = fx.file.error_code() != 0;
  }
  ASSERT_TRUE(failed);
  const int code = fx.file.error_code();
  fault_vfs::reset();
  fx.add("FAY", 60);
  EXPECT_EQ(fx.file.error_code(), code) << "a failed batch takes no more writes";
  fx.file.commit_batch();
  EXPECT_EQ(fx.file.error_code(), code);
  EXPECT_FALSE(fx.file.in_batch());
  EXPECT_EQ(fx.state(), kBefore);
  EXPECT_EQ(fx.files(), before);
}

// Every write, truncate, sync and delete of a batch fails in turn, once and for good: the
// caller rolls back at the first failed write, and commits otherwise. What the files hold
// afterwards, and after opening them again, is the old state when anything was reported
// failed and the new one when the commit was reported done.
TEST(StorageBatch, AFaultAnywhereInTheBatchEndsInTheOldStateOrTheNew) {
  int failures = 0;
  for (bool sticky : {false, true}) {
    corvane::testing::FaultSweep sweep;
    while (const long n = sweep.next()) {
      Fixture fx;
      ASSERT_EQ(fx.state(), kBefore);
      fault_vfs::reset();
      fault_vfs::fail_at(n, sticky);
      fx.file.begin_batch();
      bool ok = fx.file.error_code() == 0;
      if (ok) {
        ok = fx.writes();
        if (ok) {
          fx.file.commit_batch();
          ok = fx.file.error_code() == 0;
        } else {
          fx.file.rollback_batch();
        }
      }
      const bool failed = fault_vfs::failed();
      fault_vfs::reset();
      sweep.fired(failed);
      if (!failed) continue;  // the batch takes fewer than n counted calls
      ++failures;
      const std::string where =
          "failing at " + std::to_string(n) + (sticky ? " and after" : " once");
      const std::string& expected = ok ? after_writes() : kBefore;
      EXPECT_FALSE(fx.file.in_batch()) << where;
      if (fx.file.is_open()) {
        EXPECT_EQ(fx.state(), expected) << where;
      }
      fx.file.close();
      fx.file.open();
      ASSERT_EQ(fx.file.error_code(), 0) << where << ": " << fx.file.error_text();
      EXPECT_EQ(fx.state(), expected) << where;
      fx.add("ZOE", 1);  // and writes go on
      EXPECT_EQ(fx.file.error_code(), 0) << where;
    }
  }
  EXPECT_GT(failures, 4);
}

}  // namespace
}  // namespace corvane::platform
