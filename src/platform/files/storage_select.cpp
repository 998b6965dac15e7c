// Selections on a key: a reader that would pass over most of a key's records (a day's few
// notes among a million) asks for only the records whose fields hold given values. The
// entries of those records are found by one query on the records table (over its indexes
// where the layout declares them) and kept in memory in key order; the walk on that key then
// looks them up there instead of in the key table. A write through the file, or opening it
// again, makes them stale, and the next read builds them afresh.
#include <algorithm>
#include <cassert>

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
  std::string where;
  for (const KeyedFile::Selection::Match& m : sel.matches)
    where += (where.empty() ? " WHERE " : " AND ") + quoted(m.field->name) + " = ?";
  Stmt st;
  if (int rc = st.prepare(db, "SELECT " + cols + " FROM main.records" + where)) return rc;
  int param = 1;
  for (const KeyedFile::Selection::Match& m : sel.matches) {
    int rc = m.is_number ? sqlite3_bind_int64(st.s, param, m.number)
                         : sqlite3_bind_text(st.s, param, m.text.data(),
                                             static_cast<int>(m.text.size()), SQLITE_STATIC);
    if (rc) return rc;
    ++param;
  }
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

int KeyedFile::selection_on(Key key, Selection*& out) {
  out = nullptr;
  for (auto it = selections_.rbegin(); it != selections_.rend(); ++it)
    if ((*it)->key == key) {
      out = it->get();
      break;
    }
  if (!out) return SQLITE_OK;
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
