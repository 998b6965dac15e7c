/*
 * Builds the VFS-level half of a shim: make_over fills a method table whose entries fetch the
 * underlying VFS with base_of and call the same method there, passing that VFS and not the shim as
 * the first argument. Extension loading ends here instead of being passed on. xOpen is left null,
 * so the caller has to set it before SQLite opens a file.
 */
#include "platform/files/storage_vfs_shim.h"

#include <cstring>

namespace corvane::platform::vfs_shim {
namespace {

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
  // strncpy writes no terminator when it cuts the text, so one is set by hand: n = 4 gives "no "
  // and a zero in msg[3].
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

}  // namespace

void make_over(sqlite3_vfs& v, sqlite3_vfs* base, const char* name) {
  v = sqlite3_vfs{};
  v.iVersion = 2;
  // SQLite allocates this many bytes per file, and prepare() puts base's file right after the
  // File, so both sizes must be counted.
  v.szOsFile = static_cast<int>(sizeof(File)) + base->szOsFile;
  v.mxPathname = base->mxPathname;
  // Only the pointer is kept, so the name must live as long as v.
  v.zName = name;
  v.pAppData = base;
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
}

}  // namespace corvane::platform::vfs_shim
