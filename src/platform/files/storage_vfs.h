// A SQLite VFS that wraps the default one to count and fail writes, syncs and reads. Tests use
// it to inject faults (the Nth write or sync fails, and optionally every one after it, as a
// crash would; or the Nth read, as a failing disk would); benchmarks use it to count the
// syncs a durable write costs. Process-wide, as SQLite
// VFSes are: not for use by two threads at once.
#pragma once

namespace corvane::platform::fault_vfs {

// Registers the VFS (once) and returns its name, for KeyedFile::use_vfs.
const char* install();

struct Counters {
  long writes = 0;  // xWrite calls
  long syncs = 0;   // xSync calls plus deletes that sync their directory
  long reads = 0;   // xRead calls
};

// Zeroes the counters and clears any planned failure.
void reset();
Counters counters();

// The nth write-or-sync from now (1-based) fails with an I/O error; with sticky, every one
// after it fails too. n = 0 plans no failure.
void fail_at(long n, bool sticky);
// The nth read from now (1-based) fails with an I/O error; with sticky, every one after it
// fails too. Independent of the planned write failure; n = 0 plans none.
void fail_read_at(long n, bool sticky);
// True once a planned failure (of a write, a sync or a read) has happened.
bool failed();

}  // namespace corvane::platform::fault_vfs
