// Speed of the note browses that show few of the notes: the contact-note browses (the notes of
// one contact, by name, company, description and date) and the appointment-notebook browses
// (the notes of one day). A notebook of 100,000 or 1,000,000 notes of all three kinds in which
// one day has 5 appointment notes and one contact (name and company) 5 contact notes. Each
// case is walked as the browse walks it: the key cache and a selection taken, the first page
// from the start of the key, then a page forward from its last row; and, for comparison, the
// same walk passing over the other notes without a selection (100,000 notes only: at a million
// it takes seconds). Also the opening of a notebook made without the indexes, which adds them.
// The files are made once in $CORVANE_BENCH_DIR (default /tmp/corvane-bench).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "data/records.h"
#include "full_size_data.h"

namespace fs = std::filesystem;
using namespace corvane;
using platform::FieldMatch;
using platform::Fill;
using platform::Key;

namespace {

using namespace corvane::bench;

constexpr int32_t kDay = 80000;  // outside the other notes' dates
const std::string kName = "Target Person", kCompany = "Target Company Inc";

// Makes (once) a notebook of `count` notes: a third of each kind, dates over eleven years,
// random names and companies; 5 appointment notes on kDay and 5 contact notes of kName at
// kCompany spread among them.
fs::path notebook(long count) {
  fs::path dir = bench_dir("note-browse-" + std::to_string(count));
  data::Files f(dir);
  f.notebook.open();
  if (f.notebook.error_code() == 0) return dir;
  f.notebook.close();
  fs::remove(f.notebook.data_path());
  std::mt19937 rng(3);
  std::string text;
  while (text.size() < 100) text += word(rng, 2, 9) + " ";
  text.resize(100);
  const long step = count / 5;
  fill(f.notebook, kNoteInsert, count, [&](sqlite3_stmt* st, long i) {
    const bool day_note = i % step == 7, contact_note = i % step == 11;
    static const char* const kinds[] = {"A", "C", "G"};
    const char* type = day_note ? "A" : contact_note ? "C" : kinds[rng() % 3];
    sqlite3_bind_int(st, 1, day_note ? kDay : 70000 + static_cast<int>(rng() % 4000));
    sqlite3_bind_int(st, 2, static_cast<int>(rng() % 8640000));
    bind_text(st, 3, word(rng, 4, 20));
    bind_text(st, 4, contact_note ? kName : word(rng, 3, 12) + " " + word(rng, 4, 14));
    bind_text(st, 5, contact_note ? kCompany : word(rng, 4, 20) + " Inc");
    bind_text(st, 6, type);
    bind_text(st, 7, text);
  });
  auto t0 = std::chrono::steady_clock::now();
  f.notebook.rebuild_keys();
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  if (f.notebook.error_code() != 0) std::exit(1);
  std::printf("made: %ld notes, keys rebuilt in %.2f s\n", count, s);
  return dir;
}

struct Case {
  const char* name;
  Key key;
  std::vector<FieldMatch> matches;
  std::function<bool(const data::NoteRecord&)> filter;
  // The key fields a row copies back into the buffer to anchor on it.
  std::function<void(data::NoteRecord&, const data::NoteRecord&)> copy_key;
};

const std::vector<Case>& cases() {
  static const std::vector<Case> c = [] {
    auto contact_name = [](const data::NoteRecord& n) {
      return data::text(n.NOTE_TYPE) == "C" && data::text(n.NAME) == kName;
    };
    auto contact_company = [](const data::NoteRecord& n) {
      return data::text(n.NOTE_TYPE) == "C" && data::text(n.COMPANY) == kCompany;
    };
    auto of_day = [](const data::NoteRecord& n) {
      return data::text(n.NOTE_TYPE) == "A" && n.DATE == kDay;
    };
    using R = data::NoteRecord;
    auto date = [](R& b, const R& r) { b.DATE = r.DATE, b.TIME = r.TIME; };
    auto name = [](R& b, const R& r) { std::memcpy(b.NAME, r.NAME, sizeof b.NAME); };
    auto comp = [](R& b, const R& r) { std::memcpy(b.COMPANY, r.COMPANY, sizeof b.COMPANY); };
    auto desc = [](R& b, const R& r) {
      std::memcpy(b.DESCRIPTION, r.DESCRIPTION, sizeof b.DESCRIPTION);
    };
    const FieldMatch c{"NOTE_TYPE", "C"}, a{"NOTE_TYPE", "A"}, day{"DATE", "", kDay, true};
    const FieldMatch by_name{"NAME", kName}, by_comp{"COMPANY", kCompany};
    using data::NoteKey::KEY_COMP, data::NoteKey::KEY_DATE, data::NoteKey::KEY_DESC,
        data::NoteKey::KEY_NAME;
    return std::vector<Case>{
        {"NTE_NAME", KEY_NAME, {c, by_name}, contact_name, name},
        {"NTE_COMP", KEY_COMP, {c, by_comp}, contact_company, comp},
        {"NTE_DESC", KEY_DESC, {c, by_comp}, contact_company, desc},
        {"NTE_DATE", KEY_DATE, {c, by_comp}, contact_company, date},
        {"APNB_DATE", KEY_DATE, {a, day}, of_day, date},
        {"APNB_NAME", KEY_NAME, {a, day}, of_day, name},
        {"APNB_COMP", KEY_COMP, {a, day}, of_day, comp},
        {"APNB_DESC", KEY_DESC, {a, day}, of_day, desc},
    };
  }();
  return c;
}

// The browse's page routines, reduced to what they read: 14 one-row fetches forward.
struct Row {
  data::NoteRecord record;
  int32_t RowPointer;
};
struct Walker {
  data::Files& f;
  const Case& c;
  std::vector<Row> rows;
  int fetch_page() {
    int found = 0;
    for (int i = 0; i < 14; ++i) {
      bool row = false;
      while (!f.notebook.eof()) {
        f.notebook.next();
        if (f.notebook.error_code() != 0) break;
        if (!c.filter(f.NTE)) continue;
        rows.push_back({f.NTE, f.notebook.current()});
        row = true;
        break;
      }
      if (!row) break;
      ++found;
    }
    return found;
  }
  int first_page() {
    rows.clear();
    f.notebook.clear(Fill::Lowest);
    f.notebook.set_start(c.key);
    return fetch_page();
  }
  // Anchor at the last row, then a page forward.
  int page_down() {
    if (rows.empty()) return 0;
    const Row last = rows.back();
    f.notebook.clear();
    c.copy_key(f.NTE, last.record);
    f.notebook.set_at(c.key, last.RowPointer);
    f.notebook.next();
    return fetch_page();
  }
};

// Opening the browse: cache, selection, first page, PgDn (selected = false: passing over).
void BM_NoteBrowse(benchmark::State& state) {
  const long count = state.range(0);
  const Case& c = cases()[static_cast<size_t>(state.range(1))];
  const bool selected = state.range(2) != 0;
  data::Files f(notebook(count));
  f.notebook.open();
  if (f.notebook.error_code() != 0) return state.SkipWithError("open failed");
  state.SetLabel(std::string(c.name) + (selected ? " selected" : " passing over"));
  int rows = 0;
  for (auto _ : state) {
    platform::KeyCache cache(f.notebook, c.key);
    platform::WithoutMemo without_memo(f.notebook);
    std::optional<platform::KeySelection> sel;
    if (selected) sel.emplace(f.notebook, c.key, c.matches);
    Walker w{f, c, {}};
    rows = w.first_page();
    rows += w.page_down();
  }
  state.counters["rows"] = rows;
  if (rows != 5) state.SkipWithError("the case does not have its 5 rows");
}

// PgDn alone, in a browse that holds its selection: the page forward from its last row.
void BM_NoteBrowsePageDown(benchmark::State& state) {
  const long count = state.range(0);
  const Case& c = cases()[static_cast<size_t>(state.range(1))];
  data::Files f(notebook(count));
  f.notebook.open();
  if (f.notebook.error_code() != 0) return state.SkipWithError("open failed");
  state.SetLabel(c.name);
  platform::KeyCache cache(f.notebook, c.key);
  platform::WithoutMemo without_memo(f.notebook);
  platform::KeySelection sel(f.notebook, c.key, c.matches);
  Walker w{f, c, {}};
  w.first_page();
  w.rows.resize(2);  // PgDn from the second row: three rows follow
  for (auto _ : state) {
    Walker again{f, c, w.rows};
    benchmark::DoNotOptimize(again.page_down());
  }
}

void Sizes(benchmark::internal::Benchmark* b, bool passing_over) {
  for (long count : {100000L, 1000000L})
    for (int i = 0; i < 8; ++i) {
      b->Args({count, i, 1});
      if (passing_over && count == 100000) b->Args({count, i, 0});
    }
}
BENCHMARK(BM_NoteBrowse)
    ->Apply([](benchmark::internal::Benchmark* b) { Sizes(b, true); })
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NoteBrowsePageDown)
    ->Apply([](benchmark::internal::Benchmark* b) {
      for (long count : {100000L, 1000000L})
        for (int i = 0; i < 8; ++i) b->Args({count, i});
    })
    ->Unit(benchmark::kMicrosecond);

// A notebook made before the indexes: the first opening that may write adds them.
void BM_OpenAddsTheIndexes(benchmark::State& state) {
  const fs::path src = notebook(state.range(0));
  const fs::path dir = bench_dir("note-browse-upgrade");
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(dir);
    fs::copy(src, dir, fs::copy_options::recursive);
    sqlite3* db = nullptr;
    sqlite3_open((dir / "NOTEBOOK.DAT").c_str(), &db);
    run_sql(db, "DROP INDEX BY_TYPE_NAME; DROP INDEX BY_TYPE_COMPANY; DROP INDEX BY_TYPE_DATE");
    sqlite3_close(db);
    data::Files f(dir);
    state.ResumeTiming();
    f.notebook.open();
    if (f.notebook.error_code() != 0) state.SkipWithError("open failed");
  }
}
BENCHMARK(BM_OpenAddsTheIndexes)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// For comparison: the same opening of a notebook that has them.
void BM_OpenWithTheIndexes(benchmark::State& state) {
  data::Files f(notebook(state.range(0)));
  for (auto _ : state) {
    f.notebook.open();
    if (f.notebook.error_code() != 0) state.SkipWithError("open failed");
    f.notebook.close();
  }
}
BENCHMARK(BM_OpenWithTheIndexes)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
