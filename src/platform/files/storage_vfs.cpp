#include "platform/files/storage_vfs.h"

#include <sqlite3.h>

#include <cstring>

namespace corvane::platform::fault_vfs {
namespace {

struct State {
  sqlite3_vfs vfs{};
  sqlite3_vfs* real = nullptr;
  Counters counters;
  // A planned failure: counted calls until it comes (0: none planned), and whether it stays.
  struct Countdown {
    long left = 0;
    bool sticky = false;
    bool failed = false;
  };
  Countdown changes, reads;
  unsigned ops = op::Changes;
  Fault fault = Fault::IoError;
  Plan::Files files = Plan::Files::All;
  long failures = 0;
};
State g_state;

// True when this call is to fail under the countdown.
bool fails(State::Countdown& plan) {
  if (plan.failed && plan.sticky) return true;
  if (plan.left > 0 && --plan.left == 0) {
    plan.failed = true;
    return true;
  }
  return false;
}

// SQLITE_OK, or the code this call of kind `kind` fails with under the plan: `io_error` for an
// I/O error, SQLITE_FULL for a full disk. Calls of kinds the plan does not count never fail.
int planned(unsigned kind, int io_error, bool temporary) {
  const bool counted = g_state.files == Plan::Files::All ||
                       (g_state.files == Plan::Files::Temporary) == temporary;
  if (!(g_state.ops & kind) || !counted || !fails(g_state.changes)) return SQLITE_OK;
  ++g_state.failures;
  return g_state.fault == Fault::DiskFull ? SQLITE_FULL : io_error;
}

struct File {
  sqlite3_file base;
  sqlite3_file* real;
  bool temporary;  // opened without a name
};
sqlite3_file* real_of(sqlite3_file* f) {
  return reinterpret_cast<File*>(f)->real;
}
bool temporary(sqlite3_file* f) {
  return reinterpret_cast<File*>(f)->temporary;
}

int x_close(sqlite3_file* f) {
  sqlite3_file* r = real_of(f);
  return r->pMethods ? r->pMethods->xClose(r) : SQLITE_OK;
}
int x_read(sqlite3_file* f, void* p, int n, sqlite3_int64 off) {
  ++g_state.counters.reads;
  if (fails(g_state.reads)) {
    ++g_state.failures;
    return SQLITE_IOERR_READ;
  }
  sqlite3_file* r = real_of(f);
  return r->pMethods->xRead(r, p, n, off);
}
int x_write(sqlite3_file* f, const void* p, int n, sqlite3_int64 off) {
  ++g_state.counters.writes;
  if (int rc = planned(op::Write, SQLITE_IOERR_WRITE, temporary(f))) return rc;
  sqlite3_file* r = real_of(f);
  return r->pMethods->xWrite(r, p, n, off);
}
int x_truncate(sqlite3_file* f, sqlite3_int64 size) {
  if (int rc = planned(op::Truncate, SQLITE_IOERR_TRUNCATE, temporary(f))) return rc;
  sqlite3_file* r = real_of(f);
  return r->pMethods->xTruncate(r, size);
}
int x_sync(sqlite3_file* f, int flags) {
  ++g_state.counters.syncs;
  if (int rc = planned(op::Sync, SQLITE_IOERR_FSYNC, temporary(f))) return rc;
  sqlite3_file* r = real_of(f);
  return r->pMethods->xSync(r, flags);
}
int x_file_size(sqlite3_file* f, sqlite3_int64* size) {
  sqlite3_file* r = real_of(f);
  return r->pMethods->xFileSize(r, size);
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
int x_shm_map(sqlite3_file* f, int pg, int sz, int extend, void volatile** pp) {
  return real_of(f)->pMethods->xShmMap(real_of(f), pg, sz, extend, pp);
}
int x_shm_lock(sqlite3_file* f, int off, int n, int flags) {
  return real_of(f)->pMethods->xShmLock(real_of(f), off, n, flags);
}
void x_shm_barrier(sqlite3_file* f) {
  real_of(f)->pMethods->xShmBarrier(real_of(f));
}
int x_shm_unmap(sqlite3_file* f, int del) {
  return real_of(f)->pMethods->xShmUnmap(real_of(f), del);
}
int x_fetch(sqlite3_file* f, sqlite3_int64 off, int n, void** pp) {
  *pp = nullptr;  // no memory mapping through this VFS: every write is seen
  (void)f, (void)off, (void)n;
  return SQLITE_OK;
}
int x_unfetch(sqlite3_file* f, sqlite3_int64 off, void* p) {
  (void)f, (void)off, (void)p;
  return SQLITE_OK;
}

const sqlite3_io_methods kMethods = {3,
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
                                     x_device_characteristics,
                                     x_shm_map,
                                     x_shm_lock,
                                     x_shm_barrier,
                                     x_shm_unmap,
                                     x_fetch,
                                     x_unfetch};

int x_open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* out_flags) {
  File* file = reinterpret_cast<File*>(f);
  file->base.pMethods = nullptr;  // a failed open leaves nothing for SQLite to close
  file->real = reinterpret_cast<sqlite3_file*>(file + 1);
  file->real->pMethods = nullptr;
  file->temporary = name == nullptr;
  ++g_state.counters.opens;
  if (int failure = planned(op::Open, SQLITE_CANTOPEN, file->temporary)) return failure;
  int rc = g_state.real->xOpen(g_state.real, name, file->real, flags, out_flags);
  file->base.pMethods = file->real->pMethods ? &kMethods : nullptr;
  return rc;
}
int x_delete(sqlite3_vfs*, const char* name, int sync_dir) {
  if (sync_dir) ++g_state.counters.syncs;
  if (int rc = planned(op::Delete, SQLITE_IOERR_DELETE, false)) return rc;
  return g_state.real->xDelete(g_state.real, name, sync_dir);
}
int x_access(sqlite3_vfs*, const char* name, int flags, int* out) {
  return g_state.real->xAccess(g_state.real, name, flags, out);
}
int x_full_pathname(sqlite3_vfs*, const char* name, int n, char* out) {
  return g_state.real->xFullPathname(g_state.real, name, n, out);
}
void* x_dl_open(sqlite3_vfs*, const char*) {
  return nullptr;
}  // no extensions, ever
void x_dl_error(sqlite3_vfs*, int n, char* msg) {
  if (n > 0) std::strncpy(msg, "no extensions", static_cast<size_t>(n) - 1), msg[n - 1] = 0;
}
void (*x_dl_sym(sqlite3_vfs*, void*, const char*))(void) {
  return nullptr;
}
void x_dl_close(sqlite3_vfs*, void*) {}
int x_randomness(sqlite3_vfs*, int n, char* out) {
  return g_state.real->xRandomness(g_state.real, n, out);
}
int x_sleep(sqlite3_vfs*, int us) {
  return g_state.real->xSleep(g_state.real, us);
}
int x_current_time(sqlite3_vfs*, double* t) {
  return g_state.real->xCurrentTime(g_state.real, t);
}
int x_get_last_error(sqlite3_vfs*, int n, char* out) {
  return g_state.real->xGetLastError ? g_state.real->xGetLastError(g_state.real, n, out) : 0;
}
int x_current_time_int64(sqlite3_vfs*, sqlite3_int64* t) {
  return g_state.real->xCurrentTimeInt64(g_state.real, t);
}

}  // namespace

const char* install() {
  static const char* const kName = "corvane_fault";
  if (g_state.real) return kName;
  g_state.real = sqlite3_vfs_find(nullptr);
  sqlite3_vfs& v = g_state.vfs;
  v.iVersion = 2;
  v.szOsFile = static_cast<int>(sizeof(File)) + g_state.real->szOsFile;
  v.mxPathname = g_state.real->mxPathname;
  v.zName = kName;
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
  return kName;
}

void reset() {
  g_state.counters = {};
  g_state.changes = {};
  g_state.reads = {};
  g_state.ops = op::Changes;
  g_state.fault = Fault::IoError;
  g_state.files = Plan::Files::All;
  g_state.failures = 0;
}

Counters counters() {
  return g_state.counters;
}

void fail(const Plan& plan) {
  g_state.changes = {plan.at, plan.sticky, false};
  g_state.ops = plan.ops;
  g_state.fault = plan.fault;
  g_state.files = plan.files;
}
void fail_at(long n, bool sticky) {
  fail({.at = n, .sticky = sticky});
}
void fail_read_at(long n, bool sticky) {
  g_state.reads = {n, sticky, false};
}

bool failed() {
  return g_state.changes.failed || g_state.reads.failed;
}
long failures() {
  return g_state.failures;
}

}  // namespace corvane::platform::fault_vfs
