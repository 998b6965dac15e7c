// The key cache as browses hold it: a guard per browse, nested browses on one file, every way
// out letting go, and writes in between that either happen whole or report their failure.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstring>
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
using testing::Person;
const FileSpec& kSpec = testing::kPeopleByName;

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
    for (const char* name : {"ANN", "BOB", "CY"}) add(name);
  }
  ~Fixture() { fault_vfs::reset(); }
  void add(const char* name) {
    file.clear();
    std::memcpy(rec.NAME, name, std::strlen(name));
    file.add();
  }
  // The names in key order, as a browse reads them.
  std::string names() {
    std::string out;
    file.set_start(KEY_NAME);
    while (!file.eof()) {
      file.next();
      if (file.error_code()) return out + "<" + std::string(file.error_text()) + ">";
      out += std::string(rec.NAME, 4) + "|";
    }
    return out;
  }
  // Whether another program can write the data file now, without waiting: it cannot while
  // our read transaction holds its lock.
  bool another_writer_gets_in() {
    sqlite3* db = nullptr;
    sqlite3_open((dir.path / "PEOPLE.DAT").c_str(), &db);
    int rc = sqlite3_exec(db, "UPDATE meta SET value = value", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return rc == SQLITE_OK;
  }
};

TEST(StorageCache, NestedGuardsHoldTheReadTransactionUntilTheOutermostEnds) {
  Fixture fx;
  {
    KeyCache outer(fx.file, KEY_NAME);
    ASSERT_TRUE(outer.held());
    EXPECT_EQ(fx.names(), "ANN |BOB |CY  |");
    EXPECT_FALSE(fx.another_writer_gets_in());
    {
      KeyCache inner(fx.file, KEY_NAME);  // a second browse on the same file
      EXPECT_EQ(fx.file.cache_holders(), 2);
      (void)fx.names();
    }
    EXPECT_EQ(fx.file.cache_holders(), 1);
    (void)fx.names();
    EXPECT_FALSE(fx.another_writer_gets_in()) << "the inner browse let go of the outer one's cache";
  }
  EXPECT_EQ(fx.file.cache_holders(), 0);
  EXPECT_TRUE(fx.another_writer_gets_in());
}

TEST(StorageCache, EveryWayOutReleasesTheCache) {
  Fixture fx;
  struct ProgramEnds {};
  try {
    KeyCache browse(fx.file, KEY_NAME);
    KeyCache nested(fx.file, KEY_NAME);
    (void)fx.names();
    throw ProgramEnds{};  // a stop box or the fatal report ending the program
  } catch (const ProgramEnds&) {
  }
  EXPECT_EQ(fx.file.cache_holders(), 0);
  EXPECT_TRUE(fx.another_writer_gets_in());

  KeyCache early(fx.file, KEY_NAME);  // Ctrl-Esc lets go before the scope ends
  (void)fx.names();
  early.release();
  early.release();
  EXPECT_EQ(fx.file.cache_holders(), 0);
  EXPECT_TRUE(fx.another_writer_gets_in());
}

TEST(StorageCache, AGuardOnAClosedFileOrAMissingKeyHoldsNothing) {
  Fixture fx;
  {
    KeyCache bad_key(fx.file, Key{5});
    EXPECT_FALSE(bad_key.held());
    EXPECT_EQ(fx.file.error_code(), err::InvalidKeyFile);
  }
  fx.file.close();
  {
    KeyCache closed(fx.file, KEY_NAME);
    EXPECT_FALSE(closed.held());
    EXPECT_EQ(fx.file.error_code(), err::FileNotOpen);
  }
  EXPECT_EQ(fx.file.cache_holders(), 0);
}

// A form called from a browse writes; the browse (and the one beneath it) reads on and sees
// the write, and the cache is held again for it.
TEST(StorageCache, WritesInsideNestedGuardsAreSeenAndTheCacheIsTakenUpAgain) {
  Fixture fx;
  KeyCache outer(fx.file, KEY_NAME);
  (void)fx.names();
  {
    KeyCache inner(fx.file, KEY_NAME);
    fx.add("ABE");
    ASSERT_EQ(fx.file.error_code(), 0);
    EXPECT_EQ(fx.names(), "ABE |ANN |BOB |CY  |");
    EXPECT_FALSE(fx.another_writer_gets_in());
  }
  fx.file.get(2);
  fx.file.erase();
  ASSERT_EQ(fx.file.error_code(), 0);
  EXPECT_EQ(fx.names(), "ABE |ANN |CY  |");
  EXPECT_FALSE(fx.another_writer_gets_in());
}

// The files opened again beneath a browse (keys rebuilt): the guard still balances.
TEST(StorageCache, AGuardOutlivesTheFileBeingOpenedAgain) {
  Fixture fx;
  {
    KeyCache browse(fx.file, KEY_NAME);
    fx.file.rebuild_keys();
    ASSERT_EQ(fx.file.error_code(), 0) << fx.file.error_text();
    EXPECT_EQ(fx.names(), "ANN |BOB |CY  |");
    EXPECT_FALSE(fx.another_writer_gets_in());
  }
  EXPECT_EQ(fx.file.cache_holders(), 0);
  EXPECT_TRUE(fx.another_writer_gets_in());
}

// Every write or sync of an add, a rewrite and a delete made under a held cache fails in
// turn: the write reports success only when it happened, the file reads on in either case,
// and the cache is let go at the end.
TEST(StorageCache, AWriteUnderTheCacheThatFailsReportsItAndLeavesTheFileReadable) {
  struct Op {
    const char* what;
    void (*run)(Fixture&);
    const char* after;
  };
  const Op ops[] = {
      {"add", [](Fixture& fx) { fx.add("BEA"); }, "ANN |BEA |BOB |CY  |"},
      {"rewrite",
       [](Fixture& fx) {
         fx.file.get(1);
         std::memcpy(fx.rec.NAME, "DOT ", 4);
         fx.file.rewrite();
       },
       "BOB |CY  |DOT |"},
      {"delete",
       [](Fixture& fx) {
         fx.file.get(2);
         fx.file.erase();
       },
       "ANN |CY  |"},
  };
  const std::string before = "ANN |BOB |CY  |";
  for (const Op& op : ops) {
    int failures = 0;
    corvane::testing::FaultSweep sweep;
    while (const long n = sweep.next()) {
      Fixture fx;
      bool reported_ok = false;
      {
        KeyCache browse(fx.file, KEY_NAME);
        ASSERT_EQ(fx.names(), before);
        fault_vfs::reset();
        fault_vfs::fail_at(n, false);
        op.run(fx);
        reported_ok = fx.file.error_code() == 0;
        const bool failed = fault_vfs::failed();
        fault_vfs::reset();
        sweep.fired(failed);
        if (!failed) continue;  // the write takes fewer than n writes and syncs
        ++failures;
        const std::string where = std::string(op.what) + " failing at " + std::to_string(n);
        const std::string seen = fx.names();
        if (reported_ok) {
          EXPECT_EQ(seen, op.after) << where << ": reported done but not there";
        } else {
          EXPECT_EQ(seen, before) << where << ": reported failed but changed";
        }
        EXPECT_EQ(fx.file.cache_holders(), 1) << where;
      }
      EXPECT_EQ(fx.file.cache_holders(), 0);
      EXPECT_TRUE(fx.another_writer_gets_in()) << op.what << " failing at " << n;
      fx.add("ZOE");  // and writes go on
      EXPECT_EQ(fx.file.error_code(), 0) << op.what << " failing at " << n;
    }
    EXPECT_GT(failures, 0) << op.what;
  }
}

}  // namespace
}  // namespace corvane::platform
