// Everything a browse does with a keyed file, in random order, on the file and on a model of
// it: a std::multimap-like sorted list per key of (case-folded value, record number), and a
// cursor that knows only "on an entry", "after the entry read", "before it again" and the two
// ends. Positioning at a value, at a value and record number (also one whose entry is gone),
// at the start, with the buffer cleared to the lowest or highest values; next, previous,
// step back, end and beginning tests; adds, rewrites and deletes, also while browses hold
// the key cache. A date-and-time key orders signed numbers component by component.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "../temp_dir.h"
#include "platform/files/storage.h"
#include "platform/io/cp437.h"

namespace corvane::platform {
namespace {

struct Person {
  char NAME[4];
  int32_t DATE;
  int32_t TIME;
};
constexpr FieldSpec kFields[] = {
    {"NAME", FieldKind::String, offsetof(Person, NAME), 4, 1},
    {"DATE", FieldKind::Long, offsetof(Person, DATE), 0, 1},
    {"TIME", FieldKind::Long, offsetof(Person, TIME), 0, 1},
};
constexpr KeySpec kKeys[] = {key_of("KEY_NAME", kFields, {"NAME"}),
                             key_of("KEY_DATE", kFields, {"DATE", "TIME"})};
const FileSpec kSpec{"PEOPLE", "PEOPLE", sizeof(Person), kFields, kKeys};
const Key kOrders[] = {Key{0}, Key{1}, RecordOrder};

// An entry of the model: the key value as a comparable tuple, then the record number.
using Value = std::tuple<std::string, int32_t, int32_t>;
using Entry = std::pair<Value, int>;

// The model's key value of a buffer; nothing when the record has no entry in that key.
std::optional<Value> value_of(Key key, const Person& p) {
  if (key == RecordOrder) return Value{};
  if (key.index == 0) {
    std::string name = cp437_upper(std::string(p.NAME, 4));
    if (name == "    ") return std::nullopt;
    return Value{name, 0, 0};
  }
  if (p.DATE == 0 && p.TIME == 0) return std::nullopt;
  return Value{"", p.DATE, p.TIME};
}
// The value positioning uses: built from the buffer even when it is blank.
Value probe_of(Key key, const Person& p) {
  if (key.index == 0) return Value{cp437_upper(std::string(p.NAME, 4)), 0, 0};
  return key == RecordOrder ? Value{} : Value{"", p.DATE, p.TIME};
}

enum class At { Start, On, Pivot, Before, End, Begin };

struct Model {
  std::map<int, Person> records;
  Key key = RecordOrder;
  At mode = At::Start;
  Entry at;

  std::vector<Entry> order() const {
    std::vector<Entry> v;
    for (auto& [rec, p] : records)
      if (auto val = value_of(key, p)) v.emplace_back(*val, rec);
    std::sort(v.begin(), v.end());
    return v;
  }
  // The entry the next read in this direction returns, if any.
  std::optional<Entry> ahead(bool forward) const {
    const std::vector<Entry> v = order();
    if (v.empty()) return std::nullopt;
    auto first_ge = std::lower_bound(v.begin(), v.end(), at);
    auto first_gt = std::upper_bound(v.begin(), v.end(), at);
    auto before = [&](std::vector<Entry>::const_iterator it) -> std::optional<Entry> {
      if (it == v.begin()) return std::nullopt;
      return *std::prev(it);
    };
    auto from = [&](std::vector<Entry>::const_iterator it) -> std::optional<Entry> {
      if (it == v.end()) return std::nullopt;
      return *it;
    };
    switch (mode) {
      case At::Start:
        return forward ? v.front() : v.back();
      case At::Begin:
        return forward ? std::optional<Entry>(v.front()) : std::nullopt;
      case At::End:
        return forward ? std::nullopt : std::optional<Entry>(v.back());
      case At::On:
        return forward ? from(first_ge) : before(first_gt);
      case At::Pivot:
        return forward ? from(first_gt) : before(first_ge);
      case At::Before:
        return forward ? from(first_ge) : before(first_ge);
    }
    return std::nullopt;
  }
};

struct ModelRun {
  corvane::testing::TempDir dir;
  Person rec{};
  KeyedFile file{kSpec, dir.path, &rec};
  Model model;
  std::mt19937 rng;
  std::vector<Person> seen;  // every record ever written, to position on gone entries
  std::vector<std::unique_ptr<KeyCache>> browses;
  std::ostringstream log;  // the steps so far, printed when the file and model part
  bool last_read_ok = false;
  // Where positioning and reading go: the file itself, or a reader of it (read_only_steps).
  KeyedFile* reads = &file;

  explicit ModelRun(unsigned seed) : rng(seed) {
    file.create();
    EXPECT_EQ(file.error_code(), 0) << file.error_text();
  }
  int pick(int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); }

  Person random_person() {
    static const char* names[] = {"", "a", "A", "ab", "AB", "b", "\x82t", "\x90T", "zz"};  // é, É
    static const int32_t dates[] = {0, 0, -5, 70000, 70001, INT32_MAX - 1};
    static const int32_t times[] = {0, 1, 2520001, 8640000};
    Person p;
    std::memset(p.NAME, ' ', 4);
    const char* n = names[pick(9)];
    std::memcpy(p.NAME, n, std::strlen(n));
    p.DATE = dates[pick(6)];
    p.TIME = times[pick(4)];
    return p;
  }

  void write() {
    const int op = model.records.empty() ? 0 : pick(3);
    if (op == 0) {
      file.clear();
      rec = random_person();
      file.add();
      ASSERT_EQ(file.error_code(), 0) << log.str();
      model.records[file.current()] = rec;
      seen.push_back(rec);
      log << "add " << file.current() << "; ";
      return;
    }
    auto it = model.records.begin();
    std::advance(it, pick(static_cast<int>(model.records.size())));
    file.get(it->first);
    ASSERT_EQ(file.error_code(), 0) << log.str();
    if (op == 1) {
      rec = random_person();
      file.rewrite();
      it->second = rec;
      seen.push_back(rec);
      log << "rewrite " << it->first << "; ";
    } else {
      file.erase();
      log << "erase " << it->first << "; ";
      model.records.erase(it);
    }
    ASSERT_EQ(file.error_code(), 0) << log.str();
  }

  void position() {
    const Key key = kOrders[pick(3)];
    model.key = key;
    last_read_ok = false;
    switch (pick(6)) {
      case 0:
        reads->clear();
        reads->set_start(key);
        model.mode = At::Start;
        log << "start " << key.index << "; ";
        break;
      case 1: {  // at a value, not less than it
        reads->clear();
        rec = random_person();
        reads->set_at_buffer(key);
        model.mode = At::On;
        model.at = {probe_of(key, rec), 0};
        log << "ge " << key.index << "; ";
        break;
      }
      case 2: {  // at a value and record number, as the browse anchors on a row; the
                 // record may since have changed or gone: then the first entry after it
        if (seen.empty()) return position();
        rec = seen[static_cast<size_t>(pick(static_cast<int>(seen.size())))];
        const int record = 1 + pick(static_cast<int>(seen.size()) + 1);
        reads->set_at(key, record);
        model.mode = At::On;
        model.at = {probe_of(key, rec), record};
        log << "at " << key.index << ":" << record << "; ";
        break;
      }
      case 3:  // lowest values, then at the first entry not less: the first entry
        reads->clear(Fill::Lowest);
        reads->set_at_buffer(key);
        model.mode = At::On;
        model.at = {probe_of(key, rec), 0};
        log << "lowest " << key.index << "; ";
        break;
      case 4:  // the last page: highest values, at the start, then backward
        reads->clear(Fill::Highest);
        reads->set_start(key);
        model.mode = At::Start;
        log << "highest-start " << key.index << "; ";
        break;
      case 5:  // highest values as a value to position at: past every entry of a key
        reads->clear(Fill::Highest);
        reads->set_at_buffer(key);
        model.mode = At::On;
        model.at = {probe_of(key, rec), 0};
        log << "highest-ge " << key.index << "; ";
        break;
    }
    ASSERT_EQ(reads->error_code(), 0) << log.str();
    if (model.mode != At::On) return;
    // Positioning lands on the first entry not less than the bound, which reads in either
    // direction return, or past the end when there is none.
    const std::vector<Entry> v = model.order();
    auto it = std::lower_bound(v.begin(), v.end(), model.at);
    if (it == v.end()) {
      model.mode = At::End;
    } else {
      model.at = *it;
    }
  }

  void read(bool forward) {
    const std::optional<Entry> want = model.ahead(forward);
    forward ? reads->next() : reads->previous();
    log << (forward ? "next" : "prev");
    if (!want) {
      ASSERT_EQ(reads->error_code(), err::EndOfFile) << log.str();
      model.mode = forward ? At::End : At::Begin;
      last_read_ok = false;
      log << " end; ";
      return;
    }
    ASSERT_EQ(reads->error_code(), 0) << log.str();
    log << " " << reads->current() << "; ";
    ASSERT_EQ(reads->current(), want->second) << log.str();
    const Person& p = model.records.at(want->second);
    ASSERT_EQ(std::memcmp(&rec, &p, sizeof(Person)), 0)
        << log.str() << ": the buffer holds another record";
    model.mode = At::Pivot;
    model.at = *want;
    last_read_ok = true;
  }

  void step() {
    const int op = pick(20);
    if (op < 4) return write();
    if (op < 7) return position();
    if (op < 15) return read(op % 2 == 0);
    if (op < 16 && last_read_ok) {
      file.skip_back();
      model.mode = At::Before;
      last_read_ok = false;
      log << "skip; ";
      return;
    }
    if (op < 18) {
      const bool eof = file.eof(), bof = file.bof();
      ASSERT_EQ(eof, !model.ahead(true).has_value()) << log.str() << " eof";
      ASSERT_EQ(bof, !model.ahead(false).has_value()) << log.str() << " bof";
      return;
    }
    if (op == 18 && browses.size() < 3) {
      browses.push_back(std::make_unique<KeyCache>(file, kOrders[pick(2)]));
      ASSERT_TRUE(browses.back()->held()) << log.str();
      log << "cache; ";
    } else if (!browses.empty()) {
      browses.pop_back();
      log << "release; ";
    }
    ASSERT_EQ(file.cache_holders(), static_cast<int>(browses.size()));
  }

  // Positioning and reading only, through a second file object opened read only on the same
  // files, which reads in one view of them from its first read (and forward in one statement
  // while nothing moves it elsewhere).
  void read_only_steps(int count) {
    file.close();
    KeyedFile reader{kSpec, dir.path, &rec};
    reader.open_read_only();
    ASSERT_EQ(reader.error_code(), 0) << reader.error_text();
    reads = &reader;
    model.mode = At::Start;
    reader.set_start(model.key);
    last_read_ok = false;
    log << "read only; ";
    for (int i = 0; i < count && !::testing::Test::HasFatalFailure(); ++i) {
      const int op = pick(20);
      if (op < 3) {
        position();
      } else if (op < 16) {
        // Mostly forward, in runs, as a report walks.
        read(op < 13);
      } else if (op < 17 && last_read_ok) {
        reader.skip_back();
        model.mode = At::Before;
        last_read_ok = false;
        log << "skip; ";
      } else if (op < 19) {
        ASSERT_EQ(reader.eof(), !model.ahead(true).has_value()) << log.str() << " eof";
        ASSERT_EQ(reader.bof(), !model.ahead(false).has_value()) << log.str() << " bof";
      } else if (!model.records.empty()) {
        // A record read by its number leaves the position in the key as it was.
        auto it = model.records.begin();
        std::advance(it, pick(static_cast<int>(model.records.size())));
        reader.get(it->first);
        ASSERT_EQ(reader.error_code(), 0) << log.str();
        log << "get " << it->first << "; ";
      }
    }
    reads = &file;
  }
};

TEST(StorageModel, EveryBrowseOperationAgreesWithTheModel) {
  for (unsigned seed : {7u, 20240601u}) {
    ModelRun run(seed);
    for (int i = 0; i < 1200 && !::testing::Test::HasFatalFailure(); ++i) run.step();
    if (::testing::Test::HasFatalFailure()) return;
    run.browses.clear();
    EXPECT_EQ(run.file.cache_holders(), 0);
  }
}

// The same operations through a reader (open_read_only) of the files the writes left.
TEST(StorageModel, AReaderAgreesWithTheModel) {
  for (unsigned seed : {11u, 20251221u}) {
    ModelRun run(seed);
    for (int i = 0; i < 300 && !::testing::Test::HasFatalFailure(); ++i) run.step();
    run.browses.clear();
    run.read_only_steps(2000);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

// The first and last page of a short file on the date key, as the browse builds them.
TEST(StorageModel, FirstAndLastPageOnADateAndTimeKey) {
  corvane::testing::TempDir dir;
  Person rec{};
  KeyedFile file{kSpec, dir.path, &rec};
  file.create();
  const std::pair<int32_t, int32_t> when[] = {{70001, 0}, {70000, 2520001}, {0, 0},
                                              {70000, 0}, {-5, 8640000},    {0, 100}};
  for (auto [d, t] : when) {
    file.clear();
    rec.DATE = d;
    rec.TIME = t;
    file.add();
  }
  const Key KEY_DATE{1};
  const std::vector<int> ascending = {5, 6, 4, 2, 1};  // no date and no time: not listed
  std::vector<int> got;
  file.clear(Fill::Lowest);
  file.set_at_buffer(KEY_DATE);
  while (!file.eof()) file.next(), got.push_back(file.current());
  EXPECT_EQ(got, ascending);
  got.clear();
  file.clear(Fill::Highest);
  file.set_start(KEY_DATE);
  while (!file.bof()) file.previous(), got.push_back(file.current());
  EXPECT_EQ(got, std::vector<int>(ascending.rbegin(), ascending.rend()));
  // The locator: a date with time 0 positions before every record of that date.
  file.clear();
  rec.DATE = 70000;
  file.set_at_buffer(KEY_DATE);
  file.next();
  EXPECT_EQ(file.current(), 4);
}

}  // namespace
}  // namespace corvane::platform
