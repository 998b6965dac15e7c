// Every outcome of opening a data file, each made real on disk.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "fixture.h"
#include "screens/exit_note.h"

namespace corvane::data {
namespace {

namespace fs = std::filesystem;
using platform::KeyedFile;
namespace err = platform::err;
using testing::TempDir;

// Puts data files into a bad state on disk and checks the code, the fatal flag and the wording
// that opening them gives. Most tests make good files in a fresh directory, let go of them, change
// them from outside and then open them through a new Files, so the change has to come between the
// two. Changes go through SQLite, raw bytes or file permissions. Forked children stand for another
// user or a second running copy, and they report back by exit status, pipe or file because their
// test failures would not reach the parent.
void sql(const fs::path& db_path, const std::string& text) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(db_path.c_str(), &db), SQLITE_OK);
  char* msg = nullptr;
  // SQLite leaves msg null on success, and a null pointer must not be streamed as text;
  // sqlite3_free accepts null.
  EXPECT_EQ(sqlite3_exec(db, text.c_str(), nullptr, nullptr, &msg), SQLITE_OK) << (msg ? msg : "");
  sqlite3_free(msg);
  sqlite3_close(db);
}

// Patches bytes in place: without O_TRUNC the rest of the file survives, and without O_CREAT a
// missing file fails the assertion. That assertion returns from this helper only, so the calling
// test carries on.
void overwrite(const fs::path& p, long offset, const std::string& bytes) {
  int fd = ::open(p.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), offset), static_cast<ssize_t>(bytes.size()));
  ::close(fd);
}

// A contact file with a few records, closed.
void make_contacts(const fs::path& dir) {
  Files f(dir);
  f.contact.create();
  // The opening table relies on there being three records: it expects exactly three in a sound
  // file and at least three after a rebuild.
  for (const char* name : {"Ann", "Bob", "Cy"}) {
    f.contact.clear();
    put(f.CON.NAME, name);
    f.contact.add();
  }
}

// The damage is done while the files are closed. The fatal flag is listed apart from the code
// because one does not settle the other: InvalidKeyFile is not fatal for a garbage file but is
// fatal for an unreadable key table.
struct OpenCase {
  const char* what;
  std::function<void(const fs::path&)> damage;
  int code;
  bool fatal;
};

TEST(Open, EveryOutcomeOfTheOpeningTable) {
  const OpenCase cases[] = {
      {"all present and sound", [](const fs::path&) {}, 0, false},
      {"data file missing", [](const fs::path& d) { fs::remove(d / "CONTACT.DAT"); }, err::FileNotFound, false},
      {"key file missing", [](const fs::path& d) { fs::remove(d / "CONTACT.KEY"); }, err::KeyFileMustBeRebuilt, false},
      {"key file from an older backup",
       [](const fs::path& d) {
         // The copy is set aside while it knows three records. Adding Dee makes four in the data
         // file, and the rename then puts the three-record keys back beside it.
         fs::copy_file(d / "CONTACT.KEY", d / "old.KEY");
         Files f(d);
         f.contact.open();
         f.contact.clear();
         put(f.CON.NAME, "Dee");
         f.contact.add();
         f.contact.close();
         fs::rename(d / "old.KEY", d / "CONTACT.KEY");
       },
       err::KeyFileMustBeRebuilt, false},
      {"key file of garbage",
       [](const fs::path& d) { std::ofstream(d / "CONTACT.KEY", std::ios::trunc) << std::string(4096, 'x'); },
       err::InvalidKeyFile, false},
      {"key file with a bad header", [](const fs::path& d) { overwrite(d / "CONTACT.KEY", 0, "SQLite format 9"); },
       err::InvalidKeyFile, false},
      {"key file holding another table", [](const fs::path& d) { sql(d / "CONTACT.KEY", "CREATE TABLE extra(x)"); },
       err::InvalidKeyFile, false},
      {"key file holding a data file", [](const fs::path& d) { fs::copy_file(d / "CONTACT.DAT", d / "CONTACT.KEY", fs::copy_options::overwrite_existing); },
       err::InvalidKeyFile, false},
      {"key declarations differ",
       [](const fs::path& d) {
         // Only the recorded declaration changes, not the key entries, so the opening has to
         // compare declarations to notice.
         sql(d / "CONTACT.KEY", "UPDATE key_declarations SET options='descending' WHERE key='KEY_NAME'");
       },
       err::InvalidKeyDeclaration, true},
      {"key table unreadable",
       [](const fs::path& d) {
         // Page 4 onwards hold the key tables; wreck the root page of one of them.
         sqlite3* db = nullptr;
         sqlite3_open((d / "CONTACT.KEY").c_str(), &db);
         sqlite3_stmt* st = nullptr;
         // The root page is looked up in the schema, so the case does not depend on where SQLite
         // happened to place the table.
         sqlite3_prepare_v2(db, "SELECT rootpage FROM sqlite_schema WHERE name='KEY_NAME'", -1, &st, nullptr);
         sqlite3_step(st);
         long page = sqlite3_column_int(st, 0);
         sqlite3_finalize(st);
         sqlite3_close(db);
         // SQLite counts pages from 1, so with pages of 4096 bytes page 4 starts at byte 12288.
         // Page 1, which holds the file header, is left intact, unlike in the bad header case.
         overwrite(d / "CONTACT.KEY", (page - 1) * 4096, std::string(4096, '\xee'));
       },
       err::InvalidKeyFile, true},
      {"data file of garbage",
       [](const fs::path& d) { std::ofstream(d / "CONTACT.DAT", std::ios::trunc) << std::string(8192, 'g'); },
       err::InvalidDataFile, false},
      {"empty data file", [](const fs::path& d) { std::ofstream(d / "CONTACT.DAT", std::ios::trunc); },
       err::InvalidDataFile, false},
      {"data file with a trigger",
       [](const fs::path& d) {
         // A trigger is stored in the file and runs by itself: this one would empty the table
         // after the next insert.
         sql(d / "CONTACT.DAT", "CREATE TRIGGER t AFTER INSERT ON records BEGIN DELETE FROM records; END");
       },
       err::InvalidDataFile, false},
      {"data file with a view", [](const fs::path& d) { sql(d / "CONTACT.DAT", "CREATE VIEW v AS SELECT 1"); },
       err::InvalidDataFile, false},
      {"data file with an index", [](const fs::path& d) { sql(d / "CONTACT.DAT", "CREATE INDEX i ON records(NAME)"); },
       err::InvalidDataFile, false},
      {"records table with a default that runs SQL",
       [](const fs::path& d) {
         // With writable_schema on, the stored CREATE TABLE text can be edited directly. The
         // doubled quotes around x become single ones inside the SQL string. If the column text
         // were not found, replace would change nothing and the file would open, failing the case.
         sql(d / "CONTACT.DAT", "PRAGMA writable_schema=ON; UPDATE sqlite_schema SET sql=replace(sql, '\"NAME\" TEXT NOT NULL', "
                                "'\"NAME\" TEXT NOT NULL DEFAULT (load_extension(''x''))') WHERE name='records'");
       },
       err::InvalidDataFile, false},
      {"layout of another record",
       [](const fs::path& d) { sql(d / "CONTACT.DAT", "UPDATE layout SET type='STRING(31)' WHERE field='NAME'"); },
       err::DataFileMismatch, false},
      {"another file's data",
       [](const fs::path& d) {
         // The appointment file is sound in itself, so the expected answer is a mismatch of layout
         // and not an invalid data file.
         Files f(d);
         f.appoint.create();
         f.appoint.close();
         fs::copy_file(d / "APPOINT.DAT", d / "CONTACT.DAT", fs::copy_options::overwrite_existing);
       },
       err::DataFileMismatch, false},
      {"directory missing", [](const fs::path& d) { fs::remove_all(d); }, err::PathNotFound, false},
  };
  for (const OpenCase& c : cases) {
    TempDir dir;
    make_contacts(dir.path);
    c.damage(dir.path);
    Files f(dir.path);
    f.contact.open();
    EXPECT_EQ(f.contact.error_code(), c.code) << c.what;
    EXPECT_EQ(f.contact.open_failure_is_fatal(), c.fatal) << c.what;
    // The file stays closed after every failure, including those that a rebuild can put right.
    EXPECT_EQ(f.contact.is_open(), c.code == 0) << c.what;
    if (c.code == 0) {
      EXPECT_EQ(testing::in_order(f.contact, ContactKey::KEY_NAME).size(), 3u);
    }
    if (c.code == err::KeyFileMustBeRebuilt) {
      // The rebuild also leaves the file open, with no second call to open.
      f.contact.rebuild_keys();
      EXPECT_EQ(f.contact.error_code(), 0) << c.what;
      EXPECT_TRUE(f.contact.is_open()) << c.what;
      // Three records come back when the key file was missing, four when it was the older backup,
      // as Dee is still in the data file.
      EXPECT_GE(testing::in_order(f.contact, ContactKey::KEY_NAME).size(), 3u) << c.what;
    }
  }
}

// Runs `body` in a child that has dropped to an unprivileged user (when we are root) and
// returns its exit status; -1 when the drop is not possible here.
int as_unprivileged(const std::function<int()>& body) {
  pid_t pid = fork();
  if (pid == 0) {
    // The group has to go first: once the user is no longer root, setgid would be refused. Status
    // 250 is kept for a failed drop, so a body must not return it.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(250);
    // _exit ends the child without running the exit handlers or flushing the buffers it inherited
    // from the test program. Only the low eight bits of the status reach the parent, so results
    // must lie within 0 to 255.
    _exit(body());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A child ended by a signal has no exit status; -2 keeps it apart from the -1 for a drop that
  // was not possible.
  if (!WIFEXITED(status)) return -2;
  return WEXITSTATUS(status) == 250 ? -1 : WEXITSTATUS(status);
}

TEST(Open, ReadOnlyAndNoAccessAreRealForAnUnprivilegedUser) {
  struct Case {
    const char* what;
    fs::perms file, dir;
    int code;
  } cases[] = {
      {"file read-only", fs::perms(0444), fs::perms(0777), err::FileOpenedReadOnly},
      {"directory read-only", fs::perms(0666), fs::perms(0555), err::FileOpenedReadOnly},
      {"file without access", fs::perms(0000), fs::perms(0777), err::AccessDenied},
      {"writable", fs::perms(0666), fs::perms(0777), 0},
  };
  for (const Case& c : cases) {
    TempDir top;
    // The other user needs to pass through the top directory to reach the data inside it.
    fs::permissions(top.path, fs::perms(0755));
    fs::path dir = top.path / "data";
    fs::create_directory(dir);
    make_contacts(dir);
    // A lock file left over from the set-up would belong to the user running the tests and could
    // get in the way of the permissions under test.
    fs::remove(dir / "CORVANE.LCK");
    for (const char* name : {"CONTACT.DAT", "CONTACT.KEY"}) fs::permissions(dir / name, c.file);
    fs::permissions(dir, c.dir);
    int got = as_unprivileged([&] {
      Files f(dir);
      f.contact.open();
      // Two checks travel in one number: the error code when is_open agrees with it, otherwise
      // 255, which matches no expected code in the table.
      return f.contact.is_open() == (f.contact.error_code() == 0) ? f.contact.error_code() : 255;
    });
    // Restored before the skip or the check, as an ordinary user cannot delete files from a
    // directory without write permission.
    fs::permissions(dir, fs::perms::all);
    if (got == -1) GTEST_SKIP() << "cannot drop to an unprivileged user here: " << c.what << " not made real";
    EXPECT_EQ(got, c.code) << c.what;
  }
}

// A file marked read-only, or readable by nobody, is so for whoever opens it, root included:
// these run as the user the tests run as.
TEST(Open, FilesMarkedReadOnlyOrUnreadableAreSoForEveryUser) {
  struct Case {
    const char* what;
    const char* file;
    fs::perms perms;
    int code;
  } cases[] = {
      {"data file read-only", "CONTACT.DAT", fs::perms(0444), err::FileOpenedReadOnly},
      {"key file read-only", "CONTACT.KEY", fs::perms(0444), err::FileOpenedReadOnly},
      {"data file unreadable", "CONTACT.DAT", fs::perms(0000), err::AccessDenied},
      {"key file unreadable", "CONTACT.KEY", fs::perms(0000), err::AccessDenied},
      {"writable by its owner only", "CONTACT.DAT", fs::perms(0600), 0},
  };
  for (const Case& c : cases) {
    TempDir dir;
    make_contacts(dir.path);
    fs::remove(dir.path / "CORVANE.LCK");
    // Only one of the pair is changed. Root can normally read and write whatever the mode bits
    // say, so a trial access alone would not give these results.
    fs::permissions(dir.path / c.file, c.perms);
    Files f(dir.path);
    f.contact.open();
    EXPECT_EQ(f.contact.error_code(), c.code) << c.what;
    EXPECT_EQ(f.contact.is_open(), c.code == 0) << c.what;
  }
}

// The line written after the stop box names the file that is wrong, in the code's words
// on the box: not the data file when it is the key file or the lock file.
TEST(Open, TheLineAfterTheStopBoxNamesTheFileThatIsWrong) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> make;
    int code;
    const char* line_starts;
    bool unprivileged = false;  // made real for a user without privileges only
  } cases[] = {
      {"key file a directory",
       [](const fs::path& d) {
         fs::remove(d / "CONTACT.KEY");
         fs::create_directory(d / "CONTACT.KEY");
       },
       err::AccessDenied, "CONTACT.KEY is a directory, not a key file"},
      {"key file readable by nobody",
       [](const fs::path& d) { fs::permissions(d / "CONTACT.KEY", fs::perms::none); },
       err::AccessDenied, "CONTACT.KEY cannot be read"},
      {"key file of another user",
       [](const fs::path& d) {
         // The data file is opened to everyone so that only the key file, readable by its owner
         // alone, stands in the child's way.
         fs::permissions(d / "CONTACT.DAT", fs::perms(0666));
         fs::permissions(d / "CONTACT.KEY", fs::perms(0600));
       },
       err::AccessDenied, "CONTACT.KEY cannot be read", true},
      {"data file a directory",
       [](const fs::path& d) {
         fs::remove(d / "CONTACT.DAT");
         fs::create_directory(d / "CONTACT.DAT");
       },
       err::AccessDenied, "CONTACT.DAT is a directory, not a data file"},
      {"lock file a link to the notebook",
       [](const fs::path& d) { fs::create_symlink("NOTEBOOK.DAT", d / "CORVANE.LCK"); },
       err::AccessDenied, "CORVANE.LCK is a symbolic link to NOTEBOOK.DAT"},
      {"lock file a second name of the appointments",
       [](const fs::path& d) { fs::create_hard_link(d / "APPOINT.DAT", d / "CORVANE.LCK"); },
       err::AccessDenied, "CORVANE.LCK is one of 2 names of the same file"},
  };
  for (const Case& c : cases) {
    TempDir top;
    fs::permissions(top.path, fs::perms(0755));
    const fs::path dir = top.path / "data";
    fs::create_directory(dir);
    {
      Files f(dir);
      // The lock file cases link to NOTEBOOK.DAT and APPOINT.DAT, so those have to exist as well
      // as the contact file.
      testing::create_all(f);
    }
    make_contacts(dir);
    // The links are created under this name, and creating a link fails if the name is taken.
    fs::remove(dir / "CORVANE.LCK");
    // The unprivileged child needs write permission here, or the directory would be refused before
    // the key file is reached.
    fs::permissions(dir, fs::perms::all);
    c.make(dir);
    // The line, or "!" and the code when the opening did not fail as it should.
    auto line_of_opening = [&](bool reader) {
      Files f(dir);
      reader ? f.contact.open_read_only() : f.contact.open();
      // No expected line starts with "!", so a wrong code fails the prefix check and appears in
      // its message; "!0" means the file opened.
      if (f.contact.error_code() != c.code) return "!" + std::to_string(f.contact.error_code());
      return screens::open_failure_note(f, f.contact);
    };
    if (c.unprivileged) {
      if (geteuid() != 0) continue;  // as an ordinary user the file is our own
      TempDir io;
      fs::permissions(io.path, fs::perms::all);
      const int got = as_unprivileged([&] {
        // An exit status cannot hold a line of text, so the child leaves it in a file, in a
        // directory that any user may write to.
        std::ofstream(io.path / "line") << line_of_opening(false);
        return 0;
      });
      if (got == -1) GTEST_SKIP() << "cannot drop to an unprivileged user: " << c.what;
      std::ifstream in(io.path / "line");
      std::string line;
      std::getline(in, line);
      EXPECT_EQ(line.rfind(c.line_starts, 0), 0u) << c.what << ": " << line;
      continue;
    }
    const std::string line = line_of_opening(false);
    // Searching backwards from position 0 can only match at the very start, so this is a test for
    // a prefix; the rest of the line is free to vary.
    EXPECT_EQ(line.rfind(c.line_starts, 0), 0u) << c.what << ": " << line;
    if (std::string(c.line_starts).rfind("CORVANE.LCK", 0) != 0) {
      // A reader takes no lock, and is told the same of the files it reads.
      const std::string read_line = line_of_opening(true);
      EXPECT_EQ(read_line.rfind(c.line_starts, 0), 0u) << c.what << " (reader): " << read_line;
    }
  }
}

TEST(Open, AnotherRunningCopyHoldsTheLock) {
  TempDir dir;
  make_contacts(dir.path);
  // The first pipe tells the parent whether the child got the file open; the second keeps the
  // child alive, and so holding the lock, until the parent has tried.
  int ready[2], done[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(done), 0);
  pid_t pid = fork();
  if (pid == 0) {
    // Built after the fork, so that the lock is taken by the child's own process.
    Files f(dir.path);
    f.contact.open();
    char c = f.contact.is_open() ? 'y' : 'n';
    (void)!write(ready[1], &c, 1);
    (void)!read(done[0], &c, 1);
    // The destructor of f does not run here, so the lock has to end with the process and not
    // through an orderly close.
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  {
    Files f(dir.path);
    f.contact.open();
    EXPECT_EQ(f.contact.error_code(), err::FileLocked);
    EXPECT_EQ(f.contact.error_text(), "FILE IS ALREADY LOCKED");
    // The notebook is refused too, though the child opened only the contact file: the lock covers
    // the directory's files together.
    f.notebook.create();
    EXPECT_EQ(f.notebook.error_code(), err::FileLocked);
  }
  (void)!write(done[1], "x", 1);
  // The child must be gone before the last opening, which would otherwise still find the lock
  // held.
  waitpid(pid, nullptr, 0);
  Files f(dir.path);
  f.contact.open();
  EXPECT_EQ(f.contact.error_code(), 0);
}

TEST(Open, ClosingAllLetsGoOfTheLockAndOpeningAllTakesItBack) {
  TempDir dir;
  {
    Files f(dir.path);
    testing::create_all(f);
    // Creating the keyed files does not make CONTROL.DAT, and open_all is expected to succeed with
    // all the files.
    fs::copy_file(fs::path(CORVANE_BINARY_DIR) / "CONTROL.DAT", dir.path / "CONTROL.DAT");
    f.control.open();
    f.close_all();
    // A second Files in the same process is enough here, since the lock tells the two objects
    // apart.
    Files other(dir.path);  // what another program started meanwhile would see
    other.contact.open();
    EXPECT_EQ(other.contact.error_code(), 0);
    // The other copy has to let go first, or open_all would be refused in its turn.
    other.close_all();
    EXPECT_TRUE(f.open_all());
    other.contact.open();
    EXPECT_EQ(other.contact.error_code(), err::FileLocked);
  }
}

// The steps share one directory and build on each other: a missing file is created, closed, robbed
// of its key file and rebuilt. Both create and rebuild_keys must leave the notebook open.
TEST(Open, StartUpPathsCreateAndRebuild) {
  TempDir dir;
  Files f(dir.path);
  f.notebook.open();
  EXPECT_EQ(f.notebook.error_code(), err::FileNotFound);
  EXPECT_EQ(f.notebook.error_text(), "FILE NOT FOUND");
  f.notebook.create();
  EXPECT_EQ(f.notebook.error_code(), 0);
  EXPECT_TRUE(f.notebook.is_open());
  f.notebook.close();
  f.control.open();
  EXPECT_EQ(f.control.error_code(), err::FileNotFound);
  fs::remove(dir.path / "NOTEBOOK.KEY");
  f.notebook.open();
  EXPECT_EQ(f.notebook.error_code(), err::KeyFileMustBeRebuilt);
  f.notebook.rebuild_keys();
  EXPECT_EQ(f.notebook.error_code(), 0);
  EXPECT_TRUE(f.notebook.is_open());
}

}  // namespace
}  // namespace corvane::data
