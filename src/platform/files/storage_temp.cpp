// SQLite's temporary files (the sorted runs of a key rebuild, an index build that outgrows
// memory) go to the temporary directory, not beside the data files: a VFS over the one the
// files use notes when writing one of them fails, so that a full temporary directory is told
// apart from a full disk of the data files, and where it is.
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <list>
#include <mutex>
#include <string>

#include "platform/files/storage_impl.h"
#include "platform/files/storage_vfs_shim.h"

namespace corvane::platform::storage_detail {
namespace {

std::atomic<int> g_failure{SQLITE_OK};

struct WatchVfs {
  sqlite3_vfs vfs{};
  std::string name;
};

using vfs_shim::real_of;

int noted(int rc) {
  if (rc != SQLITE_OK) {
    int none = SQLITE_OK;
    g_failure.compare_exchange_strong(none, rc);
  }
  return rc;
}

int x_write(sqlite3_file* f, const void* p, int n, sqlite3_int64 off) {
  return noted(vfs_shim::x_write(f, p, n, off));
}
int x_truncate(sqlite3_file* f, sqlite3_int64 size) {
  return noted(vfs_shim::x_truncate(f, size));
}
int x_sync(sqlite3_file* f, int flags) {
  return noted(vfs_shim::x_sync(f, flags));
}
// Version 1: a temporary file is never shared or mapped.
const sqlite3_io_methods kMethods = {1,
                                     vfs_shim::x_close,
                                     vfs_shim::x_read,
                                     x_write,
                                     x_truncate,
                                     x_sync,
                                     vfs_shim::x_file_size,
                                     vfs_shim::x_lock,
                                     vfs_shim::x_unlock,
                                     vfs_shim::x_check_reserved,
                                     vfs_shim::x_file_control,
                                     vfs_shim::x_sector_size,
                                     vfs_shim::x_device_characteristics};

// A file with a name is the base VFS's own, opened in place: only temporary files (which
// SQLite opens without a name) pass through ours.
int x_open(sqlite3_vfs* v, sqlite3_filename name, sqlite3_file* f, int flags, int* out_flags) {
  sqlite3_vfs* base = vfs_shim::base_of(v);
  if (name) return base->xOpen(base, name, f, flags, out_flags);
  vfs_shim::prepare(f, true);
  const int rc = noted(base->xOpen(base, nullptr, real_of(f), flags, out_flags));
  if (real_of(f)->pMethods) f->pMethods = &kMethods;
  return rc;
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
    if (w.vfs.pAppData == base) return w.name.c_str();
  WatchVfs& w = made.emplace_back();
  w.name = std::string("corvane_temp_watch:") + base->zName;
  sqlite3_vfs& v = w.vfs;
  vfs_shim::make_over(v, base, w.name.c_str());
  v.xOpen = x_open;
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
