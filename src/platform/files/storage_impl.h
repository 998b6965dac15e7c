// Inside the keyed files: what the storage_*.cpp files share and nothing else includes. The
// open file (KeyedFile::Impl) with its prepared statements, the SQLite handles, the schema
// text, the conversion between record buffers and columns, and the walks over a key.
//
//   storage.cpp         the file object, its handles and error codes, the directory lock
//   storage_record.cpp  record buffers <-> columns, key values, clearing the buffer
//   storage_schema.cpp  the schema text, the checks of an existing file, opening
//   storage_build.cpp   creating, rebuilding the keys, compacting
//   storage_cursor.cpp  positioning, reading in order and by record number or key
//   storage_write.cpp   add, rewrite, erase, the key cache
//   storage_select.cpp  selections on a key: the matching entries, kept in memory
//   storage_view.cpp    a reader's one view of the file, and its move to a private copy
//   storage_temp.cpp    telling failures of SQLite's temporary files from others
#pragma once

#include <sqlite3.h>

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/files/storage.h"

namespace corvane::platform::storage_detail {

namespace fs = std::filesystem;

// The longest value a single column may hold: a crafted file cannot make us allocate more.
inline constexpr int kMaxColumnBytes = 1 << 20;
// The page cache of a reader's data file, in KiB (SQLite's own default is about 2 MB).
inline constexpr int kReaderCacheKib = 8192;
inline constexpr const char* kKeyOptions = "ascending duplicates nocase exclude-blank";

// ---------------------------------------------------------------- fields and columns

inline bool is_text(FieldKind k) {
  return k == FieldKind::String || k == FieldKind::Memo;
}
inline bool is_wide(const FieldSpec& f) {
  return f.kind == FieldKind::Decimal && f.width > 9;
}
inline size_t element_size(const FieldSpec& f) {
  if (is_text(f.kind)) return f.width;
  return is_wide(f) ? 8 : 4;
}
std::string type_text(const FieldSpec& f);
// Field names are the program's own, but quoted all the same so that none reads as SQL.
std::string quoted(std::string name);
// Column names in record order: one per field, or NAME_1 ... NAME_k for an array.
std::vector<std::string> column_names(const FileSpec& spec);
std::string join(const std::vector<std::string>& parts, const char* sep);

// ---------------------------------------------------------------- errors

// The run time's code for a SQLite failure. `damaged` is the code for a file that is not
// what it should be (36 for a data file, 38 for a key file).
int code_of(int rc, int damaged = err::InvalidDataFile);
int errno_code(int e);

// ---------------------------------------------------------------- SQLite handles

struct Stmt {
  sqlite3_stmt* s = nullptr;
  Stmt() = default;
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  Stmt(Stmt&& o) noexcept : s(o.s) { o.s = nullptr; }
  Stmt& operator=(Stmt&& o) noexcept {
    std::swap(s, o.s);
    return *this;
  }
  ~Stmt() { sqlite3_finalize(s); }
  int prepare(sqlite3* db, const std::string& sql) {
    sqlite3_finalize(s);
    s = nullptr;
    return sqlite3_prepare_v3(db, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr);
  }
  void reset() {
    sqlite3_reset(s);
    sqlite3_clear_bindings(s);
  }
};

struct Db {
  sqlite3* db = nullptr;
  Db() = default;
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;
  ~Db() { sqlite3_close_v2(db); }
};

int exec(sqlite3* db, const std::string& sql);
// Runs a prepared statement to its end and resets it: SQLITE_OK or the failure.
int run(Stmt& st);
// Opens a database with the defensive settings every file of ours gets, whatever it holds.
// read_only: SQLITE_OPEN_READONLY (databases attached later too), waiting out writers' commits.
int open_db(Db& out, const fs::path& path, bool create, const char* vfs, bool read_only = false);
// The generation counter of one attached database (its meta table).
int read_generation(sqlite3* db, const char* schema, int64_t& gen);

// ---------------------------------------------------------------- files on disk

// Makes a rename or a new file in dir survive a crash.
bool sync_dir(const fs::path& dir);
bool sync_file(const fs::path& p);
void remove_quietly(const fs::path& p);  // the file and its journal
// Whether anything is at p, a symbolic link leading nowhere included: such a link is the
// user's file on a disk that is not there just now, never a place for a new file.
bool file_exists(const fs::path& p);
// The file p names, its symbolic links followed; p itself when it is no link (or a broken one).
fs::path real_file(const fs::path& p);
// For a symbolic link whose target cannot be reached: err::PathNotFound (or the code of why
// not); 0 for anything else.
int link_code(const fs::path& p);

// ---------------------------------------------------------------- temporary files

// The VFS of that name (null: SQLite's default) with SQLite's temporary files watched: a
// failure to write one is noted for temp_failure_note. Registered once per base VFS.
const char* temp_watch_vfs(const char* base_name);
void forget_temp_failures();
// What the first failure to write a temporary file since forget_temp_failures() was, for the
// user: where the temporary directory is, how it is chosen, what to do. Empty when none
// failed. Forgets the failure.
std::string temp_failure_note();

// ---------------------------------------------------------------- schema text

std::string records_sql(const FileSpec& spec);
extern const char* const kLayoutSql;
extern const char* const kMetaSql;
extern const char* const kDeclSql;
std::string key_table_sql(const KeySpec& k);
// "CREATE INDEX name ON records(...)", as SQLite keeps it in the schema.
std::string index_sql(const FileSpec& spec, const IndexSpec& x);
// Creates the layout's indexes that `schema` (of the data file) does not have yet: rc.
int create_missing_indexes(sqlite3* db, const char* schema, const FileSpec& spec);
// Whether the database at p is a key file of this layout (its schema is exactly ours).
bool is_key_file_of(const FileSpec& spec, const fs::path& p);
// A key's components as the key file declares them: "NAME STRING(30), ...".
std::string key_components(const FileSpec& spec, const KeySpec& k);

// ---------------------------------------------------------------- buffer <-> columns

// A text field's CP437 bytes as the file holds them: UTF-8 without trailing blanks.
std::string text_of(const unsigned char* src, size_t width);
int64_t number_of(const unsigned char* src, bool wide);
void put_number(unsigned char* dst, bool wide, int64_t v);
// A memo's lines as the file holds them (FieldSpec::line), and back into the buffer: never
// more than f.width bytes, whatever the text.
std::string memo_text(const FieldSpec& f, const unsigned char* src);
void put_memo(const FieldSpec& f, unsigned char* dst, const unsigned char* utf8, size_t len);
// Binds every field of the buffer to parameters first, first+1, ...; returns the next index.
int bind_record(sqlite3_stmt* st, const FileSpec& spec, const unsigned char* rec, int first);
// Fills field f of the buffer from result columns starting at `col`; returns the next.
// requires: a result column for each element of f, memo fields included.
int load_field(sqlite3_stmt* st, const FieldSpec& f, unsigned char* rec, int col);
// Appends the key value to out; returns false when every component is blank or zero.
bool append_key_value(const FileSpec& spec, int key_index, const unsigned char* rec,
                      std::string& out);
// The value of every key of the record, empty where the record has no entry.
std::vector<std::string> all_keys(const FileSpec& spec, const unsigned char* rec);

// ---------------------------------------------------------------- positions in a key

// A position in an index: between entries, or on one. Entries are (value, record); in
// record order the value is empty.
enum class Mode : uint8_t {
  Start,   // next: first entry; previous: last entry
  On,      // next and previous: the entry itself
  Pivot,   // after reading the entry: next goes past it, previous before it
  Before,  // after a step back: next returns the entry, previous the one before it
  End,     // past the last: next nothing, previous the last
  Begin,   // before the first: previous nothing, next the first
};

struct Entry {
  std::string value;
  int64_t record = 0;
};

// The statements that walk one key's table (or the record table, in record order).
struct Walk {
  Stmt first, last, ge, gt, le, lt;
};

// Prepares the walk over `table` (a key table, or the record table in record order).
int prepare_walk(sqlite3* db, Walk& w, const std::string& table, bool record_order);

// Finds, in a sorted list of entries, the one a read in this direction from (mode, at) would
// return: the same answer the walk statements give on the whole key.
void peek_in(const std::vector<Entry>& entries, Mode mode, const Entry& at, bool forward, Entry& e,
             bool& found);
// The first entry of the list not less than `bound`.
bool first_not_less(const std::vector<Entry>& entries, const Entry& bound, Entry& e);

}  // namespace corvane::platform::storage_detail

namespace corvane::platform {

struct KeyedFile::Impl {
  using Stmt = storage_detail::Stmt;

  storage_detail::Db db;
  bool keys_attached = false;
  std::vector<std::string> columns;
  Stmt insert, update, select, remove, bump_data, bump_keys;
  // The record's columns but its memo's, for reads that leave the memo out; prepared only
  // for a layout with a memo.
  Stmt select_without_memo;
  // PRAGMA main.data_version, for a reader (open_read_only) to tell when others committed.
  Stmt data_version;
  std::vector<Stmt> key_insert, key_delete, key_equal;
  std::vector<storage_detail::Walk> walks;  // one per key
  storage_detail::Walk record_walk;
  // The old record during a rewrite or delete (its keys only), and a record being got.
  std::vector<unsigned char> scratch;

  // While a browse caches its key, reads run inside one read transaction: the files stay
  // readable by others, and SQLite need not check its page cache before every statement.
  // True only while that transaction is really open.
  bool holding = false;

  // An open batch of writes (KeyedFile::begin_batch): its transaction is open, and `failure`
  // is the SQLite code of the first write in it that failed (then only a rollback is left).
  struct {
    bool open = false;
    bool keys_changed = false;
    int failure = SQLITE_OK;
    int32_t current = 0;  // KeyedFile::current_ at begin_batch, for a rollback
  } batch;

  Key key = RecordOrder;
  storage_detail::Mode mode = storage_detail::Mode::Start;
  storage_detail::Entry at;
  // The entry the last eof()/bof() found, reused by the read that usually follows it.
  struct {
    bool valid = false, forward = false, found = false;
    storage_detail::Entry entry;
  } peeked;

  // A reader's walk forward while its view holds the file still (storage_cursor.cpp): one
  // statement reads the entries and their records together, stepped on from one next() to
  // the following, instead of a search of the key and one of the records for each entry.
  // Any other move starts it afresh; it is reset before the view lets the file go.
  struct {
    Stmt st;
    Key key = RecordOrder;
    bool with_memo = false;
    bool prepared = false;
    uint64_t selection = 0;      // the id of the selection it walks through (0: the key)
    bool active = false;         // the statement stands just past `last`
    storage_detail::Entry last;  // the entry it returned last
  } stream;

  storage_detail::Walk& walk_of(Key k) { return k == RecordOrder ? record_walk : walks[k.index]; }
  bool has_key(Key k) const {
    return k == RecordOrder || (k.index >= 0 && static_cast<size_t>(k.index) < walks.size());
  }
};

// A selection on a key (KeyedFile::select): what it matches, and the entries of the key whose
// records match, in key order, as they stood at write count `built_at`.
struct KeyedFile::Selection {
  struct Match {
    const FieldSpec* field = nullptr;
    std::string text;  // as the file holds it: UTF-8 without trailing blanks
    int64_t number = 0;
    bool is_number = false;
  };
  uint64_t id = 0;
  Key key = RecordOrder;
  std::vector<Match> matches;
  std::vector<storage_detail::Entry> entries;
  bool built = false;
  uint64_t built_at = 0;
  // A reader's: the data file's data version it was built at (others' commits move it).
  int64_t built_version = 0;
  // Whether a reader may walk it through one statement instead (selection_streams), as found
  // at write count `checked_at`.
  bool checked = false, streams = false;
  uint64_t checked_at = 0;
};

// A reader's view of the file (KeyedFile::open_read_only): held from its first read as a read
// transaction, watched by a thread of its own that moves it to a private copy of the files
// when a writer waits on it (storage_view.cpp).
struct KeyedFile::View {
  // Held by the reader's operations (KeyedFile::reader_turn) and by the watch while it
  // looks or moves the view: never both use the connection at once.
  std::recursive_mutex turn;
  std::condition_variable_any wake;
  bool stop = false;
  bool holding = false;  // the read transaction is open on the files themselves
  std::thread watch;
  // The private copy's directory, once made (its files are unlinked once open, and the
  // directory with them).
  std::filesystem::path copy;
  std::unique_ptr<KeyedFile::Impl> moved;    // opened on the copy, for the next turn
};

namespace storage_detail {

// A reader's walk forward through a selection without its entries in memory
// (storage_select.cpp): one statement over the records table alone, in the order of the key,
// where SQL can say that order exactly (record order, and keys of numbers only). Its columns
// are those of a key's stream (storage_cursor.cpp): an empty value, the record number twice,
// then the fields. False, and no SQL, for a key with a text component.
bool selection_stream_sql(const FileSpec& spec, const std::vector<std::string>& columns, Key key,
                          const KeyedFile::Selection& sel, bool with_memo, std::string& sql);
// Binds the selection's values and the bound: the statement gives the entries after `after`.
// SQLITE_MISMATCH for a bound that is no value of the key.
int bind_selection_stream(sqlite3_stmt* st, const FileSpec& spec, Key key,
                          const KeyedFile::Selection& sel, const Entry& after);
// Sets `streams`: whether that statement gives exactly the selection's entries, which it does
// unless a matching record holds a number the key cuts to 32 bits in the key's first part
// (only a damaged file has one). One query, asked once per write count `changes`.
int selection_streams(sqlite3* db, const FileSpec& spec, Key key, KeyedFile::Selection& sel,
                      uint64_t changes, bool& streams);

// The highest record number: records are numbered 1 .. 2^31-1.
inline constexpr int64_t kMaxRecordNumber = INT32_MAX;

// Reads record `recno` into `rec`; SQLITE_DONE when there is none. Without the memo the
// memo fields of `rec` are left as they were.
int load_record(KeyedFile::Impl& impl, const FileSpec& spec, int64_t recno, unsigned char* rec,
                bool with_memo = true);

// The outcome of a step of opening: an error code, whether it calls for the fatal report,
// and the note for the user (ErrorState::note) where the code's text does not say enough.
struct Check {
  int code = err::None;
  bool fatal = false;
  std::string note;
  explicit operator bool() const { return code != err::None; }
};

// Opens data and (with_keys) key file into a fresh Impl, checking that both are exactly
// ours; fatal for the key damage that calls for the fatal report. read_only: the same
// checks, and nothing written (KeyedFile::open_read_only).
Check open_impl(const FileSpec& spec, const fs::path& data, const fs::path& keyfile,
                bool with_keys, const char* vfs, std::unique_ptr<KeyedFile::Impl>& out,
                bool read_only = false);
// open_impl in dir after checking access and taking the directory lock, which it lets go
// again on failure. Opening without keys is what rebuilding and compacting start from.
// read_only: only reading must be allowed, and the lock is neither taken nor let go.
Check open_checked(const FileSpec& spec, const fs::path& dir, bool with_keys,
                   const std::string& vfs, DirectoryLock& lock,
                   std::unique_ptr<KeyedFile::Impl>& impl, bool read_only = false);

}  // namespace storage_detail
}  // namespace corvane::platform
