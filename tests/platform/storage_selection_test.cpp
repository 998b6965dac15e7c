// Selections on a key, against a model: random notes of three kinds, few of them matching;
// random positioning, reading, stepping back, end tests and writes (records that start or
// stop matching among them) while selections come and go, on the file and on a sorted list
// of the matching entries, which must agree at every step. Then the walks a browse makes,
// with a selection and with a reader passing over the other records, which must show the same
// rows; and failures of the query, which go the way of every other read failure.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "../temp_dir.h"
#include "platform/files/storage.h"
#include "platform/files/storage_vfs.h"
#include "platform/io/cp437.h"

namespace corvane::platform {
namespace {

struct Note {
  int32_t DATE;
  int32_t TIME;
  char NAME[3];
  char TYPE[1];
};
constexpr FieldSpec kFields[] = {
    {"DATE", FieldKind::Long, offsetof(Note, DATE), 0, 1},
    {"TIME", FieldKind::Long, offsetof(Note, TIME), 0, 1},
    {"NAME", FieldKind::String, offsetof(Note, NAME), 3, 1},
    {"TYPE", FieldKind::String, offsetof(Note, TYPE), 1, 1},
};
constexpr KeySpec kKeys[] = {key_of("KEY_NAME", kFields, {"NAME"}),
                             key_of("KEY_DATE", kFields, {"DATE", "TIME"})};
constexpr IndexSpec kIndexes[] = {index_of("BY_TYPE_NAME", kFields, {"TYPE", "NAME"}),
                                  index_of("BY_TYPE_DATE", kFields, {"TYPE", "DATE"})};
const FileSpec kSpec{"NOTES", "NOTES", sizeof(Note), kFields, kKeys, kIndexes};
constexpr Key KEY_NAME{0}, KEY_DATE{1};
const Key kOrders[] = {KEY_NAME, KEY_DATE, RecordOrder};

std::string field(const char* p, size_t n) {
  return std::string(p, n);
}

// What a selection asks for, and the same test in C++ on a record.
struct Config {
  const char* what;
  Key key;
  std::vector<FieldMatch> matches;
  std::function<bool(const Note&)> holds;
};
const std::vector<Config>& configs() {
  static const std::vector<Config> c = {
      {"contact notes of ab by name",
       KEY_NAME,
       {{"TYPE", "C"}, {"NAME", "ab"}},
       [](const Note& n) { return field(n.TYPE, 1) == "C" && field(n.NAME, 3) == "ab "; }},
      {"day notes of date 0 by date",
       KEY_DATE,
       {{"TYPE", "A"}, {"DATE", "", 0, true}},
       [](const Note& n) { return field(n.TYPE, 1) == "A" && n.DATE == 0; }},
      {"day notes of 70000 by name",
       KEY_NAME,
       {{"TYPE", "A"}, {"DATE", "", 70000, true}},
       [](const Note& n) { return field(n.TYPE, 1) == "A" && n.DATE == 70000; }},
      {"contact notes of AB by date (trailing blanks aside)",
       KEY_DATE,
       {{"TYPE", "C"}, {"NAME", "AB "}},
       [](const Note& n) { return field(n.TYPE, 1) == "C" && field(n.NAME, 3) == "AB "; }},
      {"notes of \x82t in record order",
       RecordOrder,
       {{"NAME", "\x82t"}},
       [](const Note& n) { return field(n.NAME, 3) == "\x82t "; }},
  };
  return c;
}

using Value = std::tuple<std::string, int32_t, int32_t>;
using Entry = std::pair<Value, int>;

std::optional<Value> value_of(Key key, const Note& n) {
  if (key == RecordOrder) return Value{};
  if (key == KEY_NAME) {
    std::string name = cp437_upper(std::string(n.NAME, 3));
    if (name == "   ") return std::nullopt;
    return Value{name, 0, 0};
  }
  if (n.DATE == 0 && n.TIME == 0) return std::nullopt;
  return Value{"", n.DATE, n.TIME};
}
Value probe_of(Key key, const Note& n) {
  if (key == KEY_NAME) return Value{cp437_upper(std::string(n.NAME, 3)), 0, 0};
  return key == RecordOrder ? Value{} : Value{"", n.DATE, n.TIME};
}

Note random_note(std::mt19937& rng) {
  static const char* names[] = {"", "ab", "AB", "Ab", "x", "\x82t", "\x90T", " ab"};
  static const char* types[] = {"A", "C", "G", "G", "C"};
  static const int32_t dates[] = {0, 0, 1, 70000, 70001, -3};
  static const int32_t times[] = {0, 5, 100};
  Note n;
  std::memset(n.NAME, ' ', 3);
  const char* name = names[rng() % 8];
  std::memcpy(n.NAME, name, std::strlen(name));
  n.TYPE[0] = types[rng() % 5][0];
  n.DATE = dates[rng() % 6];
  n.TIME = times[rng() % 3];
  return n;
}

enum class At { Start, On, Pivot, Before, End, Begin };

struct SelectionRun {
  corvane::testing::TempDir dir;
  Note rec{};
  KeyedFile file{kSpec, dir.path, &rec};
  std::mt19937 rng;
  std::map<int, Note> records;
  std::vector<Note> seen;
  struct Held {
    std::unique_ptr<KeySelection> guard;
    const Config* config;
  };
  std::vector<Held> held;
  std::unique_ptr<KeyCache> cache;
  Key key = RecordOrder;
  At mode = At::Start;
  Entry at;
  bool last_read_ok = false;
  std::ostringstream log;

  explicit SelectionRun(unsigned seed) : rng(seed) {
    file.create();
    EXPECT_EQ(file.error_code(), 0) << file.error_text();
    for (int i = 0; i < 40; ++i) add();
  }
  int pick(int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); }

  // The entries a reader sees on `key`: those of the last selection made on it, if any.
  std::vector<Entry> order() const {
    const Config* sel = nullptr;
    for (const Held& h : held)
      if (h.config->key == key) sel = h.config;
    std::vector<Entry> v;
    for (auto& [r, n] : records)
      if (auto val = value_of(key, n); val && (!sel || sel->holds(n))) v.emplace_back(*val, r);
    std::sort(v.begin(), v.end());
    return v;
  }
  std::optional<Entry> ahead(bool forward) const {
    const std::vector<Entry> v = order();
    if (v.empty()) return std::nullopt;
    auto ge = std::lower_bound(v.begin(), v.end(), at);
    auto gt = std::upper_bound(v.begin(), v.end(), at);
    auto from = [&](auto it) { return it == v.end() ? std::nullopt : std::optional<Entry>(*it); };
    auto before = [&](auto it) {
      return it == v.begin() ? std::nullopt : std::optional<Entry>(*std::prev(it));
    };
    switch (mode) {
      case At::Start:
        return forward ? v.front() : v.back();
      case At::Begin:
        return forward ? std::optional<Entry>(v.front()) : std::nullopt;
      case At::End:
        return forward ? std::nullopt : std::optional<Entry>(v.back());
      case At::On:
        return forward ? from(ge) : before(gt);
      case At::Pivot:
        return forward ? from(gt) : before(ge);
      case At::Before:
        return forward ? from(ge) : before(ge);
    }
    return std::nullopt;
  }

  void add() {
    file.clear();
    rec = random_note(rng);
    file.add();
    ASSERT_EQ(file.error_code(), 0) << log.str();
    records[file.current()] = rec;
    seen.push_back(rec);
    log << "add " << file.current() << "; ";
  }

  void write() {
    const int op = records.empty() ? 0 : pick(3);
    if (op == 0) return add();
    // Mostly the records the selections let through, so that they stop matching.
    auto it = records.begin();
    std::advance(it, pick(static_cast<int>(records.size())));
    if (!held.empty() && pick(2))
      for (auto m = records.begin(); m != records.end(); ++m)
        if (held.back().config->holds(m->second) && pick(3) == 0) it = m;
    file.get(it->first);
    ASSERT_EQ(file.error_code(), 0) << log.str();
    if (op == 1) {
      rec = random_note(rng);
      file.rewrite();
      it->second = rec;
      seen.push_back(rec);
      log << "rewrite " << it->first << "; ";
    } else {
      file.erase();
      log << "erase " << it->first << "; ";
      records.erase(it);
    }
    ASSERT_EQ(file.error_code(), 0) << log.str();
  }

  void position() {
    key = kOrders[pick(3)];
    last_read_ok = false;
    Value bound;
    int record = 0;
    switch (pick(6)) {
      case 0:
        file.clear();
        file.set_start(key);
        mode = At::Start;
        log << "start " << key.index << "; ";
        ASSERT_EQ(file.error_code(), 0) << log.str();
        return;
      case 1:
        file.clear();
        rec = random_note(rng);
        bound = probe_of(key, rec);
        file.set_at_buffer(key);
        log << "ge " << key.index << "; ";
        break;
      case 2:  // as a browse anchors on a row, whose record may since have changed or gone
        rec = seen[static_cast<size_t>(pick(static_cast<int>(seen.size())))];
        record = 1 + pick(static_cast<int>(seen.size()) + 1);
        bound = probe_of(key, rec);
        file.set_at(key, record);
        log << "at " << key.index << ":" << record << "; ";
        break;
      case 3:
        file.clear(Fill::Lowest);
        bound = probe_of(key, rec);
        file.set_at_buffer(key);
        log << "lowest " << key.index << "; ";
        break;
      case 4:
        file.clear(Fill::Highest);
        file.set_start(key);
        mode = At::Start;
        log << "highest-start " << key.index << "; ";
        ASSERT_EQ(file.error_code(), 0) << log.str();
        return;
      case 5:
        file.clear(Fill::Highest);
        bound = probe_of(key, rec);
        file.set_at_buffer(key);
        log << "highest-ge " << key.index << "; ";
        break;
    }
    ASSERT_EQ(file.error_code(), 0) << log.str();
    const std::vector<Entry> v = order();
    auto it = std::lower_bound(v.begin(), v.end(), Entry{bound, record});
    mode = it == v.end() ? At::End : At::On;
    if (it != v.end()) at = *it;
  }

  void read(bool forward) {
    const std::optional<Entry> want = ahead(forward);
    forward ? file.next() : file.previous();
    log << (forward ? "next" : "prev");
    if (!want) {
      ASSERT_EQ(file.error_code(), err::EndOfFile) << log.str();
      mode = forward ? At::End : At::Begin;
      last_read_ok = false;
      log << " end; ";
      return;
    }
    ASSERT_EQ(file.error_code(), 0) << log.str();
    log << " " << file.current() << "; ";
    ASSERT_EQ(file.current(), want->second) << log.str();
    ASSERT_EQ(std::memcmp(&rec, &records.at(want->second), sizeof(Note)), 0) << log.str();
    mode = At::Pivot;
    at = *want;
    last_read_ok = true;
  }

  void select_or_release() {
    if (held.size() < 3 && (held.empty() || pick(2))) {
      const Config& c = configs()[static_cast<size_t>(pick(static_cast<int>(configs().size())))];
      held.push_back({std::make_unique<KeySelection>(file, c.key, c.matches), &c});
      ASSERT_TRUE(held.back().guard->held()) << log.str();
      ASSERT_EQ(file.error_code(), 0) << log.str();
      log << "select " << c.what << "; ";
    } else {
      // Guards need not end in the order they were made.
      const size_t i = static_cast<size_t>(pick(static_cast<int>(held.size())));
      log << "release " << held[i].config->what << "; ";
      held.erase(held.begin() + static_cast<long>(i));
    }
  }

  void step() {
    const int op = pick(22);
    if (op < 4) return write();
    if (op < 7) return position();
    if (op < 15) return read(op % 2 == 0);
    if (op < 16 && last_read_ok) {
      file.skip_back();
      mode = At::Before;
      last_read_ok = false;
      log << "skip; ";
      return;
    }
    if (op < 18) {
      const bool eof = file.eof(), bof = file.bof();
      ASSERT_EQ(eof, !ahead(true).has_value()) << log.str() << " eof";
      ASSERT_EQ(bof, !ahead(false).has_value()) << log.str() << " bof";
      return;
    }
    if (op < 21) return select_or_release();
    // The key cache comes and goes, and the file is closed and opened again beneath the
    // selections, which hold on.
    if (pick(2)) {
      cache = cache ? nullptr : std::make_unique<KeyCache>(file, KEY_NAME);
      log << "cache; ";
    } else {
      file.close();
      file.open();
      ASSERT_EQ(file.error_code(), 0) << log.str();
      mode = At::Start;
      key = RecordOrder;  // a fresh open reads from the start in record order
      file.set_start(key);
      last_read_ok = false;
      log << "reopen; ";
    }
  }
};

TEST(StorageSelection, EveryReadUnderSelectionsAgreesWithTheModel) {
  for (unsigned seed : {3u, 11u, 20250101u}) {
    SelectionRun run(seed);
    for (int i = 0; i < 1500 && !::testing::Test::HasFatalFailure(); ++i) run.step();
    if (::testing::Test::HasFatalFailure()) return;
  }
}

// The pages a browse builds: the first page, pages forward, the last page and pages back, and
// a page from a locator value, each as a run of one-row fetches. With a selection held the
// reads see only the matching records; without one the reader passes over the others; the
// rows must be the same. Writes between the walks change which records match.
TEST(StorageSelection, BrowseWalksShowTheRowsOfAReaderPassingOverTheOthers) {
  for (const Config& c : configs()) {
    if (c.key == RecordOrder) continue;
    SelectionRun run(5);
    auto walk = [&](const std::function<void()>& start, bool forward, bool filter) {
      std::vector<int> rows;
      start();
      for (int fetch = 0; fetch < 60; ++fetch) {
        if (forward ? run.file.eof() : run.file.bof()) break;
        forward ? run.file.next() : run.file.previous();
        if (!run.file.error_text().empty()) break;
        if (!filter || c.holds(run.rec)) rows.push_back(run.file.current());
      }
      return rows;
    };
    const std::vector<std::pair<std::function<void()>, bool>> starts = {
        {[&] { run.file.clear(Fill::Lowest), run.file.set_start(c.key); }, true},
        {[&] { run.file.clear(Fill::Highest), run.file.set_start(c.key); }, false},
        {[&] {
           run.file.clear(), std::memcpy(run.rec.NAME, "AB", 2), run.rec.DATE = 1;
           run.file.set_at_buffer(c.key);
         },
         true},
    };
    for (int round = 0; round < 30; ++round) {
      for (auto& [start, forward] : starts) {
        const std::vector<int> passing = walk(start, forward, true);
        KeySelection sel(run.file, c.key, c.matches);
        const std::vector<int> selected = walk(start, forward, false);
        EXPECT_EQ(selected, passing) << c.what << ", round " << round;
        // Anchoring on a row and going on from it, as Down and PgDn do.
        if (selected.size() >= 2) {
          run.file.get(selected[0]);
          run.file.set_at(c.key, selected[0]);
          forward ? run.file.next() : run.file.previous();
          EXPECT_EQ(run.file.current(), selected[0]) << c.what;
          forward ? run.file.next() : run.file.previous();
          EXPECT_EQ(run.file.current(), selected[1]) << c.what;
        }
      }
      for (int w = 0; w < 4; ++w) run.write();
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
}

// A reader walking forward goes through a selection's records with one statement instead of
// keeping its entries. From every start (the first entry, a key value, an entry and its
// record, and stepping back from there, which takes the entries) it must meet the records a
// reader passing over the others meets, in the same order: on a sound file, on one without
// its indexes, and on damaged ones whose numbers lie outside the 32 bits the key keeps of
// them (in the first component of the date key, and in the second).
TEST(StorageSelection, AReadersForwardWalkMeetsTheRecordsOfAReaderPassingOverTheOthers) {
  const char* const files[] = {
      "",
      "DROP INDEX BY_TYPE_NAME; DROP INDEX BY_TYPE_DATE",
      "UPDATE records SET DATE = DATE + 4294967296 WHERE DATE != 0 AND TYPE = 'C' AND RECNO % 3 = 0",
      "UPDATE records SET TIME = TIME - 4294967296 WHERE RECNO % 2 = 0",
  };
  for (const char* damage : files) {
    SCOPED_TRACE(damage);
    SelectionRun run(7);
    for (int i = 0; i < 160; ++i) run.add();
    run.file.close();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(run.file.data_path().c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, damage, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);

    Note rec{};
    KeyedFile reader{kSpec, run.dir.path, &rec};
    reader.open_read_only();
    ASSERT_EQ(reader.error_code(), 0) << reader.error_text();
    for (const Config& c : configs()) {
      SCOPED_TRACE(c.what);
      const auto walk = [&](const std::function<void()>& start, bool filter) {
        std::vector<int> rows;
        start();
        while (true) {
          reader.next();
          if (reader.error_code() == err::EndOfFile) break;
          EXPECT_EQ(reader.error_code(), 0) << reader.error_text();
          if (reader.error_code() != 0) break;
          if (!filter || c.holds(rec)) rows.push_back(reader.current());
        }
        return rows;
      };
      const std::vector<std::function<void()>> starts = {
          [&] { reader.clear(Fill::Lowest), reader.set_start(c.key); },
          [&] { reader.clear(Fill::Lowest), reader.set_at_buffer(c.key); },
          [&] {
            reader.clear(), std::memcpy(rec.NAME, "AB", 2), rec.DATE = 1;
            reader.set_at_buffer(c.key);
          },
          [&] { reader.clear(), rec.DATE = 70000, rec.TIME = 5, reader.set_at_buffer(c.key); },
      };
      for (size_t s = 0; s < starts.size(); ++s) {
        const std::vector<int> passing = walk(starts[s], true);
        KeySelection sel(reader, c.key, c.matches);
        const std::vector<int> selected = walk(starts[s], false);
        EXPECT_EQ(selected, passing) << "start " << s;
        // On an entry and its record, then back and forth from it.
        if (selected.size() < 3) continue;
        reader.get(selected[1]);
        reader.set_at(c.key, selected[1]);
        reader.next();
        EXPECT_EQ(reader.current(), selected[1]);
        reader.previous();
        EXPECT_EQ(reader.current(), selected[0]);
        reader.next();
        EXPECT_EQ(reader.current(), selected[1]);
        reader.next();
        EXPECT_EQ(reader.current(), selected[2]);
      }
    }
  }
}

TEST(StorageSelection, ASelectionOnAClosedFileOrAMissingKeyIsRefused) {
  corvane::testing::TempDir dir;
  Note rec{};
  KeyedFile file{kSpec, dir.path, &rec};
  {
    KeySelection sel(file, KEY_NAME, {{"TYPE", "C"}});
    EXPECT_FALSE(sel.held());
    EXPECT_EQ(file.error_code(), err::FileNotOpen);
  }
  file.create();
  KeySelection sel(file, Key{7}, {{"TYPE", "C"}});
  EXPECT_FALSE(sel.held());
  EXPECT_EQ(file.error_code(), err::InvalidKeyFile);
#ifdef NDEBUG  // a field the layout cannot match is a fault of the caller, asserted in debug
  // (and in the sanitized libraries, which keep their assertions)
  if (!corvane::testing::sanitized())
  for (const FieldMatch& m :
       {FieldMatch{"NONE", "C"}, FieldMatch{"DATE", "C"}, FieldMatch{"NAME", "", 1, true}}) {
    KeySelection bad(file, KEY_NAME, {m});
    EXPECT_FALSE(bad.held()) << m.field;
    EXPECT_EQ(file.error_code(), err::InvalidFunctionNumber) << m.field;
  }
#endif
}

struct Report {
  std::string operation;
  int code;
};

// The matching records are looked up when the selection is first read after a write: a disk
// failing then fails the positioning or the read, with its report, as without a selection.
TEST(StorageSelection, AFailingQuerySetsTheErrorAndReportsTheOperation) {
  const std::vector<std::pair<const char*, std::function<void(KeyedFile&)>>> ops = {
      {fatal_op::Set.data(), [](KeyedFile& f) { f.set_at(KEY_DATE, 0); }},
      {fatal_op::Next.data(), [](KeyedFile& f) { f.next(); }},
      {fatal_op::Next.data(), [](KeyedFile& f) { (void)f.eof(); }},
      {fatal_op::Previous.data(), [](KeyedFile& f) { f.previous(); }},
      {fatal_op::Previous.data(), [](KeyedFile& f) { (void)f.bof(); }},
  };
  for (const auto& [operation, op] : ops) {
    corvane::testing::TempDir dir;
    Note rec{};
    KeyedFile file{kSpec, dir.path, &rec};
    fault_vfs::reset();
    file.use_vfs(fault_vfs::install());
    file.create();
    std::vector<Report> reports;
    file.on_fatal([&](std::string_view o, int code, std::string_view) {
      reports.push_back({std::string(o), code});
    });
    KeySelection sel(file, KEY_DATE, {{"TYPE", "A"}, {"DATE", "", 0, true}});
    file.clear();
    rec.TYPE[0] = 'A';
    rec.TIME = 9;
    file.add();
    ASSERT_EQ(file.error_code(), 0);
    file.clear();
    file.set_start(KEY_DATE);
    fault_vfs::fail_read_at(1, true);
    op(file);
    ASSERT_TRUE(fault_vfs::failed()) << operation << ": no read reached the disk";
    fault_vfs::reset();
    EXPECT_EQ(file.error_code(), err::CriticalErrorAbort) << operation;
    ASSERT_EQ(reports.size(), 1u) << operation;
    EXPECT_EQ(reports[0].operation, operation);
    // The disk back, the same selection reads the record.
    file.clear();
    file.set_start(KEY_DATE);
    file.next();
    EXPECT_EQ(file.error_code(), 0) << operation;
    EXPECT_EQ(file.current(), 1) << operation;
  }
}

}  // namespace
}  // namespace corvane::platform
