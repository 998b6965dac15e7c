/*
 * Sits between SQLite and the default VFS, counting file calls and making chosen ones fail. After
 * install registers it, x_open puts kMethods on each file that the real VFS opened, so later calls
 * on that file reach the wrappers here. A wrapper updates its counter if it has one, asks the
 * countdown whether to fail, and otherwise forwards to the real file. Plans, counters and results
 * share g_state, which has no lock.
 */
#include "platform/files/storage_vfs.h"

#include <sqlite3.h>

#include "platform/files/storage_vfs_shim.h"

namespace corvane::platform::fault_vfs {
namespace {

struct State {
  // SQLite keeps a pointer to this once it is registered, so it must stay in place for the life of
  // the process.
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
  // With left = 2 the first call brings it to 1 and passes, the second brings it to 0 and fails.
  // It then stays at 0, so later calls pass unless the plan is sticky.
  if (plan.left > 0 && --plan.left == 0) {
    plan.failed = true;
    return true;
  }
  return false;
}

// SQLITE_OK, or the code this call of kind `kind` fails with under the plan: `io_error` for an
// I/O error, SQLITE_FULL for a full disk. Calls of kinds the plan does not count never fail.
int planned(unsigned kind, int io_error, bool temporary) {
  // For Named the inner comparison is false, which equals temporary only for a file with a name.
  const bool counted = g_state.files == Plan::Files::All ||
                       (g_state.files == Plan::Files::Temporary) == temporary;
  // fails must come last: it uses up the countdown, so a call of another kind or on another file
  // must not reach it.
  if (!(g_state.ops & kind) || !counted || !fails(g_state.changes)) return SQLITE_OK;
  ++g_state.failures;
  return g_state.fault == Fault::DiskFull ? SQLITE_FULL : io_error;
}

using vfs_shim::real_of;

bool temporary(sqlite3_file* f) {
  return reinterpret_cast<vfs_shim::File*>(f)->temporary;
}

int x_read(sqlite3_file* f, void* p, int n, sqlite3_int64 off) {
  ++g_state.counters.reads;
  // Reads have a countdown of their own, which ignores the plan's ops, files and fault. A failing
  // read returns before the buffer is touched.
  if (fails(g_state.reads)) {
    ++g_state.failures;
    return SQLITE_IOERR_READ;
  }
  return vfs_shim::x_read(f, p, n, off);
}
int x_write(sqlite3_file* f, const void* p, int n, sqlite3_int64 off) {
  ++g_state.counters.writes;
  if (int rc = planned(op::Write, SQLITE_IOERR_WRITE, temporary(f))) return rc;
  return vfs_shim::x_write(f, p, n, off);
}
int x_truncate(sqlite3_file* f, sqlite3_int64 size) {
  if (int rc = planned(op::Truncate, SQLITE_IOERR_TRUNCATE, temporary(f))) return rc;
  return vfs_shim::x_truncate(f, size);
}
int x_sync(sqlite3_file* f, int flags) {
  ++g_state.counters.syncs;
  if (int rc = planned(op::Sync, SQLITE_IOERR_FSYNC, temporary(f))) return rc;
  return vfs_shim::x_sync(f, flags);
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
  // Success with a null pointer makes SQLite fall back to xRead, so the page is still counted.
  return SQLITE_OK;
}
int x_unfetch(sqlite3_file* f, sqlite3_int64 off, void* p) {
  (void)f, (void)off, (void)p;
  return SQLITE_OK;
}

// Version 3 is what lets SQLite call the shared-memory methods, which WAL needs, and the fetch
// pair.
const sqlite3_io_methods kMethods = {3,
                                     vfs_shim::x_close,
                                     x_read,
                                     x_write,
                                     x_truncate,
                                     x_sync,
                                     vfs_shim::x_file_size,
                                     vfs_shim::x_lock,
                                     vfs_shim::x_unlock,
                                     vfs_shim::x_check_reserved,
                                     vfs_shim::x_file_control,
                                     vfs_shim::x_sector_size,
                                     vfs_shim::x_device_characteristics,
                                     x_shm_map,
                                     x_shm_lock,
                                     x_shm_barrier,
                                     x_shm_unmap,
                                     x_fetch,
                                     x_unfetch};

int x_open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* out_flags) {
  vfs_shim::prepare(f, name == nullptr);
  ++g_state.counters.opens;
  if (int failure = planned(op::Open, SQLITE_CANTOPEN, name == nullptr)) return failure;
  int rc = g_state.real->xOpen(g_state.real, name, real_of(f), flags, out_flags);
  // SQLite closes a file whose pMethods is set even when the open failed, so ours go on only if
  // the real file has methods to forward to.
  f->pMethods = real_of(f)->pMethods ? &kMethods : nullptr;
  return rc;
}
int x_delete(sqlite3_vfs*, const char* name, int sync_dir) {
  if (sync_dir) ++g_state.counters.syncs;
  // A delete has no open file to ask, so it counts as one on a named file; a plan for Temporary
  // passes it by.
  if (int rc = planned(op::Delete, SQLITE_IOERR_DELETE, false)) return rc;
  return g_state.real->xDelete(g_state.real, name, sync_dir);
}

}  // namespace

const char* install() {
  static const char* const kName = "corvane_fault";
  // A non-null real also marks the VFS as registered.
  if (g_state.real) return kName;
  g_state.real = sqlite3_vfs_find(nullptr);
  sqlite3_vfs& v = g_state.vfs;
  vfs_shim::make_over(v, g_state.real, kName);
  v.xOpen = x_open;
  v.xDelete = x_delete;
  // The 0 keeps it from becoming the default, so only connections that ask for it by name use it.
  sqlite3_vfs_register(&v, 0);
  return kName;
}

void reset() {
  // Fields are cleared one by one because vfs and real must survive for files opened later.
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
  // Starts a fresh countdown and clears failed, but leaves the failures total and the counters
  // running until reset.
  g_state.changes = {plan.at, plan.sticky, false};
  g_state.ops = plan.ops;
  g_state.fault = plan.fault;
  g_state.files = plan.files;
}
void fail_at(long n, bool sticky) {
  // The other fields take Plan's defaults, so an earlier restriction to certain files or calls is
  // dropped.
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
