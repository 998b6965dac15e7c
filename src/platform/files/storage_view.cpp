// A reader's one view of the file. A reader (open_read_only) beside a running copy that
// writes would otherwise read each entry in a transaction of its own, and a walk from start
// to end could meet a record twice, or miss it, when the copy moved it in the key meanwhile.
//
// So from its first read the reader holds one read transaction, which keeps the file as it
// was committed then. A writer's commit waits for a reader's transaction to end (about two
// seconds at most, then it fails), and a report of a million contacts takes longer than that,
// or stands still while its output waits on a pager. A thread watches for a writer: as soon
// as one has begun to write (it holds the data file's reserved lock), the view moves to a
// private copy of the files, made inside that same transaction, and the transaction ends.
// The writer waits as long as the copy takes, and the reader reads on in the copy from where
// it stood: the same records, none twice, none missed.
//
// The copy's files are unlinked as soon as they are open, so that a reader that is killed
// leaves nothing in the temporary directory. One killed while it was still copying leaves
// its directory, named for its process; the next reader to make a copy removes it.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/files/storage_impl.h"

namespace corvane::platform {

using namespace storage_detail;

namespace {

// How long a writer may wait before the view is moved, at most (besides the copy itself).
constexpr auto kWatchEvery = std::chrono::milliseconds(5);

// A copy's directory in the temporary directory: the prefix, the process id, "-" and six
// characters of mkdtemp's.
constexpr std::string_view kCopyPrefix = "corvane-view-";

// Removes the copies' directories that readers killed while copying left in `temporary`:
// only this user's, only those whose process is gone. A name without a process id is left
// alone: nothing tells whether its reader still runs.
void remove_copies_of_the_gone(const fs::path& temporary) {
  std::vector<fs::path> gone;
  std::error_code ec;
  for (fs::directory_iterator it(temporary, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() <= kCopyPrefix.size() + 7 || name.rfind(kCopyPrefix, 0) != 0) continue;
    const char* first = name.data() + kCopyPrefix.size();
    const char* last = name.data() + name.size() - 7;
    long pid = 0;
    const auto [end_of_pid, e] = std::from_chars(first, last, pid);
    if (e != std::errc() || end_of_pid != last || *last != '-' || pid <= 0 || pid == ::getpid())
      continue;
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
      continue;
    if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;  // still running
    gone.push_back(it->path());
  }
  for (const fs::path& p : gone) fs::remove_all(p, ec);
}

// Whether another connection has begun to write the data file: it will want to commit,
// which waits on our read transaction.
bool writer_waiting(sqlite3* db) {
  sqlite3_file* f = nullptr;
  if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &f) != SQLITE_OK || !f ||
      !f->pMethods)
    return false;
  int reserved = 0;
  return f->pMethods->xCheckReservedLock(f, &reserved) == SQLITE_OK && reserved != 0;
}

// Starts the read transaction and reads from the data file, then from the key file: the order
// in which a writer's commit takes them, so that neither waits on the other. SQLITE_OK when
// it holds, else the failure, with no transaction left open.
int begin_holding(KeyedFile::Impl& impl) {
  sqlite3* db = impl.db.db;
  if (sqlite3_get_autocommit(db) == 0) return SQLITE_MISUSE;
  int rc = exec(db, "BEGIN");
  if (rc) return rc;
  int64_t generation = 0;
  rc = read_generation(db, "main", generation);
  if (!rc && impl.keys_attached) rc = read_generation(db, "keys", generation);
  if (rc) exec(db, "ROLLBACK");
  return rc;
}

// Copies the attached database `schema` of db, byte for byte, into a new file. Our read
// transaction keeps every writer out of the file meanwhile, and a file that is being read
// holds exactly what was last committed, so the copy is that state. Read through SQLite's
// own handle of the file: a descriptor of our own, closed again, would let go of SQLite's
// locks on it.
int copy_database(sqlite3* db, const char* schema, const fs::path& to) {
  sqlite3_file* f = nullptr;
  if (sqlite3_file_control(db, schema, SQLITE_FCNTL_FILE_POINTER, &f) != SQLITE_OK || !f ||
      !f->pMethods)
    return SQLITE_ERROR;
  sqlite3_int64 size = 0;
  if (int rc = f->pMethods->xFileSize(f, &size)) return rc;
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (out < 0) return SQLITE_CANTOPEN;
  constexpr int kChunk = 1 << 20;
  std::vector<char> buf(kChunk);
  int rc = SQLITE_OK;
  for (sqlite3_int64 at = 0; at < size && rc == SQLITE_OK; at += kChunk) {
    const int n = static_cast<int>(std::min<sqlite3_int64>(kChunk, size - at));
    rc = f->pMethods->xRead(f, buf.data(), n, at);
    for (int done = 0; rc == SQLITE_OK && done < n;) {
      const ssize_t w = ::pwrite(out, buf.data() + done, static_cast<size_t>(n - done), at + done);
      if (w <= 0) rc = SQLITE_FULL;
      else done += static_cast<int>(w);
    }
  }
  ::close(out);
  return rc;
}

// Copies what the view holds into a private directory and opens the copy, then lets the
// files go. False, with the view held as it was, when no copy could be made.
bool move_to_copy(const std::unique_ptr<KeyedFile::Impl>& impl, const FileSpec& spec,
                  KeyedFile::View& view) {
  std::error_code ec;
  const fs::path temporary = fs::temp_directory_path(ec);
  if (ec) return false;
  remove_copies_of_the_gone(temporary);
  std::string dir =
      (temporary / (std::string(kCopyPrefix) + std::to_string(::getpid()) + "-XXXXXX")).string();
  if (!::mkdtemp(dir.data())) return false;
  const fs::path data = fs::path(dir) / (std::string(spec.stem) + ".DAT"),
                 keys = fs::path(dir) / (std::string(spec.stem) + ".KEY");
  sqlite3* db = impl->db.db;
  std::unique_ptr<KeyedFile::Impl> copy;
  int rc = copy_database(db, "main", data);
  if (!rc && impl->keys_attached) rc = copy_database(db, "keys", keys);
  if (!rc && open_impl(spec, data, keys, impl->keys_attached, nullptr, copy, true).code)
    rc = SQLITE_ERROR;
  if (rc) {
    copy.reset();
    fs::remove_all(dir, ec);
    return false;
  }
  // The connections hold the files open; nothing reopens them by name.
  fs::remove_all(dir, ec);
  // Nobody writes the copy; reading it in one transaction spares checking the cache.
  begin_holding(*copy);
  // A walk's statement left standing on a row would keep the files read after the commit.
  sqlite3_reset(impl->stream.st.s);
  impl->stream.active = false;
  exec(db, "COMMIT");  // the writer goes ahead
  view.holding = false;
  view.copy = dir;
  view.moved = std::move(copy);
  return true;
}

}  // namespace

std::unique_lock<std::recursive_mutex> KeyedFile::reader_turn() {
  if (!read_only_ || !impl_) return {};
  if (!view_) view_ = std::make_unique<View>();
  View& v = *view_;
  std::unique_lock<std::recursive_mutex> turn(v.turn);
  if (v.moved) {
    // Reading goes on in the copy from where it stood in the files.
    v.moved->key = impl_->key;
    v.moved->mode = impl_->mode;
    v.moved->at = impl_->at;
    v.moved->peeked = impl_->peeked;
    impl_ = std::move(v.moved);
  } else if (!v.holding && v.copy.empty() && !v.watch.joinable()) {
    int rc = begin_holding(*impl_);
    // A writer killed since the file was opened left a journal that a read-only connection
    // cannot play back, and SQLite refuses every read until someone does. Played back as
    // finish_unfinished_write does, when no running copy holds the directory, the files are
    // what they were before that write, which is what the reader saw when it opened them.
    if (rc == SQLITE_READONLY_ROLLBACK && lock_->acquire() == err::None) {
      (void)play_back_journals();
      lock_->release();
      rc = begin_holding(*impl_);
    }
    v.holding = rc == SQLITE_OK;
    // Without the transaction (a writer kept the file past the wait) each read goes on in a
    // transaction of its own, as a reader's did before.
    if (v.holding) {
      try {
        v.watch = std::thread([this, &v] {
          std::unique_lock<std::recursive_mutex> watching(v.turn);
          while (!v.stop) {
            v.wake.wait_for(watching, kWatchEvery);
            if (v.stop || !v.holding || !writer_waiting(impl_->db.db)) continue;
            // Moved, or no copy to be had (the writer then waits, as for any reader): either
            // way there is nothing left to watch for.
            move_to_copy(impl_, spec_, v);
            return;
          }
        });
      } catch (const std::system_error&) {
        // No thread to be had: no view either, rather than one that keeps writers out.
        exec(impl_->db.db, "ROLLBACK");
        v.holding = false;
      }
    }
  }
  return turn;
}

void KeyedFile::end_view() {
  if (!view_) return;
  {
    const std::lock_guard<std::recursive_mutex> turn(view_->turn);
    view_->stop = true;
  }
  view_->wake.notify_all();
  if (view_->watch.joinable()) view_->watch.join();
  const fs::path copy = view_->copy;
  view_.reset();
  if (!copy.empty()) {
    impl_.reset();  // the connection on the copy, before the copy goes
    std::error_code ec;
    fs::remove_all(copy, ec);
  }
}

}  // namespace corvane::platform
