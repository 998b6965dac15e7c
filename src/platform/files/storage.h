// Keyed data files over SQLite. A KeyedFile is one data file (STEM.DAT) with its key file
// (STEM.KEY) beside it, bound to a caller-owned record buffer: a plain struct of fixed-width,
// blank-padded CP437 text fields and whole numbers, described once by a FileSpec. Every
// operation reads or writes that buffer and leaves an error code and text behind.
//
// On disk: one table of records whose INTEGER PRIMARY KEY is the record number, one column
// per field (array elements as NAME_1 ... NAME_k), text as UTF-8 without trailing blanks (a
// memo as lines of text, FieldSpec::line); the key file holds one (value, record) table per
// key and is attached to the same connection, so a record and its key entries are committed
// in one rollback-journal transaction. Indexes of the records table, where a layout declares
// them (IndexSpec), only make finding records by field values fast (KeySelection).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files/errors.h"

namespace corvane::platform {

// Field kinds of a record buffer. In the buffer a Long is an int32_t, a Decimal of up to 9
// digits an int32_t and of more an int64_t, a String or Memo `width` CP437 bytes.
enum class FieldKind : uint8_t { Long, Decimal, String, Memo };

struct FieldSpec {
  const char* name;  // column name; array elements become NAME_1 ... NAME_k
  FieldKind kind;
  uint32_t offset;     // byte offset in the record buffer
  uint16_t width;      // characters (String, Memo) or digits (Decimal); 0 for Long
  uint16_t count = 1;  // array elements, stored one after the other
  // Memo only: the characters of one row of the text area it is edited in. The buffer then
  // holds the area's rows one after the other (row i at [line*i, line*i + line)), blank-
  // padded, and the file holds them as lines of text as they were typed: a row filled to its
  // last column and followed by a row with text runs on into it (the area wrapped there), and
  // a line ends, without its trailing blanks, by "\n" where a row ends before its last column
  // or the next row is blank; the blank rows at the end are left out. Reading splits the text
  // on "\n" (one "\r" before it dropped); a line longer than `line` runs on over the following
  // rows, so the grid comes back exactly, and a memo stored a row to a line or as one text of
  // all its rows reads back the same. What does not fit the width is cut. 0: the memo is
  // stored like a String.
  uint16_t line = 0;
};

inline constexpr int kMaxKeyParts = 4;

// A key: its components are field indexes into FileSpec::fields (single fields, not arrays).
// Every key is ascending, allows duplicates, ignores letter case and leaves out records
// whose components are all blank or zero. Layouts build their keys with key_of, by field
// name, so that reordering the fields cannot silently change what a key is made of.
struct KeySpec {
  const char* name;  // table name in the key file, e.g. "KEY_NAME"
  int8_t parts[kMaxKeyParts] = {-1, -1, -1, -1};
};

// The index of the field called `name`. Only ever evaluated by the compiler: a name that is
// not there, or a field that cannot be a key component (an array, a memo), stops the build.
template <size_t N>
consteval int8_t key_part(const FieldSpec (&fields)[N], std::string_view name) {
  for (size_t i = 0; i < N; ++i) {
    if (std::string_view(fields[i].name) != name) continue;
    if (fields[i].count != 1 || fields[i].kind == FieldKind::Memo)
      throw "a key component must be a single field, not an array or a memo";
    return static_cast<int8_t>(i);
  }
  throw "no field of that name in the layout";
}

// The key `key_name` made of the named fields, in order.
template <size_t N>
consteval KeySpec key_of(const char* key_name, const FieldSpec (&fields)[N],
                         std::initializer_list<std::string_view> parts) {
  if (parts.size() == 0 || parts.size() > kMaxKeyParts) throw "a key has 1 to 4 components";
  KeySpec k{key_name};
  int i = 0;
  for (std::string_view p : parts) k.parts[i++] = key_part(fields, p);
  return k;
}

// The position of the key called `name` in a layout's key table (for static_assert).
template <size_t N>
consteval int key_index(const KeySpec (&keys)[N], std::string_view name) {
  for (size_t i = 0; i < N; ++i)
    if (std::string_view(keys[i].name) == name) return static_cast<int>(i);
  throw "no key of that name in the layout";
}

// An index of the records table over some of its columns (single fields, as key parts), so
// that finding the records whose fields hold given values (KeySelection) need not read them
// all. Only speed hangs on it: a file without its indexes reads the same, and an opening
// that may write adds those missing.
struct IndexSpec {
  const char* name;  // index name in the data file, e.g. "BY_TYPE_NAME"
  int8_t columns[kMaxKeyParts] = {-1, -1, -1, -1};
};

// The index `index_name` over the named fields, in order.
template <size_t N>
consteval IndexSpec index_of(const char* index_name, const FieldSpec (&fields)[N],
                             std::initializer_list<std::string_view> columns) {
  if (columns.size() == 0 || columns.size() > kMaxKeyParts) throw "an index has 1 to 4 columns";
  IndexSpec x{index_name};
  int i = 0;
  for (std::string_view c : columns) x.columns[i++] = key_part(fields, c);
  return x;
}

struct FileSpec {
  const char* display_name;  // the name messages show
  const char* stem;          // STEM.DAT and STEM.KEY
  uint32_t record_size;      // sizeof the record buffer
  std::span<const FieldSpec> fields;
  std::span<const KeySpec> keys;            // empty: no key file
  std::span<const IndexSpec> indexes = {};  // of the records table; speed only
};

// A key of a file by its index in FileSpec::keys; RecordOrder reads by record number.
struct Key {
  int index;
  friend bool operator==(Key, Key) = default;
};
inline constexpr Key RecordOrder{-1};

enum class Fill : uint8_t { BlanksAndZeros, Lowest, Highest };

// A field that must hold a value exactly: a text (CP437, trailing blanks aside, letter case
// significant) or a whole number. The field is a single String, Long or Decimal field.
struct FieldMatch {
  const char* field;  // the field's name in the layout
  std::string text;   // CP437
  int64_t number = 0;
  bool is_number = false;
};

// The report a file makes when positioning or reading in order fails in a way its error code
// cannot carry to the caller (the disk, not the end of the file): the operation's name, one
// of the fatal_op texts, with the error code and text. The program's report ends the run,
// so it may throw and never return.
using FatalReport =
    std::function<void(std::string_view operation, int code, std::string_view text)>;

namespace fatal_op {
inline constexpr std::string_view Set = "ERROR IN SET";    // set_start, set_at, set_at_buffer
inline constexpr std::string_view Next = "ERROR IN NEXT";  // next, eof
inline constexpr std::string_view Previous = "ERROR IN PREVIOUS";  // previous, bof
inline constexpr std::string_view Skip = "ERROR IN SKIP";          // skip_back
}  // namespace fatal_op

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
  // code of a failure to create the lock file. The lock file must be a plain file of its own:
  // a symbolic link (err::PathNotFound when it leads nowhere), a second name of another file,
  // anything but a regular file, or a file holding more than a process id is refused
  // (err::AccessDenied), never opened through or cut short; problem() then says why.
  [[nodiscard]] int acquire();
  void release();  // requires: a successful acquire() not yet released
  // The process id the copy holding the lock wrote into the lock file; 0 when unknown. The
  // file stays behind after a run, but only a running copy holds the lock on it.
  long holder() const;
  // Why the last acquire() refused the lock file, as a sentence naming it and what to do;
  // empty when it did not (or failed for another reason).
  const std::string& problem() const { return problem_; }

 private:
  // A descriptor of the lock file, opened and checked; or minus the error code that refuses
  // it, with problem() saying why when the file itself is at fault.
  int open_lock_file();

  std::filesystem::path path_;
  std::string problem_;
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
  // The record buffer the file reads into and writes from.
  unsigned char* buffer() const { return buffer_; }

  // --- life cycle. On failure each leaves the file closed with the error code set.
  // Opens data and key file. 2: no data file; 46: key file missing or out of step with the
  // data file; 38: key file is not a key database; 42 or 38 with open_failure_is_fatal():
  // key declarations differ or key tables unreadable; 36: not a data file; 27: layout
  // differs; 67: only readable; 5: no access; 3: no directory; 32: locked by another copy.
  void open();
  // Opens data and key file for reading only, for a program that must keep out of nothing:
  // no directory lock is taken, and not a byte of either file or of the directory is written
  // (no journal, no index added, no key file built), so it opens beside a running copy, in a
  // directory nobody may write and on files marked read-only. The checks and error codes of
  // open(), except that a file that is only readable opens (no 67) and 32 never means the
  // directory lock: a writer committing just then is waited for, about two seconds, before
  // the open or a read reports err::FileLocked. A 46 builds nothing.
  // One view: from its first read until it is closed, the reader sees records and keys as
  // they were committed at that moment, whatever others commit meanwhile, so that a walk
  // from start to end meets every record once. The view is held as a read transaction;
  // when a writer wants to commit, the reader copies what it sees into a private snapshot
  // in the temporary directory (a pause of the reader, and of that writer, as long as the
  // copy takes) and reads on in the copy, from where it stood. The snapshot's files are
  // unlinked once open: a reader killed leaves nothing behind, and one killed while copying
  // leaves a directory that the next reader to copy removes. Should the copy fail (no room
  // there) it keeps holding, and the writer waits its two seconds. A reader opened again
  // sees what was committed by then.
  // From then until the next open(), open or closed, every write (add, rewrite, erase) and
  // every operation that makes files (create, rebuild_keys, compact) is
  // err::FileOpenedReadOnly and changes nothing.
  // A file that another program stopped writing in the middle (killed, or the machine went
  // down, during a commit) holds a write that only a writer can roll back: a reader cannot
  // open it until then, and gets err::FileOpenedReadOnly (with a note). One stopped after the
  // reader opened is rolled back at the reader's next read, as finish_unfinished_write does,
  // when no running copy holds the directory; while one does, that read is
  // err::FileOpenedReadOnly.
  void open_read_only();
  bool read_only() const { return read_only_; }
  // Rolls back a write another program left unfinished, as any opening for writing does,
  // under the directory lock (err::FileLocked while a running copy holds it), and changes
  // nothing else. For a reader that found one; requires: the file is closed.
  void finish_unfinished_write();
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
  // What the code's text does not say, when the last operation could tell more: the file
  // that is wrong (a key file, the lock file, the temporary directory) and what the user can
  // do, as one sentence (ErrorState::note). Empty otherwise.
  const std::string& error_note() const { return error_.note(); }

  // Installs the report for failures of positioning and sequential reading (FatalReport).
  // Such a failure first sets the error code, then calls the report; without one the
  // error code is all there is, and eof()/bof() answer true.
  void on_fatal(FatalReport report) { on_fatal_ = std::move(report); }

  // --- the record buffer
  void clear(Fill fill = Fill::BlanksAndZeros);

  // --- positioning. Positioning on an entry makes the next read in either direction
  // return that entry itself; after set_start the first next() returns the first entry and
  // the first previous() the last. RecordOrder works on record numbers instead of a key.
  // A key the file does not have is err::InvalidKeyFile. A failure to read the key calls
  // the fatal report (fatal_op), here and in every read in order below.
  void set_start(Key key);
  // At the first entry not less than the key value built from the buffer (RecordOrder: at
  // the first record).
  void set_at_buffer(Key key);
  // At the entry with the buffer's key value and this record number, or the first after it
  // when that entry no longer exists (RecordOrder: the first record numbered >= record).
  void set_at(Key key, int32_t record);

  // Reads the next or previous entry's record into the buffer (its memo only while memo
  // reads are on, read_memo below). Past the end (beginning) it
  // reads nothing, sets err::EndOfFile and the end (beginning) state: an ordinary outcome.
  void next();
  void previous();
  // True when a next() (previous()) now would read nothing. They leave the error code alone
  // unless the key cannot be read: then it is set (and reported), and the answer is true.
  [[nodiscard]] bool eof();
  [[nodiscard]] bool bof();
  // Makes the next forward read return the record just read. Only a successful read is
  // stepped back over; after anything else it changes nothing.
  void skip_back();

  // --- the memo. Reading in order can leave memo fields out: a browse or a scan that
  // never shows the memo need not convert it. While memo reads are off, next() and
  // previous() fill every other field and leave the buffer's memo as it was, so it no longer
  // belongs to the record read: get() the record before editing or rewriting it. get() and
  // get_by_key() always read the memo. On by default; the setting outlives close and open.
  // Hold it through WithoutMemo, which puts the setting back however the scope ends.
  void read_memo(bool on) { read_memo_ = on; }
  bool reads_memo() const { return read_memo_; }

  // --- direct reads, memo included; on failure the buffer is left as it was
  // (err::RecordNotFound).
  void get(int32_t record);
  // The first record in key order whose key value equals the buffer's.
  void get_by_key(Key key);

  // The number of the first record, in record order, whose fields hold exactly these values
  // (texts trailing blanks aside, letter case significant; numbers as numbers); 0 when there
  // is none or the search failed (the error code tells). One query: it reads nothing into
  // the buffer and leaves the position for reading as it was.
  [[nodiscard]] int32_t first_record_with(const std::vector<FieldMatch>& matches);

  // --- writes: each is one durable transaction across data and key file.
  void add();      // the buffer as a new record; it becomes the current record
  void rewrite();  // the current record from the buffer; err::RecordNotAvailable without one
  void erase();    // the current record; err::RecordNotAvailable without one

  // --- a batch: many writes, one transaction. Between begin_batch and commit_batch every
  // add, rewrite and erase goes into one transaction across data and key file, and reads see
  // what the batch wrote; nothing reaches the disk for others before commit_batch. A write
  // that fails inside a batch fails the batch: later writes in it are refused with the same
  // error code, and commit_batch rolls it back instead. rollback_batch leaves both files, and
  // the current record, exactly as they were at begin_batch. Closing the file with a batch
  // open rolls it back. A key cache (cache_key) takes no read transaction of its own while
  // a batch is open, and holds one again after it ends.
  // Each sets the error code: err::FileNotOpen, err::FileOpenedReadOnly, or
  // err::InvalidFunctionNumber for a batch already open (begin) or none open (commit, rollback).
  void begin_batch();
  // Commits the batch; on failure (or after a failed write) rolls it back and sets the code.
  void commit_batch();
  void rollback_batch();
  bool in_batch() const;

  int32_t current() const { return current_; }  // 0 when there is none
  void reset_current() { current_ = 0; }

  // Speed only: a browse asks for its key to be cached, and lets go on return. SQLite's own
  // page cache already holds what a browse walks over, and a larger one would only grow the
  // memory the program takes; what the request does is keep that cache valid between the
  // browse's reads, which share one read transaction meanwhile. Other readers still get in,
  // and every write still commits at once. Requests nest: the transaction is held from the
  // first cache_key to the release_cache that balances it. Browses hold them through
  // KeyCache. cache_key on a closed file is err::FileNotOpen, and on a key the file does
  // not have err::InvalidKeyFile; either counts for nothing.
  void cache_key(Key key);
  // requires: a successful cache_key not yet released. Leaves the error code as it was,
  // so that a guard letting go on the way out never hides the outcome of a write.
  void release_cache(Key key);
  int cache_holders() const { return cache_holders_; }

  // Speed only: while held, reading in `key` order (positioning included) sees only the
  // records whose fields hold `matches` (KeySelection). Returns an id for unselect, 0 when
  // refused: err::FileNotOpen, err::InvalidKeyFile, or err::InvalidFunctionNumber for a
  // field that cannot be matched. Selections nest; on a key the last one made applies.
  // Kept across close and open, like the key cache.
  [[nodiscard]] uint64_t select(Key key, std::vector<FieldMatch> matches);
  // requires: an id select returned, not yet let go. Leaves the error code as it was.
  void unselect(uint64_t id);

  // For tests and benchmarks: the SQLite VFS to open databases through (null: default).
  void use_vfs(const char* vfs_name);
  // For tests: the memory a key rebuild sorts entries in before it writes them to a
  // temporary file as sorted runs (0: its own choice, some megabytes).
  void use_sort_memory(size_t bytes) { sort_memory_ = bytes; }

  struct Impl;
  struct Selection;
  struct View;

 private:
  // Taken by every operation of a reader (open_read_only) that reads the files, before it
  // looks at impl_: it waits for the reader's view to be moved, if it is being moved, takes
  // up the moved view, and starts holding the view at the first read (storage_view.cpp).
  // Holds nothing for a file opened for writing.
  [[nodiscard]] std::unique_lock<std::recursive_mutex> reader_turn();
  // Ends a reader's view: its watch, its read transaction, its copy of the files.
  void end_view();
  // Plays back the journals a writer killed in the middle left, through a writable connection
  // of its own, and writes nothing else: the SQLite code. requires: the directory lock held.
  int play_back_journals();
  // Ends create, rebuild and compact, which hold the directory lock: reports code (with its
  // note), or opens the file afresh when it is 0; then lets the lock go.
  void reopen_after(int code, std::string note = {});
  // Sets the error code of a failed positioning or read, then calls the fatal report.
  void fail_in(std::string_view operation, int code);
  // The body of next() and previous(), eof() and bof().
  void read_in_order(bool forward);
  bool nothing_ahead(bool forward);
  // The selection that applies to reading in `key` order (null: none), its entries made up
  // to date with the records first unless !build: SQLITE_OK or the failure of the query.
  int selection_on(Key key, Selection*& out, bool build = true);
  // Whether a forward read goes through one statement that stands between reads (a reader
  // whose view holds the file still), and, where a selection applies, whether that one
  // streams (selection_streams).
  [[nodiscard]] bool view_holds() const;

  const FileSpec& spec_;
  std::filesystem::path dir_;
  unsigned char* buffer_;
  DirectoryLock* lock_;
  std::unique_ptr<DirectoryLock> own_lock_;
  ErrorState error_;
  bool fatal_ = false;
  int32_t current_ = 0;
  // Balanced cache_key requests; kept across close and open, so that a browse's guard still
  // balances when the files were opened again beneath it.
  int cache_holders_ = 0;
  bool read_memo_ = true;
  // Set by open_read_only, cleared by open(): no lock is held, nothing may be written.
  bool read_only_ = false;
  // Every write and every opening counts one: a selection built at another count is stale.
  uint64_t changes_ = 0;
  uint64_t last_selection_id_ = 0;
  std::vector<std::unique_ptr<Selection>> selections_;
  FatalReport on_fatal_;
  std::unique_ptr<Impl> impl_;
  std::unique_ptr<View> view_;  // a reader's, from its first read to its close
  std::string vfs_;
  size_t sort_memory_ = 0;
};

// Holds a file's key cache for as long as it lives: a browse makes one when it starts, and
// every way out of the browse (its return, the end of the program from a stop box or a
// fatal report, an exception) lets the cache go. Guards on one file nest.
class KeyCache {
 public:
  // Asks for the key to be cached (KeyedFile::cache_key); the file's error code says
  // whether that worked, and only a request that worked is released.
  KeyCache(KeyedFile& file, Key key);
  ~KeyCache() { release(); }
  KeyCache(const KeyCache&) = delete;
  KeyCache& operator=(const KeyCache&) = delete;

  // Lets go before the guard ends (a browse leaving with Ctrl-Esc); later calls do nothing.
  void release();
  bool held() const { return held_; }

 private:
  KeyedFile& file_;
  Key key_;
  bool held_ = false;
};

// Holds a selection on a file's key for as long as it lives (KeyedFile::select): reading in
// `key` order sees only the records whose fields hold these values, as if the others were not
// there (positioning, next, previous, eof, bof, skip_back on that key), in the order and with
// the record numbers a reader passing over the others would see. Writes through the file keep
// it right. Speed only: a reader that still tests each record reads the same rows, faster.
class KeySelection {
 public:
  // The file's error code says whether the selection was made; only one that was is let go.
  KeySelection(KeyedFile& file, Key key, std::vector<FieldMatch> matches);
  ~KeySelection() { release(); }
  KeySelection(const KeySelection&) = delete;
  KeySelection& operator=(const KeySelection&) = delete;

  void release();  // lets go early; later calls do nothing
  bool held() const { return id_ != 0; }

 private:
  KeyedFile& file_;
  uint64_t id_ = 0;
};

// Turns a file's memo reads off for as long as it lives (KeyedFile::read_memo), then puts
// back the setting it found, so guards nest: a scan inside a browse leaves the browse's
// setting as it was.
class WithoutMemo {
 public:
  explicit WithoutMemo(KeyedFile& file) : file_(file), was_on_(file.reads_memo()) {
    file_.read_memo(false);
  }
  ~WithoutMemo() { file_.read_memo(was_on_); }
  WithoutMemo(const WithoutMemo&) = delete;
  WithoutMemo& operator=(const WithoutMemo&) = delete;

 private:
  KeyedFile& file_;
  bool was_on_;
};

// Builds the key value of `key` from a record buffer: components in order, strings folded to
// upper case as DOS does for CP437 and padded to their width, numbers so that byte order is
// numeric order. Empty when all components are blank or zero (no entry in that key).
std::string key_value(const FileSpec& spec, int key_index, const void* record,
                      bool keep_blank = false);

}  // namespace corvane::platform
