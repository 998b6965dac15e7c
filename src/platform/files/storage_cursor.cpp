// Positioning in a key's order (or record order) and reading from there, one entry at a
// time either way; reading by record number and by key value.
#include <cassert>
#include <cstring>
#include <limits>

#include "platform/files/storage_impl.h"

namespace corvane::platform {

namespace storage_detail {

int prepare_walk(sqlite3* db, Walk& w, const std::string& table, bool record_order) {
  std::string v = record_order ? "x''" : "value";
  std::string r = record_order ? "RECNO" : "record";
  std::string from = "SELECT " + v + ", " + r + " FROM " + table;
  std::string asc = " ORDER BY " + (record_order ? r : v + ", " + r) + " LIMIT 1";
  std::string desc =
      " ORDER BY " + (record_order ? r + " DESC" : v + " DESC, " + r + " DESC") + " LIMIT 1";
  auto cmp = [&](const char* op) {
    return record_order ? " WHERE " + r + " " + op + " ?2"
                        : " WHERE (value, record) " + std::string(op) + " (?1, ?2)";
  };
  int rc;
  if ((rc = w.first.prepare(db, from + asc)) || (rc = w.last.prepare(db, from + desc)) ||
      (rc = w.ge.prepare(db, from + cmp(">=") + asc)) ||
      (rc = w.gt.prepare(db, from + cmp(">") + asc)) ||
      (rc = w.le.prepare(db, from + cmp("<=") + desc)) ||
      (rc = w.lt.prepare(db, from + cmp("<") + desc)))
    return rc;
  return SQLITE_OK;
}

int load_record(KeyedFile::Impl& impl, const FileSpec& spec, int64_t recno, unsigned char* rec,
                bool with_memo) {
  // A layout without a memo has only the one statement.
  with_memo = with_memo || !impl.select_without_memo.s;
  Stmt& st = with_memo ? impl.select : impl.select_without_memo;
  sqlite3_reset(st.s);
  sqlite3_bind_int64(st.s, 1, recno);
  int rc = sqlite3_step(st.s);
  if (rc == SQLITE_ROW) {
    int col = 0;
    for (const FieldSpec& f : spec.fields)
      if (with_memo || f.kind != FieldKind::Memo) col = load_field(st.s, f, rec, col);
    rc = SQLITE_OK;
  }
  sqlite3_reset(st.s);
  return rc;
}

namespace {

// Runs one walk statement: binds the bound entry, returns whether an entry came back.
int step_walk(Stmt& st, const Entry* bound, Entry& out, bool& found) {
  st.reset();
  if (bound) {
    sqlite3_bind_blob(st.s, 1, bound->value.data(), static_cast<int>(bound->value.size()),
                      SQLITE_STATIC);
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

// Entries in walk order: the value's bytes, then the record number.
int compare(const Entry& a, const Entry& b) {
  if (int c = a.value.compare(b.value)) return c;
  return a.record < b.record ? -1 : a.record > b.record ? 1 : 0;
}

// A walk step that came back with an entry on the wrong side of its bound, or with a record
// number no record can have, is reading a damaged file: reported as damage rather than
// followed, since following it could go round in circles for ever.
int checked_step(Stmt& st, const Entry& bound, int side, bool strict, Entry& e, bool& found) {
  int rc = step_walk(st, &bound, e, found);
  if (rc || !found) return rc;
  const int c = compare(e, bound) * side;
  return c < 0 || (strict && c == 0) ? SQLITE_CORRUPT : SQLITE_OK;
}

// Finds the entry that a read in this direction would return, without moving.
int peek_uncached(KeyedFile::Impl& impl, bool forward, Entry& e, bool& found) {
  Walk& w = impl.walk_of(impl.key);
  found = false;
  const int side = forward ? 1 : -1;
  int rc = SQLITE_OK;
  switch (impl.mode) {
    case Mode::Start:
      rc = step_walk(forward ? w.first : w.last, nullptr, e, found);
      break;
    case Mode::Begin:
      if (forward) rc = step_walk(w.first, nullptr, e, found);
      break;
    case Mode::End:
      if (!forward) rc = step_walk(w.last, nullptr, e, found);
      break;
    case Mode::On:
      rc = checked_step(forward ? w.ge : w.le, impl.at, side, false, e, found);
      break;
    case Mode::Pivot:
      rc = checked_step(forward ? w.gt : w.lt, impl.at, side, true, e, found);
      break;
    case Mode::Before:
      rc = checked_step(forward ? w.ge : w.lt, impl.at, side, !forward, e, found);
      break;
  }
  if (!rc && found && (e.record < 1 || e.record > kMaxRecordNumber)) rc = SQLITE_CORRUPT;
  return rc;
}

// `selected`: the entries a selection on the key lets through, looked up instead of the key.
int peek(KeyedFile::Impl& impl, const std::vector<Entry>* selected, bool forward, Entry& e,
         bool& found) {
  auto& p = impl.peeked;
  if (p.valid && p.forward == forward) {
    found = p.found;
    e = p.entry;
    return SQLITE_OK;
  }
  int rc = SQLITE_OK;
  if (selected)
    peek_in(*selected, impl.mode, impl.at, forward, e, found);
  else
    rc = peek_uncached(impl, forward, e, found);
  p.valid = rc == SQLITE_OK;
  p.forward = forward;
  p.found = found;
  p.entry = e;
  return rc;
}

// A read transaction for as long as it lives, when asked for and none is open: the reads
// inside it see the files as committed at one moment.
class ReadTogether {
 public:
  ReadTogether(sqlite3* db, bool wanted)
      : db_(db), began_(wanted && sqlite3_get_autocommit(db) && exec(db, "BEGIN") == SQLITE_OK) {}
  ~ReadTogether() {
    if (began_) exec(db_, "COMMIT");
  }
  ReadTogether(const ReadTogether&) = delete;
  ReadTogether& operator=(const ReadTogether&) = delete;

 private:
  sqlite3* db_;
  bool began_;
};

// The stream's statement for the current key: the entries after a bound, each with its
// record's columns (all, or all but the memo's), in key order. A left join, so that an entry
// without its record comes as damage rather than being passed over.
// `sel`: a selection that streams (selection_streams), whose statement it is instead.
int prepare_stream(KeyedFile::Impl& impl, const FileSpec& spec, bool with_memo,
                   const KeyedFile::Selection* sel) {
  auto& s = impl.stream;
  const uint64_t id = sel ? sel->id : 0;
  if (s.prepared && s.key == impl.key && s.with_memo == with_memo && s.selection == id)
    return SQLITE_OK;
  s.prepared = s.active = false;
  std::string cols;
  size_t c = 0;
  for (const FieldSpec& f : spec.fields)
    for (int e = 0; e < f.count; ++e, ++c)
      if (with_memo || f.kind != FieldKind::Memo) cols += ", r." + impl.columns[c];
  std::string sql;
  if (sel) {
    if (!selection_stream_sql(spec, impl.columns, impl.key, *sel, with_memo, sql))
      return SQLITE_MISUSE;
  } else if (impl.key == RecordOrder) {
    sql = "SELECT x'', r.RECNO, r.RECNO" + cols +
          " FROM main.records AS r WHERE r.RECNO > ?2 ORDER BY r.RECNO";
  } else {
    sql = "SELECT k.value, k.record, r.RECNO" + cols + " FROM keys." +
          quoted(spec.keys[impl.key.index].name) +
          " AS k LEFT JOIN main.records AS r ON r.RECNO = k.record"
          " WHERE (k.value, k.record) > (?1, ?2) ORDER BY k.value, k.record";
  }
  if (int rc = s.st.prepare(impl.db.db, sql)) return rc;
  s.key = impl.key;
  s.with_memo = with_memo;
  s.selection = id;
  s.prepared = true;
  return SQLITE_OK;
}

// Starts the stream afresh so that its next row is the first entry after `after`.
int start_stream(KeyedFile::Impl& impl, const FileSpec& spec, bool with_memo,
                 const KeyedFile::Selection* sel, Entry after) {
  auto& s = impl.stream;
  s.active = false;
  if (int rc = prepare_stream(impl, spec, with_memo, sel)) return rc;
  sqlite3_reset(s.st.s);
  if (sel) {
    if (int rc = bind_selection_stream(s.st.s, spec, impl.key, *sel, after)) return rc;
  } else {
    sqlite3_bind_blob(s.st.s, 1, after.value.data(), static_cast<int>(after.value.size()),
                      SQLITE_TRANSIENT);
    sqlite3_bind_int64(s.st.s, 2, after.record);
  }
  s.last = std::move(after);
  return SQLITE_OK;
}

// Steps the stream: its next entry (found, e) with its record read into rec. SQLITE_CORRUPT
// for an entry without its record, out of order, or of a record number no record can have.
int step_stream(KeyedFile::Impl& impl, const FileSpec& spec, bool with_memo,
                const KeyedFile::Selection* sel, unsigned char* rec, Entry& e, bool& found) {
  auto& s = impl.stream;
  found = false;
  sqlite3_stmt* st = s.st.s;
  const int rc = sqlite3_step(st);
  if (rc != SQLITE_ROW) {
    sqlite3_reset(st);
    s.active = false;
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
  }
  const void* b = sqlite3_column_blob(st, 0);
  e.value.assign(b ? static_cast<const char*>(b) : "",
                 static_cast<size_t>(sqlite3_column_bytes(st, 0)));
  e.record = sqlite3_column_int64(st, 1);
  bool bad = e.record < 1 || e.record > kMaxRecordNumber || sqlite3_column_type(st, 2) == SQLITE_NULL;
  if (!bad) {
    int col = 3;
    for (const FieldSpec& f : spec.fields)
      if (with_memo || f.kind != FieldKind::Memo) col = load_field(st, f, rec, col);
    // Through a selection the key's value is made from the record, as the key file's is.
    if (sel && impl.key != RecordOrder)
      bad = !append_key_value(spec, impl.key.index, rec, e.value);
  }
  if (bad || compare(e, s.last) <= 0) {
    sqlite3_reset(st);
    s.active = false;
    return SQLITE_CORRUPT;
  }
  s.last = e;
  s.active = found = true;
  return SQLITE_OK;
}

// The next entry forward (found, e) with its record read into rec, through the stream: stepped
// on when the position is where its last read left it, started afresh from the position
// otherwise. A walk's rc; SQLITE_CORRUPT for an entry without its record, out of order, or of
// a record number no record can have. On failure the position and rec's meaning are as before.
// `sel`: as for prepare_stream.
int stream_next(KeyedFile::Impl& impl, const FileSpec& spec, bool with_memo,
                const KeyedFile::Selection* sel, unsigned char* rec, Entry& e, bool& found) {
  auto& s = impl.stream;
  found = false;
  const bool goes_on = s.active && s.prepared && s.key == impl.key && s.with_memo == with_memo &&
                       s.selection == (sel ? sel->id : 0) && impl.mode == Mode::Pivot &&
                       impl.at.record == s.last.record && impl.at.value == s.last.value;
  if (!goes_on) {
    s.active = false;
    if (impl.mode == Mode::End) return SQLITE_OK;
    Entry bound;  // Start and Begin: before every entry
    bound.record = std::numeric_limits<int64_t>::min();
    if (impl.mode == Mode::Pivot) {
      bound = impl.at;
    } else if (impl.mode == Mode::On || impl.mode == Mode::Before) {
      bound = impl.at;  // the entry itself comes first
      bound.record -= 1;
    }
    if (int rc = start_stream(impl, spec, with_memo, sel, std::move(bound))) return rc;
  }
  return step_stream(impl, spec, with_memo, sel, rec, e, found);
}

std::string_view read_operation(bool forward) {
  return forward ? fatal_op::Next : fatal_op::Previous;
}

}  // namespace
}  // namespace storage_detail

using namespace storage_detail;

bool KeyedFile::view_holds() const {
  return read_only_ && view_ && (view_->holding || !view_->copy.empty());
}

void KeyedFile::set_start(Key key) {
  const auto turn = reader_turn();
  if (!impl_) return error_.set(err::FileNotOpen);
  if (!impl_->has_key(key)) return error_.set(err::InvalidKeyFile);
  impl_->key = key;
  impl_->mode = Mode::Start;
  impl_->peeked.valid = false;
  error_.clear();
}

void KeyedFile::set_at_buffer(Key key) {
  set_at(key, 0);
}

void KeyedFile::set_at(Key key, int32_t record) {
  const auto turn = reader_turn();
  if (!impl_) return error_.set(err::FileNotOpen);
  if (!impl_->has_key(key)) return error_.set(err::InvalidKeyFile);
  Entry bound;
  if (key != RecordOrder) bound.value = key_value(spec_, key.index, buffer_, true);
  bound.record = record;
  bool found = false;
  Entry e;
  Selection* sel = nullptr;
  bool streams = false;
  if (int rc = selection_on(key, sel, false)) return fail_in(fatal_op::Set, code_of(rc));
  if (sel && view_holds())
    if (int rc = selection_streams(impl_->db.db, spec_, key, *sel, changes_, streams))
      return fail_in(fatal_op::Set, code_of(rc));
  if (sel && streams) {
    // The first entry the selection's stream gives from there, its record read aside; the
    // next read starts the stream again from it. A failure is looked up the other way.
    const Key was = impl_->key;
    const bool with_memo = read_memo_ || !impl_->select_without_memo.s;
    impl_->key = key;
    Entry after = bound;
    after.record -= 1;
    int rc = start_stream(*impl_, spec_, with_memo, sel, std::move(after));
    if (!rc) rc = step_stream(*impl_, spec_, with_memo, sel, impl_->scratch.data(), e, found);
    impl_->stream.active = false;
    impl_->key = was;
    streams = rc == SQLITE_OK;
    sel->streams = streams;
  }
  if (sel && !streams) {
    if (int rc = selection_on(key, sel)) return fail_in(fatal_op::Set, code_of(rc));
    found = first_not_less(sel->entries, bound, e);
  } else if (!sel) {
    if (int rc = checked_step(impl_->walk_of(key).ge, bound, 1, false, e, found))
      return fail_in(fatal_op::Set, code_of(rc, err::InvalidKeyFile));
  }
  impl_->key = key;
  impl_->peeked.valid = false;
  impl_->mode = found ? Mode::On : Mode::End;
  impl_->at = e;
  error_.clear();
}

void KeyedFile::read_in_order(bool forward) {
  const auto turn = reader_turn();
  if (!impl_) return error_.set(err::FileNotOpen);
  Impl& impl = *impl_;
  Entry e;
  bool found = false;
  int rc = SQLITE_OK;
  // A reader whose view holds the file still reads forward through one statement: nothing
  // can change between two reads, so the statement may stand between them.
  if (forward && view_holds()) {
    Selection* sel = nullptr;
    bool streams = true;
    if ((rc = selection_on(impl.key, sel, false)) ||
        (sel && (rc = selection_streams(impl.db.db, spec_, impl.key, *sel, changes_, streams))))
      return fail_in(read_operation(forward), code_of(rc));
    // A failure is read again the other way, which tells a damaged key from damaged data.
    if (streams) rc = stream_next(impl, spec_, read_memo_ || !impl.select_without_memo.s, sel,
                                  buffer_, e, found);
    // A selection whose stream failed (damage, an index the file lacks) is read from its
    // entries from now on.
    if (streams && rc != SQLITE_OK && sel) sel->streams = false;
    if (streams && rc == SQLITE_OK) {
      impl.peeked.valid = false;
      if (!found) {
        impl.mode = Mode::End;
        return error_.set(err::EndOfFile);
      }
      impl.mode = Mode::Pivot;
      impl.at = std::move(e);
      current_ = static_cast<int32_t>(impl.at.record);
      return error_.clear();
    }
  }
  // A reader beside a running copy (open_read_only) can find an entry whose record the copy
  // erased since the entry was read (by an eof() before, or between the two statements). It
  // reads once more, the entry and its record in one read transaction, so that what it gets
  // is the file as committed at one moment.
  for (int attempt = 0;; ++attempt) {
    ReadTogether together(impl.db.db, attempt > 0);
    Selection* sel = nullptr;
    rc = selection_on(impl.key, sel);
    if (rc) return fail_in(read_operation(forward), code_of(rc));
    rc = peek(impl, sel ? &sel->entries : nullptr, forward, e, found);
    impl.peeked.valid = false;
    if (rc) return fail_in(read_operation(forward), code_of(rc, err::InvalidKeyFile));
    if (!found) {
      impl.mode = forward ? Mode::End : Mode::Begin;
      return error_.set(err::EndOfFile);
    }
    rc = load_record(impl, spec_, e.record, buffer_, read_memo_);
    if (rc != SQLITE_DONE || !read_only_ || attempt > 0) break;
    ++changes_;  // a selection built before that write is built again
  }
  // An entry without its record: the key file is out of step with the data file.
  if (rc == SQLITE_DONE) return fail_in(read_operation(forward), err::InvalidKeyFile);
  if (rc) return fail_in(read_operation(forward), code_of(rc));
  impl.mode = Mode::Pivot;
  impl.at = std::move(e);
  current_ = static_cast<int32_t>(impl.at.record);
  error_.clear();
}

bool KeyedFile::nothing_ahead(bool forward) {
  const auto turn = reader_turn();
  if (!impl_) return true;
  Entry e;
  bool found = false;
  Selection* sel = nullptr;
  if (int rc = selection_on(impl_->key, sel)) {
    fail_in(read_operation(forward), code_of(rc));
    return true;
  }
  if (int rc = peek(*impl_, sel ? &sel->entries : nullptr, forward, e, found)) {
    fail_in(read_operation(forward), code_of(rc, err::InvalidKeyFile));
    return true;
  }
  return !found;
}

void KeyedFile::next() {
  read_in_order(true);
}
void KeyedFile::previous() {
  read_in_order(false);
}
bool KeyedFile::eof() {
  return nothing_ahead(true);
}
bool KeyedFile::bof() {
  return nothing_ahead(false);
}

void KeyedFile::skip_back() {
  const auto turn = reader_turn();
  if (!impl_) return error_.set(err::FileNotOpen);
  // The entry just read is remembered, so stepping back over it needs no read of the key.
  if (impl_->mode == Mode::Pivot) impl_->mode = Mode::Before;
  impl_->peeked.valid = false;
  error_.clear();
}

void KeyedFile::get(int32_t record) {
  const auto turn = reader_turn();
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
  const auto turn = reader_turn();
  if (!impl_) return error_.set(err::FileNotOpen);
  if (key == RecordOrder || !impl_->has_key(key)) return error_.set(err::InvalidKeyFile);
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

int32_t KeyedFile::first_record_with(const std::vector<FieldMatch>& matches) {
  const auto turn = reader_turn();
  if (!impl_) {
    error_.set(err::FileNotOpen);
    return 0;
  }
  std::string where;
  for (const FieldMatch& m : matches) {
    const FieldSpec* field = nullptr;
    for (const FieldSpec& f : spec_.fields)
      if (std::string_view(f.name) == m.field && f.count == 1 && f.kind != FieldKind::Memo &&
          (f.kind == FieldKind::String) != m.is_number)
        field = &f;
    assert(field && "first_record_with compares single text or number fields of the layout");
    if (!field) {
      error_.set(err::InvalidFunctionNumber);
      return 0;
    }
    where += (where.empty() ? " WHERE " : " AND ") + storage_detail::quoted(field->name) + " = ?";
  }
  storage_detail::Stmt st;
  int rc =
      st.prepare(impl_->db.db, "SELECT RECNO FROM records" + where + " ORDER BY RECNO LIMIT 1");
  int param = 1;
  for (const FieldMatch& m : matches) {
    if (rc) break;
    if (m.is_number) {
      rc = sqlite3_bind_int64(st.s, param++, m.number);
      continue;
    }
    const std::string text = storage_detail::text_of(
        reinterpret_cast<const unsigned char*>(m.text.data()), m.text.size());
    rc = sqlite3_bind_text(st.s, param++, text.data(), static_cast<int>(text.size()),
                           SQLITE_TRANSIENT);
  }
  int32_t recno = 0;
  if (!rc) {
    rc = sqlite3_step(st.s);
    if (rc == SQLITE_ROW) recno = static_cast<int32_t>(sqlite3_column_int64(st.s, 0));
    if (rc == SQLITE_ROW || rc == SQLITE_DONE) rc = SQLITE_OK;
  }
  if (rc) {
    error_.set(storage_detail::code_of(rc));
    return 0;
  }
  error_.clear();
  return recno;
}

}  // namespace corvane::platform
