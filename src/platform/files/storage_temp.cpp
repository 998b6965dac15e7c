// SQLite's temporary files (the sorted runs of a key rebuild, an index build that outgrows
// memory) go to the temporary directory, not beside the data files: a VFS over the one the
// files use notes when writing one of them fails, so that a full temporary directory is told
// apart from a full disk of the data files, and where it is.
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <list>
#include <mutex>
#include <string>

#include "platform/files/storage_impl.h"

namespace corvane::platform::storage_detail {
namespace {

std::atomic<int> g_failure{SQLITE_OK};

struct WatchVfs {
  sqlite3_vfs vfs{};
  sqlite3_vfs* base = nullptr;
  std::string name;
};

// A temporary file: ours in front, the base VFS's own file right after it.
struct WatchFile {
  sqlite3_file file;
  sqlite3_file* real;
};

sqlite3_file* real_of(sqlite3_file* f) {
  return reinterpret_cast<WatchFile*>(f)->real;
}
sqlite3_vfs* base_of(sqlite3_vfs* v) {
  return static_cast<WatchVfs*>(v->pAppData)->base;
}
int noted(int rc) {
  if (rc != SQLITE_OK) {
    int none = SQLITE_OK;
    g_failure.compare_exchange_strong(none, rc);
  }
  return rc;
}

int x_close(sqlite3_file* f) {
  return real_of(f)->pMethods->xClose(real_of(f));
}
int x_read(sqlite3_file* f, void* p, int n, sqlite3_int64 off) {
  return real_of(f)->pMethods->xRead(real_of(f), p, n, off);
}
int x_write(sqlite3_file* f, const void* p, int n, sqlite3_int64 off) {
  return noted(real_of(f)->pMethods->xWrite(real_of(f), p, n, off));
}
int x_truncate(sqlite3_file* f, sqlite3_int64 size) {
  return noted(real_of(f)->pMethods->xTruncate(real_of(f), size));
}
int x_sync(sqlite3_file* f, int flags) {
  return noted(real_of(f)->pMethods->xSync(real_of(f), flags));
}
int x_file_size(sqlite3_file* f, sqlite3_int64* size) {
  return real_of(f)->pMethods->xFileSize(real_of(f), size);
}
int x_lock(sqlite3_file* f, int l) {
  return real_of(f)->pMethods->xLock(real_of(f), l);
}
int x_unlock(sqlite3_file* f, int l) {
  return real_of(f)->pMethods->xUnlock(real_of(f), l);
}
int x_check_reserved(sqlite3_file* f, int* out) {
  return real_of(f)->pMethods->xCheckReservedLock(real_of(f), out);
}
int x_file_control(sqlite3_file* f, int op, void* arg) {
  return real_of(f)->pMethods->xFileControl(real_of(f), op, arg);
}
int x_sector_size(sqlite3_file* f) {
  return real_of(f)->pMethods->xSectorSize(real_of(f));
}
int x_device_characteristics(sqlite3_file* f) {
  return real_of(f)->pMethods->xDeviceCharacteristics(real_of(f));
}
// Version 1: a temporary file is never shared or mapped.
const sqlite3_io_methods kMethods = {1,
                                     x_close,
                                     x_read,
                                     x_write,
                                     x_truncate,
                                     x_sync,
                                     x_file_size,
                                     x_lock,
                                     x_unlock,
                                     x_check_reserved,
                                     x_file_control,
                                     x_sector_size,
                                     x_device_characteristics};

// A file with a name is the base VFS's own, opened in place: only temporary files (which
// SQLite opens without a name) pass through ours.
int x_open(sqlite3_vfs* v, sqlite3_filename name, sqlite3_file* f, int flags, int* out_flags) {
  sqlite3_vfs* base = base_of(v);
  if (name) return base->xOpen(base, name, f, flags, out_flags);
  auto* w = reinterpret_cast<WatchFile*>(f);
  w->file.pMethods = nullptr;
  w->real = reinterpret_cast<sqlite3_file*>(w + 1);
  w->real->pMethods = nullptr;
  const int rc = noted(base->xOpen(base, nullptr, w->real, flags, out_flags));
  if (w->real->pMethods) w->file.pMethods = &kMethods;
  return rc;
}
int x_delete(sqlite3_vfs* v, const char* name, int sync_dir) {
  return base_of(v)->xDelete(base_of(v), name, sync_dir);
}
int x_access(sqlite3_vfs* v, const char* name, int flags, int* out) {
  return base_of(v)->xAccess(base_of(v), name, flags, out);
}
int x_full_pathname(sqlite3_vfs* v, const char* name, int n, char* out) {
  return base_of(v)->xFullPathname(base_of(v), name, n, out);
}
void* x_dl_open(sqlite3_vfs*, const char*) {
  return nullptr;  // no extensions, ever
}
void x_dl_error(sqlite3_vfs*, int n, char* msg) {
  if (n > 0) std::strncpy(msg, "no extensions", static_cast<size_t>(n) - 1), msg[n - 1] = 0;
}
void (*x_dl_sym(sqlite3_vfs*, void*, const char*))(void) {
  return nullptr;
}
void x_dl_close(sqlite3_vfs*, void*) {}
int x_randomness(sqlite3_vfs* v, int n, char* out) {
  return base_of(v)->xRandomness(base_of(v), n, out);
}
int x_sleep(sqlite3_vfs* v, int us) {
  return base_of(v)->xSleep(base_of(v), us);
}
int x_current_time(sqlite3_vfs* v, double* t) {
  return base_of(v)->xCurrentTime(base_of(v), t);
}
int x_get_last_error(sqlite3_vfs* v, int n, char* out) {
  return base_of(v)->xGetLastError ? base_of(v)->xGetLastError(base_of(v), n, out) : 0;
}
int x_current_time_int64(sqlite3_vfs* v, sqlite3_int64* t) {
  return base_of(v)->xCurrentTimeInt64(base_of(v), t);
}

// Where SQLite puts its temporary files, found as it finds it: the first of these that is a
// directory we may write in.
// `variable`: the environment variable that named it, or null.
std::string temporary_directory(const char*& variable) {
  for (const char* var : {"SQLITE_TMPDIR", "TMPDIR"}) {
    const char* d = std::getenv(var);
    std::error_code ec;
    if (d && *d && ::access(d, W_OK | X_OK) == 0 && std::filesystem::is_directory(d, ec)) {
      variable = var;
      return d;
    }
  }
  variable = nullptr;
  for (const char* d : {"/var/tmp", "/usr/tmp", "/tmp"}) {
    std::error_code ec;
    if (::access(d, W_OK | X_OK) == 0 && std::filesystem::is_directory(d, ec)) return d;
  }
  return ".";
}

}  // namespace

const char* temp_watch_vfs(const char* base_name) {
  static std::mutex m;
  static std::list<WatchVfs> made;  // registered for the life of the process
  const std::lock_guard<std::mutex> hold(m);
  sqlite3_vfs* base = sqlite3_vfs_find(base_name);
  if (!base) return base_name;
  for (const WatchVfs& w : made)
    if (w.base == base) return w.name.c_str();
  WatchVfs& w = made.emplace_back();
  w.base = base;
  w.name = std::string("corvane_temp_watch:") + base->zName;
  sqlite3_vfs& v = w.vfs;
  v.iVersion = 2;
  v.szOsFile = static_cast<int>(sizeof(WatchFile)) + base->szOsFile;
  v.mxPathname = base->mxPathname;
  v.zName = w.name.c_str();
  v.pAppData = &w;
  v.xOpen = x_open;
  v.xDelete = x_delete;
  v.xAccess = x_access;
  v.xFullPathname = x_full_pathname;
  v.xDlOpen = x_dl_open;
  v.xDlError = x_dl_error;
  v.xDlSym = x_dl_sym;
  v.xDlClose = x_dl_close;
  v.xRandomness = x_randomness;
  v.xSleep = x_sleep;
  v.xCurrentTime = x_current_time;
  v.xGetLastError = x_get_last_error;
  v.xCurrentTimeInt64 = x_current_time_int64;
  sqlite3_vfs_register(&v, 0);
  return w.name.c_str();
}

void forget_temp_failures() {
  g_failure = SQLITE_OK;
}

std::string temp_failure_note() {
  const int rc = g_failure.exchange(SQLITE_OK);
  if (rc == SQLITE_OK) return {};
  const char* variable = nullptr;
  const std::string dir = temporary_directory(variable);
  const bool full = (rc & 0xff) == SQLITE_FULL;
  return std::string(full ? "no room is left" : "writing failed") + " for temporary files in " +
         dir + (variable ? " (" + std::string(variable) + ")" : " (TMPDIR is not set)") +
         ": free space there, or set TMPDIR to a directory with room, and try again";
}

}  // namespace corvane::platform::storage_detail
