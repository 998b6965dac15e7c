// Opening files that are not what they seem: a data or key file that is a symbolic link to a
// disk that is not mounted (or to one that is, when the files are made anew), and a sound
// database in a text encoding we never write; and what an opening reads.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../temp_dir.h"
#include "platform/files/storage_vfs.h"
#include "storage_people.h"

namespace corvane::platform::testing {
namespace {

namespace fs = std::filesystem;
using corvane::testing::TempDir;

bool is_link(const fs::path& p) {
  std::error_code ec;
  return fs::is_symlink(fs::symlink_status(p, ec));
}

// A file of two people, closed, in dir.
void make_people(const fs::path& dir) {
  Person rec{};
  KeyedFile f(kPeople, dir, &rec);
  f.create();
  ASSERT_EQ(f.error_code(), 0) << f.error_text();
  for (const char* name : {"ANNA", "BERT"}) {
    f.clear();
    std::memcpy(rec.NAME, name, 4);
    rec.WHEN = 7;
    f.add();
    ASSERT_EQ(f.error_code(), 0) << f.error_text();
  }
  f.close();
}

// Which of the pair is a link into another directory (a "disk"), in the tests of links.
struct LinkCase {
  const char* name;
  bool data_linked, key_linked;
};
constexpr LinkCase kLinkCases[] = {{"data file linked", true, false},
                                   {"key file linked", false, true},
                                   {"both linked", true, true}};

// Puts PEOPLE.DAT and PEOPLE.KEY from disk into dir: each linked from dir, or moved there.
void place_pair(const fs::path& disk, const fs::path& dir, const LinkCase& c) {
  for (const char* ext : {".DAT", ".KEY"}) {
    const bool linked = std::string(ext) == ".DAT" ? c.data_linked : c.key_linked;
    const fs::path from = disk / (std::string("PEOPLE") + ext),
                   to = dir / (std::string("PEOPLE") + ext);
    if (linked)
      fs::create_symlink(from, to);
    else
      fs::rename(from, to);
  }
}

// The real files live on a "disk" (a directory) that the data directory links to. While the
// disk is away, the link is the user's file all the same: opening says the path is not
// there, creating refuses, and nothing beside the link is touched. When the disk is back,
// the records are.
TEST(StorageOpen, ADanglingLinkIsAPathNotFoundAndIsNeverReplaced) {
  for (const LinkCase& c : kLinkCases) {
    TempDir tmp;
    const fs::path disk = tmp.path / "disk", dir = tmp.path / "data";
    fs::create_directories(disk);
    fs::create_directories(dir);
    make_people(disk);
    place_pair(disk, dir, c);
    const fs::path away = tmp.path / "unmounted";
    fs::rename(disk, away);  // the disk goes away
    const std::string key_before = c.key_linked ? "" : bytes_of(dir / "PEOPLE.KEY");
    const std::string data_before = c.data_linked ? "" : bytes_of(dir / "PEOPLE.DAT");

    Person rec{};
    KeyedFile f(kPeople, dir, &rec);
    f.open();
    EXPECT_EQ(f.error_code(), err::PathNotFound) << c.name;
    EXPECT_EQ(f.error_text(), "PATH NOT FOUND") << c.name;
    EXPECT_FALSE(f.open_failure_is_fatal()) << c.name;
    EXPECT_FALSE(f.is_open()) << c.name;
    if (c.data_linked) {
      // What the program would do for a file that is really missing must not happen here.
      f.create();
      EXPECT_NE(f.error_code(), 0) << c.name;
    } else {
      f.rebuild_keys();
      EXPECT_NE(f.error_code(), 0) << c.name;
    }
    f.close();
    EXPECT_EQ(is_link(dir / "PEOPLE.DAT"), c.data_linked) << c.name;
    EXPECT_EQ(is_link(dir / "PEOPLE.KEY"), c.key_linked) << c.name;
    if (!c.key_linked) {
      EXPECT_TRUE(bytes_of(dir / "PEOPLE.KEY") == key_before) << c.name;
    }
    if (!c.data_linked) {
      EXPECT_TRUE(bytes_of(dir / "PEOPLE.DAT") == data_before) << c.name;
    }
    EXPECT_FALSE(fs::exists(dir / "PEOPLE.DAT.new")) << c.name;
    EXPECT_FALSE(fs::exists(dir / "PEOPLE.KEY.new")) << c.name;

    fs::rename(away, disk);  // mounted again
    f.open();
    ASSERT_EQ(f.error_code(), 0) << c.name << ": " << f.error_text();
    f.set_start(KEY_NAME);
    int seen = 0;
    while (!f.eof()) {
      f.next();
      ASSERT_EQ(f.error_code(), 0) << c.name;
      ++seen;
    }
    EXPECT_EQ(seen, 2) << c.name;
    f.close();
  }
}

// A link that leads somewhere is followed as before.
TEST(StorageOpen, ALinkToARealFileOpens) {
  TempDir tmp;
  const fs::path disk = tmp.path / "disk", dir = tmp.path / "data";
  fs::create_directories(disk);
  fs::create_directories(dir);
  make_people(disk);
  fs::create_symlink(disk / "PEOPLE.DAT", dir / "PEOPLE.DAT");
  fs::create_symlink(disk / "PEOPLE.KEY", dir / "PEOPLE.KEY");
  Person rec{};
  KeyedFile f(kPeople, dir, &rec);
  f.open();
  EXPECT_EQ(f.error_code(), 0) << f.error_text();
}

// The names in KEY_NAME order, each with its record number.
std::string listing(KeyedFile& f, Person& rec) {
  std::string out;
  f.set_start(KEY_NAME);
  while (!f.eof()) {
    f.next();
    if (f.error_code() != 0) return out + "error " + std::to_string(f.error_code());
    out += std::string(rec.NAME, 4) + "#" + std::to_string(f.current()) + " ";
  }
  return out;
}

bool leftovers_in(const fs::path& dir) {
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string n = e.path().filename().string();
    if (n.ends_with(".new") || n.ends_with("-journal")) return true;
  }
  return false;
}

// Reorganising and rebuilding the keys put the new files where the links lead: the links
// stay links, and the files on the disk they lead to hold the new records and keys (else the
// disk would keep the old data for good, and the directory a copy nobody backs up). A key
// file that links to something that is no key file of ours is not written through: the link
// gives way to the new key file, and what it led to stays as it was.
TEST(StorageOpen, MakingFilesAnewWritesWhereTheirLinksLead) {
  for (const LinkCase& c : kLinkCases) {
    for (const bool compacting : {true, false}) {
      const std::string what = std::string(c.name) + (compacting ? ", compacting" : ", rebuilding");
      TempDir tmp;
      const fs::path disk = tmp.path / "disk", dir = tmp.path / "data";
      fs::create_directories(disk);
      fs::create_directories(dir);
      make_people(disk);
      Person rec{};
      {
        KeyedFile f(kPeople, disk, &rec);
        f.open();
        f.clear();
        std::memcpy(rec.NAME, "CARL", 4);
        f.add();
        f.get(1);
        f.erase();  // ANNA: compacting renumbers BERT and CARL
        ASSERT_EQ(f.error_code(), 0) << what;
      }
      fs::remove(disk / "PEOPLE.LCK");
      place_pair(disk, dir, c);

      KeyedFile f(kPeople, dir, &rec);
      compacting ? f.compact() : f.rebuild_keys();
      ASSERT_EQ(f.error_code(), 0) << what << ": " << f.error_text();
      const std::string want = compacting ? "BERT#1 CARL#2 " : "BERT#2 CARL#3 ";
      EXPECT_EQ(listing(f, rec), want) << what;
      f.close();
      EXPECT_EQ(is_link(dir / "PEOPLE.DAT"), c.data_linked) << what;
      EXPECT_EQ(is_link(dir / "PEOPLE.KEY"), c.key_linked) << what;
      EXPECT_FALSE(leftovers_in(dir)) << what;
      EXPECT_FALSE(leftovers_in(disk)) << what;
      // What the links lead to is the whole of it: the files on the disk, moved back beside
      // each other, open as one sound pair.
      const fs::path whole = tmp.path / "whole";
      fs::create_directories(whole);
      for (const char* name : {"PEOPLE.DAT", "PEOPLE.KEY"})
        fs::copy_file(dir / name, whole / name);  // follows the links
      KeyedFile copy(kPeople, whole, &rec);
      copy.open();
      ASSERT_EQ(copy.error_code(), 0) << what << ": " << copy.error_text();
      EXPECT_EQ(listing(copy, rec), want) << what;
    }
  }

  TempDir tmp;
  make_people(tmp.path);
  const std::string victim = "not a key file\n";
  std::ofstream(tmp.path / "victim") << victim;
  fs::remove(tmp.path / "PEOPLE.KEY");
  fs::create_symlink("victim", tmp.path / "PEOPLE.KEY");
  Person rec{};
  KeyedFile f(kPeople, tmp.path, &rec);
  f.rebuild_keys();
  ASSERT_EQ(f.error_code(), 0) << f.error_text();
  EXPECT_FALSE(is_link(tmp.path / "PEOPLE.KEY"));
  EXPECT_EQ(bytes_of(tmp.path / "victim"), victim);
  EXPECT_EQ(listing(f, rec), "ANNA#1 BERT#2 ");
}

// Opening checks the file's two ends and its key tables' first entries, and reads nothing
// else: a file of 50,000 records costs the opening the same handful of page reads as one of
// 100 (a check that took the lowest and highest record number in one query read every page).
TEST(StorageOpen, OpeningReadsNoMoreOfALargeFileThanOfASmallOne) {
  const char* vfs = fault_vfs::install();
  long reads[2] = {};
  const int sizes[2] = {100, 50000};
  for (int i = 0; i < 2; ++i) {
    TempDir tmp;
    Person rec{};
    {
      KeyedFile f(kPeople, tmp.path, &rec);
      f.create();
      f.begin_batch();
      for (int n = 0; n < sizes[i]; ++n) {
        f.clear();
        char name[8];
        std::snprintf(name, sizeof name, "%04d", n % 10000);
        std::memcpy(rec.NAME, name, sizeof rec.NAME);
        rec.WHEN = n;
        f.add();
      }
      f.commit_batch();
      ASSERT_EQ(f.error_code(), 0) << f.error_text();
    }
    KeyedFile f(kPeople, tmp.path, &rec);
    f.use_vfs(vfs);
    fault_vfs::reset();
    f.open();
    ASSERT_EQ(f.error_code(), 0) << f.error_text();
    reads[i] = fault_vfs::counters().reads;
  }
  std::printf("opening reads: %ld at %d records, %ld at %d\n", reads[0], sizes[0], reads[1],
              sizes[1]);
  EXPECT_LE(reads[1], reads[0] + 10);
}

// Rewrites a database of ours into another text encoding, with the same schema and rows.
void reencode(const fs::path& path, const char* encoding) {
  const fs::path copy = path.string() + ".copy";
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(copy.c_str(), &db), SQLITE_OK);
  // SQLite will not attach a database of another encoding, so the schema goes over as its
  // text and the rows as values.
  ASSERT_EQ(sqlite3_exec(db, (std::string("PRAGMA encoding='") + encoding + "'").c_str(), nullptr,
                         nullptr, nullptr),
            SQLITE_OK);
  sqlite3* old = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &old), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(old, "SELECT sql FROM sqlite_schema WHERE sql IS NOT NULL", -1, &st,
                               nullptr),
            SQLITE_OK);
  std::vector<std::string> tables;
  while (sqlite3_step(st) == SQLITE_ROW) {
    const std::string create = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    ASSERT_EQ(sqlite3_exec(db, create.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << create;
  }
  sqlite3_finalize(st);
  ASSERT_EQ(sqlite3_prepare_v2(old, "SELECT name FROM sqlite_schema WHERE type='table'", -1, &st,
                               nullptr),
            SQLITE_OK);
  while (sqlite3_step(st) == SQLITE_ROW)
    tables.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
  sqlite3_finalize(st);
  for (const std::string& t : tables) {
    sqlite3_stmt* rd = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(old, ("SELECT * FROM \"" + t + "\"").c_str(), -1, &rd, nullptr),
              SQLITE_OK);
    const int n = sqlite3_column_count(rd);
    std::string marks;
    for (int i = 0; i < n; ++i) marks += i ? ",?" : "?";
    sqlite3_stmt* wr = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, ("INSERT INTO \"" + t + "\" VALUES(" + marks + ")").c_str(),
                                 -1, &wr, nullptr),
              SQLITE_OK);
    while (sqlite3_step(rd) == SQLITE_ROW) {
      for (int i = 0; i < n; ++i) sqlite3_bind_value(wr, i + 1, sqlite3_column_value(rd, i));
      ASSERT_EQ(sqlite3_step(wr), SQLITE_DONE) << t;
      sqlite3_reset(wr);
    }
    sqlite3_finalize(rd);
    sqlite3_finalize(wr);
  }
  sqlite3_close(old);
  sqlite3_close(db);
  fs::rename(copy, path);
}

// A data file in UTF-16 is not one of ours: refused before anything is written, and no key
// file is built for it (one could never be attached to it).
TEST(StorageOpen, AUtf16DataFileIsRefusedBeforeAnyWrite) {
  for (const char* encoding : {"UTF-16le", "UTF-16be"}) {
    TempDir tmp;
    make_people(tmp.path);
    reencode(tmp.path / "PEOPLE.DAT", encoding);
    fs::remove(tmp.path / "PEOPLE.KEY");  // so that opening wants the keys rebuilt
    const std::string before = bytes_of(tmp.path / "PEOPLE.DAT");

    Person rec{};
    KeyedFile f(kPeople, tmp.path, &rec);
    f.open();
    EXPECT_EQ(f.error_code(), err::InvalidDataFile) << encoding;
    EXPECT_FALSE(f.open_failure_is_fatal()) << encoding;
    f.rebuild_keys();
    EXPECT_EQ(f.error_code(), err::InvalidDataFile) << encoding;
    f.compact();
    EXPECT_EQ(f.error_code(), err::InvalidDataFile) << encoding;
    EXPECT_FALSE(f.is_open());
    EXPECT_FALSE(fs::exists(tmp.path / "PEOPLE.KEY")) << encoding;
    EXPECT_FALSE(fs::exists(tmp.path / "PEOPLE.KEY.new")) << encoding;
    EXPECT_FALSE(fs::exists(tmp.path / "PEOPLE.DAT.new")) << encoding;
    EXPECT_TRUE(bytes_of(tmp.path / "PEOPLE.DAT") == before) << encoding;
  }
}

// A key file in UTF-16 beside a sound data file is a key file that is not ours (38), not a
// failure of the disk.
TEST(StorageOpen, AUtf16KeyFileIsAnInvalidKeyFile) {
  TempDir tmp;
  make_people(tmp.path);
  reencode(tmp.path / "PEOPLE.KEY", "UTF-16le");
  const std::string before = bytes_of(tmp.path / "PEOPLE.KEY");
  Person rec{};
  KeyedFile f(kPeople, tmp.path, &rec);
  f.open();
  EXPECT_EQ(f.error_code(), err::InvalidKeyFile) << f.error_text();
  EXPECT_TRUE(bytes_of(tmp.path / "PEOPLE.KEY") == before);
}

}  // namespace
}  // namespace corvane::platform::testing
