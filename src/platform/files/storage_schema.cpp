// The schema of our files, the checks an existing file must pass before a row of it is
// trusted, and opening a data file with its key file.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <tuple>

#include "platform/files/storage_impl.h"

namespace corvane::platform {

namespace storage_detail {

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
const char* const kLayoutSql =
    "CREATE TABLE layout(position INTEGER PRIMARY KEY, field TEXT NOT NULL, type TEXT NOT NULL, "
    "count INTEGER NOT NULL) STRICT";
const char* const kMetaSql =
    "CREATE TABLE meta(name TEXT PRIMARY KEY, value INTEGER NOT NULL) WITHOUT ROWID, STRICT";
const char* const kDeclSql =
    "CREATE TABLE key_declarations(key TEXT PRIMARY KEY, components TEXT NOT NULL, "
    "options TEXT NOT NULL) WITHOUT ROWID, STRICT";
std::string key_table_sql(const KeySpec& k) {
  return "CREATE TABLE " + quoted(k.name) +
         "(value BLOB NOT NULL, record INTEGER NOT NULL, PRIMARY KEY(value, record)) WITHOUT "
         "ROWID, STRICT";
}
std::string index_sql(const FileSpec& spec, const IndexSpec& x) {
  std::vector<std::string> cols;
  for (int8_t c : x.columns) {
    if (c < 0) break;
    cols.push_back(quoted(spec.fields[c].name));
  }
  return "CREATE INDEX " + quoted(x.name) + " ON records(" + join(cols, ", ") + ")";
}

int create_missing_indexes(sqlite3* db, const char* schema, const FileSpec& spec) {
  if (spec.indexes.empty()) return SQLITE_OK;
  const std::string s = schema;
  std::vector<std::string> have;
  {
    Stmt st;
    if (int rc = st.prepare(db, "SELECT name FROM " + s + ".sqlite_schema WHERE type = 'index'"))
      return rc;
    int rc;
    while ((rc = sqlite3_step(st.s)) == SQLITE_ROW)
      have.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st.s, 0)));
    if (rc != SQLITE_DONE) return rc;
  }
  std::string sql;
  for (const IndexSpec& x : spec.indexes) {
    if (std::find(have.begin(), have.end(), x.name) != have.end()) continue;
    // CREATE INDEX name -> CREATE INDEX schema.name; SQLite keeps the text without it.
    sql +=
        "CREATE INDEX " + s + "." + index_sql(spec, x).substr(std::strlen("CREATE INDEX ")) + ";";
  }
  if (sql.empty()) return SQLITE_OK;
  const bool own = sqlite3_get_autocommit(db) != 0;
  if (own) sql = "BEGIN;" + sql + "COMMIT;";
  int rc = exec(db, sql);
  if (rc && own && sqlite3_get_autocommit(db) == 0) exec(db, "ROLLBACK");
  return rc;
}

std::string key_components(const FileSpec& spec, const KeySpec& k) {
  std::vector<std::string> parts;
  for (int8_t p : k.parts) {
    if (p < 0) break;
    parts.push_back(std::string(spec.fields[p].name) + " " + type_text(spec.fields[p]));
  }
  return join(parts, ", ");
}

namespace {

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
  std::vector<SchemaEntry> s = {{"table", "key_declarations", kDeclSql},
                                {"table", "meta", kMetaSql}};
  for (const KeySpec& k : spec.keys) s.push_back({"table", k.name, key_table_sql(k)});
  std::sort(s.begin(), s.end());
  return s;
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

}  // namespace

bool is_key_file_of(const FileSpec& spec, const fs::path& p) {
  Db d;
  if (open_db(d, p, false, nullptr, true)) return false;
  std::vector<SchemaEntry> ks;
  return read_schema(d.db, "main", ks) == SQLITE_OK && ks == key_schema(spec);
}

namespace {

// ---------------------------------------------------------------- access

// What the file's permissions allow this process: 0, err::AccessDenied or
// err::FileOpenedReadOnly (never for read_only: reading is all that is asked). A file marked
// read-only (no write bit for anyone) is read-only for every user, root too, and a file
// nobody may read is refused to all alike.
int permission_code(const fs::path& path, mode_t mode, bool read_only) {
  constexpr mode_t kAnyRead = S_IRUSR | S_IRGRP | S_IROTH, kAnyWrite = S_IWUSR | S_IWGRP | S_IWOTH;
  if (::access(path.c_str(), R_OK) != 0 || !(mode & kAnyRead)) return err::AccessDenied;
  if (read_only) return err::None;
  if (::access(path.c_str(), W_OK) != 0 || !(mode & kAnyWrite)) return err::FileOpenedReadOnly;
  return err::None;
}

// Why a data or key file that is there cannot be read, for the user: what it is, and what
// to do about it. The code is err::AccessDenied.
std::string refused_note(const fs::path& path, const struct stat& st, bool key_file) {
  const std::string name = path.filename().string();
  const std::string rebuilt = key_file ? ", and the keys are rebuilt at the next start" : "";
  if (S_ISDIR(st.st_mode))
    return name + " is a directory, not a " + (key_file ? "key" : "data") +
           " file: move it elsewhere" + rebuilt;
  if (!S_ISREG(st.st_mode))
    return name + " is not a plain file: move it elsewhere" + rebuilt;
  return name + " cannot be read: give it read permission (chmod u+r " + name + ")" +
         (key_file ? ", or delete it" + rebuilt : std::string());
}

// What stands between us and opening `path` for writing (read_only: for reading).
Check check_access(const fs::path& dir, const fs::path& path, bool read_only) {
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0)
    return {errno == EACCES ? err::AccessDenied : err::PathNotFound};
  if (!S_ISDIR(st.st_mode)) return {err::PathNotFound};
  // A link to a disk that is not there is the user's file all the same: not a missing one
  // that may be created in its place.
  if (int code = link_code(path)) return {code};
  if (::stat(path.c_str(), &st) != 0) return {errno_code(errno)};
  if (!S_ISREG(st.st_mode)) return {err::AccessDenied, false, refused_note(path, st, false)};
  if (int code = permission_code(path, st.st_mode, read_only)) {
    if (code == err::AccessDenied) return {code, false, refused_note(path, st, false)};
    return {code};
  }
  // The journal goes beside the file (beside its target, for a link), so a directory we
  // cannot write is as good as read-only.
  if (!read_only && ::access(real_file(path).parent_path().c_str(), W_OK | X_OK) != 0)
    return {err::FileOpenedReadOnly};
  return {};
}

// ---------------------------------------------------------------- the steps of opening

Check fatal_key_damage(int code) {
  return {code, true};
}


// The data file's schema must be exactly ours before a single row is read: nothing of a
// crafted file (triggers, views, odd tables, indexes or column definitions) runs or is
// trusted. The layout's indexes may be missing, each on its own: a file made before they
// were declared is as good, and gets them when it is opened. The record table's columns are
// compared after the layout, so that a file of another version of the layout says so (27)
// rather than that it is no data file (36).
Check check_data_schema(sqlite3* db, const FileSpec& spec, std::vector<SchemaEntry>& schema) {
  if (int rc = read_schema(db, "main", schema)) return {code_of(rc)};
  // We write UTF-8 only. A file in UTF-16 would read, but no key file of ours could be
  // attached to it (SQLite wants one encoding per connection), so it is refused before a
  // key file is built for it.
  {
    Stmt st;
    int rc = st.prepare(db, "PRAGMA main.encoding");
    if (rc == SQLITE_OK) rc = sqlite3_step(st.s);
    if (rc != SQLITE_ROW) return {code_of(rc)};
    const unsigned char* enc = sqlite3_column_text(st.s, 0);
    if (!enc || std::strcmp(reinterpret_cast<const char*>(enc), "UTF-8") != 0)
      return {err::InvalidDataFile};
  }
  const std::vector<SchemaEntry> want = data_schema(spec);
  auto ours = [&](const SchemaEntry& e) {
    for (const IndexSpec& x : spec.indexes)
      if (e.name == x.name) return e.type == "index" && e.sql == index_sql(spec, x);
    return false;
  };
  for (auto it = schema.begin(); it != schema.end();) {
    if (it->type != "index") {
      ++it;
      continue;
    }
    if (!ours(*it)) return {err::InvalidDataFile};
    it = schema.erase(it);
  }
  if (schema.size() != want.size()) return {err::InvalidDataFile};
  for (size_t i = 0; i < want.size(); ++i) {
    if (schema[i].name != want[i].name || schema[i].type != want[i].type)
      return {err::InvalidDataFile};
    if (schema[i].name != "records" && schema[i].sql != want[i].sql) return {err::InvalidDataFile};
  }
  return {};
}

// The layout table names every field, its type and its count, in record order.
Check check_layout(sqlite3* db, const FileSpec& spec) {
  Stmt st;
  int rc = st.prepare(db, "SELECT position, field, type, count FROM main.layout ORDER BY position");
  if (rc) return {code_of(rc)};
  size_t i = 0;
  while ((rc = sqlite3_step(st.s)) == SQLITE_ROW) {
    if (i >= spec.fields.size()) return {err::DataFileMismatch};
    const FieldSpec& f = spec.fields[i];
    const char* name = reinterpret_cast<const char*>(sqlite3_column_text(st.s, 1));
    const char* type = reinterpret_cast<const char*>(sqlite3_column_text(st.s, 2));
    if (sqlite3_column_int64(st.s, 0) != static_cast<int64_t>(i + 1) || !name || !type ||
        std::strcmp(name, f.name) != 0 || type_text(f) != type ||
        sqlite3_column_int64(st.s, 3) != f.count)
      return {err::DataFileMismatch};
    ++i;
  }
  if (rc != SQLITE_DONE) return {code_of(rc)};
  if (i != spec.fields.size()) return {err::DataFileMismatch};
  return {};
}

Check check_record_table(const FileSpec& spec, const std::vector<SchemaEntry>& schema) {
  for (const SchemaEntry& e : schema)
    if (e.name == "records" && e.sql != records_sql(spec)) return {err::InvalidDataFile};
  return {};
}

// Record numbers are 1 .. 2^31-1 everywhere above this layer; a file holding others (put
// there by hand) would have its records read and written under the wrong numbers. Each end
// is a query of its own, which SQLite answers with one seek: min and max asked together make
// it read every record.
Check check_record_numbers(sqlite3* db) {
  for (const char* end : {"min", "max"}) {
    Stmt st;
    int rc = st.prepare(db, std::string("SELECT ") + end + "(RECNO) FROM main.records");
    if (rc) return {code_of(rc, err::InvalidDataFile)};
    rc = sqlite3_step(st.s);
    if (rc != SQLITE_ROW) return {code_of(rc, err::InvalidDataFile)};
    if (sqlite3_column_type(st.s, 0) == SQLITE_NULL) return {};  // no records
    const int64_t recno = sqlite3_column_int64(st.s, 0);
    if (recno < 1 || recno > kMaxRecordNumber) return {err::InvalidDataFile};
  }
  return {};
}

// Normal locking: between writes the files stay readable by others (the sqlite3 shell among
// them); the directory lock keeps other copies of the program out.
int use_rollback_journal(sqlite3* db, const char* schema) {
  const std::string s = schema;
  return exec(db, "PRAGMA " + s + ".journal_mode=DELETE; PRAGMA " + s + ".synchronous=FULL");
}

Check attach_key_file(sqlite3* db, const fs::path& keyfile, bool read_only) {
  if (int code = link_code(keyfile)) return {code};
  if (!file_exists(keyfile)) return {err::KeyFileMustBeRebuilt};
  struct stat key_st;
  if (::stat(keyfile.c_str(), &key_st) != 0) return {errno_code(errno)};
  // Said of the key file: SQLite would only say that it cannot open the pair.
  if (!S_ISREG(key_st.st_mode)) return {err::AccessDenied, false, refused_note(keyfile, key_st, true)};
  if (int code = permission_code(keyfile, key_st.st_mode, read_only)) {
    if (code == err::AccessDenied) return {code, false, refused_note(keyfile, key_st, true)};
    return {code};
  }
  Stmt at;
  if (int rc = at.prepare(db, "ATTACH DATABASE ?1 AS keys")) return {code_of(rc)};
  sqlite3_bind_text(at.s, 1, keyfile.c_str(), -1, SQLITE_TRANSIENT);
  if (int rc = sqlite3_step(at.s); rc != SQLITE_DONE) {
    // A plain error here is a database of another text encoding than the data file's: one
    // we did not make, as much as one that is no database at all.
    if (rc == SQLITE_ERROR) return {err::InvalidKeyFile};
    return {code_of(rc, err::InvalidKeyFile)};
  }
  return {};
}

Check check_key_schema(sqlite3* db, const FileSpec& spec) {
  std::vector<SchemaEntry> ks;
  if (int rc = read_schema(db, "keys", ks)) return {code_of(rc, err::InvalidKeyFile)};
  if (ks != key_schema(spec)) return {err::InvalidKeyFile};
  return {};
}

// The declarations the key file was built with must be the program's.
Check check_key_declarations(sqlite3* db, const FileSpec& spec) {
  Stmt st;
  if (st.prepare(db, "SELECT key, components, options FROM keys.key_declarations ORDER BY key"))
    return fatal_key_damage(err::InvalidKeyFile);
  std::vector<std::tuple<std::string, std::string, std::string>> got, want;
  int rc;
  while ((rc = sqlite3_step(st.s)) == SQLITE_ROW) {
    auto col = [&](int i) {
      const unsigned char* t = sqlite3_column_text(st.s, i);
      return t ? std::string(reinterpret_cast<const char*>(t)) : std::string();
    };
    got.emplace_back(col(0), col(1), col(2));
  }
  if (rc != SQLITE_DONE) return fatal_key_damage(err::InvalidKeyFile);
  for (const KeySpec& k : spec.keys)
    want.emplace_back(k.name, key_components(spec, k), kKeyOptions);
  std::sort(want.begin(), want.end());
  if (got != want) return fatal_key_damage(err::InvalidKeyDeclaration);
  return {};
}

// Each key table must be readable down to its first entry.
Check check_key_tables_readable(sqlite3* db, const FileSpec& spec) {
  for (const KeySpec& k : spec.keys) {
    Stmt st;
    // The lowest value: a seek down to the first entry.
    int rc = st.prepare(db, std::string("SELECT min(value) FROM keys.") + quoted(k.name));
    if (rc == SQLITE_OK) {
      rc = sqlite3_step(st.s);
      if (rc == SQLITE_ROW || rc == SQLITE_DONE) rc = SQLITE_OK;
    }
    if (rc != SQLITE_OK) return fatal_key_damage(err::InvalidKeyFile);
  }
  return {};
}

// A key file of another generation than its data file is out of step: it is rebuilt.
// Both are read in one transaction: a writer beside a reader moves them together, and a
// commit between the two reads would look like a key file out of step.
Check check_key_generation(sqlite3* db) {
  const bool own = sqlite3_get_autocommit(db) != 0;
  if (own)
    if (int rc = exec(db, "BEGIN")) return {code_of(rc)};
  int64_t data_gen = -1, key_gen = -1;
  const int data_rc = read_generation(db, "main", data_gen);
  const int key_rc = data_rc ? data_rc : read_generation(db, "keys", key_gen);
  if (own) exec(db, "COMMIT");
  if (data_rc) return {code_of(data_rc)};
  if (key_rc) return fatal_key_damage(err::InvalidKeyFile);
  if (key_gen != data_gen) return {err::KeyFileMustBeRebuilt};
  return {};
}

Check open_key_file(sqlite3* db, const FileSpec& spec, const fs::path& keyfile, bool read_only) {
  Check c;
  if ((c = attach_key_file(db, keyfile, read_only)) || (c = check_key_schema(db, spec)) ||
      (c = check_key_declarations(db, spec)) || (c = check_key_tables_readable(db, spec)) ||
      (c = check_key_generation(db)))
    return c;
  // A reader leaves the journal mode to the writers: setting it may write the file.
  if (read_only) return {};
  if (int rc = use_rollback_journal(db, "keys")) return {code_of(rc, err::InvalidKeyFile)};
  return {};
}

// The statements of every operation, prepared once.
Check prepare_statements(KeyedFile::Impl& impl, const FileSpec& spec) {
  sqlite3* db = impl.db.db;
  impl.columns = column_names(spec);
  const std::string cols = join(impl.columns, ", ");
  std::string marks, sets;
  for (size_t i = 0; i < impl.columns.size(); ++i) {
    marks += i ? ", ?" : "?";
    sets += (i ? ", " : "") + impl.columns[i] + " = ?" + std::to_string(i + 1);
  }
  int rc;
  if ((rc = impl.insert.prepare(db,
                                "INSERT INTO main.records(" + cols + ") VALUES(" + marks + ")")) ||
      (rc = impl.update.prepare(db, "UPDATE main.records SET " + sets + " WHERE RECNO = ?" +
                                        std::to_string(impl.columns.size() + 1))) ||
      (rc = impl.select.prepare(db, "SELECT " + cols + " FROM main.records WHERE RECNO = ?1")) ||
      (rc = impl.remove.prepare(db, "DELETE FROM main.records WHERE RECNO = ?1")) ||
      (rc = impl.bump_data.prepare(
           db, "UPDATE main.meta SET value = value + 1 WHERE name = 'generation'")) ||
      (rc = prepare_walk(db, impl.record_walk, "main.records", true)))
    return {code_of(rc)};
  std::vector<std::string> plain;  // every column but the memo's
  size_t c = 0;
  for (const FieldSpec& f : spec.fields)
    for (int e = 0; e < f.count; ++e, ++c)
      if (f.kind != FieldKind::Memo) plain.push_back(impl.columns[c]);
  if (plain.size() != impl.columns.size() &&
      (rc = impl.select_without_memo.prepare(
           db, "SELECT " + (plain.empty() ? std::string("NULL") : join(plain, ", ")) +
                   " FROM main.records WHERE RECNO = ?1")))
    return {code_of(rc)};
  if (!impl.keys_attached) return {};
  if ((rc = impl.bump_keys.prepare(
           db, "UPDATE keys.meta SET value = value + 1 WHERE name = 'generation'")))
    return {code_of(rc, err::InvalidKeyFile)};
  impl.walks.resize(spec.keys.size());
  for (size_t k = 0; k < spec.keys.size(); ++k) {
    const std::string t = "keys." + quoted(spec.keys[k].name);
    Stmt ins, del, eq;
    if ((rc = ins.prepare(db, "INSERT INTO " + t + "(value, record) VALUES(?1, ?2)")) ||
        (rc = del.prepare(db, "DELETE FROM " + t + " WHERE value = ?1 AND record = ?2")) ||
        (rc = eq.prepare(
             db, "SELECT record FROM " + t + " WHERE value = ?1 ORDER BY record LIMIT 1")) ||
        (rc = prepare_walk(db, impl.walks[k], t, false)))
      return {code_of(rc, err::InvalidKeyFile)};
    impl.key_insert.push_back(std::move(ins));
    impl.key_delete.push_back(std::move(del));
    impl.key_equal.push_back(std::move(eq));
  }
  return {};
}

}  // namespace

Check open_impl(const FileSpec& spec, const fs::path& data, const fs::path& keyfile,
                bool with_keys, const char* vfs, std::unique_ptr<KeyedFile::Impl>& out,
                bool read_only) {
  auto impl = std::make_unique<KeyedFile::Impl>();
  if (int rc = open_db(impl->db, data, false, vfs, read_only)) return {code_of(rc)};
  sqlite3* db = impl->db.db;

  std::vector<SchemaEntry> schema;
  int64_t data_gen = 0;
  Check c;
  if ((c = check_data_schema(db, spec, schema)) || (c = check_layout(db, spec)) ||
      (c = check_record_table(spec, schema)) || (c = check_record_numbers(db)))
    return c;
  if (!read_only)
    if (int rc = use_rollback_journal(db, "main")) return {code_of(rc)};
  if (int rc = read_generation(db, "main", data_gen)) return {code_of(rc)};
  if (with_keys && !spec.keys.empty()) {
    if ((c = open_key_file(db, spec, keyfile, read_only))) return c;
    impl->keys_attached = true;
  }
  // A reader walks a key whose order has nothing to do with where the records lie, so most
  // records are a page of their own to fetch; a larger page cache of the data file keeps
  // more of them. Bounded (the file may be any size), and only a reader's: a writer's
  // memory stays as it was. The key file is read in order and needs no more.
  if (read_only)
    if (int rc = exec(db, "PRAGMA main.cache_size=" + std::to_string(-kReaderCacheKib)))
      return {code_of(rc)};
  if ((c = prepare_statements(*impl, spec))) return c;
  impl->scratch.assign(spec.record_size, 0);
  out = std::move(impl);
  return {};
}

Check open_checked(const FileSpec& spec, const fs::path& dir, bool with_keys,
                   const std::string& vfs, DirectoryLock& lock,
                   std::unique_ptr<KeyedFile::Impl>& impl, bool read_only) {
  fs::path data = dir / (std::string(spec.stem) + ".DAT");
  if (Check c = check_access(dir, data, read_only)) return c;
  // Rebuilding and compacting put a new key file in place by rename: never over a link to
  // the user's key file on a disk that is away.
  if (!spec.keys.empty())
    if (int code = link_code(dir / (std::string(spec.stem) + ".KEY"))) return {code};
  // A reader keeps out of nothing: it runs beside a copy that holds the lock.
  if (!read_only)
    if (int code = lock.acquire()) return {code, false, lock.problem()};
  Check c = open_impl(spec, data, dir / (std::string(spec.stem) + ".KEY"), with_keys,
                      vfs.empty() ? nullptr : vfs.c_str(), impl, read_only);
  if (c) {
    impl.reset();
    if (!read_only) lock.release();
  }
  return c;
}

}  // namespace storage_detail

using namespace storage_detail;

void KeyedFile::open() {
  if (impl_) return error_.set(err::FileAlreadyOpen);
  read_only_ = false;
  current_ = 0;
  ++changes_;  // the records may have changed while the file was closed
  Check c = open_checked(spec_, dir_, true, vfs_, *lock_, impl_);
  fatal_ = c.fatal;
  error_.set(c.code, std::move(c.note));
  // Opened again beneath a browse that holds the key cache (after a rebuild, say): the
  // browse's reads go on sharing one transaction.
  // Indexes declared since the file was made are added now; without them it reads the
  // same, only slower, so a file that cannot take them (read by another program just now,
  // a full disk) opens all the same and gets them another time.
  if (impl_) (void)create_missing_indexes(impl_->db.db, "main", spec_);
  if (impl_ && cache_holders_ > 0) impl_->holding = exec(impl_->db.db, "BEGIN") == SQLITE_OK;
}

void KeyedFile::open_read_only() {
  if (impl_) return error_.set(err::FileAlreadyOpen);
  read_only_ = true;
  current_ = 0;
  ++changes_;
  Check c = open_checked(spec_, dir_, true, vfs_, *lock_, impl_, true);
  fatal_ = c.fatal;
  // Reading is all that is asked, so being refused as read-only means SQLite met a journal
  // it must play back first, which a read-only connection cannot.
  if (c.code == err::FileOpenedReadOnly && c.note.empty())
    c.note = data_path().filename().string() +
             " has an unfinished write (a program writing it stopped in the middle); opening "
             "it for writing once finishes it";
  error_.set(c.code, std::move(c.note));
  // Missing indexes stay missing, adding them is a write; and no read transaction is held
  // for a key cache (cache_key), since it would keep a running copy from committing.
}

void KeyedFile::finish_unfinished_write() {
  if (impl_) return error_.set(err::FileAlreadyOpen);
  if (int code = lock_->acquire()) return error_.set(code, lock_->problem());
  const int rc = play_back_journals();
  lock_->release();
  error_.set(code_of(rc));
}

int KeyedFile::play_back_journals() {
  // The first read of each file through a writable connection plays its journal back; the
  // journal mode is left alone, nothing else is written.
  Db d;
  int rc = open_db(d, data_path(), false, vfs_.empty() ? nullptr : vfs_.c_str());
  if (!rc) rc = exec(d.db, "SELECT count(*) FROM main.sqlite_schema");
  if (!rc && !spec_.keys.empty() && file_exists(key_path())) {
    Stmt at;
    rc = at.prepare(d.db, "ATTACH DATABASE ?1 AS keys");
    if (!rc) {
      sqlite3_bind_text(at.s, 1, key_path().c_str(), -1, SQLITE_TRANSIENT);
      rc = sqlite3_step(at.s) == SQLITE_DONE ? SQLITE_OK : sqlite3_errcode(d.db);
    }
    if (!rc) rc = exec(d.db, "SELECT count(*) FROM keys.sqlite_schema");
  }
  return rc;
}

}  // namespace corvane::platform
