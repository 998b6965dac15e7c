// The directory lock's file is only ever a plain file of its own: a lock file that is a link
// (symbolic or hard), a directory, a pipe or somebody's file with other contents is refused
// with a reason, and nothing it leads to is opened for writing, cut short or written.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "../temp_dir.h"
#include "storage_people.h"

namespace corvane::platform::testing {
namespace {

namespace fs = std::filesystem;
using corvane::testing::TempDir;

void write_bytes(const fs::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

constexpr const char* kVictimBytes = "the user's own bytes, which no lock may touch\n";

struct Case {
  const char* name;
  // Puts LOCK in dir (the victim, a file beside it and one outside, already there).
  std::function<void(const fs::path& lock, const fs::path& inside, const fs::path& outside)> make;
  int code;            // what acquire() answers
  const char* reason;  // in problem(); null: acquired
};

TEST(StorageLock, ALockFileThatIsNotAPlainFileOfItsOwnIsRefusedAndNothingIsWritten) {
  const Case cases[] = {
      {"symbolic link to a data file beside it",
       [](auto& lock, auto& inside, auto&) { fs::create_symlink(inside.filename(), lock); },
       err::AccessDenied, "is a symbolic link to VICTIM.DAT"},
      {"symbolic link to a file elsewhere (a ~/.bashrc)",
       [](auto& lock, auto&, auto& outside) { fs::create_symlink(outside, lock); },
       err::AccessDenied, "is a symbolic link"},
      {"symbolic link that leads nowhere",
       [](auto& lock, auto& inside, auto&) {
         fs::create_symlink(inside.parent_path() / "NOT-THERE", lock);
       },
       err::PathNotFound, "which is not there"},
      {"hard link to a data file",
       [](auto& lock, auto& inside, auto&) { fs::create_hard_link(inside, lock); },
       err::AccessDenied, "is one of 2 names of the same file"},
      {"a directory", [](auto& lock, auto&, auto&) { fs::create_directory(lock); },
       err::AccessDenied, "is a directory"},
      {"a named pipe", [](auto& lock, auto&, auto&) { ASSERT_EQ(::mkfifo(lock.c_str(), 0644), 0); },
       err::AccessDenied, "is not a plain file"},
      {"somebody's file under that name",
       [](auto& lock, auto&, auto&) { write_bytes(lock, kVictimBytes); }, err::AccessDenied,
       "holds something else than a lock"},
      {"the lock an earlier run left", [](auto& lock, auto&, auto&) { write_bytes(lock, "4711\n"); },
       err::None, nullptr},
      {"no lock file yet", [](auto&, auto&, auto&) {}, err::None, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    const fs::path dir = tmp.path / "data", elsewhere = tmp.path / "home";
    fs::create_directories(dir);
    fs::create_directories(elsewhere);
    const fs::path inside = dir / "VICTIM.DAT", outside = elsewhere / ".bashrc",
                   lock_path = dir / "CORVANE.LCK";
    write_bytes(inside, kVictimBytes);
    write_bytes(outside, kVictimBytes);
    c.make(lock_path, inside, outside);
    std::error_code ec;
    const auto type_before = fs::symlink_status(lock_path, ec).type();

    DirectoryLock lock(dir, "CORVANE.LCK");
    EXPECT_EQ(lock.acquire(), c.code);
    if (c.reason) {
      EXPECT_EQ(lock.problem().rfind("CORVANE.LCK ", 0), 0u) << lock.problem();
      EXPECT_NE(lock.problem().find(c.reason), std::string::npos) << lock.problem();
      EXPECT_EQ(fs::symlink_status(lock_path, ec).type(), type_before) << "left as it was";
      EXPECT_FALSE(fs::exists(dir / "NOT-THERE")) << "nothing made where a link leads";
    } else {
      EXPECT_TRUE(lock.problem().empty()) << lock.problem();
      EXPECT_EQ(bytes_of(lock_path), std::to_string(::getpid()) + "\n");
      lock.release();
    }
    EXPECT_EQ(bytes_of(inside), kVictimBytes);
    EXPECT_EQ(bytes_of(outside), kVictimBytes);
  }
}

// Through a file's opening, as the program meets it: the code, and a note naming the lock file
// rather than the data file.
TEST(StorageLock, AnOpeningRefusedForItsLockFileSaysSo) {
  TempDir tmp;
  Person rec{};
  {
    KeyedFile f(kPeople, tmp.path, &rec);
    f.create();
    ASSERT_EQ(f.error_code(), 0) << f.error_text();
  }
  const std::string data_before = bytes_of(tmp.path / "PEOPLE.DAT");
  fs::remove(tmp.path / "PEOPLE.LCK");
  fs::create_symlink("PEOPLE.DAT", tmp.path / "PEOPLE.LCK");
  KeyedFile f(kPeople, tmp.path, &rec);
  f.open();
  EXPECT_EQ(f.error_code(), err::AccessDenied);
  EXPECT_EQ(f.error_note().rfind("PEOPLE.LCK is a symbolic link to PEOPLE.DAT", 0), 0u)
      << f.error_note();
  EXPECT_FALSE(f.is_open());
  f.rebuild_keys();
  EXPECT_EQ(f.error_code(), err::AccessDenied);
  f.compact();
  EXPECT_EQ(f.error_code(), err::AccessDenied);
  EXPECT_EQ(bytes_of(tmp.path / "PEOPLE.DAT"), data_before);
  // Readers take no lock, and still read.
  f.open_read_only();
  EXPECT_EQ(f.error_code(), 0) << f.error_text();
}

}  // namespace
}  // namespace corvane::platform::testing
