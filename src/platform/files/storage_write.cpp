// Writing one record: add, rewrite and erase, each one durable transaction across the data
// file and its key file, or a part of a batch's. And the key cache, whose read transaction
// gives way to each write.
#include <cassert>
#include <climits>

#include "platform/files/storage_impl.h"

namespace corvane::platform {

using namespace storage_detail;

namespace {

bool in_transaction(sqlite3* db) {
  return sqlite3_get_autocommit(db) == 0;
}

int key_entry(Stmt& st, const std::string& value, int64_t recno) {
  sqlite3_reset(st.s);
  sqlite3_bind_blob(st.s, 1, value.data(), static_cast<int>(value.size()), SQLITE_STATIC);
  sqlite3_bind_int64(st.s, 2, recno);
  return run(st);
}

// The current record as it stands on disk, into impl.scratch: 0, or the code to report.
// Only its key values are wanted, so its memo is not read.
int read_current(KeyedFile::Impl& impl, const FileSpec& spec, int32_t current) {
  if (!current) return err::RecordNotAvailable;
  const int rc = load_record(impl, spec, current, impl.scratch.data(), false);
  if (rc == SQLITE_DONE) return err::RecordNotAvailable;
  return code_of(rc);
}

// Brings the connection back to reading outside any transaction: ends the key cache's read
// transaction, and rolls back what a failed write may have left open. SQLITE_OK, or the
// failure when a transaction is still open (then nothing may be written).
int leave_transaction(KeyedFile::Impl& impl) {
  sqlite3* db = impl.db.db;
  int rc = SQLITE_OK;
  if (in_transaction(db)) rc = exec(db, impl.holding ? "COMMIT" : "ROLLBACK");
  if (in_transaction(db)) exec(db, "ROLLBACK");
  impl.holding = false;
  if (!in_transaction(db)) return SQLITE_OK;
  return rc ? rc : SQLITE_ERROR;
}

// Takes the key cache's read transaction (up again). When that fails the file reads
// without it, each statement in a transaction of its own: slower, never wrong.
void hold_read_transaction(KeyedFile::Impl& impl) {
  sqlite3* db = impl.db.db;
  if (impl.holding || in_transaction(db)) return;
  impl.holding = exec(db, "BEGIN") == SQLITE_OK;
}

// One write transaction: `body` does the work and says whether key entries changed; the
// change counters of both files move together, so a restored copy of one of them shows.
// Nothing counts as written unless its COMMIT succeeded.
// Inside a batch the body runs in the batch's transaction, and the counters move once, at
// its commit. A failure there is the batch's: SQLite may already have rolled the whole
// transaction back, so that a later statement would commit on its own.
template <class Body>
int transaction(KeyedFile::Impl& impl, bool cached, Body body) {
  sqlite3* db = impl.db.db;
  impl.peeked.valid = false;  // entries are about to change
  if (impl.batch.open) {
    if (impl.batch.failure) return impl.batch.failure;
    bool keys_changed = false;
    const int rc = body(keys_changed);
    impl.batch.keys_changed = impl.batch.keys_changed || keys_changed;
    if (rc) impl.batch.failure = rc;
    return rc;
  }
  int rc = leave_transaction(impl);  // a read transaction gives way to the write
  if (!rc) rc = exec(db, "BEGIN");
  if (!rc) {
    bool keys_changed = false;
    rc = body(keys_changed);
    if (!rc && keys_changed && impl.keys_attached) {
      if (!(rc = run(impl.bump_data))) rc = run(impl.bump_keys);
    }
    if (!rc) rc = exec(db, "COMMIT");
    if (rc && in_transaction(db)) exec(db, "ROLLBACK");
  }
  if (cached) hold_read_transaction(impl);
  return rc;
}

}  // namespace

void KeyedFile::add() {
  if (read_only_) return error_.set(err::FileOpenedReadOnly);
  if (!impl_) return error_.set(err::FileNotOpen);
  ++changes_;  // selections are built afresh, whatever the outcome
  Impl& impl = *impl_;
  std::vector<std::string> keys = all_keys(spec_, buffer_);
  int64_t recno = 0;
  int rc = transaction(impl, cache_holders_ > 0, [&](bool& keys_changed) {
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
  if (read_only_) return error_.set(err::FileOpenedReadOnly);
  if (!impl_) return error_.set(err::FileNotOpen);
  ++changes_;
  Impl& impl = *impl_;
  if (int code = read_current(impl, spec_, current_)) return error_.set(code);
  std::vector<std::string> before = all_keys(spec_, impl.scratch.data()),
                           after = all_keys(spec_, buffer_);
  const int rc = transaction(impl, cache_holders_ > 0, [&](bool& keys_changed) {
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
  if (read_only_) return error_.set(err::FileOpenedReadOnly);
  if (!impl_) return error_.set(err::FileNotOpen);
  ++changes_;
  Impl& impl = *impl_;
  if (int code = read_current(impl, spec_, current_)) return error_.set(code);
  std::vector<std::string> before = all_keys(spec_, impl.scratch.data());
  const int rc = transaction(impl, cache_holders_ > 0, [&](bool& keys_changed) {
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

// ---------------------------------------------------------------- batches

bool KeyedFile::in_batch() const {
  return impl_ && impl_->batch.open;
}

void KeyedFile::begin_batch() {
  if (read_only_) return error_.set(err::FileOpenedReadOnly);
  if (!impl_) return error_.set(err::FileNotOpen);
  Impl& impl = *impl_;
  if (impl.batch.open) return error_.set(err::InvalidFunctionNumber);
  impl.peeked.valid = false;
  int rc = leave_transaction(impl);  // the key cache's read transaction gives way
  // IMMEDIATE: a batch that cannot have the files for writing learns so before its first
  // write, not at its commit.
  if (!rc) rc = exec(impl.db.db, "BEGIN IMMEDIATE");
  if (rc) {
    if (in_transaction(impl.db.db)) exec(impl.db.db, "ROLLBACK");
    if (cache_holders_ > 0) hold_read_transaction(impl);
    return error_.set(code_of(rc));
  }
  impl.batch = {};
  impl.batch.open = true;
  impl.batch.current = current_;
  error_.clear();
}

void KeyedFile::commit_batch() {
  if (!impl_) return error_.set(err::FileNotOpen);
  Impl& impl = *impl_;
  if (!impl.batch.open) return error_.set(err::InvalidFunctionNumber);
  sqlite3* db = impl.db.db;
  int rc = impl.batch.failure;
  if (!rc && !in_transaction(db)) rc = SQLITE_ABORT;  // rolled back beneath us
  if (!rc && impl.batch.keys_changed && impl.keys_attached) {
    if (!(rc = run(impl.bump_data))) rc = run(impl.bump_keys);
  }
  if (!rc) rc = exec(db, "COMMIT");
  if (rc) {
    if (in_transaction(db)) exec(db, "ROLLBACK");
    current_ = impl.batch.current;
    ++changes_;
  }
  impl.batch = {};
  impl.peeked.valid = false;
  if (cache_holders_ > 0) hold_read_transaction(impl);
  if (rc) return error_.set(code_of(rc));
  error_.clear();
}

void KeyedFile::rollback_batch() {
  if (!impl_) return error_.set(err::FileNotOpen);
  Impl& impl = *impl_;
  if (!impl.batch.open) return error_.set(err::InvalidFunctionNumber);
  sqlite3* db = impl.db.db;
  int rc = SQLITE_OK;
  if (in_transaction(db)) rc = exec(db, "ROLLBACK");
  // Records the batch added are gone, and selections built meanwhile saw them.
  current_ = impl.batch.current;
  ++changes_;
  impl.batch = {};
  impl.peeked.valid = false;
  if (cache_holders_ > 0) hold_read_transaction(impl);
  if (rc && in_transaction(db)) return error_.set(code_of(rc));
  error_.clear();
}

// ---------------------------------------------------------------- the key cache

void KeyedFile::cache_key(Key key) {
  // Reading inside one transaction until the last browse lets go keeps the page cache valid.
  if (!impl_) return error_.set(err::FileNotOpen);
  if (!impl_->has_key(key)) return error_.set(err::InvalidKeyFile);
  ++cache_holders_;
  // A reader beside a running copy never holds its shared lock between reads: the copy's
  // commits would wait on it, or fail.
  if (!read_only_) hold_read_transaction(*impl_);
  error_.clear();
}

void KeyedFile::release_cache(Key key) {
  (void)key;
  assert(cache_holders_ > 0);
  if (cache_holders_ > 0) --cache_holders_;
  // A read transaction that will not end is rolled back: it has nothing to lose. The error
  // code stays as it was: this runs on the way out, after the operation whose outcome counts.
  if (impl_ && cache_holders_ == 0 && impl_->holding) (void)leave_transaction(*impl_);
}

KeyCache::KeyCache(KeyedFile& file, Key key) : file_(file), key_(key) {
  file_.cache_key(key);
  held_ = file_.error_code() == err::None;
}

void KeyCache::release() {
  if (!held_) return;
  held_ = false;
  file_.release_cache(key_);
}

}  // namespace corvane::platform
