// Writing whole files: a new empty data file with its key file, the keys built afresh from
// the records, and compaction. Each new file is written beside the old one, synced, and put
// in place by rename, so a crash leaves the old file or the new one.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <numeric>

#include "platform/files/storage_impl.h"

namespace corvane::platform {

using namespace storage_detail;

namespace {

// with_indexes: the layout's indexes too (a copy of many records makes them after the rows).
int create_data_schema(sqlite3* db, const char* schema, const FileSpec& spec, int64_t generation,
                       bool with_indexes) {
  std::string s = schema;
  auto in = [&](const std::string& sql) {  // CREATE TABLE x -> CREATE TABLE schema.x
    return "CREATE TABLE " + s + "." + sql.substr(std::strlen("CREATE TABLE "));
  };
  int rc;
  if ((rc = exec(db, in(records_sql(spec)))) || (rc = exec(db, in(kLayoutSql))) ||
      (rc = exec(db, in(kMetaSql))))
    return rc;
  Stmt ins;
  if ((rc = ins.prepare(db, "INSERT INTO " + s +
                                ".layout(position, field, type, count) VALUES(?1, ?2, ?3, ?4)")))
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
  if ((rc = exec(db, "INSERT INTO " + s + ".meta(name, value) VALUES('generation', " +
                         std::to_string(generation) + ")")))
    return rc;
  return with_indexes ? create_missing_indexes(db, schema, spec) : SQLITE_OK;
}

int create_key_schema(sqlite3* db, const char* schema, const FileSpec& spec, int64_t generation) {
  std::string s = schema;
  auto in = [&](const std::string& sql) {
    return "CREATE TABLE " + s + "." + sql.substr(std::strlen("CREATE TABLE "));
  };
  int rc;
  if ((rc = exec(db, in(kDeclSql))) || (rc = exec(db, in(kMetaSql)))) return rc;
  for (const KeySpec& k : spec.keys) {
    if ((rc = exec(db, in(key_table_sql(k))))) return rc;
    Stmt ins;
    if ((rc =
             ins.prepare(db, "INSERT INTO " + s +
                                 ".key_declarations(key, components, options) VALUES(?1, ?2, ?3)")))
      return rc;
    std::string comps = key_components(spec, k);
    sqlite3_bind_text(ins.s, 1, k.name, -1, SQLITE_STATIC);
    sqlite3_bind_text(ins.s, 2, comps.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(ins.s, 3, kKeyOptions, -1, SQLITE_STATIC);
    if ((rc = sqlite3_step(ins.s)) != SQLITE_DONE) return rc;
  }
  return exec(db, "INSERT INTO " + s + ".meta(name, value) VALUES('generation', " +
                      std::to_string(generation) + ")");
}

// Writes a new database at `path` (replacing a leftover) through `fill`, without a journal:
// the file only counts once it is synced and renamed into place.
// `source`, when given, is attached as "source" for fill to copy from.
template <class Fill>
int write_scratch_db(const fs::path& path, const char* vfs, Fill fill,
                     const fs::path* source = nullptr, const char* pragmas = "") {
  remove_quietly(path);
  int rc;
  {
    Db d;
    if ((rc = open_db(d, path, true, vfs))) return code_of(rc);
    if ((rc = exec(d.db,
                   std::string("PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; ") + pragmas)))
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
int build_key_file(sqlite3* src, const FileSpec& spec, const fs::path& path, int64_t generation,
                   const char* vfs) {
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

  return write_scratch_db(
      path, vfs,
      [&](sqlite3* db) {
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
          if ((rc2 = ins.prepare(db, std::string("INSERT INTO ") + quoted(spec.keys[k].name) +
                                         "(value, record) VALUES(?1, ?2)")))
            return rc2;
          for (uint32_t i : order) {
            sqlite3_reset(ins.s);
            sqlite3_bind_blob(ins.s, 1, base + size_t{i} * w, static_cast<int>(w), SQLITE_STATIC);
            sqlite3_bind_int64(ins.s, 2, records[k][i]);
            if ((rc2 = sqlite3_step(ins.s)) != SQLITE_DONE) return rc2;
          }
        }
        return SQLITE_OK;
      },
      nullptr, "PRAGMA page_size=65536; PRAGMA cache_size=-16384;");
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
  int code = write_scratch_db(
      data_tmp, vfs, [&](sqlite3* db) { return create_data_schema(db, "main", spec_, 0, true); });
  if (!code && !spec_.keys.empty())
    code = write_scratch_db(key_tmp, vfs,
                            [&](sqlite3* db) { return create_key_schema(db, "main", spec_, 0); });
  // The key file goes in first: a data file on disk always has its key file beside it.
  if (!code && !spec_.keys.empty() && ::rename(key_tmp.c_str(), key_path().c_str()) != 0)
    code = errno_code(errno);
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
  if (int code = open_checked(spec_, dir_, false, vfs_, *lock_, data, fatal))
    return error_.set(code);
  int64_t gen = 0;
  int code = code_of(read_generation(data->db.db, "main", gen));
  fs::path key_tmp = key_path().string() + ".new";
  if (!code && !spec_.keys.empty())
    code = build_key_file(data->db.db, spec_, key_tmp, gen, vfs_.empty() ? nullptr : vfs_.c_str());
  if (!code && !spec_.keys.empty() && ::rename(key_tmp.c_str(), key_path().c_str()) != 0)
    code = errno_code(errno);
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
  if (int code = open_checked(spec_, dir_, false, vfs_, *lock_, old, fatal))
    return error_.set(code);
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
  code = write_scratch_db(
      data_tmp, vfs,
      [&](sqlite3* fresh) {
        int rc = create_data_schema(fresh, "main", spec_, gen + 1, false);
        if (rc) return rc;
        if ((rc = exec(fresh, "INSERT INTO main.records(" + cols + ") SELECT " + cols +
                                  " FROM source.records ORDER BY RECNO")))
          return rc;
        return create_missing_indexes(fresh, "main", spec_);
      },
      &source);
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
  if (!code && !spec_.keys.empty() && ::rename(key_tmp.c_str(), key_path().c_str()) != 0)
    code = errno_code(errno);
  if (!code && !sync_dir(dir_)) code = err::CriticalErrorAbort;
  remove_quietly(data_tmp);
  remove_quietly(key_tmp);
  reopen_after(code);
}

}  // namespace corvane::platform
