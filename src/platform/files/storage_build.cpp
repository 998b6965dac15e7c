// Writing whole files: a new empty data file with its key file, the keys built afresh from
// the records (in bounded memory, however many there are), and compaction. Each new file is
// written beside the old one, synced, and put in place by rename, so a crash leaves the old
// file or the new one.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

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

// ---------------------------------------------------------------- sorting the key entries

// The keys of a large file do not fit in memory together, so each key's entries are sorted in
// runs of bounded size, the runs kept in one scratch file, and merged as they go into the key
// file: inserted in key order, each entry lands at the end of its table.
constexpr size_t kHeldBytes = 8 << 20;  // entries of all keys waiting to be sorted
// Read ahead of the runs of one merge, together: the runs of a key are merged in one pass,
// each through a window of its share (a file too large for that would have thousands of runs).
constexpr size_t kMergeBytes = 8 << 20;
// The most one call of a VFS reads or writes: SQLite's own never move more than a page at a
// time, and the unix VFS quietly refuses larger writes as a full disk.
constexpr size_t kChunkBytes = 1 << 16;

// SQLite's own unnamed temporary file, opened through the files' VFS (so a full disk or an
// injected fault reaches it as it reaches the key file): off the directory from the moment it
// is open, and released when closed, however the rebuild ends.
class ScratchFile {
 public:
  explicit ScratchFile(const char* vfs) : vfs_(vfs) {}
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;
  ~ScratchFile() {
    if (file_ && file_->pMethods) file_->pMethods->xClose(file_);
  }

  uint64_t size() const { return size_; }
  // Appends n bytes at the end, opening the file with the first: rc.
  int append(const char* p, size_t n) {
    if (!file_)
      if (int rc = open()) return rc;
    while (n > 0) {
      int chunk = static_cast<int>(std::min(n, kChunkBytes));
      if (int rc = file_->pMethods->xWrite(file_, p, chunk, static_cast<int64_t>(size_))) return rc;
      size_ += static_cast<uint64_t>(chunk);
      p += chunk;
      n -= static_cast<size_t>(chunk);
    }
    return SQLITE_OK;
  }
  // rc. requires: the bytes were written.
  int read(uint64_t at, char* p, size_t n) {
    while (n > 0) {
      int chunk = static_cast<int>(std::min(n, kChunkBytes));
      if (int rc = file_->pMethods->xRead(file_, p, chunk, static_cast<int64_t>(at))) return rc;
      at += static_cast<uint64_t>(chunk);
      p += chunk;
      n -= static_cast<size_t>(chunk);
    }
    return SQLITE_OK;
  }

 private:
  int open() {
    sqlite3_vfs* vfs = sqlite3_vfs_find(vfs_);
    if (!vfs) return SQLITE_ERROR;
    mem_.reset(
        new std::max_align_t[(static_cast<size_t>(vfs->szOsFile) + sizeof(std::max_align_t) - 1) /
                             sizeof(std::max_align_t)]);
    auto* f = reinterpret_cast<sqlite3_file*>(mem_.get());
    f->pMethods = nullptr;
    int out = 0;
    int rc = vfs->xOpen(vfs, nullptr, f,
                        SQLITE_OPEN_TEMP_JOURNAL | SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE |
                            SQLITE_OPEN_EXCLUSIVE | SQLITE_OPEN_DELETEONCLOSE,
                        &out);
    if (rc != SQLITE_OK) {
      if (f->pMethods) f->pMethods->xClose(f);
      mem_.reset();
      return rc;
    }
    file_ = f;
    return SQLITE_OK;
  }

  const char* vfs_;  // nullptr: SQLite's default
  std::unique_ptr<std::max_align_t[]> mem_;
  sqlite3_file* file_ = nullptr;
  uint64_t size_ = 0;
};

// Entries of one key as they are held and kept in runs: the value's bytes (every value of a
// key has the same width), then the record number. Values compare as bytes, the record
// number after them, as the key table orders them.
struct EntryLayout {
  size_t width = 0;
  size_t stride() const { return width + sizeof(int64_t); }
  int64_t record(const char* e) const {
    int64_t r;
    std::memcpy(&r, e + width, sizeof r);
    return r;
  }
  bool less(const char* a, const char* b) const {
    int c = std::memcmp(a, b, width);
    return c < 0 || (c == 0 && record(a) < record(b));
  }
};

struct Run {
  uint64_t offset = 0, count = 0;
};

// Reads one run back through a window of the scratch file.
class RunReader {
 public:
  RunReader(const Run& run, size_t stride, size_t window)
      : at_(run.offset), left_(run.count), stride_(stride) {
    buf_.resize(std::max<uint64_t>(1, std::min<uint64_t>(window / stride, run.count)) * stride);
  }
  bool done() const { return pos_ == end_ && left_ == 0; }
  const char* current() const { return buf_.data() + pos_; }
  // Moves to the next entry (the first, on the first call): rc.
  int advance(ScratchFile& file) {
    if (end_ > 0) pos_ += stride_;
    if (pos_ < end_ || left_ == 0) return SQLITE_OK;
    const uint64_t n = std::min<uint64_t>(left_, buf_.size() / stride_);
    if (int rc = file.read(at_, buf_.data(), n * stride_)) return rc;
    at_ += n * stride_;
    left_ -= n;
    pos_ = 0;
    end_ = n * stride_;
    return SQLITE_OK;
  }

 private:
  uint64_t at_, left_;
  size_t stride_;
  std::string buf_;
  size_t pos_ = 0, end_ = 0;
};

// The entries of several runs in key order, one at a time.
class RunMerge {
 public:
  RunMerge(ScratchFile& file, const EntryLayout& layout) : file_(file), layout_(layout) {}
  RunMerge(const RunMerge&) = delete;
  RunMerge& operator=(const RunMerge&) = delete;

  // rc. requires: n >= 1.
  int start(const Run* runs, size_t n) {
    readers_.clear();
    readers_.reserve(n);
    heap_.clear();
    last_ = nullptr;
    for (size_t i = 0; i < n; ++i) {
      readers_.emplace_back(runs[i], layout_.stride(), kMergeBytes / n);
      if (int rc = readers_.back().advance(file_)) return rc;
    }
    for (RunReader& r : readers_)
      if (!r.done()) heap_.push_back(&r);
    std::make_heap(heap_.begin(), heap_.end(), After{layout_});
    return SQLITE_OK;
  }
  // The next entry, or nullptr after the last: rc. The entry stays valid until the next call.
  int next(const char*& entry) {
    if (last_) {  // the run of the entry handed out last moves on only now
      if (int rc = last_->advance(file_)) return rc;
      if (!last_->done()) {
        heap_.push_back(last_);
        std::push_heap(heap_.begin(), heap_.end(), After{layout_});
      }
      last_ = nullptr;
    }
    if (heap_.empty()) {
      entry = nullptr;
      return SQLITE_OK;
    }
    std::pop_heap(heap_.begin(), heap_.end(), After{layout_});
    last_ = heap_.back();
    heap_.pop_back();
    entry = last_->current();
    return SQLITE_OK;
  }

 private:
  struct After {  // for a heap with the smallest entry on top
    const EntryLayout& layout;
    bool operator()(const RunReader* a, const RunReader* b) const {
      return layout.less(b->current(), a->current());
    }
  };
  ScratchFile& file_;
  const EntryLayout& layout_;
  std::vector<RunReader> readers_;
  std::vector<RunReader*> heap_;
  RunReader* last_ = nullptr;
};

// Entries of one key in record order (as the scan gathers them), sorted into key order: only
// memory is touched, so that it can run on a thread of its own beside the scan.
std::string sorted_entries(const std::string& held, const EntryLayout& layout) {
  // Among equal values the earlier position is the lower record number, so the sort
  // compares the value's first eight bytes as a number, then the rest, then the position.
  struct Item {
    uint64_t head;
    uint32_t pos;
  };
  const size_t stride = layout.stride(), w = layout.width, n = held.size() / stride;
  const size_t head = std::min<size_t>(w, 8);
  const char* base = held.data();
  std::vector<Item> order(n);
  for (size_t i = 0; i < n; ++i) {
    uint64_t h = 0;
    const auto* v = reinterpret_cast<const unsigned char*>(base + i * stride);
    for (size_t b = 0; b < 8; ++b) h = (h << 8) | (b < head ? v[b] : 0);
    order[i] = {h, static_cast<uint32_t>(i)};
  }
  std::sort(order.begin(), order.end(), [&](const Item& a, const Item& b) {
    if (a.head != b.head) return a.head < b.head;
    if (w > 8) {
      int c =
          std::memcmp(base + size_t{a.pos} * stride + 8, base + size_t{b.pos} * stride + 8, w - 8);
      if (c != 0) return c < 0;
    }
    return a.pos < b.pos;
  });
  std::string out(held.size(), '\0');
  char* to = out.data();
  for (const Item& it : order) {
    std::memcpy(to, base + size_t{it.pos} * stride, stride);
    to += stride;
  }
  return out;
}

// The entries of one key: gathered in record order, then read back in key order.
class KeyEntries {
 public:
  KeyEntries(size_t width, ScratchFile& file) : file_(file), merge_(file, layout_) {
    layout_.width = width;
  }
  KeyEntries(const KeyEntries&) = delete;
  KeyEntries& operator=(const KeyEntries&) = delete;

  const EntryLayout& layout() const { return layout_; }
  size_t width() const { return layout_.width; }
  size_t held() const { return held_.size(); }
  // Adds the record's entry, if it has one (a record whose components are all blank or zero
  // has none): the bytes now held.
  size_t add(const FileSpec& spec, int key_index, const unsigned char* rec, int64_t record) {
    const size_t at = held_.size();
    if (!append_key_value(spec, key_index, rec, held_)) {
      held_.resize(at);
      return 0;
    }
    held_.append(reinterpret_cast<const char*>(&record), sizeof record);
    return held_.size() - at;
  }
  // The entries held, for sorting into a run elsewhere; none are held after.
  std::string take_held() { return std::exchange(held_, std::string()); }
  // Writes entries in key order to the scratch file as one more run: rc.
  int add_run(const std::string& sorted) {
    Run run{file_.size(), sorted.size() / layout_.stride()};
    if (int rc = file_.append(sorted.data(), sorted.size())) return rc;
    runs_.push_back(run);
    return SQLITE_OK;
  }

  // Gets ready to hand out every entry in key order: rc.
  int start() {
    read_ = 0;
    if (runs_.empty()) {  // all in memory
      sorted_ = sorted_entries(take_held(), layout_);
      return SQLITE_OK;
    }
    if (held() > 0)
      if (int rc = add_run(sorted_entries(take_held(), layout_))) return rc;
    return merge_.start(runs_.data(), runs_.size());
  }
  // The next entry in key order, or nullptr after the last: rc. requires: start().
  int next(const char*& entry) {
    if (!runs_.empty()) return merge_.next(entry);
    entry = read_ < sorted_.size() ? sorted_.data() + read_ : nullptr;
    read_ += layout_.stride();
    return SQLITE_OK;
  }
  int64_t record(const char* entry) const { return layout_.record(entry); }
  // Lets go of the memory of the entries in memory.
  void release() {
    std::string().swap(held_);
    std::string().swap(sorted_);
  }

 private:
  ScratchFile& file_;
  EntryLayout layout_;
  std::string held_;    // entries not yet in a run, in record order
  std::string sorted_;  // all the entries, in key order, when they fitted in memory
  size_t read_ = 0;
  std::vector<Run> runs_;
  RunMerge merge_;
};

// One sort at a time beside the scan: a key's entries go to it when memory is full, and come
// back sorted, to be written out as a run (by the scanning thread, the only one that touches
// a file), when the next ones go or the scan ends.
class BackgroundSort {
 public:
  BackgroundSort() = default;
  BackgroundSort(const BackgroundSort&) = delete;
  BackgroundSort& operator=(const BackgroundSort&) = delete;
  ~BackgroundSort() {
    if (thread_.joinable()) thread_.join();
  }

  // Takes the entries `key` holds to sort, once the sort before is written: rc of that.
  int hand_over(KeyEntries& key) {
    if (int rc = finish()) return rc;
    key_ = &key;
    input_ = key.take_held();
    try {
      thread_ = std::thread([this] { output_ = sorted_entries(input_, key_->layout()); });
    } catch (const std::system_error&) {
      output_ = sorted_entries(input_, key_->layout());  // no thread to be had: sort here
    }
    return SQLITE_OK;
  }
  // Waits for the sort in progress, if any, and writes its run: rc.
  int finish() {
    if (!key_) return SQLITE_OK;
    if (thread_.joinable()) thread_.join();
    std::string().swap(input_);
    int rc = std::exchange(key_, nullptr)->add_run(output_);
    std::string().swap(output_);
    return rc;
  }

 private:
  std::thread thread_;
  KeyEntries* key_ = nullptr;
  std::string input_, output_;
};

// A virtual table through which one key's entries, in key order, go into its key table in a
// single INSERT ... SELECT: far cheaper than a statement per entry. It lives only on the
// connection that writes the new key file (nothing of it is in the file), eponymous, so it
// needs no CREATE: the table "key_entries" reads whatever `feed` is set to.
struct EntryFeed {
  KeyEntries* key = nullptr;
};

struct FeedTable {
  sqlite3_vtab base{};
  EntryFeed* feed = nullptr;
};
struct FeedCursor {
  sqlite3_vtab_cursor base{};
  EntryFeed* feed = nullptr;
  const char* entry = nullptr;
  int64_t rowid = 0;
};

int feed_connect(sqlite3* db, void* aux, int, const char* const*, sqlite3_vtab** out, char**) {
  if (int rc = sqlite3_declare_vtab(db, "CREATE TABLE x(value BLOB, record INTEGER)")) return rc;
  sqlite3_vtab_config(db, SQLITE_VTAB_DIRECTONLY);  // never from a trigger or a view
  auto* t = new (std::nothrow) FeedTable;
  if (!t) return SQLITE_NOMEM;
  t->feed = static_cast<EntryFeed*>(aux);
  *out = &t->base;
  return SQLITE_OK;
}
int feed_disconnect(sqlite3_vtab* t) {
  delete reinterpret_cast<FeedTable*>(t);
  return SQLITE_OK;
}
int feed_best_index(sqlite3_vtab*, sqlite3_index_info* info) {
  info->estimatedCost = 1;
  return SQLITE_OK;
}
int feed_open(sqlite3_vtab* t, sqlite3_vtab_cursor** out) {
  auto* c = new (std::nothrow) FeedCursor;
  if (!c) return SQLITE_NOMEM;
  c->feed = reinterpret_cast<FeedTable*>(t)->feed;
  *out = &c->base;
  return SQLITE_OK;
}
int feed_close(sqlite3_vtab_cursor* c) {
  delete reinterpret_cast<FeedCursor*>(c);
  return SQLITE_OK;
}
int feed_next(sqlite3_vtab_cursor* base) {
  auto* c = reinterpret_cast<FeedCursor*>(base);
  ++c->rowid;
  return c->feed->key ? c->feed->key->next(c->entry) : (c->entry = nullptr, SQLITE_OK);
}
int feed_filter(sqlite3_vtab_cursor* base, int, const char*, int, sqlite3_value**) {
  reinterpret_cast<FeedCursor*>(base)->rowid = 0;
  return feed_next(base);
}
int feed_eof(sqlite3_vtab_cursor* base) {
  return reinterpret_cast<FeedCursor*>(base)->entry == nullptr;
}
int feed_column(sqlite3_vtab_cursor* base, sqlite3_context* ctx, int i) {
  auto* c = reinterpret_cast<FeedCursor*>(base);
  const KeyEntries& key = *c->feed->key;
  if (i == 0) {
    sqlite3_result_blob(ctx, c->entry, static_cast<int>(key.width()), SQLITE_TRANSIENT);
  } else {
    sqlite3_result_int64(ctx, key.record(c->entry));
  }
  return SQLITE_OK;
}
int feed_rowid(sqlite3_vtab_cursor* base, sqlite3_int64* out) {
  *out = reinterpret_cast<FeedCursor*>(base)->rowid;
  return SQLITE_OK;
}

const sqlite3_module kFeedModule = [] {
  sqlite3_module m{};
  m.xConnect = feed_connect;  // no xCreate: eponymous only
  m.xBestIndex = feed_best_index;
  m.xDisconnect = feed_disconnect;
  m.xDestroy = feed_disconnect;
  m.xOpen = feed_open;
  m.xClose = feed_close;
  m.xFilter = feed_filter;
  m.xNext = feed_next;
  m.xEof = feed_eof;
  m.xColumn = feed_column;
  m.xRowid = feed_rowid;
  return m;
}();

// Builds every key of the records in `src` (schema main) into a new key file at `path`,
// sorting in `memory` bytes (0: kHeldBytes).
int build_key_file(sqlite3* src, const FileSpec& spec, const fs::path& path, int64_t generation,
                   const char* vfs, size_t memory) {
  const size_t held_bytes = memory ? memory : kHeldBytes;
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

  const size_t nkeys = spec.keys.size();
  std::vector<unsigned char> rec(spec.record_size, 0);
  ScratchFile runs(vfs);
  std::vector<std::unique_ptr<KeyEntries>> keys;
  for (size_t k = 0; k < nkeys; ++k) {
    std::string blank;  // for its width: every value of a key is as wide
    (void)append_key_value(spec, static_cast<int>(k), rec.data(), blank);
    keys.push_back(std::make_unique<KeyEntries>(blank.size(), runs));
  }
  size_t held = 0;
  BackgroundSort sorter;
  while ((rc = sqlite3_step(scan.s)) == SQLITE_ROW) {
    int col = 1;
    for (int fi : fields) col = load_field(scan.s, spec.fields[fi], rec.data(), col);
    const int64_t recno = sqlite3_column_int64(scan.s, 0);
    for (size_t k = 0; k < nkeys; ++k)
      held += keys[k]->add(spec, static_cast<int>(k), rec.data(), recno);
    if (held <= held_bytes) continue;
    // Memory is full: the key holding most is sorted into a run, beside the scan.
    KeyEntries& most = **std::max_element(keys.begin(), keys.end(),
                                          [](auto& a, auto& b) { return a->held() < b->held(); });
    held -= most.held();
    if ((rc = sorter.hand_over(most))) return code_of(rc);
  }
  if (rc != SQLITE_DONE) return code_of(rc);
  if ((rc = sorter.finish())) return code_of(rc);
  scan = Stmt();

  EntryFeed feed;
  return write_scratch_db(
      path, vfs,
      [&](sqlite3* db) {
        int rc2 = create_key_schema(db, "main", spec, generation);
        if (rc2) return rc2;
        if ((rc2 = sqlite3_create_module_v2(db, "key_entries", &kFeedModule, &feed, nullptr)))
          return rc2;
        for (size_t k = 0; k < nkeys; ++k) {
          if ((rc2 = keys[k]->start())) return rc2;
          feed.key = keys[k].get();
          rc2 = exec(db, std::string("INSERT INTO ") + quoted(spec.keys[k].name) +
                             "(value, record) SELECT value, record FROM key_entries");
          feed.key = nullptr;
          if (rc2) return rc2;
          keys[k]->release();  // its memory goes back before the next key's
        }
        return SQLITE_OK;
      },
      // Entries arrive in key order, so a few pages at the end of each table are all that
      // is ever written to; and the pages are our own, just made, so checking each cell when
      // a page comes back from the cache (done for files read from disk) is only cost.
      nullptr, "PRAGMA page_size=65536; PRAGMA cache_size=-4096; PRAGMA cell_size_check=OFF;");
}

}  // namespace

namespace {

// Where a new file goes in place of `p`: p itself, or, when p is a symbolic link to a file of
// ours (`ours` tells), the file it leads to, so that the link stays and what it leads to
// gets the new contents. A link to anything else is replaced itself, as it always was: never
// is a file we did not make written over through a link.
fs::path place_of(const fs::path& p, const std::function<bool(const fs::path&)>& ours) {
  const fs::path target = real_file(p);
  return target == p || !ours(target) ? p : target;
}

}  // namespace

void KeyedFile::create() {
  if (read_only_) return error_.set(err::FileOpenedReadOnly);
  fatal_ = false;
  if (impl_) return error_.set(err::FileAlreadyOpen);
  struct stat st;
  if (::stat(dir_.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return error_.set(err::PathNotFound);
  // Never over an existing data file: creating is for a file that is not there.
  if (file_exists(data_path())) return error_.set(err::AccessDenied);
  if (int code = lock_->acquire()) return error_.set(code, lock_->problem());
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

void KeyedFile::reopen_after(int code, std::string note) {
  if (code) {
    error_.set(code, std::move(note));
  } else {
    open();  // while we still hold the lock, so no other copy slips in between
  }
  lock_->release();
}

void KeyedFile::rebuild_keys() {
  if (read_only_) return error_.set(err::FileOpenedReadOnly);
  fatal_ = false;
  close();
  std::unique_ptr<Impl> data;
  if (Check c = open_checked(spec_, dir_, false, vfs_, *lock_, data))
    return error_.set(c.code, std::move(c.note));
  int64_t gen = 0;
  int code = code_of(read_generation(data->db.db, "main", gen));
  const fs::path key_at =
      place_of(key_path(), [&](const fs::path& p) { return is_key_file_of(spec_, p); });
  const fs::path key_tmp = key_at.string() + ".new";
  forget_temp_failures();
  if (!code && !spec_.keys.empty())
    code = build_key_file(data->db.db, spec_, key_tmp, gen,
                          temp_watch_vfs(vfs_.empty() ? nullptr : vfs_.c_str()), sort_memory_);
  if (!code && !spec_.keys.empty() && ::rename(key_tmp.c_str(), key_at.c_str()) != 0)
    code = errno_code(errno);
  if (!code && !sync_dir(key_at.parent_path())) code = err::CriticalErrorAbort;
  if (code) remove_quietly(key_tmp);
  data.reset();
  reopen_after(code, code ? temp_failure_note() : std::string());
}

void KeyedFile::compact() {
  if (read_only_) return error_.set(err::FileOpenedReadOnly);
  fatal_ = false;
  close();
  std::unique_ptr<Impl> old;
  if (Check c = open_checked(spec_, dir_, false, vfs_, *lock_, old))
    return error_.set(c.code, std::move(c.note));
  sqlite3* db = old->db.db;
  const char* vfs = temp_watch_vfs(vfs_.empty() ? nullptr : vfs_.c_str());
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

  // The data file was just opened and checked: what a link of it leads to is ours.
  const fs::path data_at = place_of(data_path(), [](const fs::path&) { return true; });
  const fs::path key_at =
      place_of(key_path(), [&](const fs::path& p) { return is_key_file_of(spec_, p); });
  // The new generation tells a new data file from the old key file should we stop between
  // the two renames below: the next open then rebuilds the keys of the new records.
  const fs::path data_tmp = data_at.string() + ".new", key_tmp = key_at.string() + ".new";
  const std::string cols = join(column_names(spec_), ", ");
  const fs::path source = data_path();
  forget_temp_failures();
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
    code = open_impl(spec_, data_tmp, key_tmp, false, vfs, fresh).code;
    if (!code) code = build_key_file(fresh->db.db, spec_, key_tmp, gen + 1, vfs, sort_memory_);
  }
  // Each rename is made durable before the next, so the disk never holds the new key file
  // beside the old data file with matching counters.
  if (!code && ::rename(data_tmp.c_str(), data_at.c_str()) != 0) code = errno_code(errno);
  if (!code && !sync_dir(data_at.parent_path())) code = err::CriticalErrorAbort;
  if (!code && !spec_.keys.empty() && ::rename(key_tmp.c_str(), key_at.c_str()) != 0)
    code = errno_code(errno);
  if (!code && !sync_dir(key_at.parent_path())) code = err::CriticalErrorAbort;
  remove_quietly(data_tmp);
  remove_quietly(key_tmp);
  reopen_after(code, code ? temp_failure_note() : std::string());
}

}  // namespace corvane::platform
