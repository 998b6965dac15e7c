/*
 * Keeps the rows of past syncs in a SQLite database, contacts and calendar items in separate
 * tables that share one code path chosen by Kind. A caller first turns a vdir's path into an id
 * with vdir_id, then reads that vdir's rows with items and writes the changes back with
 * update_items in a single transaction. SQLite errors that are detected become a Failure naming
 * the database path.
 */
#include "corvprt/sync_state.h"

#include <cstdio>
#include <cstdlib>

#include "corvprt/data_dir.h"

namespace corvane::corvprt {

namespace {

// Hashes go into the database as 16 hex digits: readable in the sqlite3 shell, and free of
// the sign an INTEGER column would give half of them.
std::string hex(uint64_t v) {
  // Sixteen digits and the closing NUL. The zero padding keeps each hash the same width: 255
  // becomes 00000000000000ff.
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
  return buf;
}

// Reverses hex(); a NULL column reads as 0.
uint64_t from_hex(const unsigned char* text) {
  return text ? std::strtoull(reinterpret_cast<const char*>(text), nullptr, 16) : 0;
}

// Copies the text, because SQLite's pointer lasts only until the statement is stepped, reset or
// finalised. NULL becomes an empty string.
std::string column_text(sqlite3_stmt* st, int i) {
  const unsigned char* t = sqlite3_column_text(st, i);
  return t ? reinterpret_cast<const char*>(t) : "";
}

// A prepared statement, finalised however the scope ends.
struct Statement {
  // A failed prepare leaves st null; stepping it then returns an error code, which the callers'
  // checks on sqlite3_step turn into a Failure.
  Statement(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &st, nullptr); }
  ~Statement() { sqlite3_finalize(st); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  sqlite3_stmt* st = nullptr;
};

}  // namespace

// The result for one piece can be passed as h for the next, giving the hash of both joined; empty
// input returns h unchanged. Stored hashes are compared with fresh ones, so a change to the
// arithmetic would make every remembered item look changed.
uint64_t sync_hash(std::string_view bytes, uint64_t h) {
  // Unsigned, so that bytes from 0x80 up are not sign-extended into the upper bits of h.
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 0x100000001b3ULL;
  }
  return h;
}

SyncState::SyncState(const std::filesystem::path& dir) : path_((dir / kFileName).string()) {
  if (sqlite3_open_v2(path_.c_str(), &db_,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW,
                      nullptr) != SQLITE_OK)
    fail("cannot open");
  sqlite3_busy_timeout(db_, 2000);
  exec("PRAGMA journal_mode=DELETE");
  exec("PRAGMA synchronous=FULL");
  // IF NOT EXISTS leaves a table already there as it is, so a column added here does not reach
  // existing databases. The key (vdir, file) is what lets update_items replace a row by file name.
  exec(
      "CREATE TABLE IF NOT EXISTS vdirs("
      " id INTEGER PRIMARY KEY, kind TEXT NOT NULL, path TEXT NOT NULL UNIQUE);"
      "CREATE TABLE IF NOT EXISTS contact_items("
      " vdir INTEGER NOT NULL REFERENCES vdirs(id),"
      " file TEXT NOT NULL,"
      " uid TEXT NOT NULL,"
      " record INTEGER NOT NULL,"
      " corvane_hash TEXT NOT NULL,"
      " identity_hash TEXT NOT NULL,"
      " vdir_hash TEXT NOT NULL,"
      " vdir_mtime_ns INTEGER NOT NULL,"
      " vdir_size INTEGER NOT NULL,"
      " vdir_inode INTEGER NOT NULL,"
      " PRIMARY KEY (vdir, file)) WITHOUT ROWID;"
      "CREATE TABLE IF NOT EXISTS calendar_items("
      " vdir INTEGER NOT NULL REFERENCES vdirs(id),"
      " file TEXT NOT NULL,"
      " uid TEXT NOT NULL,"
      " kind TEXT NOT NULL,"
      " date INTEGER NOT NULL,"
      " first INTEGER NOT NULL,"
      " count INTEGER NOT NULL,"
      " record INTEGER NOT NULL,"
      " corvane_hash TEXT NOT NULL,"
      " identity_hash TEXT NOT NULL,"
      " vdir_hash TEXT NOT NULL,"
      " vdir_mtime_ns INTEGER NOT NULL,"
      " vdir_size INTEGER NOT NULL,"
      " vdir_inode INTEGER NOT NULL,"
      " PRIMARY KEY (vdir, file)) WITHOUT ROWID;");
}

SyncState::~SyncState() { sqlite3_close_v2(db_); }

void SyncState::exec(const char* sql) {
  char* err = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &err) != SQLITE_OK) {
    // Copied before the message is freed, since the exception outlives it.
    const std::string why = err ? err : "";
    sqlite3_free(err);
    throw Failure(1, "corvprt: " + path_ + ": " + why);
  }
}

void SyncState::fail(const std::string& what) {
  // sqlite3_open_v2 leaves a null handle only when it could not allocate one.
  throw Failure(1, "corvprt: " + path_ + ": " + what + ": " +
                       (db_ ? sqlite3_errmsg(db_) : "out of memory"));
}

int64_t SyncState::vdir_id(const std::string& path, Kind kind) {
  const char* name = kind == Kind::Contacts ? "contacts" : "calendar";
  {
    // The path is UNIQUE, so for a known path the insert does nothing, still ends in SQLITE_DONE,
    // and the row keeps its first kind.
    Statement in(db_, "INSERT OR IGNORE INTO vdirs(kind, path) VALUES(?1, ?2)");
    sqlite3_bind_text(in.st, 1, name, -1, SQLITE_STATIC);
    sqlite3_bind_text(in.st, 2, path.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(in.st) != SQLITE_DONE) fail("cannot record the vdir");
  }
  Statement q(db_, "SELECT id, kind FROM vdirs WHERE path = ?1");
  sqlite3_bind_text(q.st, 1, path.c_str(), -1, SQLITE_TRANSIENT);
  if (sqlite3_step(q.st) != SQLITE_ROW) fail("cannot read the vdirs");
  // A path first synced as contacts and now passed with Kind::Calendar still reads "contacts"
  // here, and is refused.
  if (column_text(q.st, 1) != name)
    throw Failure(1, "corvprt: " + path + " was synced as " + column_text(q.st, 1) +
                         " before; a vdir holds one kind of item");
  return sqlite3_column_int64(q.st, 0);
}

namespace {

// The order is a contract: items reads these by position from 0, and update_items binds them from
// ?2, after the vdir. So record is column 2 there and ?4 here.
constexpr const char* kContactColumns =
    "file, uid, record, corvane_hash, identity_hash, vdir_hash, vdir_mtime_ns, vdir_size,"
    " vdir_inode";
// The calendar's own columns come last, so the nine shared ones keep the same positions for both
// kinds.
constexpr const char* kCalendarColumns =
    "file, uid, record, corvane_hash, identity_hash, vdir_hash, vdir_mtime_ns, vdir_size,"
    " vdir_inode, kind, date, first, count";

}  // namespace

std::vector<SyncItem> SyncState::items(int64_t vdir, Kind kind) {
  std::vector<SyncItem> items;
  const bool calendar = kind == Kind::Calendar;
  const std::string sql = std::string("SELECT ") + (calendar ? kCalendarColumns : kContactColumns) +
                          (calendar ? " FROM calendar_items" : " FROM contact_items") +
                          " WHERE vdir = ?1";
  Statement q(db_, sql.c_str());
  sqlite3_bind_int64(q.st, 1, vdir);
  int rc;
  while ((rc = sqlite3_step(q.st)) == SQLITE_ROW) {
    SyncItem it;
    it.file = column_text(q.st, 0);
    it.uid = column_text(q.st, 1);
    it.record = sqlite3_column_int(q.st, 2);
    it.corvane_hash = from_hex(sqlite3_column_text(q.st, 3));
    it.identity_hash = from_hex(sqlite3_column_text(q.st, 4));
    it.vdir_hash = from_hex(sqlite3_column_text(q.st, 5));
    it.vdir_mtime_ns = sqlite3_column_int64(q.st, 6);
    it.vdir_size = sqlite3_column_int64(q.st, 7);
    it.vdir_inode = sqlite3_column_int64(q.st, 8);
    if (calendar) {
      const std::string k = column_text(q.st, 9);
      it.kind = k.empty() ? 0 : k[0];
      it.date = sqlite3_column_int(q.st, 10);
      it.first = sqlite3_column_int(q.st, 11);
      it.count = sqlite3_column_int(q.st, 12);
    }
    items.push_back(std::move(it));
  }
  // The loop also ends on an error; returning the partial list would make the items not yet read
  // look new.
  if (rc != SQLITE_DONE) fail("cannot read the items");
  return items;
}

void SyncState::update_items(int64_t vdir, Kind kind, const std::vector<SyncItem>& put,
                             const std::vector<std::string>& erased) {
  if (put.empty() && erased.empty()) return;
  const bool calendar = kind == Kind::Calendar;
  const std::string table = calendar ? "calendar_items" : "contact_items";
  // Takes the write lock at once, so a busy database fails here, before any row is touched and
  // outside the try, with nothing to roll back.
  exec("BEGIN IMMEDIATE");
  try {
    // Deletions run first, so a file named in both lists ends up with its new row.
    Statement del(db_, ("DELETE FROM " + table + " WHERE vdir = ?1 AND file = ?2").c_str());
    for (const std::string& f : erased) {
      sqlite3_reset(del.st);
      sqlite3_bind_int64(del.st, 1, vdir);
      sqlite3_bind_text(del.st, 2, f.c_str(), -1, SQLITE_TRANSIENT);
      if (sqlite3_step(del.st) != SQLITE_DONE) fail("cannot write the items");
    }
    const std::string sql =
        "INSERT OR REPLACE INTO " + table + "(vdir, " +
        (calendar ? kCalendarColumns : kContactColumns) +
        ") VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10" +
        (calendar ? ", ?11, ?12, ?13, ?14)" : ")");
    Statement in(db_, sql.c_str());
    for (const SyncItem& it : put) {
      // A statement that has been stepped must be reset before it takes new bindings.
      sqlite3_reset(in.st);
      sqlite3_bind_int64(in.st, 1, vdir);
      sqlite3_bind_text(in.st, 2, it.file.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(in.st, 3, it.uid.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int(in.st, 4, it.record);
      // hex() returns a temporary that is gone after this line, so SQLite must take its own copy.
      sqlite3_bind_text(in.st, 5, hex(it.corvane_hash).c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(in.st, 6, hex(it.identity_hash).c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(in.st, 7, hex(it.vdir_hash).c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int64(in.st, 8, it.vdir_mtime_ns);
      sqlite3_bind_int64(in.st, 9, it.vdir_size);
      sqlite3_bind_int64(in.st, 10, it.vdir_inode);
      if (calendar) {
        // A kind of 0 is stored as an empty string, which items reads back as 0.
        const char k[2] = {it.kind, 0};
        sqlite3_bind_text(in.st, 11, k, -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(in.st, 12, it.date);
        sqlite3_bind_int(in.st, 13, it.first);
        sqlite3_bind_int(in.st, 14, it.count);
      }
      if (sqlite3_step(in.st) != SQLITE_DONE) fail("cannot write the items");
    }
    exec("COMMIT");
  } catch (...) {
    // Called directly rather than through exec, so that a failing rollback cannot replace the
    // exception being passed on.
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

}  // namespace corvane::corvprt
