// Selections on a key: a reader that would pass over most of a key's records (a day's few
// notes among a million) asks for only the records whose fields hold given values. The
// entries of those records are found by one query on the records table (over its indexes
// where the layout declares them) and kept in memory in key order; the walk on that key then
// looks them up there instead of in the key table. A write through the file, or opening it
// again, makes them stale, and the next read builds them afresh. A reader walking forward
// keeps none of them: where SQL can say the key's order, one statement over the records table
// gives the matching records in that order as it goes, so that its memory stays the same
// however many records match.
#include <algorithm>
#include <cassert>
#include <limits>

#include "platform/files/storage_impl.h"

namespace corvane::platform {

namespace storage_detail {

namespace {

bool entry_less(const Entry& a, const Entry& b) {
  // std::string compares its bytes as unsigned char, as SQLite compares blobs.
  if (int c = a.value.compare(b.value)) return c < 0;
  return a.record < b.record;
}

}  // namespace

void peek_in(const std::vector<Entry>& v, Mode mode, const Entry& at, bool forward, Entry& e,
             bool& found) {
  found = false;
  auto take = [&](std::vector<Entry>::const_iterator it) {
    if (it == v.end()) return;
    e = *it;
    found = true;
  };
  auto before = [&](std::vector<Entry>::const_iterator it) {
    if (it != v.begin()) take(std::prev(it));
  };
  auto first_ge = [&] { return std::lower_bound(v.begin(), v.end(), at, entry_less); };
  auto first_gt = [&] { return std::upper_bound(v.begin(), v.end(), at, entry_less); };
  if (v.empty()) return;
  switch (mode) {
    case Mode::Start:
      return take(forward ? v.begin() : std::prev(v.end()));
    case Mode::Begin:
      if (forward) take(v.begin());
      return;
    case Mode::End:
      if (!forward) take(std::prev(v.end()));
      return;
    case Mode::On:  // the entry itself either way
      return forward ? take(first_ge()) : before(first_gt());
    case Mode::Pivot:  // past the entry either way
      return forward ? take(first_gt()) : before(first_ge());
    case Mode::Before:  // the entry going forward, the one before it going back
      return forward ? take(first_ge()) : before(first_ge());
  }
}

bool first_not_less(const std::vector<Entry>& v, const Entry& bound, Entry& e) {
  auto it = std::lower_bound(v.begin(), v.end(), bound, entry_less);
  if (it == v.end()) return false;
  e = *it;
  return true;
}

namespace {

// " WHERE a = ? AND b = ?" for the selection's matches, its parameters from `first` on.
std::string matches_where(const KeyedFile::Selection& sel, int first = 1) {
  std::string where;
  for (const KeyedFile::Selection::Match& m : sel.matches)
    where += (where.empty() ? " WHERE " : " AND ") + quoted(m.field->name) + " = ?" +
             std::to_string(first++);
  return where;
}

int bind_matches(sqlite3_stmt* st, const KeyedFile::Selection& sel, int first = 1) {
  for (const KeyedFile::Selection::Match& m : sel.matches) {
    int rc = m.is_number ? sqlite3_bind_int64(st, first, m.number)
                         : sqlite3_bind_text(st, first, m.text.data(),
                                             static_cast<int>(m.text.size()), SQLITE_STATIC);
    if (rc) return rc;
    ++first;
  }
  return SQLITE_OK;
}

// The components of a key of numbers only; empty for a key with a text component.
std::vector<const FieldSpec*> number_parts(const FileSpec& spec, Key key) {
  std::vector<const FieldSpec*> parts;
  for (int8_t p : spec.keys[key.index].parts) {
    if (p < 0) break;
    if (is_text(spec.fields[p].kind)) return {};
    parts.push_back(&spec.fields[p]);
  }
  return parts;
}

// A component's place in the key as SQL: a 32-bit number is kept as its low 32 bits, which
// the key orders as unsigned once the sign bit is turned over; the first component is taken
// as it stands (selection_streams makes sure that is the same), so that an index can give
// the order.
std::string order_term(const FieldSpec& f, bool first) {
  const std::string c = quoted(f.name);
  if (first || is_wide(f)) return c;
  return "((" + c + " & 4294967295) + 2147483648) % 4294967296";
}

// The index a selection's stream searches in key order: the one whose leading columns the
// matches fix the most of, and of those one whose next column is the key's first component,
// which then gives the order. Told, since without statistics SQLite would rather walk an
// index in order than sort a few records (all the notes of one type for one contact's). ""
// where no index helps.
std::string stream_index(const FileSpec& spec, Key key, const KeyedFile::Selection& sel) {
  const IndexSpec* best = nullptr;
  int best_fixed = 0;
  bool best_orders = false;
  for (const IndexSpec& x : spec.indexes) {
    int fixed = 0;
    while (fixed < kMaxKeyParts && x.columns[fixed] >= 0 &&
           std::any_of(sel.matches.begin(), sel.matches.end(),
                       [&](const KeyedFile::Selection::Match& m) {
                         return m.field == &spec.fields[x.columns[fixed]];
                       }))
      ++fixed;
    const bool orders = fixed < kMaxKeyParts && x.columns[fixed] == spec.keys[key.index].parts[0];
    if (fixed > best_fixed || (fixed == best_fixed && fixed > 0 && orders && !best_orders)) {
      best = &x;
      best_fixed = fixed;
      best_orders = orders;
    }
  }
  return best ? " INDEXED BY " + quoted(best->name) : "";
}

}  // namespace

bool selection_stream_sql(const FileSpec& spec, const std::vector<std::string>& columns, Key key,
                          const KeyedFile::Selection& sel, bool with_memo, std::string& sql) {
  std::string cols;
  size_t c = 0;
  for (const FieldSpec& f : spec.fields)
    for (int e = 0; e < f.count; ++e, ++c)
      if (with_memo || f.kind != FieldKind::Memo) cols += ", " + columns[c];
  std::string where = matches_where(sel);
  const auto also = [&](const std::string& term) {
    where += (where.empty() ? " WHERE " : " AND ") + term;
  };
  int param = static_cast<int>(sel.matches.size()) + 1;
  std::string order;
  if (key == RecordOrder) {
    also("RECNO > ?" + std::to_string(param));
    order = "RECNO";
  } else {
    const std::vector<const FieldSpec*> parts = number_parts(spec, key);
    if (parts.empty()) return false;
    // A record whose components are all zero has no entry in the key.
    std::string blank, row, bound;
    for (size_t i = 0; i < parts.size(); ++i) {
      const std::string term = order_term(*parts[i], i == 0);
      const std::string n = quoted(parts[i]->name);
      blank += (i ? " AND " : "") + (is_wide(*parts[i]) ? n : "(" + n + " & 4294967295)") + " = 0";
      row += (i ? ", " : "") + term;
      bound += (i ? ", ?" : "?") + std::to_string(param + static_cast<int>(i));
      order += term + ", ";
    }
    also("NOT (" + blank + ")");
    // The first component's bound alone as well, which an index of it can search by.
    also(order_term(*parts[0], true) + " >= ?" + std::to_string(param));
    also("(" + row + ", RECNO) > (" + bound + ", ?" +
         std::to_string(param + static_cast<int>(parts.size())) + ")");
    order += "RECNO";
    where = stream_index(spec, key, sel) + where;
  }
  sql = "SELECT x'', RECNO, RECNO" + cols + " FROM main.records" + where + " ORDER BY " + order;
  return true;
}

int bind_selection_stream(sqlite3_stmt* st, const FileSpec& spec, Key key,
                          const KeyedFile::Selection& sel, const Entry& after) {
  if (int rc = bind_matches(st, sel)) return rc;
  int param = static_cast<int>(sel.matches.size()) + 1;
  if (key == RecordOrder) return sqlite3_bind_int64(st, param, after.record);
  const std::vector<const FieldSpec*> parts = number_parts(spec, key);
  // Before every entry: each component below any value it can have.
  const bool lowest = after.value.empty();
  size_t at = 0;
  for (size_t i = 0; i < parts.size(); ++i) {
    const bool wide = is_wide(*parts[i]);
    const size_t bytes = wide ? 8 : 4;
    int64_t v = std::numeric_limits<int64_t>::min();
    if (!lowest) {
      if (at + bytes > after.value.size()) return SQLITE_MISMATCH;
      uint64_t u = 0;
      for (size_t b = 0; b < bytes; ++b)
        u = u << 8 | static_cast<unsigned char>(after.value[at + b]);
      at += bytes;
      // The key's bytes back to the term order_term orders by.
      if (wide)
        v = static_cast<int64_t>(u ^ (uint64_t{1} << 63));
      else if (i == 0)
        v = static_cast<int32_t>(static_cast<uint32_t>(u) ^ 0x80000000u);
      else
        v = static_cast<int64_t>(u);
    } else if (!wide && i > 0) {
      v = -1;
    }
    if (int rc = sqlite3_bind_int64(st, param++, v)) return rc;
  }
  if (!lowest && at != after.value.size()) return SQLITE_MISMATCH;
  return sqlite3_bind_int64(st, param, after.record);
}

int selection_streams(sqlite3* db, const FileSpec& spec, Key key, KeyedFile::Selection& sel,
                      uint64_t changes, bool& streams) {
  if (sel.checked && sel.checked_at == changes) {
    streams = sel.streams;
    return SQLITE_OK;
  }
  streams = key == RecordOrder;
  if (!streams) {
    const std::vector<const FieldSpec*> parts = number_parts(spec, key);
    streams = !parts.empty();
    if (streams && !is_wide(*parts[0])) {
      // Either side of the 32 bits on its own, which an index of the component searches.
      const std::string c = quoted(parts[0]->name);
      std::string where = matches_where(sel);
      where += where.empty() ? " WHERE " : " AND ";
      Stmt st;
      if (int rc = st.prepare(db, "SELECT 1 FROM main.records" + where + c +
                                      " < -2147483648 UNION ALL SELECT 1 FROM main.records" +
                                      where + c + " > 2147483647 LIMIT 1"))
        return rc;
      if (int rc = bind_matches(st.s, sel)) return rc;
      const int rc = sqlite3_step(st.s);
      if (rc != SQLITE_ROW && rc != SQLITE_DONE) return rc;
      streams = rc == SQLITE_DONE;
    }
  }
  sel.checked = true;
  sel.checked_at = changes;
  sel.streams = streams;
  return SQLITE_OK;
}

namespace {

// The entries of `key` whose records hold the selection's values, in key order: one query
// for the matching records and their key fields, the key values built as the key file's.
int build_entries(sqlite3* db, const FileSpec& spec, KeyedFile::Selection& sel) {
  std::vector<int> parts;
  std::string cols = "RECNO";
  if (sel.key != RecordOrder)
    for (int8_t p : spec.keys[sel.key.index].parts) {
      if (p < 0) break;
      parts.push_back(p);
      cols += ", " + quoted(spec.fields[p].name);
    }
  Stmt st;
  if (int rc = st.prepare(db, "SELECT " + cols + " FROM main.records" + matches_where(sel)))
    return rc;
  if (int rc = bind_matches(st.s, sel)) return rc;
  std::vector<Entry> entries;
  std::vector<unsigned char> rec(spec.record_size, 0);
  int rc;
  while ((rc = sqlite3_step(st.s)) == SQLITE_ROW) {
    Entry e;
    e.record = sqlite3_column_int64(st.s, 0);
    if (sel.key != RecordOrder) {
      int col = 1;
      for (int p : parts) col = load_field(st.s, spec.fields[p], rec.data(), col);
      // A record whose key fields are all blank or zero has no entry in the key.
      if (!append_key_value(spec, sel.key.index, rec.data(), e.value)) continue;
    }
    entries.push_back(std::move(e));
  }
  if (rc != SQLITE_DONE) return rc;
  std::sort(entries.begin(), entries.end(), entry_less);
  sel.entries = std::move(entries);
  return SQLITE_OK;
}

}  // namespace
}  // namespace storage_detail

using namespace storage_detail;

uint64_t KeyedFile::select(Key key, std::vector<FieldMatch> matches) {
  if (!impl_) {
    error_.set(err::FileNotOpen);
    return 0;
  }
  if (!impl_->has_key(key)) {
    error_.set(err::InvalidKeyFile);
    return 0;
  }
  auto sel = std::make_unique<Selection>();
  sel->key = key;
  for (FieldMatch& m : matches) {
    const FieldSpec* field = nullptr;
    for (const FieldSpec& f : spec_.fields)
      if (std::string_view(f.name) == m.field && f.count == 1 && f.kind != FieldKind::Memo &&
          (f.kind == FieldKind::String) != m.is_number)
        field = &f;
    assert(field && "a selection matches single text or number fields of the layout");
    if (!field) {
      error_.set(err::InvalidFunctionNumber);
      return 0;
    }
    Selection::Match match;
    match.field = field;
    match.is_number = m.is_number;
    match.number = m.number;
    if (!m.is_number)
      match.text = text_of(reinterpret_cast<const unsigned char*>(m.text.data()), m.text.size());
    sel->matches.push_back(std::move(match));
  }
  sel->id = ++last_selection_id_;
  selections_.push_back(std::move(sel));
  impl_->peeked.valid = false;  // what lies ahead has changed
  error_.clear();
  return last_selection_id_;
}

void KeyedFile::unselect(uint64_t id) {
  auto it = std::find_if(selections_.begin(), selections_.end(),
                         [&](const std::unique_ptr<Selection>& s) { return s->id == id; });
  assert(it != selections_.end());
  if (it == selections_.end()) return;
  selections_.erase(it);
  if (impl_) impl_->peeked.valid = false;
}

int KeyedFile::selection_on(Key key, Selection*& out, bool build) {
  out = nullptr;
  for (auto it = selections_.rbegin(); it != selections_.rend(); ++it)
    if ((*it)->key == key) {
      out = it->get();
      break;
    }
  if (!out || !build) return SQLITE_OK;
  // A reader's file is written by a running copy beside it, which the write count cannot see;
  // the data version shows what it committed since.
  int64_t version = 0;
  if (read_only_) {
    Impl& impl = *impl_;
    int rc = impl.data_version.s
                 ? SQLITE_OK
                 : impl.data_version.prepare(impl.db.db, "PRAGMA main.data_version");
    if (!rc) rc = sqlite3_step(impl.data_version.s);
    if (rc == SQLITE_ROW) version = sqlite3_column_int64(impl.data_version.s, 0);
    sqlite3_reset(impl.data_version.s);
    if (rc != SQLITE_ROW) return rc == SQLITE_DONE ? SQLITE_ERROR : rc;
  }
  if (out->built && out->built_at == changes_ && out->built_version == version) return SQLITE_OK;
  out->built = false;
  if (int rc = build_entries(impl_->db.db, spec_, *out)) return rc;
  out->built = true;
  out->built_at = changes_;
  out->built_version = version;
  return SQLITE_OK;
}

KeySelection::KeySelection(KeyedFile& file, Key key, std::vector<FieldMatch> matches)
    : file_(file), id_(file.select(key, std::move(matches))) {}

void KeySelection::release() {
  if (!id_) return;
  file_.unselect(id_);
  id_ = 0;
}

}  // namespace corvane::platform
