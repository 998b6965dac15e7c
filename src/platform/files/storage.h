// Keyed data files over SQLite. A KeyedFile is one data file (STEM.DAT) with its key file
// (STEM.KEY) beside it, bound to a caller-owned record buffer: a plain struct of fixed-width,
// blank-padded CP437 text fields and whole numbers, described once by a FileSpec. Every
// operation reads or writes that buffer and leaves an error code and text behind.
//
// On disk: one table of records whose INTEGER PRIMARY KEY is the record number, one column
// per field (array elements as NAME_1 ... NAME_k), text as UTF-8 without trailing blanks; the
// key file holds one (value, record) table per key and is attached to the same connection, so
// a record and its key entries are committed in one rollback-journal transaction.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/files/errors.h"

namespace corvane::platform {

// Field kinds of a record buffer. In the buffer a Long is an int32_t, a Decimal of up to 9
// digits an int32_t and of more an int64_t, a String or Memo `width` CP437 bytes.
enum class FieldKind : uint8_t { Long, Decimal, String, Memo };

struct FieldSpec {
  const char* name;     // column name; array elements become NAME_1 ... NAME_k
  FieldKind kind;
  uint32_t offset;      // byte offset in the record buffer
  uint16_t width;       // characters (String, Memo) or digits (Decimal); 0 for Long
  uint16_t count = 1;   // array elements, stored one after the other
};

inline constexpr int kMaxKeyParts = 4;

// A key: its components are field indexes into FileSpec::fields (single fields, not arrays).
// Every key is ascending, allows duplicates, ignores letter case and leaves out records
// whose components are all blank or zero.
struct KeySpec {
  const char* name;  // table name in the key file, e.g. "KEY_NAME"
  int8_t parts[kMaxKeyParts] = {-1, -1, -1, -1};
};

struct FileSpec {
  const char* display_name;  // the name messages show
  const char* stem;          // STEM.DAT and STEM.KEY
  uint32_t record_size;      // sizeof the record buffer
  std::span<const FieldSpec> fields;
  std::span<const KeySpec> keys;  // empty: no key file
};

// A key of a file by its index in FileSpec::keys; RecordOrder reads by record number.
struct Key {
  int index;
  friend bool operator==(Key, Key) = default;
};
inline constexpr Key RecordOrder{-1};

enum class Fill : uint8_t { BlanksAndZeros, Lowest, Highest };

// Keeps a second running copy of the program out of a directory while its files are open.
// Shared by the files of one run: the lock is taken by the first open and let go by the last
// close. Held as an flock() on a file of its own, never on a database descriptor.
class DirectoryLock {
 public:
  DirectoryLock(std::filesystem::path dir, std::string file_name);
  ~DirectoryLock();
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;

  // Returns an error code: 0, err::FileLocked when another process holds the lock, or the
  // code of a failure to create the lock file.
  [[nodiscard]] int acquire();
  void release();  // requires: a successful acquire() not yet released

 private:
  std::filesystem::path path_;
  int fd_ = -1;
  int users_ = 0;
};

class KeyedFile {
 public:
  // buffer points at a record of spec.record_size bytes that outlives this object. lock may
  // be null (the file then keeps a lock of its own in dir).
  KeyedFile(const FileSpec& spec, std::filesystem::path dir, void* buffer,
            DirectoryLock* lock = nullptr);
  ~KeyedFile();
  KeyedFile(const KeyedFile&) = delete;
  KeyedFile& operator=(const KeyedFile&) = delete;

  const FileSpec& spec() const { return spec_; }
  std::string_view display_name() const { return spec_.display_name; }
  std::filesystem::path data_path() const;
  std::filesystem::path key_path() const;

  // --- life cycle. On failure each leaves the file closed with the error code set.
  // Opens data and key file. 2: no data file; 46: key file missing or out of step with the
  // data file; 38: key file is not a key database; 42 or 38 with open_failure_is_fatal():
  // key declarations differ or key tables unreadable; 36: not a data file; 27: layout
  // differs; 67: only readable; 5: no access; 3: no directory; 32: locked by another copy.
  void open();
  // True when the last open() failed in a way that calls for the fatal-error report.
  bool open_failure_is_fatal() const { return fatal_; }
  // Writes a new empty data file (and key file), then opens it. Never over an existing data
  // file (err::AccessDenied); a key file left without its data file is replaced.
  void create();
  // Opens the data file alone when closed, builds every key afresh, leaves the file open.
  void rebuild_keys();
  // Copies the live records in record order into new files numbered from 1, builds the
  // keys, and puts the new files in place by rename. Leaves the file open.
  void compact();
  void close();
  bool is_open() const;

  int error_code() const { return error_.code(); }
  std::string_view error_text() const { return error_.text(); }

  // --- the record buffer
  void clear(Fill fill = Fill::BlanksAndZeros);

  // --- positioning. Positioning on an entry makes the next read in either direction
  // return that entry itself; after set_start the first next() returns the first entry and
  // the first previous() the last. RecordOrder works on record numbers instead of a key.
  void set_start(Key key);
  // At the first entry not less than the key value built from the buffer (RecordOrder: at
  // the first record).
  void set_at_buffer(Key key);
  // At the entry with the buffer's key value and this record number, or the first after it
  // when that entry no longer exists (RecordOrder: the first record numbered >= record).
  void set_at(Key key, int32_t record);

  // Reads the next or previous entry's record into the buffer. Past the end (beginning) it
  // reads nothing, sets err::EndOfFile and the end (beginning) state.
  void next();
  void previous();
  // True when a next() (previous()) now would read nothing.
  [[nodiscard]] bool eof();
  [[nodiscard]] bool bof();
  // Makes the next forward read return the record just read.
  void skip_back();

  // --- direct reads; on failure the buffer is left as it was (err::RecordNotFound).
  void get(int32_t record);
  // The first record in key order whose key value equals the buffer's.
  void get_by_key(Key key);

  // --- writes: each is one durable transaction across data and key file.
  void add();      // the buffer as a new record; it becomes the current record
  void rewrite();  // the current record from the buffer; err::RecordNotAvailable without one
  void erase();    // the current record; err::RecordNotAvailable without one

  int32_t current() const { return current_; }  // 0 when there is none
  void reset_current() { current_ = 0; }

  // Speed only: a browse asks for its key to be kept in memory, and lets go on return.
  // Meanwhile its reads share one read transaction; other readers still get in, and
  // every write still commits at once. The
  // page cache already serves a browse's reads, so these only check that the file is open.
  void cache_key(Key key, double share);
  void release_cache(Key key);

  // For tests and benchmarks: the SQLite VFS to open databases through (null: default).
  void use_vfs(const char* vfs_name);

  struct Impl;

 private:
  // Ends create, rebuild and compact, which hold the directory lock: reports code, or opens
  // the file afresh when it is 0; then lets the lock go.
  void reopen_after(int code);

  const FileSpec& spec_;
  std::filesystem::path dir_;
  unsigned char* buffer_;
  DirectoryLock* lock_;
  std::unique_ptr<DirectoryLock> own_lock_;
  ErrorState error_;
  bool fatal_ = false;
  int32_t current_ = 0;
  std::unique_ptr<Impl> impl_;
  std::string vfs_;
};

// Builds the key value of `key` from a record buffer: components in order, strings folded to
// upper case as DOS does for CP437 and padded to their width, numbers so that byte order is
// numeric order. Empty when all components are blank or zero (no entry in that key).
std::string key_value(const FileSpec& spec, int key_index, const void* record,
                      bool keep_blank = false);

}  // namespace corvane::platform
