// A writer killed in the middle of its commit, as the tests of unfinished writes make one, and
// what a reader without write access then meets.
#pragma once

#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

namespace corvane::testing {

// Runs `sql` in one transaction on `data`, with `keys` attached as "keys", in a process of its
// own that is killed with SIGKILL before it commits. Page caches of one page make the change
// spill into the files first, so that they are left with journals only a writer can play
// back. `meanwhile` runs in this process after the writer started and before it writes (a
// reader opening the files, say). Returns once the writer is dead.
inline void kill_a_writer_midway(const std::filesystem::path& data,
                                 const std::filesystem::path& keys, const std::string& sql,
                                 const std::function<void()>& meanwhile = nullptr) {
  int go[2];
  if (::pipe(go) != 0) return;
  const pid_t pid = ::fork();
  if (pid == 0) {
    char ch;
    if (::read(go[0], &ch, 1) != 1) ::_exit(1);
    sqlite3* db = nullptr;
    sqlite3_open(data.c_str(), &db);
    sqlite3_exec(db,
                 ("ATTACH '" + keys.string() +
                  "' AS keys; PRAGMA main.cache_size=1; PRAGMA keys.cache_size=1; BEGIN; " + sql)
                     .c_str(),
                 nullptr, nullptr, nullptr);
    ::kill(::getpid(), SIGKILL);
    ::_exit(2);
  }
  if (meanwhile) meanwhile();
  (void)!::write(go[1], "g", 1);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(go[0]);
  ::close(go[1]);
}

// The SQLite code a reader without write access gets for its first read of `file`:
// SQLITE_READONLY_ROLLBACK while a journal waits to be played back.
inline int read_only_read_code(const std::filesystem::path& file) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  const int rc = sqlite3_exec(db, "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr);
  const int code = rc ? sqlite3_extended_errcode(db) : SQLITE_OK;
  sqlite3_close(db);
  return code;
}

}  // namespace corvane::testing
