#include "platform/files/storage.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <climits>
#include <cstring>
#include <numeric>
#include <vector>

#include "platform/io/cp437.h"

namespace corvane::platform {
namespace fs = std::filesystem;

namespace {

// The longest value a single column may hold: a crafted file cannot make us allocate more.
constexpr int kMaxColumnBytes = 1 << 20;
constexpr const char* kKeyOptions = "ascending duplicates nocase exclude-blank";

// ---------------------------------------------------------------- fields and columns

bool is_text(FieldKind k) { return k == FieldKind::String || k == FieldKind::Memo; }
bool is_wide(const FieldSpec& f) { return f.kind == FieldKind::Decimal && f.width > 9; }
size_t element_size(const FieldSpec& f) {
  if (is_text(f.kind)) return f.width;
  return is_wide(f) ? 8 : 4;
}

std::string type_text(const FieldSpec& f) {
  switch (f.kind) {
    case FieldKind::Long: return "LONG";
    case FieldKind::Decimal: return "DECIMAL(" + std::to_string(f.width) + ",0)";
    case FieldKind::String: return "STRING(" + std::to_string(f.width) + ")";
    case FieldKind::Memo: return "MEMO(" + std::to_string(f.width) + ")";
  }
  return "";
}

// Field names are the program's own, but quoted all the same so that none reads as SQL.
std::string quoted(std::string name) { return "\"" + name + "\""; }

// Column names in record order: one per field, or NAME_1 ... NAME_k for an array.
std::vector<std::string> column_names(const FileSpec& spec) {
  std::vector<std::string> cols;
  for (const FieldSpec& f : spec.fields) {
    if (f.count == 1) {
      cols.push_back(quoted(f.name));
    } else {
      for (int i = 1; i <= f.count; ++i) cols.push_back(quoted(std::string(f.name) + "_" + std::to_string(i)));
    }
  }
  return cols;
}

std::string join(const std::vector<std::string>& parts, const char* sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

// ---------------------------------------------------------------- schema text

std::string records_sql(const FileSpec& spec) {
  std::string sql = "CREATE TABLE records(RECNO INTEGER PRIMARY KEY";
  std::vector<std::string> cols = column_names(spec);
  size_t c = 0;
  for (const FieldSpec& f : spec.fields) {
    const char* type = is_text(f.kind) ? " TEXT NOT NULL" : " INTEGER NOT NULL";
    for (int i = 0; i < f.count; ++i) sql += ", " + cols[c++] + type;
  }
  return sql + ") STRICT";
}
const char* kLayoutSql =
    "CREATE TABLE layout(position INTEGER PRIMARY KEY, field TEXT NOT NULL, type TEXT NOT NULL, "
    "count INTEGER NOT NULL) STRICT";
const char* kMetaSql =
    "CREATE TABLE meta(name TEXT PRIMARY KEY, value INTEGER NOT NULL) WITHOUT ROWID, STRICT";
const char* kDeclSql =
    "CREATE TABLE key_declarations(key TEXT PRIMARY KEY, components TEXT NOT NULL, "
    "options TEXT NOT NULL) WITHOUT ROWID, STRICT";
std::string key_table_sql(const KeySpec& k) {
  return "CREATE TABLE " + quoted(k.name) +
         "(value BLOB NOT NULL, record INTEGER NOT NULL, PRIMARY KEY(value, record)) WITHOUT ROWID, STRICT";
}
std::string key_components(const FileSpec& spec, const KeySpec& k) {
  std::vector<std::string> parts;
  for (int8_t p : k.parts) {
    if (p < 0) break;
    parts.push_back(std::string(spec.fields[p].name) + " " + type_text(spec.fields[p]));
  }
  return join(parts, ", ");
}

struct SchemaEntry {
  std::string type, name, sql;
  bool operator==(const SchemaEntry&) const = default;
  bool operator<(const SchemaEntry& o) const { return name < o.name; }
};
std::vector<SchemaEntry> data_schema(const FileSpec& spec) {
  std::vector<SchemaEntry> s = {{"table", "layout", kLayoutSql},
                                {"table", "meta", kMetaSql},
                                {"table", "records", records_sql(spec)}};
  std::sort(s.begin(), s.end());
  return s;
}
std::vector<SchemaEntry> key_schema(const FileSpec& spec) {
  std::vector<SchemaEntry> s = {{"table", "key_declarations", kDeclSql}, {"table", "meta", kMetaSql}};
  for (const KeySpec& k : spec.keys) s.push_back({"table", k.name, key_table_sql(k)});
  std::sort(s.begin(), s.end());
  return s;
}

// ---------------------------------------------------------------- errors

// The run time's code for a SQLite failure. `damaged` is the code for a file that is not
// what it should be (36 for a data file, 38 for a key file).
int code_of(int rc, int damaged = err::InvalidDataFile) {
  switch (rc & 0xff) {
    case SQLITE_OK: case SQLITE_DONE: case SQLITE_ROW: return err::None;
    case SQLITE_NOMEM: return err::InsufficientMemory;
    case SQLITE_READONLY: return err::FileOpenedReadOnly;
    case SQLITE_PERM: case SQLITE_AUTH: case SQLITE_CANTOPEN: return err::AccessDenied;
    case SQLITE_BUSY: case SQLITE_LOCKED: return err::FileLocked;
    case SQLITE_CORRUPT: case SQLITE_NOTADB: case SQLITE_FORMAT: case SQLITE_SCHEMA: return damaged;
    case SQLITE_TOOBIG: case SQLITE_MISMATCH: case SQLITE_CONSTRAINT: return err::InvalidData;
    default: return err::CriticalErrorAbort;  // I/O error, disk full: the write did not happen
  }
}

int errno_code(int e) {
  switch (e) {
    case ENOENT: return err::FileNotFound;
    case ENOTDIR: return err::PathNotFound;
    case EACCES: case EPERM: return err::AccessDenied;
    case EROFS: return err::FileOpenedReadOnly;
    case EMFILE: case ENFILE: return err::TooManyOpenFiles;
    case ENOMEM: return err::InsufficientMemory;
    default: return err::CriticalErrorAbort;
  }
}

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

int exec(sqlite3* db, const std::string& sql) {
  return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
}

// Opens a database with the defensive settings every file of ours gets, whatever it holds.
int open_db(Db& out, const fs::path& path, bool create, const char* vfs) {
  // A connection belongs to one file object and is used by one thread: no mutex needed.
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (create ? SQLITE_OPEN_CREATE : 0);
  int rc = sqlite3_open_v2(path.c_str(), &out.db, flags, vfs);
  if (rc != SQLITE_OK) return rc;
  sqlite3* db = out.db;
  sqlite3_extended_result_codes(db, 1);
  sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
  sqlite3_limit(db, SQLITE_LIMIT_LENGTH, kMaxColumnBytes);
  sqlite3_limit(db, SQLITE_LIMIT_SQL_LENGTH, 100000);
  sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, 2);
  return exec(db, "PRAGMA cell_size_check=ON");
}

// Reads the schema of one attached database: rc on failure.
int read_schema(sqlite3* db, const char* schema, std::vector<SchemaEntry>& out) {
  Stmt st;
  int rc = st.prepare(db, std::string("SELECT type, name, sql FROM ") + schema + ".sqlite_schema");
  if (rc != SQLITE_OK) return rc;
  while ((rc = sqlite3_step(st.s)) == SQLITE_ROW) {
    auto col = [&](int i) {
      const unsigned char* t = sqlite3_column_text(st.s, i);
      return t ? std::string(reinterpret_cast<const char*>(t)) : std::string("\x01null");
    };
    out.push_back({col(0), col(1), col(2)});
  }
  std::sort(out.begin(), out.end());
  return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

int read_generation(sqlite3* db, const char* schema, int64_t& gen) {
  Stmt st;
  int rc = st.prepare(db, std::string("SELECT value FROM ") + schema + ".meta WHERE name='generation'");
  if (rc != SQLITE_OK) return rc;
  rc = sqlite3_step(st.s);
  if (rc != SQLITE_ROW) return rc == SQLITE_DONE ? SQLITE_CORRUPT : rc;
  gen = sqlite3_column_int64(st.s, 0);
  return SQLITE_OK;
}

// Makes a rename or a new file in dir survive a crash.
bool sync_dir(const fs::path& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}
bool sync_file(const fs::path& p) {
  int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}
void remove_quietly(const fs::path& p) {
  std::error_code ec;
  fs::remove(p, ec);
  fs::remove(p.string() + "-journal", ec);
}
bool file_exists(const fs::path& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0;
}

// ---------------------------------------------------------------- buffer <-> columns

bool ascii(const unsigned char* p, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (p[i] >= 0x80 || p[i] < 0x20) return false;  // CP437 shows glyphs below 0x20 too
  return true;
}

void put_text(unsigned char* dst, size_t width, const unsigned char* utf8, int len) {
  if (utf8 && static_cast<size_t>(len) <= width && ascii(utf8, static_cast<size_t>(len))) {
    std::memcpy(dst, utf8, static_cast<size_t>(len));  // the common case, the same bytes in both
    std::memset(dst + len, ' ', width - static_cast<size_t>(len));
    return;
  }
  std::string cp = utf8 ? utf8_to_cp437(std::string_view(reinterpret_cast<const char*>(utf8),
                                                         static_cast<size_t>(len)))
                        : std::string();
  size_t n = std::min(cp.size(), width);
  std::memcpy(dst, cp.data(), n);
  std::memset(dst + n, ' ', width - n);
}

std::string text_of(const unsigned char* src, size_t width) {
  size_t n = width;
  while (n > 0 && src[n - 1] == ' ') --n;
  if (ascii(src, n)) return std::string(reinterpret_cast<const char*>(src), n);
  return cp437_to_utf8(std::string_view(reinterpret_cast<const char*>(src), n));
}

int64_t number_of(const unsigned char* src, bool wide) {
  if (wide) {
    int64_t v;
    std::memcpy(&v, src, 8);
    return v;
  }
  int32_t v;
  std::memcpy(&v, src, 4);
  return v;
}
void put_number(unsigned char* dst, bool wide, int64_t v) {
  if (wide) {
    std::memcpy(dst, &v, 8);
  } else {
    int32_t n = static_cast<int32_t>(v);
    std::memcpy(dst, &n, 4);
  }
}

// Binds every field of the buffer to parameters first, first+1, ...; returns the next index.
int bind_record(sqlite3_stmt* st, const FileSpec& spec, const unsigned char* rec, int first) {
  int i = first;
  for (const FieldSpec& f : spec.fields) {
    size_t size = element_size(f);
    for (int e = 0; e < f.count; ++e, ++i) {
      const unsigned char* p = rec + f.offset + e * size;
      if (is_text(f.kind)) {
        std::string t = text_of(p, f.width);
        sqlite3_bind_text(st, i, t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
      } else {
        sqlite3_bind_int64(st, i, number_of(p, is_wide(f)));
      }
    }
  }
  return i;
}

// Fills field `fi` of the buffer from result columns starting at `col`; returns the next.
int load_field(sqlite3_stmt* st, const FieldSpec& f, unsigned char* rec, int col) {
  size_t size = element_size(f);
  for (int e = 0; e < f.count; ++e, ++col) {
    unsigned char* p = rec + f.offset + e * size;
    if (is_text(f.kind)) {
      const unsigned char* t = sqlite3_column_text(st, col);
      put_text(p, f.width, t, sqlite3_column_bytes(st, col));
    } else {
      put_number(p, is_wide(f), sqlite3_column_int64(st, col));
    }
  }
  return col;
}

void append_number_key(std::string& out, int64_t v, bool wide) {
  if (wide) {
    uint64_t u = static_cast<uint64_t>(v) ^ (uint64_t{1} << 63);
    for (int s = 56; s >= 0; s -= 8) out.push_back(static_cast<char>(u >> s));
  } else {
    uint32_t u = static_cast<uint32_t>(static_cast<int32_t>(v)) ^ 0x80000000u;
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<char>(u >> s));
  }
}

}  // namespace

namespace {

// cp437_upper as a table: building keys folds every byte of every key field.
struct FoldTable {
  unsigned char upper[256];
  FoldTable() {
    for (int b = 0; b < 256; ++b) upper[b] = cp437_upper(static_cast<uint8_t>(b));
  }
};
const FoldTable& fold_table() {
  static const FoldTable table;
  return table;
}

// Appends the key value to out; returns false when every component is blank or zero.
bool append_key_value(const FileSpec& spec, int key_index, const unsigned char* rec, std::string& out) {
  const KeySpec& k = spec.keys[key_index];
  const unsigned char* upper = fold_table().upper;
  bool blank = true;
  for (int8_t p : k.parts) {
    if (p < 0) break;
    const FieldSpec& f = spec.fields[p];
    const unsigned char* src = rec + f.offset;
    if (is_text(f.kind)) {
      size_t at = out.size();
      out.resize(at + f.width);
      for (size_t i = 0; i < f.width; ++i) {
        blank = blank && src[i] == ' ';
        out[at + i] = static_cast<char>(upper[src[i]]);
      }
    } else {
      int64_t v = number_of(src, is_wide(f));
      if (v != 0) blank = false;
      append_number_key(out, v, is_wide(f));
    }
  }
  return !blank;
}

}  // namespace

std::string key_value(const FileSpec& spec, int key_index, const void* record, bool keep_blank) {
  std::string out;
  out.reserve(64);
  bool present = append_key_value(spec, key_index, static_cast<const unsigned char*>(record), out);
  if (!present && !keep_blank) out.clear();
  return out;
}

// ---------------------------------------------------------------- DirectoryLock

DirectoryLock::DirectoryLock(fs::path dir, std::string file_name) : path_(std::move(dir) / file_name) {}

DirectoryLock::~DirectoryLock() {
  if (fd_ >= 0) ::close(fd_);
}

int DirectoryLock::acquire() {
  if (users_ > 0) {
    ++users_;
    return err::None;
  }
  int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0 && errno == EACCES) fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno_code(errno);
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int e = errno;
    ::close(fd);
    return e == EWOULDBLOCK ? err::FileLocked : errno_code(e);
  }
  fd_ = fd;
  users_ = 1;
  return err::None;
}

void DirectoryLock::release() {
  assert(users_ > 0);
  if (--users_ == 0) {
    ::close(fd_);  // drops the flock
    fd_ = -1;
  }
}

// ---------------------------------------------------------------- the open file

namespace {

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

}  // namespace

struct KeyedFile::Impl {
  Db db;
  bool keys_attached = false;
  std::vector<std::string> columns;
  Stmt insert, update, select, remove, bump_data, bump_keys, find_equal_proto;
  std::vector<Stmt> key_insert, key_delete, key_equal;
  std::vector<Walk> walks;  // one per key, then record order
  Walk record_walk;
  std::vector<unsigned char> scratch;  // the old record during a rewrite or delete

  // While a browse caches its key, reads run inside one read transaction: the files stay
  // readable by others, and SQLite need not check its page cache before every statement.
  bool holding = false;

  Key key = RecordOrder;
  Mode mode = Mode::Start;
  Entry at;
  // The entry the last eof()/bof() found, reused by the read that usually follows it.
  struct {
    bool valid = false, forward = false, found = false;
    Entry entry;
  } peeked;

  Walk& walk_of(Key k) { return k == RecordOrder ? record_walk : walks[k.index]; }
};

namespace {

// Runs one walk statement: binds the bound entry, returns whether an entry came back.
int step_walk(Stmt& st, const Entry* bound, Entry& out, bool& found) {
  st.reset();
  if (bound) {
    sqlite3_bind_blob(st.s, 1, bound->value.data(), static_cast<int>(bound->value.size()), SQLITE_STATIC);
    sqlite3_bind_int64(st.s, 2, bound->record);
  }
  int rc = sqlite3_step(st.s);
  found = rc == SQLITE_ROW;
  if (found) {
    const void* b = sqlite3_column_blob(st.s, 0);
    int n = sqlite3_column_bytes(st.s, 0);
    out.value.assign(b ? static_cast<const char*>(b) : "", static_cast<size_t>(n));
    out.record = sqlite3_column_int64(st.s, 1);
    rc = SQLITE_OK;
  } else if (rc == SQLITE_DONE) {
    rc = SQLITE_OK;
  }
  sqlite3_reset(st.s);
  return rc;
}

int prepare_walk(sqlite3* db, Walk& w, const std::string& table, bool record_order) {
  std::string v = record_order ? "x''" : "value";
  std::string r = record_order ? "RECNO" : "record";
  std::string from = "SELECT " + v + ", " + r + " FROM " + table;
  std::string asc = " ORDER BY " + (record_order ? r : v + ", " + r) + " LIMIT 1";
  std::string desc = " ORDER BY " + (record_order ? r + " DESC" : v + " DESC, " + r + " DESC") + " LIMIT 1";
  auto cmp = [&](const char* op) {
    return record_order ? " WHERE " + r + " " + op + " ?2" : " WHERE (value, record) " + std::string(op) + " (?1, ?2)";
  };
  int rc;
  if ((rc = w.first.prepare(db, from + asc)) || (rc = w.last.prepare(db, from + desc)) ||
      (rc = w.ge.prepare(db, from + cmp(">=") + asc)) || (rc = w.gt.prepare(db, from + cmp(">") + asc)) ||
      (rc = w.le.prepare(db, from + cmp("<=") + desc)) || (rc = w.lt.prepare(db, from + cmp("<") + desc)))
    return rc;
  return SQLITE_OK;
}

}  // namespace

KeyedFile::KeyedFile(const FileSpec& spec, fs::path dir, void* buffer, DirectoryLock* lock)
    : spec_(spec), dir_(std::move(dir)), buffer_(static_cast<unsigned char*>(buffer)), lock_(lock) {
  if (!lock_) {
    own_lock_ = std::make_unique<DirectoryLock>(dir_, std::string(spec_.stem) + ".LCK");
    lock_ = own_lock_.get();
  }
}

KeyedFile::~KeyedFile() { close(); }

fs::path KeyedFile::data_path() const { return dir_ / (std::string(spec_.stem) + ".DAT"); }
fs::path KeyedFile::key_path() const { return dir_ / (std::string(spec_.stem) + ".KEY"); }
bool KeyedFile::is_open() const { return impl_ != nullptr; }
void KeyedFile::use_vfs(const char* vfs_name) { vfs_ = vfs_name ? vfs_name : ""; }

void KeyedFile::close() {
  if (!impl_) return;
  impl_.reset();
  lock_->release();
  current_ = 0;
}

namespace {

// What stands between us and opening `path` for writing: 0, or the code to report.
// What the file's permissions allow this process: 0, err::AccessDenied or
// err::FileOpenedReadOnly. A file marked read-only (no write bit for anyone) is read-only
// for every user, root too, and a file nobody may read is refused to all alike.
int permission_code(const fs::path& path, mode_t mode) {
  constexpr mode_t kAnyRead = S_IRUSR | S_IRGRP | S_IROTH, kAnyWrite = S_IWUSR | S_IWGRP | S_IWOTH;
  if (::access(path.c_str(), R_OK) != 0 || !(mode & kAnyRead)) return err::AccessDenied;
  if (::access(path.c_str(), W_OK) != 0 || !(mode & kAnyWrite)) return err::FileOpenedReadOnly;
  return err::None;
}

int check_access(const fs::path& dir, const fs::path& path) {
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0) return errno == EACCES ? err::AccessDenied : err::PathNotFound;
  if (!S_ISDIR(st.st_mode)) return err::PathNotFound;
  if (::stat(path.c_str(), &st) != 0) return errno_code(errno);
  if (!S_ISREG(st.st_mode)) return err::AccessDenied;
  if (int code = permission_code(path, st.st_mode)) return code;
  // The journal goes beside the file, so a directory we cannot write is as good as read-only.
  if (::access(dir.c_str(), W_OK | X_OK) != 0) return err::FileOpenedReadOnly;
  return err::None;
}

}  // namespace

// Opens the data file (and, with keys, the key file) into a fresh Impl. Sets fatal for the two
// kinds of key damage that call for the fatal-error report.
static int open_impl(const FileSpec& spec, const fs::path& data, const fs::path& keyfile, bool with_keys,
                     const char* vfs, std::unique_ptr<KeyedFile::Impl>& out, bool& fatal) {
  fatal = false;
  auto impl = std::make_unique<KeyedFile::Impl>();
  sqlite3*& db = impl->db.db;
  int rc = open_db(impl->db, data, false, vfs);
  if (rc != SQLITE_OK) return code_of(rc);

  // The schema must be exactly ours before a single row is read: nothing of a crafted file
  // (triggers, views, odd tables or column definitions) runs or is trusted.
  std::vector<SchemaEntry> schema;
  if ((rc = read_schema(db, "main", schema)) != SQLITE_OK) return code_of(rc);
  std::vector<SchemaEntry> want = data_schema(spec);
  if (schema.size() != want.size()) return err::InvalidDataFile;
  for (size_t i = 0; i < want.size(); ++i) {
    if (schema[i].name != want[i].name || schema[i].type != want[i].type) return err::InvalidDataFile;
    if (schema[i].name != "records" && schema[i].sql != want[i].sql) return err::InvalidDataFile;
  }
  {
    Stmt st;
    if ((rc = st.prepare(db, "SELECT position, field, type, count FROM main.layout ORDER BY position")))
      return code_of(rc);
    size_t i = 0;
    while ((rc = sqlite3_step(st.s)) == SQLITE_ROW) {
      if (i >= spec.fields.size()) return err::DataFileMismatch;
      const FieldSpec& f = spec.fields[i];
      const char* name = reinterpret_cast<const char*>(sqlite3_column_text(st.s, 1));
      const char* type = reinterpret_cast<const char*>(sqlite3_column_text(st.s, 2));
      if (sqlite3_column_int64(st.s, 0) != static_cast<int64_t>(i + 1) || !name || !type ||
          std::strcmp(name, f.name) != 0 || type_text(f) != type || sqlite3_column_int64(st.s, 3) != f.count)
        return err::DataFileMismatch;
      ++i;
    }
    if (rc != SQLITE_DONE) return code_of(rc);
    if (i != spec.fields.size()) return err::DataFileMismatch;
  }
  for (const SchemaEntry& e : schema)
    if (e.name == "records" && e.sql != records_sql(spec)) return err::InvalidDataFile;

  // Normal locking: between writes the files stay readable by others (the sqlite3 shell
  // among them); the directory lock keeps other copies of the program out.
  if ((rc = exec(db, "PRAGMA main.journal_mode=DELETE; PRAGMA main.synchronous=FULL")))
    return code_of(rc);
  int64_t data_gen = 0;
  if ((rc = read_generation(db, "main", data_gen))) return code_of(rc);

  if (with_keys && !spec.keys.empty()) {
    if (!file_exists(keyfile)) return err::KeyFileMustBeRebuilt;
    struct stat key_st;
    if (::stat(keyfile.c_str(), &key_st) != 0) return errno_code(errno);
    if (int code = permission_code(keyfile, key_st.st_mode)) return code;
    {
      Stmt at;
      if ((rc = at.prepare(db, "ATTACH DATABASE ?1 AS keys"))) return code_of(rc);
      sqlite3_bind_text(at.s, 1, keyfile.c_str(), -1, SQLITE_TRANSIENT);
      rc = sqlite3_step(at.s);
      if (rc != SQLITE_DONE) return code_of(rc, err::InvalidKeyFile);
    }
    impl->keys_attached = true;
    std::vector<SchemaEntry> ks;
    if ((rc = read_schema(db, "keys", ks))) return code_of(rc, err::InvalidKeyFile);
    if (ks != key_schema(spec)) return err::InvalidKeyFile;
    // The declarations the key file was built with must be the program's.
    {
      Stmt st;
      if ((rc = st.prepare(db, "SELECT key, components, options FROM keys.key_declarations ORDER BY key"))) {
        fatal = true;
        return err::InvalidKeyFile;
      }
      std::vector<std::tuple<std::string, std::string, std::string>> got, want_decl;
      while ((rc = sqlite3_step(st.s)) == SQLITE_ROW) {
        auto col = [&](int i) {
          const unsigned char* t = sqlite3_column_text(st.s, i);
          return t ? std::string(reinterpret_cast<const char*>(t)) : std::string();
        };
        got.emplace_back(col(0), col(1), col(2));
      }
      if (rc != SQLITE_DONE) {
        fatal = true;
        return err::InvalidKeyFile;
      }
      for (const KeySpec& k : spec.keys) want_decl.emplace_back(k.name, key_components(spec, k), kKeyOptions);
      std::sort(want_decl.begin(), want_decl.end());
      if (got != want_decl) {
        fatal = true;
        return err::InvalidKeyDeclaration;
      }
    }
    // Each key table must be readable down to its first entry.
    for (const KeySpec& k : spec.keys) {
      Stmt st;
      rc = st.prepare(db, std::string("SELECT value, record FROM keys.") + quoted(k.name) + " ORDER BY value, record LIMIT 1");
      if (rc == SQLITE_OK) {
        rc = sqlite3_step(st.s);
        if (rc == SQLITE_ROW || rc == SQLITE_DONE) rc = SQLITE_OK;
      }
      if (rc != SQLITE_OK) {
        fatal = true;
        return err::InvalidKeyFile;
      }
    }
    int64_t key_gen = -1;
    if ((rc = read_generation(db, "keys", key_gen))) {
      fatal = true;
      return err::InvalidKeyFile;
    }
    if (key_gen != data_gen) return err::KeyFileMustBeRebuilt;
    if ((rc = exec(db, "PRAGMA keys.journal_mode=DELETE; PRAGMA keys.synchronous=FULL")))
      return code_of(rc, err::InvalidKeyFile);
  }

  // The statements of every operation, prepared once.
  impl->columns = column_names(spec);
  const std::string cols = join(impl->columns, ", ");
  std::string marks;
  for (size_t i = 0; i < impl->columns.size(); ++i) marks += i ? ", ?" : "?";
  std::string sets;
  for (size_t i = 0; i < impl->columns.size(); ++i)
    sets += (i ? ", " : "") + impl->columns[i] + " = ?" + std::to_string(i + 1);
  if ((rc = impl->insert.prepare(db, "INSERT INTO main.records(" + cols + ") VALUES(" + marks + ")")) ||
      (rc = impl->update.prepare(db, "UPDATE main.records SET " + sets + " WHERE RECNO = ?" +
                                         std::to_string(impl->columns.size() + 1))) ||
      (rc = impl->select.prepare(db, "SELECT " + cols + " FROM main.records WHERE RECNO = ?1")) ||
      (rc = impl->remove.prepare(db, "DELETE FROM main.records WHERE RECNO = ?1")) ||
      (rc = impl->bump_data.prepare(db, "UPDATE main.meta SET value = value + 1 WHERE name = 'generation'")) ||
      (rc = prepare_walk(db, impl->record_walk, "main.records", true)))
    return code_of(rc);
  if (impl->keys_attached) {
    if ((rc = impl->bump_keys.prepare(db, "UPDATE keys.meta SET value = value + 1 WHERE name = 'generation'")))
      return code_of(rc, err::InvalidKeyFile);
    impl->walks.resize(spec.keys.size());
    for (const KeySpec& k : spec.keys) {
      std::string t = "keys." + quoted(k.name);
      Stmt ins, del, eq;
      if ((rc = ins.prepare(db, "INSERT INTO " + t + "(value, record) VALUES(?1, ?2)")) ||
          (rc = del.prepare(db, "DELETE FROM " + t + " WHERE value = ?1 AND record = ?2")) ||
          (rc = eq.prepare(db, "SELECT record FROM " + t + " WHERE value = ?1 ORDER BY record LIMIT 1")) ||
          (rc = prepare_walk(db, impl->walks[&k - spec.keys.data()], t, false)))
        return code_of(rc, err::InvalidKeyFile);
      impl->key_insert.push_back(std::move(ins));
      impl->key_delete.push_back(std::move(del));
      impl->key_equal.push_back(std::move(eq));
    }
  }
  impl->scratch.assign(spec.record_size, 0);
  out = std::move(impl);
  return err::None;
}

// Opening without keys is what rebuilding and compacting start from.
static int open_checked(const FileSpec& spec, const fs::path& dir, bool with_keys,
                        const std::string& vfs, DirectoryLock& lock, std::unique_ptr<KeyedFile::Impl>& impl,
                        bool& fatal) {
  fatal = false;
  fs::path data = dir / (std::string(spec.stem) + ".DAT");
  if (int code = check_access(dir, data)) return code;
  if (int code = lock.acquire()) return code;
  int code = open_impl(spec, data, dir / (std::string(spec.stem) + ".KEY"), with_keys,
                       vfs.empty() ? nullptr : vfs.c_str(), impl, fatal);
  if (code) {
    impl.reset();
    lock.release();
  }
  return code;
}

void KeyedFile::open() {
  if (impl_) {
    error_.set(err::FileAlreadyOpen);
    return;
  }
  current_ = 0;
  error_.set(open_checked(spec_, dir_, true, vfs_, *lock_, impl_, fatal_));
}

// ---------------------------------------------------------------- creating and building

namespace {

int create_data_schema(sqlite3* db, const char* schema, const FileSpec& spec, int64_t generation) {
  std::string s = schema;
  auto in = [&](const std::string& sql) {  // CREATE TABLE x -> CREATE TABLE schema.x
    return "CREATE TABLE " + s + "." + sql.substr(std::strlen("CREATE TABLE "));
  };
  int rc;
  if ((rc = exec(db, in(records_sql(spec)))) || (rc = exec(db, in(kLayoutSql))) || (rc = exec(db, in(kMetaSql))))
    return rc;
  Stmt ins;
  if ((rc = ins.prepare(db, "INSERT INTO " + s + ".layout(position, field, type, count) VALUES(?1, ?2, ?3, ?4)")))
    return rc;
  for (size_t i = 0; i < spec.fields.size(); ++i) {
    const FieldSpec& f = spec.fields[i];
    ins.reset();
    std::string type = type_text(f);
    sqlite3_bind_int64(ins.s, 1, static_cast<int64_t>(i + 1));
    sqlite3_bind_text(ins.s, 2, f.name, -1, SQLITE_STATIC);
    sqlite3_bind_text(ins.s, 3, type.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(ins.s, 4, f.count);
    if ((rc = sqlite3_step(ins.s)) != SQLITE_DONE) return rc;
  }
  return exec(db, "INSERT INTO " + s + ".meta(name, value) VALUES('generation', " + std::to_string(generation) + ")");
}

int create_key_schema(sqlite3* db, const char* schema, const FileSpec& spec, int64_t generation) {
  std::string s = schema;
  auto in = [&](const std::string& sql) { return "CREATE TABLE " + s + "." + sql.substr(std::strlen("CREATE TABLE ")); };
  int rc;
  if ((rc = exec(db, in(kDeclSql))) || (rc = exec(db, in(kMetaSql)))) return rc;
  for (const KeySpec& k : spec.keys) {
    if ((rc = exec(db, in(key_table_sql(k))))) return rc;
    Stmt ins;
    if ((rc = ins.prepare(db, "INSERT INTO " + s + ".key_declarations(key, components, options) VALUES(?1, ?2, ?3)")))
      return rc;
    std::string comps = key_components(spec, k);
    sqlite3_bind_text(ins.s, 1, k.name, -1, SQLITE_STATIC);
    sqlite3_bind_text(ins.s, 2, comps.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(ins.s, 3, kKeyOptions, -1, SQLITE_STATIC);
    if ((rc = sqlite3_step(ins.s)) != SQLITE_DONE) return rc;
  }
  return exec(db, "INSERT INTO " + s + ".meta(name, value) VALUES('generation', " + std::to_string(generation) + ")");
}

// Writes a new database at `path` (replacing a leftover) through `fill`, without a journal:
// the file only counts once it is synced and renamed into place.
// `source`, when given, is attached as "source" for fill to copy from.
template <class Fill>
int write_scratch_db(const fs::path& path, const char* vfs, Fill fill, const fs::path* source = nullptr,
                     const char* pragmas = "") {
  remove_quietly(path);
  int rc;
  {
    Db d;
    if ((rc = open_db(d, path, true, vfs))) return code_of(rc);
    if ((rc = exec(d.db, std::string("PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; ") + pragmas)))
      return code_of(rc);
    if (source) {
      Stmt at;
      if ((rc = at.prepare(d.db, "ATTACH DATABASE ?1 AS source"))) return code_of(rc);
      sqlite3_bind_text(at.s, 1, source->c_str(), -1, SQLITE_TRANSIENT);
      if ((rc = sqlite3_step(at.s)) != SQLITE_DONE) return code_of(rc);
    }
    if ((rc = exec(d.db, "BEGIN"))) return code_of(rc);
    if ((rc = fill(d.db))) return code_of(rc);
    if ((rc = exec(d.db, "COMMIT"))) return code_of(rc);
  }
  return sync_file(path) ? err::None : err::CriticalErrorAbort;
}

// Builds every key of the records in `db` (schema `from`) into a new key file at `path`.
int build_key_file(sqlite3* src, const FileSpec& spec, const fs::path& path, int64_t generation, const char* vfs) {
  // The fields that make up the keys, read in one pass.
  std::vector<int> fields;
  for (const KeySpec& k : spec.keys)
    for (int8_t p : k.parts)
      if (p >= 0 && std::find(fields.begin(), fields.end(), p) == fields.end()) fields.push_back(p);
  std::string cols = "RECNO";
  for (int fi : fields) cols += ", " + quoted(spec.fields[fi].name);
  Stmt scan;
  int rc = scan.prepare(src, "SELECT " + cols + " FROM main.records ORDER BY RECNO");
  if (rc) return code_of(rc);

  // Flat arrays of fixed-width values, so that a million records stay in a modest heap.
  const size_t nkeys = spec.keys.size();
  std::vector<size_t> width(nkeys);
  std::vector<std::string> arena(nkeys);
  std::vector<std::vector<int64_t>> records(nkeys);
  std::vector<unsigned char> rec(spec.record_size, 0);
  while ((rc = sqlite3_step(scan.s)) == SQLITE_ROW) {
    int col = 1;
    for (int fi : fields) col = load_field(scan.s, spec.fields[fi], rec.data(), col);
    int64_t recno = sqlite3_column_int64(scan.s, 0);
    for (size_t k = 0; k < nkeys; ++k) {
      size_t at = arena[k].size();
      if (!append_key_value(spec, static_cast<int>(k), rec.data(), arena[k])) {
        arena[k].resize(at);
        continue;
      }
      width[k] = arena[k].size() - at;
      records[k].push_back(recno);
    }
  }
  if (rc != SQLITE_DONE) return code_of(rc);

  return write_scratch_db(path, vfs, [&](sqlite3* db) {
    int rc2 = create_key_schema(db, "main", spec, generation);
    if (rc2) return rc2;
    for (size_t k = 0; k < nkeys; ++k) {
      // Records arrive in record order, so among equal values the lower index comes first.
      std::vector<uint32_t> order(records[k].size());
      std::iota(order.begin(), order.end(), 0u);
      const char* base = arena[k].data();
      size_t w = width[k];
      std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        int c = std::memcmp(base + size_t{a} * w, base + size_t{b} * w, w);
        return c < 0 || (c == 0 && a < b);
      });
      Stmt ins;
      if ((rc2 = ins.prepare(db, std::string("INSERT INTO ") + quoted(spec.keys[k].name) + "(value, record) VALUES(?1, ?2)")))
        return rc2;
      for (uint32_t i : order) {
        sqlite3_reset(ins.s);
        sqlite3_bind_blob(ins.s, 1, base + size_t{i} * w, static_cast<int>(w), SQLITE_STATIC);
        sqlite3_bind_int64(ins.s, 2, records[k][i]);
        if ((rc2 = sqlite3_step(ins.s)) != SQLITE_DONE) return rc2;
      }
    }
    return SQLITE_OK;
  }, nullptr, "PRAGMA page_size=65536; PRAGMA cache_size=-16384;");
}

}  // namespace

void KeyedFile::create() {
  fatal_ = false;
  if (impl_) return error_.set(err::FileAlreadyOpen);
  struct stat st;
  if (::stat(dir_.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return error_.set(err::PathNotFound);
  // Never over an existing data file: creating is for a file that is not there.
  if (file_exists(data_path())) return error_.set(err::AccessDenied);
  if (int code = lock_->acquire()) return error_.set(code);
  const char* vfs = vfs_.empty() ? nullptr : vfs_.c_str();
  fs::path data_tmp = data_path().string() + ".new", key_tmp = key_path().string() + ".new";
  int code = write_scratch_db(data_tmp, vfs, [&](sqlite3* db) { return create_data_schema(db, "main", spec_, 0); });
  if (!code && !spec_.keys.empty())
    code = write_scratch_db(key_tmp, vfs, [&](sqlite3* db) { return create_key_schema(db, "main", spec_, 0); });
  // The key file goes in first: a data file on disk always has its key file beside it.
  if (!code && !spec_.keys.empty() && ::rename(key_tmp.c_str(), key_path().c_str()) != 0) code = errno_code(errno);
  if (!code && ::rename(data_tmp.c_str(), data_path().c_str()) != 0) code = errno_code(errno);
  if (!code && !sync_dir(dir_)) code = err::CriticalErrorAbort;
  if (code) {
    remove_quietly(data_tmp);
    remove_quietly(key_tmp);
  }
  reopen_after(code);
}

void KeyedFile::reopen_after(int code) {
  if (code) {
    error_.set(code);
  } else {
    open();  // while we still hold the lock, so no other copy slips in between
  }
  lock_->release();
}

void KeyedFile::rebuild_keys() {
  fatal_ = false;
  close();
  bool fatal = false;
  std::unique_ptr<Impl> data;
  if (int code = open_checked(spec_, dir_, false, vfs_, *lock_, data, fatal)) return error_.set(code);
  int64_t gen = 0;
  int code = code_of(read_generation(data->db.db, "main", gen));
  fs::path key_tmp = key_path().string() + ".new";
  if (!code && !spec_.keys.empty())
    code = build_key_file(data->db.db, spec_, key_tmp, gen, vfs_.empty() ? nullptr : vfs_.c_str());
  if (!code && !spec_.keys.empty() && ::rename(key_tmp.c_str(), key_path().c_str()) != 0) code = errno_code(errno);
  if (!code && !sync_dir(dir_)) code = err::CriticalErrorAbort;
  if (code) remove_quietly(key_tmp);
  data.reset();
  reopen_after(code);
}

void KeyedFile::compact() {
  fatal_ = false;
  close();
  bool fatal = false;
  std::unique_ptr<Impl> old;
  if (int code = open_checked(spec_, dir_, false, vfs_, *lock_, old, fatal)) return error_.set(code);
  sqlite3* db = old->db.db;
  const char* vfs = vfs_.empty() ? nullptr : vfs_.c_str();
  int64_t gen = 0, count = 0, highest = 0;
  int code = code_of(read_generation(db, "main", gen));
  if (!code) {
    Stmt st;
    code = code_of(st.prepare(db, "SELECT count(*), coalesce(max(RECNO), 0) FROM main.records"));
    if (!code && sqlite3_step(st.s) == SQLITE_ROW) {
      count = sqlite3_column_int64(st.s, 0);
      highest = sqlite3_column_int64(st.s, 1);
    }
  }
  if (code) {
    old.reset();
    lock_->release();
    return error_.set(code);
  }
  if (count == highest) {  // nothing deleted: the records stay as they are
    old.reset();
    lock_->release();
    return rebuild_keys();
  }

  // The new generation tells a new data file from the old key file should we stop between
  // the two renames below: the next open then rebuilds the keys of the new records.
  fs::path data_tmp = data_path().string() + ".new", key_tmp = key_path().string() + ".new";
  const std::string cols = join(column_names(spec_), ", ");
  const fs::path source = data_path();
  code = write_scratch_db(data_tmp, vfs, [&](sqlite3* fresh) {
    int rc = create_data_schema(fresh, "main", spec_, gen + 1);
    if (rc) return rc;
    return exec(fresh, "INSERT INTO main.records(" + cols + ") SELECT " + cols + " FROM source.records ORDER BY RECNO");
  }, &source);
  old.reset();
  if (!code && !spec_.keys.empty()) {
    std::unique_ptr<Impl> fresh;
    code = open_impl(spec_, data_tmp, key_tmp, false, vfs, fresh, fatal);
    if (!code) code = build_key_file(fresh->db.db, spec_, key_tmp, gen + 1, vfs);
  }
  // Each rename is made durable before the next, so the disk never holds the new key file
  // beside the old data file with matching counters.
  if (!code && ::rename(data_tmp.c_str(), data_path().c_str()) != 0) code = errno_code(errno);
  if (!code && !sync_dir(dir_)) code = err::CriticalErrorAbort;
  if (!code && !spec_.keys.empty() && ::rename(key_tmp.c_str(), key_path().c_str()) != 0) code = errno_code(errno);
  if (!code && !sync_dir(dir_)) code = err::CriticalErrorAbort;
  remove_quietly(data_tmp);
  remove_quietly(key_tmp);
  reopen_after(code);
}

// ---------------------------------------------------------------- the record buffer

void KeyedFile::clear(Fill fill) {
  for (const FieldSpec& f : spec_.fields) {
    size_t size = element_size(f);
    for (int e = 0; e < f.count; ++e) {
      unsigned char* p = buffer_ + f.offset + e * size;
      if (is_text(f.kind)) {
        std::memset(p, fill == Fill::Lowest ? 0x00 : fill == Fill::Highest ? 0xFF : ' ', f.width);
      } else {
        int64_t v = 0;
        if (fill == Fill::Lowest) v = is_wide(f) ? INT64_MIN : INT32_MIN;
        if (fill == Fill::Highest) v = is_wide(f) ? INT64_MAX : INT32_MAX;
        put_number(p, is_wide(f), v);
      }
    }
  }
  error_.clear();
}

// ---------------------------------------------------------------- positioning and reading

namespace {

// Reads record `recno` into `rec`; SQLITE_DONE when there is none.
int load_record(KeyedFile::Impl& impl, const FileSpec& spec, int64_t recno, unsigned char* rec) {
  Stmt& st = impl.select;
  sqlite3_reset(st.s);
  sqlite3_bind_int64(st.s, 1, recno);
  int rc = sqlite3_step(st.s);
  if (rc == SQLITE_ROW) {
    int col = 0;
    for (const FieldSpec& f : spec.fields) col = load_field(st.s, f, rec, col);
    rc = SQLITE_OK;
  }
  sqlite3_reset(st.s);
  return rc;
}

}  // namespace

void KeyedFile::set_start(Key key) {
  if (!impl_) return error_.set(err::FileNotOpen);
  impl_->key = key;
  impl_->mode = Mode::Start;
  impl_->peeked.valid = false;
  error_.clear();
}

void KeyedFile::set_at_buffer(Key key) { set_at(key, 0); }

void KeyedFile::set_at(Key key, int32_t record) {
  if (!impl_) return error_.set(err::FileNotOpen);
  if (key != RecordOrder && (key.index < 0 || static_cast<size_t>(key.index) >= impl_->walks.size()))
    return error_.set(err::InvalidKeyFile);
  Entry bound;
  if (key != RecordOrder) bound.value = key_value(spec_, key.index, buffer_, true);
  bound.record = record;
  bool found = false;
  Entry e;
  int rc = step_walk(impl_->walk_of(key).ge, &bound, e, found);
  if (rc) return error_.set(code_of(rc, err::InvalidKeyFile));
  impl_->key = key;
  impl_->peeked.valid = false;
  impl_->mode = found ? Mode::On : Mode::End;
  impl_->at = e;
  error_.clear();
}

// Finds the entry that a read in this direction would return, without moving.
static int peek_uncached(KeyedFile::Impl& impl, bool forward, Entry& e, bool& found) {
  Walk& w = impl.walk_of(impl.key);
  found = false;
  switch (impl.mode) {
    case Mode::Start: return step_walk(forward ? w.first : w.last, nullptr, e, found);
    case Mode::Begin: return forward ? step_walk(w.first, nullptr, e, found) : SQLITE_OK;
    case Mode::End: return forward ? SQLITE_OK : step_walk(w.last, nullptr, e, found);
    case Mode::On: return step_walk(forward ? w.ge : w.le, &impl.at, e, found);
    case Mode::Pivot: return step_walk(forward ? w.gt : w.lt, &impl.at, e, found);
    case Mode::Before: return step_walk(forward ? w.ge : w.lt, &impl.at, e, found);
  }
  return SQLITE_OK;
}

static int peek(KeyedFile::Impl& impl, bool forward, Entry& e, bool& found) {
  auto& p = impl.peeked;
  if (p.valid && p.forward == forward) {
    found = p.found;
    e = p.entry;
    return SQLITE_OK;
  }
  int rc = peek_uncached(impl, forward, e, found);
  p.valid = rc == SQLITE_OK;
  p.forward = forward;
  p.found = found;
  p.entry = e;
  return rc;
}

static void read_step(KeyedFile& f, KeyedFile::Impl* impl, ErrorState& error, bool forward,
                      unsigned char* buffer, int32_t& current) {
  if (!impl) return error.set(err::FileNotOpen);
  Entry e;
  bool found = false;
  int rc = peek(*impl, forward, e, found);
  impl->peeked.valid = false;
  if (rc) return error.set(code_of(rc, err::InvalidKeyFile));
  if (!found) {
    impl->mode = forward ? Mode::End : Mode::Begin;
    return error.set(err::EndOfFile);
  }
  rc = load_record(*impl, f.spec(), e.record, buffer);
  if (rc == SQLITE_DONE) return error.set(err::InvalidKeyFile);  // an entry without its record
  if (rc) return error.set(code_of(rc));
  impl->mode = Mode::Pivot;
  impl->at = std::move(e);
  current = static_cast<int32_t>(impl->at.record);
  error.clear();
}

void KeyedFile::next() { read_step(*this, impl_.get(), error_, true, buffer_, current_); }
void KeyedFile::previous() { read_step(*this, impl_.get(), error_, false, buffer_, current_); }

bool KeyedFile::eof() {
  if (!impl_) return true;
  Entry e;
  bool found = false;
  return peek(*impl_, true, e, found) != SQLITE_OK || !found;
}

bool KeyedFile::bof() {
  if (!impl_) return true;
  Entry e;
  bool found = false;
  return peek(*impl_, false, e, found) != SQLITE_OK || !found;
}

void KeyedFile::skip_back() {
  if (!impl_) return error_.set(err::FileNotOpen);
  if (impl_->mode == Mode::Pivot) impl_->mode = Mode::Before;
  impl_->peeked.valid = false;
  error_.clear();
}

void KeyedFile::get(int32_t record) {
  if (!impl_) return error_.set(err::FileNotOpen);
  if (record <= 0) return error_.set(err::RecordNotFound);
  // Into the scratch record first, so that a failed read leaves the buffer as it was.
  int rc = load_record(*impl_, spec_, record, impl_->scratch.data());
  if (rc == SQLITE_DONE) return error_.set(err::RecordNotFound);
  if (rc) return error_.set(code_of(rc));
  std::memcpy(buffer_, impl_->scratch.data(), spec_.record_size);
  current_ = record;
  error_.clear();
}

void KeyedFile::get_by_key(Key key) {
  if (!impl_) return error_.set(err::FileNotOpen);
  if (key == RecordOrder || static_cast<size_t>(key.index) >= impl_->key_equal.size())
    return error_.set(err::InvalidKeyFile);
  std::string v = key_value(spec_, key.index, buffer_);
  if (v.empty()) return error_.set(err::RecordNotFound);
  Stmt& st = impl_->key_equal[key.index];
  sqlite3_reset(st.s);
  sqlite3_bind_blob(st.s, 1, v.data(), static_cast<int>(v.size()), SQLITE_STATIC);
  int rc = sqlite3_step(st.s);
  int64_t recno = rc == SQLITE_ROW ? sqlite3_column_int64(st.s, 0) : 0;
  sqlite3_reset(st.s);
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) return error_.set(code_of(rc, err::InvalidKeyFile));
  if (!recno) return error_.set(err::RecordNotFound);
  get(static_cast<int32_t>(recno));
}

// ---------------------------------------------------------------- writing

namespace {

int run(Stmt& st) {
  int rc = sqlite3_step(st.s);
  sqlite3_reset(st.s);
  return rc == SQLITE_DONE || rc == SQLITE_ROW ? SQLITE_OK : rc;
}

int key_entry(Stmt& st, const std::string& value, int64_t recno) {
  sqlite3_reset(st.s);
  sqlite3_bind_blob(st.s, 1, value.data(), static_cast<int>(value.size()), SQLITE_STATIC);
  sqlite3_bind_int64(st.s, 2, recno);
  return run(st);
}

std::vector<std::string> all_keys(const FileSpec& spec, const unsigned char* rec) {
  std::vector<std::string> keys;
  for (size_t k = 0; k < spec.keys.size(); ++k) keys.push_back(key_value(spec, static_cast<int>(k), rec));
  return keys;
}

// The current record as it stands on disk, into impl.scratch: 0, or the code to report.
int read_current(KeyedFile::Impl& impl, const FileSpec& spec, int32_t current) {
  if (!current) return err::RecordNotAvailable;
  const int rc = load_record(impl, spec, current, impl.scratch.data());
  if (rc == SQLITE_DONE) return err::RecordNotAvailable;
  return code_of(rc);
}

// One write transaction: `body` does the work and says whether key entries changed; the
// change counters of both files move together, so a restored copy of one of them shows.
template <class Body>
int transaction(KeyedFile::Impl& impl, Body body) {
  sqlite3* db = impl.db.db;
  impl.peeked.valid = false;  // entries are about to change
  if (impl.holding) exec(db, "COMMIT");  // the read transaction gives way to the write
  int rc = exec(db, "BEGIN");
  if (rc) {
    if (impl.holding) exec(db, "BEGIN");
    return rc;
  }
  bool keys_changed = false;
  rc = body(keys_changed);
  if (!rc && keys_changed && impl.keys_attached) {
    if (!(rc = run(impl.bump_data))) rc = run(impl.bump_keys);
  }
  if (!rc) rc = exec(db, "COMMIT");
  if (rc && !sqlite3_get_autocommit(db)) exec(db, "ROLLBACK");
  if (impl.holding) exec(db, "BEGIN");
  return rc;
}

}  // namespace

void KeyedFile::add() {
  if (!impl_) return error_.set(err::FileNotOpen);
  Impl& impl = *impl_;
  std::vector<std::string> keys = all_keys(spec_, buffer_);
  int64_t recno = 0;
  int rc = transaction(impl, [&](bool& keys_changed) {
    sqlite3_reset(impl.insert.s);
    bind_record(impl.insert.s, spec_, buffer_, 1);
    int r = run(impl.insert);
    if (r) return r;
    recno = sqlite3_last_insert_rowid(impl.db.db);
    if (recno > INT32_MAX) return static_cast<int>(SQLITE_FULL);
    for (size_t k = 0; k < keys.size(); ++k) {
      if (keys[k].empty()) continue;
      if ((r = key_entry(impl.key_insert[k], keys[k], recno))) return r;
      keys_changed = true;
    }
    return SQLITE_OK;
  });
  if (rc) return error_.set(code_of(rc));
  current_ = static_cast<int32_t>(recno);
  error_.clear();
}

void KeyedFile::rewrite() {
  if (!impl_) return error_.set(err::FileNotOpen);
  Impl& impl = *impl_;
  if (int code = read_current(impl, spec_, current_)) return error_.set(code);
  std::vector<std::string> before = all_keys(spec_, impl.scratch.data()), after = all_keys(spec_, buffer_);
  const int rc = transaction(impl, [&](bool& keys_changed) {
    sqlite3_reset(impl.update.s);
    int next = bind_record(impl.update.s, spec_, buffer_, 1);
    sqlite3_bind_int64(impl.update.s, next, current_);
    int r = run(impl.update);
    if (r) return r;
    for (size_t k = 0; k < before.size(); ++k) {
      if (before[k] == after[k]) continue;
      if (!before[k].empty() && (r = key_entry(impl.key_delete[k], before[k], current_))) return r;
      if (!after[k].empty() && (r = key_entry(impl.key_insert[k], after[k], current_))) return r;
      keys_changed = true;
    }
    return SQLITE_OK;
  });
  error_.set(code_of(rc));
}

void KeyedFile::erase() {
  if (!impl_) return error_.set(err::FileNotOpen);
  Impl& impl = *impl_;
  if (int code = read_current(impl, spec_, current_)) return error_.set(code);
  std::vector<std::string> before = all_keys(spec_, impl.scratch.data());
  const int rc = transaction(impl, [&](bool& keys_changed) {
    sqlite3_reset(impl.remove.s);
    sqlite3_bind_int64(impl.remove.s, 1, current_);
    int r = run(impl.remove);
    if (r) return r;
    for (size_t k = 0; k < before.size(); ++k) {
      if (before[k].empty()) continue;
      if ((r = key_entry(impl.key_delete[k], before[k], current_))) return r;
      keys_changed = true;
    }
    return SQLITE_OK;
  });
  if (rc) return error_.set(code_of(rc));
  current_ = 0;
  error_.clear();
}

void KeyedFile::cache_key(Key key, double share) {
  // SQLite's page cache already holds what a browse walks over; a larger cache would only
  // grow the memory the program takes. What helps is keeping that cache valid between
  // reads, by reading inside one transaction until the browse lets go.
  (void)key, (void)share;
  if (!impl_) return error_.set(err::FileNotOpen);
  if (!impl_->holding) impl_->holding = exec(impl_->db.db, "BEGIN") == SQLITE_OK;
  error_.clear();
}

void KeyedFile::release_cache(Key key) {
  (void)key;
  if (!impl_) return error_.set(err::FileNotOpen);
  if (impl_->holding) {
    exec(impl_->db.db, "COMMIT");
    impl_->holding = false;
  }
  error_.clear();
}

}  // namespace corvane::platform
