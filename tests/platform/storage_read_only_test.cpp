// Reading a file for a program that must keep out of nothing: no directory lock, not a byte
// written to the files or the directory, beside a running copy that writes between our reads,
// and where nothing may be written at all.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../killed_writer.h"
#include "../temp_dir.h"
#include "storage_people.h"

namespace corvane::platform::testing {
namespace {

namespace fs = std::filesystem;
using corvane::testing::TempDir;
using corvane::testing::kill_a_writer_midway;
using corvane::testing::read_only_read_code;

// The people layout with an index the files below were made without: an opening that may
// write adds it, a reader must not.
inline constexpr IndexSpec kByWhen[] = {index_of("BY_WHEN", kPersonFields, {"WHEN", "NAME"})};
inline const FileSpec kPeopleIndexed{"PEOPLE",      "PEOPLE",         sizeof(Person),
                                     kPersonFields, kNameAndWhenKeys, kByWhen};

std::string name_of(const Person& p) {
  return std::string(p.NAME, 4);
}

void put(Person& p, const char* name, int32_t when) {
  std::memset(&p, 0, sizeof p);
  std::memcpy(p.NAME, name, 4);
  p.WHEN = when;
}

// ANNA(7) BERT(8) CARL(7) DORA(9), then CARL erased: record numbers 1, 2, 4.
void make_people(const fs::path& dir) {
  Person rec{};
  KeyedFile f(kPeople, dir, &rec);
  f.create();
  ASSERT_EQ(f.error_code(), 0) << f.error_text();
  for (auto [name, when] : {std::pair{"ANNA", 7}, {"BERT", 8}, {"CARL", 7}, {"DORA", 9}}) {
    put(rec, name, when);
    f.add();
    ASSERT_EQ(f.error_code(), 0) << f.error_text();
  }
  f.get(3);
  f.erase();
  ASSERT_EQ(f.error_code(), 0) << f.error_text();
  f.close();
}

// Everything a write would change: each name with its size, mode, times of change and bytes,
// and the directory's own times (a file made and removed again shows there).
struct Snapshot {
  std::map<std::string, std::string> files;
  bool operator==(const Snapshot&) const = default;
};
Snapshot snapshot(const fs::path& dir) {
  Snapshot snap;
  auto& out = snap.files;
  auto stamp = [](const fs::path& p) {
    struct stat st {};
    ::lstat(p.c_str(), &st);
    return std::to_string(st.st_size) + " " + std::to_string(st.st_mode) + " " +
           std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + " " +
           std::to_string(st.st_ctim.tv_sec) + "." + std::to_string(st.st_ctim.tv_nsec);
  };
  out["."] = stamp(dir);
  for (const auto& e : fs::directory_iterator(dir))
    out[e.path().filename().string()] = stamp(e.path()) + "\n" + bytes_of(e.path());
  return snap;
}
// Only the names that differ, so that a failure does not print whole databases.
void PrintTo(const Snapshot& s, std::ostream* os) {
  for (const auto& [name, state] : s.files)
    *os << name << " [" << state.substr(0, state.find('\n')) << " "
        << std::hash<std::string>{}(state) << "] ";
}

// The names in KEY_NAME order, as a reader sees them from the start.
std::string names_forward(KeyedFile& f, Person& rec) {
  std::string seen;
  f.set_start(KEY_NAME);
  for (f.next(); f.error_code() == 0; f.next()) seen += name_of(rec) + " ";
  return f.error_code() == err::EndOfFile ? seen : seen + "error " + std::to_string(f.error_code());
}

// Every operation that writes or makes files, each of which a reader must refuse.
struct WriteOp {
  const char* name;
  std::function<void(KeyedFile&, Person&)> run;
};
const std::vector<WriteOp>& write_ops() {
  static const std::vector<WriteOp> ops = {
      {"add", [](KeyedFile& f, Person& r) { put(r, "EVAN", 1), f.add(); }},
      {"rewrite", [](KeyedFile& f, Person& r) { f.get(1), put(r, "ZACK", 1), f.rewrite(); }},
      {"erase", [](KeyedFile& f, Person&) { f.get(2), f.erase(); }},
      {"create", [](KeyedFile& f, Person&) { f.create(); }},
      {"rebuild_keys", [](KeyedFile& f, Person&) { f.rebuild_keys(); }},
      {"compact", [](KeyedFile& f, Person&) { f.compact(); }},
  };
  return ops;
}

// Every kind of read works as after open(), every write is refused and leaves the reader
// open, and afterwards not one byte, time or name in the directory has changed: not the
// lock file, not a journal, not the index an ordinary opening would add.
TEST(StorageReadOnly, ASessionOfReadsAndRefusedWritesChangesNothingOnDisk) {
  TempDir dir;
  make_people(dir.path);
  const auto before = snapshot(dir.path);

  Person rec{};
  KeyedFile f(kPeopleIndexed, dir.path, &rec);
  f.open_read_only();
  ASSERT_EQ(f.error_code(), 0) << f.error_text();
  EXPECT_TRUE(f.read_only());

  EXPECT_EQ(names_forward(f, rec), "ANNA BERT DORA ");
  f.set_start(KEY_WHEN);
  EXPECT_FALSE(f.bof());
  f.previous();
  EXPECT_EQ(name_of(rec), "DORA");
  f.skip_back();
  f.next();
  EXPECT_EQ(name_of(rec), "DORA");
  EXPECT_TRUE(f.eof());
  f.set_at(RecordOrder, 3);  // erased: the next record after it
  f.next();
  EXPECT_EQ(f.current(), 4);
  put(rec, "BERT", 0);
  f.set_at_buffer(KEY_NAME);
  f.next();
  EXPECT_EQ(f.current(), 2);
  put(rec, "dora", 0);
  f.get_by_key(KEY_NAME);
  EXPECT_EQ(f.current(), 4);
  f.get(1);
  EXPECT_EQ(name_of(rec), "ANNA");
  f.get(3);
  EXPECT_EQ(f.error_code(), err::RecordNotFound);
  EXPECT_EQ(f.first_record_with({{"WHEN", "", 9, true}}), 4);
  {
    KeyCache cache(f, KEY_NAME);
    EXPECT_TRUE(cache.held());
    KeySelection sevens(f, KEY_WHEN, {{"WHEN", "", 7, true}});
    ASSERT_TRUE(sevens.held());
    f.set_start(KEY_WHEN);
    f.next();
    EXPECT_EQ(name_of(rec), "ANNA");
    f.next();
    EXPECT_EQ(f.error_code(), err::EndOfFile);
  }

  for (const WriteOp& op : write_ops()) {
    op.run(f, rec);
    EXPECT_EQ(f.error_code(), err::FileOpenedReadOnly) << op.name;
    EXPECT_TRUE(f.is_open()) << op.name;
    EXPECT_EQ(names_forward(f, rec), "ANNA BERT DORA ") << op.name;
  }
  f.close();
  // Closed, it is a reader still: nothing may make the files anew behind the caller's back.
  for (const WriteOp& op : write_ops()) {
    op.run(f, rec);
    EXPECT_EQ(f.error_code(), err::FileOpenedReadOnly) << op.name << " after close";
  }
  EXPECT_EQ(snapshot(dir.path), before);

  // An ordinary opening writes again (it adds the index), and the file is a writer's again.
  f.open();
  ASSERT_EQ(f.error_code(), 0) << f.error_text();
  EXPECT_FALSE(f.read_only());
  put(rec, "EVAN", 1);
  f.add();
  EXPECT_EQ(f.error_code(), 0) << f.error_text();
}

// The openings that fail fail as open() does, and still write nothing: a missing key file is
// reported, not built.
TEST(StorageReadOnly, FailedOpeningsReportAsOpenDoesAndBuildNothing) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> spoil;
    int code;
  } cases[] = {
      {"no key file", [](const fs::path& d) { fs::remove(d / "PEOPLE.KEY"); },
       err::KeyFileMustBeRebuilt},
      {"no data file", [](const fs::path& d) { fs::remove(d / "PEOPLE.DAT"); }, err::FileNotFound},
      {"key file of another generation",
       [](const fs::path& d) {
         sqlite3* db = nullptr;
         sqlite3_open((d / "PEOPLE.KEY").c_str(), &db);
         sqlite3_exec(db, "UPDATE meta SET value = value + 1 WHERE name = 'generation'", nullptr,
                      nullptr, nullptr);
         sqlite3_close(db);
       },
       err::KeyFileMustBeRebuilt},
      {"not a data file",
       [](const fs::path& d) { std::ofstream(d / "PEOPLE.DAT", std::ios::trunc) << "text"; },
       err::InvalidDataFile},
  };
  for (const Case& c : cases) {
    TempDir dir;
    make_people(dir.path);
    c.spoil(dir.path);
    const auto before = snapshot(dir.path);
    Person rec{};
    KeyedFile f(kPeople, dir.path, &rec);
    f.open_read_only();
    EXPECT_EQ(f.error_code(), c.code) << c.name;
    EXPECT_FALSE(f.is_open()) << c.name;
    // What a program does on 46 (rebuild) is refused to a reader.
    f.rebuild_keys();
    EXPECT_EQ(f.error_code(), err::FileOpenedReadOnly) << c.name;
    EXPECT_EQ(snapshot(dir.path), before) << c.name;
  }
}

// A running copy holds the directory lock and writes between our reads: the reader opens all
// the same and takes no lock from it. From its first read it sees the file as it was then,
// with or without a selection on the key: the writes go through (the view moves to a copy of
// its own rather than keep the writer waiting), an entry erased meanwhile is still read, a
// record added or moved in the key is not met. Opened again, the reader sees the writes.
TEST(StorageReadOnly, ReadsBesideAWriterSeeOneStateWhileTheWriterGoesOn) {
  for (bool selected : {false, true}) {
    SCOPED_TRACE(selected ? "with a selection" : "without a selection");
    TempDir dir;
    make_people(dir.path);
    Person wrec{}, rrec{}, other{};
    KeyedFile writer(kPeople, dir.path, &wrec);
    writer.open();
    ASSERT_EQ(writer.error_code(), 0) << writer.error_text();
    KeyedFile reader(kPeople, dir.path, &rrec);
    std::vector<int> fatal;
    reader.on_fatal([&](std::string_view, int code, std::string_view) { fatal.push_back(code); });
    reader.open_read_only();
    ASSERT_EQ(reader.error_code(), 0) << reader.error_text();
    // The lock is the writer's alone: a second writer is still kept out.
    KeyedFile second(kPeople, dir.path, &other);
    second.open();
    EXPECT_EQ(second.error_code(), err::FileLocked);

    std::optional<KeySelection> nines;
    if (selected) nines.emplace(reader, KEY_WHEN, std::vector<FieldMatch>{{"WHEN", "", 9, true}});
    const Key key = selected ? KEY_WHEN : KEY_NAME;
    reader.set_start(key);
    reader.next();
    ASSERT_EQ(reader.error_code(), 0);
    EXPECT_EQ(name_of(rrec), selected ? "DORA" : "ANNA");

    // Added, rewritten and erased between two reads; each write commits.
    put(wrec, "ERIC", 9);
    writer.add();
    ASSERT_EQ(writer.error_code(), 0) << writer.error_text();
    writer.get(2);
    put(wrec, "BETH", 9);
    writer.rewrite();
    ASSERT_EQ(writer.error_code(), 0) << writer.error_text();
    writer.get(4);
    writer.erase();  // DORA
    ASSERT_EQ(writer.error_code(), 0) << writer.error_text();

    if (selected) {
      EXPECT_TRUE(reader.eof()) << "DORA was the only nine";
    } else {
      reader.next();
      EXPECT_EQ(name_of(rrec), "BERT");
      reader.get(2);
      EXPECT_EQ(name_of(rrec), "BERT");
      reader.get(4);
      EXPECT_EQ(reader.error_code(), 0);
      EXPECT_EQ(name_of(rrec), "DORA");
    }
    nines.reset();
    EXPECT_EQ(names_forward(reader, rrec), "ANNA BERT DORA ");
    EXPECT_TRUE(fatal.empty());

    reader.close();
    reader.open_read_only();
    ASSERT_EQ(reader.error_code(), 0) << reader.error_text();
    EXPECT_EQ(names_forward(reader, rrec), "ANNA BETH ERIC ");
  }
}

// A walk from start to end meets every record once while a writer moves records across the
// key between its reads (from the front to the back and back again) and adds and erases
// some: what it reads is the file as it was at its first read. The writer is never refused.
TEST(StorageReadOnly, AWalkMeetsEveryRecordOnceWhileAWriterMovesThemInTheKey) {
  constexpr int kCount = 60;
  corvane::testing::TempDir dir;
  Person wrec{}, rrec{};
  KeyedFile writer(kPeople, dir.path, &wrec);
  writer.create();
  std::vector<std::string> names;
  writer.begin_batch();
  for (int i = 0; i < kCount; ++i) {
    char name[8];
    std::snprintf(name, sizeof name, "M%03d", i);
    names.emplace_back(name, 4);
    put(wrec, name, i);
    writer.add();
  }
  writer.commit_batch();
  ASSERT_EQ(writer.error_code(), 0) << writer.error_text();

  KeyedFile reader(kPeople, dir.path, &rrec);
  reader.open_read_only();
  ASSERT_EQ(reader.error_code(), 0) << reader.error_text();
  std::vector<std::string> seen;
  reader.set_start(KEY_NAME);
  while (!reader.eof()) {
    reader.next();
    ASSERT_EQ(reader.error_code(), 0) << reader.error_text();
    seen.push_back(name_of(rrec));
    // By turns: the record just read goes to the back of the key (to be met again), and one
    // ahead of it to the front (to be missed); now and then one is added, one erased.
    const int32_t here = reader.current();
    const bool back = here % 2 == 0;
    if (!back && here + 5 > kCount) continue;
    writer.get(back ? here : here + 5);
    wrec.NAME[0] = back ? 'Z' : 'A';
    writer.rewrite();
    ASSERT_EQ(writer.error_code(), 0) << writer.error_text();
    if (here % 20 == 0) {
      put(wrec, "NEW!", 0);
      writer.add();
      writer.get(here - 1);
      writer.erase();
      ASSERT_EQ(writer.error_code(), 0) << writer.error_text();
    }
  }
  EXPECT_EQ(seen, names);
}

// A writer in the middle of its commit holds the file for a moment; the reader waits for it
// instead of failing at once, both to open and to read.
TEST(StorageReadOnly, AWriterCommittingIsWaitedFor) {
  TempDir dir;
  make_people(dir.path);
  Person rec{};
  KeyedFile f(kPeople, dir.path, &rec);
  for (bool opened : {false, true}) {
    SCOPED_TRACE(opened ? "reading" : "opening");
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((dir.path / "PEOPLE.DAT").c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    std::thread commit([db] {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    });
    if (!opened) {
      f.open_read_only();
    } else {
      f.get(1);
    }
    commit.join();
    sqlite3_close(db);
    EXPECT_EQ(f.error_code(), 0) << f.error_text();
    EXPECT_TRUE(f.is_open());
  }
  EXPECT_EQ(name_of(rec), "ANNA");
}

// The other way round: a program in the middle of a read (a reporting program beside a
// running copy) holds its shared lock for a moment, and a write waits for it to end rather
// than failing as locked.
TEST(StorageReadOnly, AWriteWaitsForAReaderInTheMiddleOfItsRead) {
  TempDir dir;
  make_people(dir.path);
  Person rec{};
  KeyedFile f(kPeople, dir.path, &rec);
  f.open();
  ASSERT_EQ(f.error_code(), 0) << f.error_text();
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2((dir.path / "PEOPLE.DAT").c_str(), &db, SQLITE_OPEN_READONLY, nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "BEGIN; SELECT count(*) FROM records", nullptr, nullptr, nullptr),
            SQLITE_OK);
  std::thread reader_done([db] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  });
  f.clear();
  std::memcpy(rec.NAME, "EMIL", 4);
  f.add();
  reader_done.join();
  sqlite3_close(db);
  EXPECT_EQ(f.error_code(), 0) << f.error_text();
  EXPECT_EQ(names_forward(f, rec), "ANNA BERT DORA EMIL ");
}

// A writer killed after the reader opened the file and before its first read leaves a
// journal that a read-only connection cannot play back. The reader plays it back (as a
// writer opening the file would, under the directory lock) and reads the file as it was;
// while a running copy holds the lock, it may not, and its read fails as before.
TEST(StorageReadOnly, AWriterKilledBeforeTheFirstReadIsRolledBack) {
  for (const bool lock_held : {false, true}) {
    SCOPED_TRACE(lock_held ? "a running copy holds the directory" : "the directory is free");
    TempDir dir;
    make_people(dir.path);
    const std::string before = bytes_of(dir.path / "PEOPLE.DAT");
    Person rec{};
    KeyedFile reader(kPeople, dir.path, &rec);
    std::vector<int> fatal;
    reader.on_fatal([&](std::string_view, int code, std::string_view) { fatal.push_back(code); });
    kill_a_writer_midway(dir.path / "PEOPLE.DAT", dir.path / "PEOPLE.KEY",
                         "UPDATE records SET NAME = 'ZACK'; "
                         "UPDATE keys.meta SET value = value + 1; DELETE FROM keys.KEY_NAME;",
                         [&] { reader.open_read_only(); });
    ASSERT_EQ(reader.error_code(), 0) << reader.error_text();
    auto waiting_journals = [&] {
      int n = 0;
      for (const char* f : {"PEOPLE.DAT", "PEOPLE.KEY"})
        n += read_only_read_code(dir.path / f) == SQLITE_READONLY_ROLLBACK;
      return n;
    };
    ASSERT_GT(waiting_journals(), 0) << "the kill left no journal to play back";

    std::optional<DirectoryLock> running;
    if (lock_held) {
      running.emplace(dir.path, "PEOPLE.LCK");
      ASSERT_EQ(running->acquire(), 0);
    }
    const std::string names = names_forward(reader, rec);
    reader.close();
    if (lock_held) {
      EXPECT_EQ(names, "error " + std::to_string(err::FileOpenedReadOnly));
      EXPECT_GT(waiting_journals(), 0) << "left for the running copy";
      continue;
    }
    EXPECT_EQ(names, "ANNA BERT DORA ");
    EXPECT_TRUE(fatal.empty());
    EXPECT_EQ(waiting_journals(), 0);
    EXPECT_EQ(bytes_of(dir.path / "PEOPLE.DAT"), before);
  }
}

// TMPDIR set for as long as it lives, then as it was.
class TemporaryDirectorySetting {
 public:
  explicit TemporaryDirectorySetting(const fs::path& dir) {
    if (const char* was = std::getenv("TMPDIR")) was_ = was;
    ::setenv("TMPDIR", dir.c_str(), 1);
  }
  ~TemporaryDirectorySetting() {
    if (was_) ::setenv("TMPDIR", was_->c_str(), 1);
    else ::unsetenv("TMPDIR");
  }

 private:
  std::optional<std::string> was_;
};

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// A reader whose view a writer moved to its private copy is killed: nothing of the copy is
// left in the temporary directory, and up to then it read the copy as it should.
TEST(StorageReadOnly, AReaderKilledAfterItsViewMovedLeavesNoCopyBehind) {
  TempDir dir, tmp;
  make_people(dir.path);
  int ready[2], go[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(go), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv("TMPDIR", tmp.path.c_str(), 1);
    Person rec{};
    KeyedFile reader(kPeople, dir.path, &rec);
    reader.open_read_only();
    reader.set_start(KEY_NAME);
    reader.next();  // the view is held from here
    (void)!::write(ready[1], "r", 1);
    char ch;
    if (::read(go[0], &ch, 1) != 1) ::_exit(1);
    // The writer has committed: the view is in the copy, as it was before that.
    const std::string seen = names_forward(reader, rec);
    (void)!::write(ready[1], seen.data(), seen.size());
    for (;;) ::pause();
  }
  char ch;
  ASSERT_EQ(::read(ready[0], &ch, 1), 1);
  Person wrec{};
  KeyedFile writer(kPeople, dir.path, &wrec);
  writer.open();
  put(wrec, "EVAN", 3);
  writer.add();
  EXPECT_EQ(writer.error_code(), 0) << writer.error_text();
  (void)!::write(go[1], "g", 1);
  char seen[64] = {};
  const ssize_t n = ::read(ready[0], seen, sizeof seen - 1);
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  for (int fd : {ready[0], ready[1], go[0], go[1]}) ::close(fd);
  EXPECT_EQ(std::string(seen, n > 0 ? static_cast<size_t>(n) : 0), "ANNA BERT DORA ");
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  EXPECT_EQ(names_in(tmp.path), std::vector<std::string>{});
}

// A copy's directory left by a reader killed while it copied is removed by the next reader
// that makes a copy: only one of this user's, named for a process that is gone. A running
// reader's, another user's, one whose name tells no process, and a link are left alone.
TEST(StorageReadOnly, TheNextCopyRemovesOnlyWhatGoneReadersLeft) {
  TempDir dir, tmp, elsewhere;
  make_people(dir.path);
  const pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ::waitpid(gone, nullptr, 0);
  const std::string dead = "corvane-view-" + std::to_string(gone) + "-";
  auto leave = [&](const std::string& name) {
    fs::create_directory(tmp.path / name);
    std::ofstream(tmp.path / name / "PEOPLE.DAT") << "a copy";
  };
  leave(dead + "a1b2c3");
  leave("corvane-view-" + std::to_string(::getppid()) + "-d4e5f6");  // a running process's
  leave("corvane-view-g7h8i9");                                       // no process named
  std::ofstream(elsewhere.path / "PEOPLE.DAT") << "not a copy";
  fs::create_directory_symlink(elsewhere.path, tmp.path / (dead + "linked"));
  std::vector<std::string> kept = {"corvane-view-" + std::to_string(::getppid()) + "-d4e5f6",
                                   "corvane-view-g7h8i9", dead + "linked"};
  if (::geteuid() == 0) {
    leave(dead + "others");
    ASSERT_EQ(::chown((tmp.path / (dead + "others")).c_str(), 65534, 65534), 0);
    kept.push_back(dead + "others");
  }
  std::sort(kept.begin(), kept.end());

  const TemporaryDirectorySetting setting(tmp.path);
  Person rrec{}, wrec{};
  KeyedFile reader(kPeople, dir.path, &rrec);
  reader.open_read_only();
  reader.set_start(KEY_NAME);
  reader.next();
  KeyedFile writer(kPeople, dir.path, &wrec);
  writer.open();
  put(wrec, "EVAN", 3);
  writer.add();  // waits for the view to move
  ASSERT_EQ(writer.error_code(), 0) << writer.error_text();
  reader.next();
  EXPECT_EQ(name_of(rrec), "BERT");
  EXPECT_EQ(names_in(tmp.path), kept);
  EXPECT_EQ(bytes_of(elsewhere.path / "PEOPLE.DAT"), "not a copy");
}

// Files marked read-only are read-only even for root: open() says so, a reader opens them.
TEST(StorageReadOnly, OpensFilesMarkedReadOnly) {
  TempDir dir;
  make_people(dir.path);
  const auto ro = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
  fs::permissions(dir.path / "PEOPLE.DAT", ro);
  fs::permissions(dir.path / "PEOPLE.KEY", ro);
  const auto before = snapshot(dir.path);
  Person rec{};
  KeyedFile f(kPeople, dir.path, &rec);
  f.open();
  EXPECT_EQ(f.error_code(), err::FileOpenedReadOnly);
  f.open_read_only();
  ASSERT_EQ(f.error_code(), 0) << f.error_text();
  EXPECT_EQ(names_forward(f, rec), "ANNA BERT DORA ");
  f.add();
  EXPECT_EQ(f.error_code(), err::FileOpenedReadOnly);
  f.close();
  EXPECT_EQ(snapshot(dir.path), before);
}

// A directory nobody may write (a CD, a share mounted read-only, another user's files): no
// journal, no lock file can go there. An ordinary opening says the file is read-only; a
// reader reads it, and a write it refuses is refused before SQLite is asked.
TEST(StorageReadOnly, OpensInADirectoryNobodyMayWrite) {
  TempDir tmp;
  const fs::path dir = tmp.path / "data";
  fs::create_directory(dir);
  make_people(dir);
  fs::remove(dir / "PEOPLE.LCK");  // so that none could be taken either
  fs::permissions(tmp.path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
  const auto rx = fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                  fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec;
  fs::permissions(dir, rx);
  const auto before = snapshot(dir);
  const auto status = as_unprivileged([&] {
    Person rec{};
    KeyedFile f(kPeople, dir, &rec);
    f.open();
    if (f.error_code() != err::FileOpenedReadOnly) return 1;
    f.open_read_only();
    if (f.error_code() != 0) return 10 + f.error_code() % 100;
    if (names_forward(f, rec) != "ANNA BERT DORA ") return 2;
    f.get(4);
    if (name_of(rec) != "DORA") return 3;
    f.erase();
    if (f.error_code() != err::FileOpenedReadOnly) return 4;
    f.close();
    return 0;
  });
  const auto after = snapshot(dir);
  fs::permissions(dir, fs::perms::owner_all);  // so that the directory can be removed
  if (!status) GTEST_SKIP() << "no unprivileged user to drop to";
  EXPECT_EQ(*status, 0);
  EXPECT_EQ(after, before);
}

}  // namespace
}  // namespace corvane::platform::testing
