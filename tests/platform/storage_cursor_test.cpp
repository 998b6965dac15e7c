// Positioning and reading in key order and record order, as the browses rely on them, and a
// model check of the keys against a std::multimap with case-folded keys.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "../temp_dir.h"
#include "platform/files/storage.h"
#include "platform/io/cp437.h"
#include "storage_people.h"

namespace corvane::platform {
namespace {

using testing::KEY_NAME;
using testing::KEY_WHEN;
using testing::Person;
const FileSpec& kSpec = testing::kPeople;

using corvane::testing::TempDir;

// Fills the fixed four bytes of NAME, padded with blanks and without a terminator: "BOB" is stored
// as "BOB " and a longer name is cut. The blanks go in first so that nothing of an earlier name is
// left behind a shorter one.
void set_name(Person& p, std::string_view s) {
  std::memset(p.NAME, ' ', 4);
  std::memcpy(p.NAME, s.data(), std::min<size_t>(4, s.size()));
}

// Member order matters: the directory and the record buffer are built before the file that uses
// them, and destroyed after it. Reads and writes pass through rec, so a test fills or inspects it
// around each call on file.
struct Fixture {
  TempDir dir;
  Person rec{};
  KeyedFile file{kSpec, dir.path, &rec};
  Fixture() {
    file.create();
    EXPECT_EQ(file.error_code(), 0) << file.error_text();
  }
  // Returns the number the new record was given. In a fresh file these run 1, 2, 3 in the order of
  // the calls, which the expected values in the tests rely on.
  int32_t add(std::string_view name, int32_t when = 0) {
    file.clear();
    set_name(rec, name);
    rec.WHEN = when;
    file.add();
    EXPECT_EQ(file.error_code(), 0);
    return file.current();
  }
};

// One row: how to position, then reads ('n' next, 'p' previous, 's' step back, 'E' eof?,
// 'B' bof?) and what each read returns (record number, 0 for nothing read; 1/0 for tests).
struct CursorCase {
  const char* what;
  const char* position;  // "start", "ge:<name>", "at:<name>:<rec>", "rec:<n>", "rstart"
  const char* steps;
  // Can be shorter than steps, since 's' adds nothing: "nnsn" yields three numbers, 1, 2, 2.
  std::vector<int> expect;
};

// Runs each row of the table on one file, which is only read here, setting the position afresh
// each time. Equal folded names are ordered by record number, so BOB(2) comes before bob(3). For
// "at:BOB:9" the place asked for lies after bob(3), so the next read gives CY(4).
TEST(StorageCursor, PositioningSemantics) {
  // Entries in KEY_NAME order: ANN(1), BOB(2), bob(3), CY(4); record 5 (blank name) has none.
  const CursorCase cases[] = {
      {"start reads first forward", "start", "n", {1}},
      {"start reads last backward", "start", "p", {4}},
      {"start walks forward past the end", "start", "nnnnn", {1, 2, 3, 4, 0}},
      {"after the end, previous reads the last", "start", "nnnnnp", {1, 2, 3, 4, 0, 4}},
      {"start walks backward past the beginning", "start", "ppppp", {4, 3, 2, 1, 0}},
      {"before the beginning, next reads the first", "start", "pppppn", {4, 3, 2, 1, 0, 1}},
      {"on an entry, next returns it", "ge:BOB", "nn", {2, 3}},
      {"on an entry, previous returns it", "ge:BOB", "pp", {2, 1}},
      {"not less than a missing value", "ge:BZ", "n", {4}},
      {"case ignored in the value", "ge:bo", "n", {2}},
      {"past the last: nothing forward", "ge:DAN", "En", {1, 0}},
      {"past the last: last backward", "ge:DAN", "Bp", {0, 4}},
      {"value and record number", "at:BOB:3", "n", {3}},
      {"value and record number, backward", "at:BOB:3", "p", {3}},
      {"gone entry: the first after it", "at:BOB:9", "n", {4}},
      {"reading turns at the record read", "at:BOB:3", "np", {3, 2}},
      {"step back after next", "start", "nnsn", {1, 2, 2}},
      {"step back after previous", "start", "psnn", {4, 4, 0}},
      {"anchor at last row then next", "at:BOB:2", "nn", {2, 3}},
      {"anchor at first row then previous", "at:BOB:3", "pp", {3, 2}},
      {"eof and bof at the start", "start", "EB", {0, 0}},
      {"eof after the last read", "start", "nnnnE", {1, 2, 3, 4, 1}},
      {"bof after the first read", "ge:ANN", "pB", {1, 1}},
      {"record order from the start", "rstart", "nnnnnn", {1, 2, 3, 4, 5, 0}},
      {"record order backward", "rstart", "pp", {5, 4}},
      {"record order at a number", "rec:3", "npp", {3, 2, 1}},
  };
  Fixture fx;
  fx.add("ANN");
  fx.add("BOB");
  fx.add("bob");
  fx.add("CY");
  // Takes record number 5 without entering KEY_NAME, so only the record order cases meet it.
  fx.add("");
  for (const CursorCase& c : cases) {
    std::string pos = c.position;
    fx.file.clear();
    if (pos == "start") {
      fx.file.set_start(KEY_NAME);
    } else if (pos == "rstart") {
      fx.file.set_start(RecordOrder);
    } else if (pos.rfind("ge:", 0) == 0) {
      set_name(fx.rec, pos.substr(3));
      fx.file.set_at_buffer(KEY_NAME);
    } else if (pos.rfind("at:", 0) == 0) {
      // The search starts after the "at:" prefix: in "at:BOB:3" the second colon is at index 6,
      // which leaves "BOB" before it and "3" after.
      size_t colon = pos.find(':', 3);
      set_name(fx.rec, pos.substr(3, colon - 3));
      fx.file.set_at(KEY_NAME, std::stoi(pos.substr(colon + 1)));
    } else if (pos.rfind("rec:", 0) == 0) {
      fx.file.set_at(RecordOrder, std::stoi(pos.substr(4)));
    }
    // Positioning past the last entry is not an error; the end shows up only in eof or in the read
    // that follows.
    ASSERT_EQ(fx.file.error_code(), 0) << c.what;
    std::vector<int> got;
    for (const char* s = c.steps; *s; ++s) {
      switch (*s) {
        case 'n':
          fx.file.next();
          break;
        case 'p':
          fx.file.previous();
          break;
        case 's':
          fx.file.skip_back();
          // This continue belongs to the loop over the steps, so it skips the check below, which
          // is meant for reads only.
          continue;
        case 'E':
          got.push_back(fx.file.eof());
          continue;
        case 'B':
          got.push_back(fx.file.bof());
          continue;
      }
      if (fx.file.error_code() == 0) {
        got.push_back(fx.file.current());
      } else {
        // Running off either end is the one failure allowed, and both ends report the same code.
        EXPECT_EQ(fx.file.error_code(), err::EndOfFile) << c.what;
        got.push_back(0);
      }
    }
    EXPECT_EQ(got, c.expect) << c.what << " (" << c.position << ", " << c.steps << ")";
  }
}

// With no entries both ends are reached at once, and a failed read in one direction does not make
// the other succeed.
TEST(StorageCursor, EmptyFileReadsNothingEitherWay) {
  Fixture fx;
  fx.file.set_start(KEY_NAME);
  EXPECT_TRUE(fx.file.eof());
  EXPECT_TRUE(fx.file.bof());
  fx.file.next();
  EXPECT_EQ(fx.file.error_code(), err::EndOfFile);
  fx.file.previous();
  EXPECT_EQ(fx.file.error_code(), err::EndOfFile);
}

TEST(StorageCursor, LowestAndHighestValuesBracketEveryEntry) {
  Fixture fx;
  // The negative number makes the WHEN key prove that it sorts by signed value: -5 must come
  // before 7, as ANN comes before ZED, so one loop serves both keys.
  fx.add("ANN", -5);
  fx.add("ZED", 7);
  for (Key k : {KEY_NAME, KEY_WHEN}) {
    fx.file.clear(Fill::Lowest);
    fx.file.set_at_buffer(k);
    fx.file.next();
    EXPECT_EQ(fx.file.current(), 1);
    fx.file.clear(Fill::Highest);
    fx.file.set_at_buffer(k);
    EXPECT_TRUE(fx.file.eof());
  }
}

// The model: key order is (folded value, record number).
using Model = std::map<std::pair<std::string, int>, int>;

// Builds the key value the model expects for a name: cut or padded to four bytes, then put in
// capitals, so "ab" and "aB" both give "AB  ".
std::string folded(std::string_view name) {
  std::string s(name.substr(0, 4));
  s.resize(4, ' ');
  return cp437_upper(s);
}

// Makes the same random change to the file and to the model, then compares what the cursor reads
// with what the model predicts. The fixed seed repeats the same run, so a reported step number can
// be reached again.
TEST(StorageCursor, AgreesWithAMultimapModelUnderRandomChanges) {
  Fixture fx;
  std::mt19937 rng(20240601);
  std::map<int, std::string> records;       // record number -> name as stored
  std::multimap<std::string, int> by_name;  // folded name -> record, blank names left out
  const char* alphabet[] = {"",  "a",     "A",     "ab", "AB", "aB",
                            "b", "\x82t", "\x90T", "zz", "Zz"};  // é, É
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  // The multimap keeps equal names in the order they were inserted, and a rewritten record is
  // inserted again at the back. Sorting the pairs restores the file's order. Strings compare by
  // unsigned byte, so names starting with \x90 come after those starting with Z.
  auto model_order = [&] {
    std::vector<std::pair<std::string, int>> v;
    for (auto& [name, rec] : by_name) v.emplace_back(name, rec);
    std::sort(v.begin(), v.end());  // equal values in record-number order
    return v;
  };
  for (int step = 0; step < 600; ++step) {
    // Draws 0 to 3 add, 4 to 6 rewrite and 7 to 9 erase. An empty file forces an add, as there is
    // no record to pick and pick cannot take 0.
    int op = pick(10);
    if (op < 4 || records.empty()) {
      std::string name = alphabet[pick(11)];
      int rec = fx.add(name);
      records[rec] = name;
      if (folded(name) != "    ") by_name.emplace(folded(name), rec);
    } else {
      auto it = records.begin();
      std::advance(it, pick(static_cast<int>(records.size())));
      int rec = it->first;
      // Looks for the record number because several records can share a name. A blank name has no
      // entry, so the loop then removes nothing. Erasing invalidates the iterator, hence the break
      // straight after it.
      for (auto m = by_name.begin(); m != by_name.end(); ++m)
        if (m->second == rec) {
          by_name.erase(m);
          break;
        }
      // Makes the record current, since the rewrite or erase below acts on the current record.
      fx.file.get(rec);
      ASSERT_EQ(fx.file.error_code(), 0);
      if (op < 7) {
        std::string name = alphabet[pick(11)];
        set_name(fx.rec, name);
        fx.file.rewrite();
        it->second = name;
        if (folded(name) != "    ") by_name.emplace(folded(name), rec);
      } else {
        fx.file.erase();
        records.erase(it);
      }
      ASSERT_EQ(fx.file.error_code(), 0);
    }
    // Position at a random value (not less than), then walk a few steps either way.
    auto order = model_order();
    std::string probe = folded(alphabet[pick(11)]);
    set_name(fx.rec, probe);
    fx.file.set_at_buffer(KEY_NAME);
    // Record numbers start at 1, so pairing the probe with 0 finds the first entry of that value.
    // With three entries and a probe beyond them, i is 3: forward is at the end and backward
    // starts at entry 2. With no entries, backward starts at -1.
    size_t i =
        std::lower_bound(order.begin(), order.end(), std::make_pair(probe, 0)) - order.begin();
    // Model cursor: "on" entry i; after a read of entry j, forward is j+1 and backward j-1.
    long fwd = static_cast<long>(i),
         back = i < order.size() ? static_cast<long>(i) : static_cast<long>(order.size()) - 1;
    for (int r = 0; r < 4; ++r) {
      bool forward = pick(2);
      long j = forward ? fwd : back;
      if (forward)
        fx.file.next();
      else
        fx.file.previous();
      // The walk stops here, as the model does not follow the cursor once it has left the entries.
      if (j < 0 || j >= static_cast<long>(order.size())) {
        ASSERT_EQ(fx.file.error_code(), err::EndOfFile) << "step " << step;
        break;
      }
      ASSERT_EQ(fx.file.error_code(), 0) << "step " << step;
      ASSERT_EQ(fx.file.current(), order[j].second) << "step " << step << " read " << r;
      fwd = j + 1;
      back = j - 1;
    }
    // Walks the whole key from the start, which would show up a stray or lost entry that the short
    // walks happen to miss.
    if (step % 50 == 0) {
      std::vector<int> got;
      fx.file.set_start(KEY_NAME);
      while (!fx.file.eof()) {
        fx.file.next();
        got.push_back(fx.file.current());
      }
      std::vector<int> want;
      for (auto& e : order) want.push_back(e.second);
      ASSERT_EQ(got, want) << "step " << step;
    }
  }
}

// Unlike the key, this search minds case, yet it ignores trailing blanks: "Ann " finds "Ann" but
// "ann" finds nothing. Part of a name does not match either, and 0 stands for no match.
TEST(StorageFind, FirstRecordWithTheseTextsExactly) {
  Fixture f;
  const int32_t a = f.add("Ann");
  f.add("ANN");
  f.add("");
  const int32_t accented = f.add("Z\x82");  // CP437 e acute
  const int32_t blank = 3;
  struct Case {
    std::string_view name;
    int32_t want;
  } cases[] = {
      {"Ann", a},  {"Ann ", a},     {"ANN", a + 1},      {"ann", 0}, {"An", 0},
      {"", blank}, {"    ", blank}, {"Z\x82", accented}, {"Ze", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(f.file.first_record_with({{"NAME", std::string(c.name)}}), c.want) << c.name;
    EXPECT_EQ(f.file.error_code(), 0);
  }
  // It reads nothing into the buffer and leaves the position as it was.
  f.file.set_start(KEY_NAME);
  f.file.next();
  set_name(f.rec, "keep");
  EXPECT_EQ(f.file.first_record_with({{"NAME", "ANN"}}), a + 1);
  EXPECT_EQ(std::string(f.rec.NAME, 4), "keep");
  // Had the search moved the cursor to the record it found, this read would give the accented name
  // instead.
  f.file.next();
  EXPECT_EQ(f.file.current(), a + 1);  // the read after "Ann" in key order, as before

  // Numbers match as numbers, together with texts.
  const int32_t later = f.add("Ann", 42);
  EXPECT_EQ(f.file.first_record_with({{"WHEN", "", 42, true}}), later);
  EXPECT_EQ(f.file.first_record_with({{"NAME", "Ann"}, {"WHEN", "", 42, true}}), later);
  // The conditions must hold in one record: "ANN" exists and so does 42, but not together.
  EXPECT_EQ(f.file.first_record_with({{"NAME", "ANN"}, {"WHEN", "", 42, true}}), 0);
  EXPECT_EQ(f.file.first_record_with({{"NAME", "Ann"}, {"WHEN", "", 0, true}}), a);

  f.file.close();
  // A closed file also returns 0, so only the error code tells it from a search that found
  // nothing.
  EXPECT_EQ(f.file.first_record_with({{"NAME", "Ann"}}), 0);
  EXPECT_EQ(f.file.error_code(), err::FileNotOpen);
}

}  // namespace
}  // namespace corvane::platform
