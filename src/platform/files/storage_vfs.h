// A SQLite VFS that wraps the default one to count and fail writes, syncs, opens and reads.
// Tests use it to inject faults (the Nth write or sync fails, and optionally every one after
// it, as a crash or a full disk would; or the Nth read, as a failing disk would); benchmarks
// use it to count the syncs a durable write costs. Process-wide, as SQLite VFSes are: not for
// use by two threads at once.
#pragma once

namespace corvane::platform::fault_vfs {

// Registers the VFS (once) and returns its name, for KeyedFile::use_vfs.
const char* install();

struct Counters {
  long writes = 0;  // xWrite calls
  long syncs = 0;   // xSync calls plus deletes that sync their directory
  long reads = 0;   // xRead calls
  long opens = 0;   // xOpen calls (databases, journals, temporary files)
};

// The calls a planned failure counts, as a set of bits.
namespace op {
inline constexpr unsigned Write = 1;     // xWrite
inline constexpr unsigned Truncate = 2;  // xTruncate
inline constexpr unsigned Sync = 4;      // xSync
inline constexpr unsigned Delete = 8;    // xDelete (a journal ending a transaction)
inline constexpr unsigned Open = 16;     // xOpen
// What fail_at counts: everything that changes the disk.
inline constexpr unsigned Changes = Write | Truncate | Sync | Delete;
inline constexpr unsigned All = Changes | Open;
}  // namespace op

// How a planned failure fails: IoError returns the call's own SQLITE_IOERR_* code
// (SQLITE_CANTOPEN for an open, as the default VFS does); DiskFull returns SQLITE_FULL.
enum class Fault { IoError, DiskFull };

struct Plan {
  long at = 0;          // the nth counted call from now fails (1-based); 0: none
  bool sticky = false;  // every counted call after it fails too
  unsigned ops = op::Changes;
  Fault fault = Fault::IoError;
  // Which files' calls count: all, or only the temporary ones (which SQLite opens without a
  // name, in the temporary directory: sorted runs, an index build that outgrows memory) as
  // when that directory alone is full, or only the named ones (data files, their journals).
  enum class Files { All, Temporary, Named } files = Files::All;
};

// Zeroes the counters and clears any planned failure.
void reset();
Counters counters();

// Plans the failure of a write, sync, delete or open, replacing the one planned before.
// Independent of a planned read failure.
void fail(const Plan& plan);
// fail({n, sticky}): the nth write-or-sync from now fails with an I/O error.
void fail_at(long n, bool sticky);
// The nth read from now (1-based) fails with an I/O error; with sticky, every one after it
// fails too. Independent of the planned write failure; n = 0 plans none.
void fail_read_at(long n, bool sticky);
// True once a planned failure (of a write, a sync, an open or a read) has happened.
bool failed();
// How many calls a planned failure of any kind has failed so far.
long failures();

}  // namespace corvane::platform::fault_vfs
