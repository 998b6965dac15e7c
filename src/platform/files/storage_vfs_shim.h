// What a SQLite VFS over another one is made of, for the two here (the fault VFS the tests
// use, and the watch on temporary files): each file of ours holds the other VFS's own file
// right behind it, and whatever the VFS does not look at goes straight through to it.
#pragma once

#include <sqlite3.h>

namespace corvane::platform::vfs_shim {

struct File {
  sqlite3_file base;
  sqlite3_file* real;  // the other VFS's file, in the memory right after this one
  bool temporary;      // opened without a name: one of SQLite's temporary files
};

inline sqlite3_file* real_of(sqlite3_file* f) {
  return reinterpret_cast<File*>(f)->real;
}

// Gets f ready for the other VFS's file to be opened into real_of(f); nothing is open yet.
inline void prepare(sqlite3_file* f, bool temporary) {
  File* file = reinterpret_cast<File*>(f);
  file->base.pMethods = nullptr;  // a failed open leaves nothing for SQLite to close
  file->real = reinterpret_cast<sqlite3_file*>(file + 1);
  file->real->pMethods = nullptr;
  file->temporary = temporary;
}

// The file methods that go straight through.
inline int x_close(sqlite3_file* f) {
  sqlite3_file* r = real_of(f);
  return r->pMethods ? r->pMethods->xClose(r) : SQLITE_OK;
}
inline int x_read(sqlite3_file* f, void* p, int n, sqlite3_int64 off) {
  return real_of(f)->pMethods->xRead(real_of(f), p, n, off);
}
inline int x_write(sqlite3_file* f, const void* p, int n, sqlite3_int64 off) {
  return real_of(f)->pMethods->xWrite(real_of(f), p, n, off);
}
inline int x_truncate(sqlite3_file* f, sqlite3_int64 size) {
  return real_of(f)->pMethods->xTruncate(real_of(f), size);
}
inline int x_sync(sqlite3_file* f, int flags) {
  return real_of(f)->pMethods->xSync(real_of(f), flags);
}
inline int x_file_size(sqlite3_file* f, sqlite3_int64* size) {
  return real_of(f)->pMethods->xFileSize(real_of(f), size);
}
inline int x_lock(sqlite3_file* f, int l) {
  return real_of(f)->pMethods->xLock(real_of(f), l);
}
inline int x_unlock(sqlite3_file* f, int l) {
  return real_of(f)->pMethods->xUnlock(real_of(f), l);
}
inline int x_check_reserved(sqlite3_file* f, int* out) {
  return real_of(f)->pMethods->xCheckReservedLock(real_of(f), out);
}
inline int x_file_control(sqlite3_file* f, int op, void* arg) {
  return real_of(f)->pMethods->xFileControl(real_of(f), op, arg);
}
inline int x_sector_size(sqlite3_file* f) {
  return real_of(f)->pMethods->xSectorSize(real_of(f));
}
inline int x_device_characteristics(sqlite3_file* f) {
  return real_of(f)->pMethods->xDeviceCharacteristics(real_of(f));
}

// The VFS a shim is over, kept as its pAppData.
inline sqlite3_vfs* base_of(sqlite3_vfs* v) {
  return static_cast<sqlite3_vfs*>(v->pAppData);
}

// Makes v a VFS named `name` over `base` whose every method but xOpen goes through to base
// (loading extensions is refused, as everywhere here); the caller sets xOpen, and replaces
// any other method it looks at. Its files are a File and base's file behind it.
void make_over(sqlite3_vfs& v, sqlite3_vfs* base, const char* name);

}  // namespace corvane::platform::vfs_shim
