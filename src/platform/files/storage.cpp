// The keyed file object, the SQLite handles and error codes every part of it uses, and the
// directory lock. The work itself is in the storage_*.cpp files (storage_impl.h).
#include "platform/files/storage.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/files/storage_impl.h"

namespace corvane::platform {
namespace fs = std::filesystem;

namespace storage_detail {

// ---------------------------------------------------------------- fields and columns

std::string type_text(const FieldSpec& f) {
  switch (f.kind) {
    case FieldKind::Long:
      return "LONG";
    case FieldKind::Decimal:
      return "DECIMAL(" + std::to_string(f.width) + ",0)";
    case FieldKind::String:
      return "STRING(" + std::to_string(f.width) + ")";
    case FieldKind::Memo:
      return "MEMO(" + std::to_string(f.width) + ")";
  }
  return "";
}

std::string quoted(std::string name) {
  return "\"" + name + "\"";
}

std::vector<std::string> column_names(const FileSpec& spec) {
  std::vector<std::string> cols;
  for (const FieldSpec& f : spec.fields) {
    if (f.count == 1) {
      cols.push_back(quoted(f.name));
    } else {
      for (int i = 1; i <= f.count; ++i)
        cols.push_back(quoted(std::string(f.name) + "_" + std::to_string(i)));
    }
  }
  return cols;
}

std::string join(const std::vector<std::string>& parts, const char* sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

// ---------------------------------------------------------------- errors

int code_of(int rc, int damaged) {
  switch (rc & 0xff) {
    case SQLITE_OK:
    case SQLITE_DONE:
    case SQLITE_ROW:
      return err::None;
    case SQLITE_NOMEM:
      return err::InsufficientMemory;
    case SQLITE_READONLY:
      return err::FileOpenedReadOnly;
    case SQLITE_PERM:
    case SQLITE_AUTH:
    case SQLITE_CANTOPEN:
      return err::AccessDenied;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return err::FileLocked;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_FORMAT:
    case SQLITE_SCHEMA:
      return damaged;
    case SQLITE_TOOBIG:
    case SQLITE_MISMATCH:
    case SQLITE_CONSTRAINT:
      return err::InvalidData;
    default:
      return err::CriticalErrorAbort;  // I/O error, disk full: the write did not happen
  }
}

int errno_code(int e) {
  switch (e) {
    case ENOENT:
      return err::FileNotFound;
    case ENOTDIR:
      return err::PathNotFound;
    case EACCES:
    case EPERM:
      return err::AccessDenied;
    case EROFS:
      return err::FileOpenedReadOnly;
    case EMFILE:
    case ENFILE:
      return err::TooManyOpenFiles;
    case ENOMEM:
      return err::InsufficientMemory;
    default:
      return err::CriticalErrorAbort;
  }
}

// ---------------------------------------------------------------- SQLite handles

int exec(sqlite3* db, const std::string& sql) {
  return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
}

int run(Stmt& st) {
  int rc = sqlite3_step(st.s);
  sqlite3_reset(st.s);
  return rc == SQLITE_DONE || rc == SQLITE_ROW ? SQLITE_OK : rc;
}

int open_db(Db& out, const fs::path& path, bool create, const char* vfs, bool read_only) {
  // SQLite counts every allocation under a mutex of the whole process unless told not to, a
  // lock and unlock for each of the many a bulk import or a long report makes; nothing here
  // asks for the count. It can only be told before SQLite starts, that is at the first
  // opening of the run (later it refuses, and counts as before).
  static const int uncounted = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  (void)uncounted;
  // A connection belongs to one file object and is used by one thread: no mutex needed.
  int flags =
      read_only ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0);
  int rc = sqlite3_open_v2(path.c_str(), &out.db, flags | SQLITE_OPEN_NOMUTEX, vfs);
  if (rc != SQLITE_OK) return rc;
  sqlite3* db = out.db;
  sqlite3_extended_result_codes(db, 1);
  // A reader holds no directory lock, so a running copy may be committing just as it reads,
  // and a copy's commit may meet a reader in the middle of its read: either takes
  // milliseconds, and is waited for rather than reported as a locked file.
  sqlite3_busy_timeout(db, 2000);
  sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
  sqlite3_limit(db, SQLITE_LIMIT_LENGTH, kMaxColumnBytes);
  sqlite3_limit(db, SQLITE_LIMIT_SQL_LENGTH, 100000);
  sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, 2);
  return exec(db, "PRAGMA cell_size_check=ON");
}

int read_generation(sqlite3* db, const char* schema, int64_t& gen) {
  Stmt st;
  int rc =
      st.prepare(db, std::string("SELECT value FROM ") + schema + ".meta WHERE name='generation'");
  if (rc != SQLITE_OK) return rc;
  rc = sqlite3_step(st.s);
  if (rc != SQLITE_ROW) return rc == SQLITE_DONE ? SQLITE_CORRUPT : rc;
  gen = sqlite3_column_int64(st.s, 0);
  return SQLITE_OK;
}

// ---------------------------------------------------------------- files on disk

bool sync_dir(const fs::path& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}
bool sync_file(const fs::path& p) {
  int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}
void remove_quietly(const fs::path& p) {
  std::error_code ec;
  fs::remove(p, ec);
  fs::remove(p.string() + "-journal", ec);
}
bool file_exists(const fs::path& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0;
}
fs::path real_file(const fs::path& p) {
  std::error_code ec;
  if (!fs::is_symlink(fs::symlink_status(p, ec))) return p;
  fs::path target = fs::canonical(p, ec);
  return ec ? p : target;
}
int link_code(const fs::path& p) {
  struct stat st;
  if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return err::None;
  if (::stat(p.c_str(), &st) == 0) return err::None;
  const int e = errno;
  return e == ENOENT || e == ENOTDIR || e == ELOOP ? err::PathNotFound : errno_code(e);
}

}  // namespace storage_detail

using namespace storage_detail;

// ---------------------------------------------------------------- DirectoryLock

DirectoryLock::DirectoryLock(fs::path dir, std::string file_name)
    : path_(std::move(dir) / file_name) {}

DirectoryLock::~DirectoryLock() {
  if (fd_ >= 0) ::close(fd_);
}

namespace {

// A lock file holds the process id of the copy that holds it ("1234\n"), or nothing yet.
constexpr off_t kMostLockBytes = 24;

bool holds_a_process_id(int fd, off_t size) {
  if (size > kMostLockBytes) return false;
  char buf[kMostLockBytes];
  const ssize_t n = ::pread(fd, buf, sizeof buf, 0);
  if (n < 0) return false;
  for (ssize_t i = 0; i < n; ++i)
    if ((buf[i] < '0' || buf[i] > '9') && buf[i] != '\n') return false;
  return true;
}

}  // namespace

int DirectoryLock::open_lock_file() {
  const std::string name = path_.filename().string();
  // The lock file must be a plain file of its own. Removing a link loses nothing; anything
  // else is somebody's and is only moved aside.
  auto refuse = [&](int code, const std::string& why, bool a_link) {
    problem_ = name + " " + why + "; the lock must be a plain file of its own: " +
               (a_link ? "remove the link (rm " + name + "; what it leads to stays)"
                       : "move " + name + " elsewhere") +
               " and start again";
    return -code;
  };
  // Looked at before it is opened, so that no device or pipe is ever opened in its place.
  struct stat st;
  if (::lstat(path_.c_str(), &st) == 0) {
    if (S_ISLNK(st.st_mode)) {
      std::error_code ec;
      const fs::path target = fs::read_symlink(path_, ec);
      const bool leads_somewhere = ::stat(path_.c_str(), &st) == 0;
      return refuse(leads_somewhere ? err::AccessDenied : err::PathNotFound,
                    "is a symbolic link" + (ec ? std::string() : " to " + target.string()) +
                        (leads_somewhere ? "" : ", which is not there"),
                    true);
    }
    if (S_ISDIR(st.st_mode)) return refuse(err::AccessDenied, "is a directory", false);
    if (!S_ISREG(st.st_mode)) return refuse(err::AccessDenied, "is not a plain file", false);
  }
  // O_NOFOLLOW and the checks on what was opened close the gap after the look above.
  int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
  if (fd < 0 && errno == EACCES)
    fd = ::open(path_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ELOOP) return refuse(err::AccessDenied, "is a symbolic link", true);
    return -errno_code(errno);
  }
  if (::fstat(fd, &st) != 0) {
    const int e = errno;
    ::close(fd);
    return -errno_code(e);
  }
  int refused = 0;
  if (!S_ISREG(st.st_mode)) {
    refused = refuse(err::AccessDenied, "is not a plain file", false);
  } else if (st.st_nlink != 1) {
    refused = refuse(err::AccessDenied,
                     "is one of " + std::to_string(st.st_nlink) +
                         " names of the same file (a hard link, perhaps to a data file)",
                     true);
  } else if (!holds_a_process_id(fd, st.st_size)) {
    refused = refuse(err::AccessDenied,
                     "holds something else than a lock (" + std::to_string(st.st_size) + " bytes)",
                     false);
  }
  if (refused) {
    ::close(fd);
    return refused;
  }
  return fd;
}

int DirectoryLock::acquire() {
  if (users_ > 0) {
    ++users_;
    return err::None;
  }
  problem_.clear();
  const int fd = open_lock_file();
  if (fd < 0) return -fd;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int e = errno;
    ::close(fd);
    return e == EWOULDBLOCK ? err::FileLocked : errno_code(e);
  }
  fd_ = fd;
  users_ = 1;
  // Who holds it, for a second copy to name; the lock itself is the flock. The file was
  // checked to be the lock and nothing else, so cutting it short loses nothing.
  const std::string pid = std::to_string(::getpid()) + "\n";
  if (::ftruncate(fd, 0) == 0) {
    [[maybe_unused]] const ssize_t w = ::pwrite(fd, pid.data(), pid.size(), 0);
  }
  return err::None;
}

long DirectoryLock::holder() const {
  const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return 0;
  char buf[24] = {};
  const ssize_t n = ::read(fd, buf, sizeof buf - 1);
  ::close(fd);
  if (n <= 0) return 0;
  char* end = nullptr;
  const long pid = std::strtol(buf, &end, 10);
  return end != buf && pid > 0 ? pid : 0;
}

void DirectoryLock::release() {
  assert(users_ > 0);
  if (--users_ == 0) {
    ::close(fd_);  // drops the flock
    fd_ = -1;
  }
}

// ---------------------------------------------------------------- KeyedFile

KeyedFile::KeyedFile(const FileSpec& spec, fs::path dir, void* buffer, DirectoryLock* lock)
    : spec_(spec), dir_(std::move(dir)), buffer_(static_cast<unsigned char*>(buffer)), lock_(lock) {
  if (!lock_) {
    own_lock_ = std::make_unique<DirectoryLock>(dir_, std::string(spec_.stem) + ".LCK");
    lock_ = own_lock_.get();
  }
}

KeyedFile::~KeyedFile() {
  close();
}

fs::path KeyedFile::data_path() const {
  return dir_ / (std::string(spec_.stem) + ".DAT");
}
fs::path KeyedFile::key_path() const {
  return dir_ / (std::string(spec_.stem) + ".KEY");
}
bool KeyedFile::is_open() const {
  return impl_ != nullptr;
}
void KeyedFile::use_vfs(const char* vfs_name) {
  vfs_ = vfs_name ? vfs_name : "";
}

void KeyedFile::close() {
  end_view();  // first: its watch uses the connection
  if (!impl_) return;
  impl_.reset();  // an open read transaction ends with its connection
  if (!read_only_) lock_->release();
  current_ = 0;
}

void KeyedFile::fail_in(std::string_view operation, int code) {
  error_.set(code);
  if (on_fatal_) on_fatal_(operation, code, error_.text());
}

}  // namespace corvane::platform
