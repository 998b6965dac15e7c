// Speed of the keyed data files at their sizes of use: a million contacts, a million notes
// (reading them with and without their memos, some of them full), ten years of day records. The
// files are made once in $CORVANE_BENCH_DIR (default /tmp/corvane-bench) and kept for later runs;
// delete the directory to make them afresh.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "data/records.h"
#include "full_size_data.h"
#include "platform/files/storage_vfs.h"
#include "platform/io/cp437.h"

namespace fs = std::filesystem;
using namespace corvane;
using platform::Key;

namespace {

using namespace corvane::bench;

// ------------------------------------------------------------------ rebuilding

void BM_RebuildContactKeys(benchmark::State& state) {
  fs::path dir = bench_dir("contacts-" + std::to_string(state.range(0)));
  contacts(dir, state.range(0));
  data::Files f(dir);
  for (auto _ : state) {
    f.contact.rebuild_keys();
    if (f.contact.error_code() != 0) state.SkipWithError("rebuild failed");
  }
}
BENCHMARK(BM_RebuildContactKeys)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void BM_RebuildNoteKeys(benchmark::State& state) {
  data::Files f(big_dir());
  for (auto _ : state) f.notebook.rebuild_keys();
}
BENCHMARK(BM_RebuildNoteKeys)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_RebuildDayKey(benchmark::State& state) {
  data::Files f(big_dir());
  for (auto _ : state) f.appoint.rebuild_keys();
}
BENCHMARK(BM_RebuildDayKey)->Unit(benchmark::kMillisecond)->Iterations(3);

// Rebuilds the keys of one file in this process and prints the peak resident memory in KB
// before and after, then the seconds the rebuild took: run as a fresh program (see below) so
// that nothing of the benchmarks before it counts.
int rebuild_and_report_rss(const char* dir, const std::string& which) {
  data::Files f(dir);
  platform::KeyedFile& file = which == "notes" ? f.notebook : f.contact;
  struct rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  const long before = ru.ru_maxrss;
  auto t0 = std::chrono::steady_clock::now();
  file.rebuild_keys();
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  if (file.error_code() != 0) return 1;
  getrusage(RUSAGE_SELF, &ru);
  std::printf("%ld %ld %f\n", before, ru.ru_maxrss, s);
  return 0;
}

// Peak memory of a rebuild: of 100,000, 1,000,000 and 2,000,000 contacts, and of the million
// notes. The figures should not grow with the file: the entries are sorted in bounded runs on
// disk.
void BM_RebuildPeakMemory(benchmark::State& state) {
  fs::path dir;
  std::string which = "contacts";
  if (state.range(0) == 3) {
    dir = big_dir();
    which = "notes";
  } else {
    const long count = state.range(0) == 0 ? 100000 : state.range(0) == 1 ? 1000000 : 2000000;
    dir = bench_dir("contacts-" + std::to_string(count));
    contacts(dir, count);
  }
  for (auto _ : state) {
    std::string cmd = fs::read_symlink("/proc/self/exe").string() + " --rebuild-rss '" +
                      dir.string() + "' " + which;
    FILE* p = popen(cmd.c_str(), "r");
    long before = 0, peak = 0;
    double seconds = 0;
    if (!p || std::fscanf(p, "%ld %ld %lf", &before, &peak, &seconds) != 3)
      state.SkipWithError("rebuild run failed");
    if (p) pclose(p);
    state.counters["rss_before_MB"] = static_cast<double>(before) / 1024.0;
    state.counters["peak_rss_MB"] = static_cast<double>(peak) / 1024.0;
    state.counters["rebuild_s"] = seconds;
  }
}
BENCHMARK(BM_RebuildPeakMemory)
    ->ArgName("file")  // 0, 1, 2: 100,000, 1,000,000 and 2,000,000 contacts; 3: 1,000,000 notes
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Arg(3)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void BM_CompactNotes(benchmark::State& state) {
  fs::path src = bench_dir("compact-src");
  notes(src, 110000, 1024, true);  // 100,000 live notes with 1 KB memos, 10,000 deleted
  fs::path dir = bench_dir("compact-run");
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(dir);
    fs::copy(src, dir, fs::copy_options::recursive);
    data::Files f(dir);
    state.ResumeTiming();
    f.notebook.compact();
    if (f.notebook.error_code() != 0) state.SkipWithError("compact failed");
  }
}
BENCHMARK(BM_CompactNotes)->Unit(benchmark::kMillisecond)->Iterations(2);

// ------------------------------------------------------------------ opening and browsing

void BM_OpenContact(benchmark::State& state) {
  data::Files f(big_dir());
  for (auto _ : state) {
    f.contact.open();
    state.PauseTiming();
    if (f.contact.error_code() != 0) state.SkipWithError("open failed");
    f.contact.close();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_OpenContact)->Unit(benchmark::kMillisecond);

void BM_OpenAllThree(benchmark::State& state) {
  data::Files f(big_dir());
  for (auto _ : state) {
    f.contact.open();
    f.notebook.open();
    f.appoint.open();
    state.PauseTiming();
    if (!f.contact.is_open() || !f.notebook.is_open() || !f.appoint.is_open())
      state.SkipWithError("open failed");
    f.close_all();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_OpenAllThree)->Unit(benchmark::kMillisecond);

// A page of the name browse: position at a random name, read 14 records.
void BM_PositionAndRead14(benchmark::State& state) {
  data::Files f(big_dir());
  f.contact.open();
  platform::KeyCache cache(f.contact, data::ContactKey::KEY_NAME);  // as a browse does
  std::mt19937 rng(3);
  for (auto _ : state) {
    f.contact.clear();
    std::string probe = word(rng, 1, 3);
    data::put(f.CON.NAME, probe);
    f.contact.set_at_buffer(data::ContactKey::KEY_NAME);
    for (int i = 0; i < 14 && !f.contact.eof(); ++i) f.contact.next();
  }
}
BENCHMARK(BM_PositionAndRead14)->Unit(benchmark::kMicrosecond);

void walk(benchmark::State& state, bool forward) {
  data::Files f(big_dir());
  f.contact.open();
  platform::KeyCache cache(f.contact, data::ContactKey::KEY_NAME);
  f.contact.set_start(data::ContactKey::KEY_NAME);
  for (auto _ : state) {
    if (forward)
      f.contact.next();
    else
      f.contact.previous();
    if (f.contact.error_code() != 0) f.contact.set_start(data::ContactKey::KEY_NAME);
  }
}
void BM_Next(benchmark::State& state) {
  walk(state, true);
}
void BM_Previous(benchmark::State& state) {
  walk(state, false);
}
BENCHMARK(BM_Next)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Previous)->Unit(benchmark::kMicrosecond);

void BM_ReadByRecordNumber(benchmark::State& state) {
  data::Files f(big_dir());
  f.contact.open();
  platform::KeyCache cache(f.contact, data::ContactKey::KEY_NAME);
  std::mt19937 rng(4);
  for (auto _ : state) f.contact.get(1 + static_cast<int32_t>(rng() % 1000000));
}
BENCHMARK(BM_ReadByRecordNumber)->Unit(benchmark::kMicrosecond);

// Browses the million contacts in this process and prints its peak resident memory in KB:
// run as a fresh program (see below) so that nothing of the benchmarks before it counts.
int browse_and_report_rss(const char* dir) {
  data::Files f(dir);
  f.contact.open();
  if (f.contact.error_code() != 0) return 1;
  std::mt19937 rng(5);
  for (int page = 0; page < 20000; ++page) {
    f.contact.clear();
    data::put(f.CON.NAME, word(rng, 1, 3));
    f.contact.set_at_buffer(Key{page % 5});
    for (int i = 0; i < 14 && !f.contact.eof(); ++i) f.contact.next();
    for (int i = 0; i < 14 && !f.contact.bof(); ++i) f.contact.previous();
    f.contact.get(1 + static_cast<int32_t>(rng() % 1000000));
  }
  struct rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  std::printf("%ld\n", ru.ru_maxrss);
  return 0;
}

void BM_PeakMemoryWhileBrowsing(benchmark::State& state) {
  const fs::path& dir = big_dir();
  for (auto _ : state) {
    std::string cmd =
        fs::read_symlink("/proc/self/exe").string() + " --browse-rss '" + dir.string() + "'";
    FILE* p = popen(cmd.c_str(), "r");
    long kb = 0;
    if (!p || std::fscanf(p, "%ld", &kb) != 1) state.SkipWithError("browse run failed");
    if (p) pclose(p);
    state.counters["peak_rss_MB"] = static_cast<double>(kb) / 1024.0;
  }
}
BENCHMARK(BM_PeakMemoryWhileBrowsing)->Unit(benchmark::kMillisecond)->Iterations(1);

// ------------------------------------------------------------------ notes and their memos

// A page of a note browse: position at a random date, read 14 notes forward in date order,
// with the memo (as every read did before) or without it (as the browses read now).
void BM_NotesRead14(benchmark::State& state) {
  data::Files f(big_dir());
  f.notebook.open();
  platform::KeyCache cache(f.notebook, data::NoteKey::KEY_DATE);
  f.notebook.read_memo(state.range(0) != 0);
  std::mt19937 rng(6);
  for (auto _ : state) {
    f.notebook.clear();
    f.NTE.DATE = 70000 + static_cast<int32_t>(rng() % 4000);
    f.notebook.set_at_buffer(data::NoteKey::KEY_DATE);
    for (int i = 0; i < 14 && !f.notebook.eof(); ++i) f.notebook.next();
  }
  f.notebook.read_memo(true);
}
BENCHMARK(BM_NotesRead14)->ArgName("with_memo")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

// The same page of 14 notes over and over, its pages in SQLite's cache: what reading the
// notes costs once they are found, with and without the memo.
void BM_NotesSamePage14(benchmark::State& state) {
  data::Files f(big_dir());
  f.notebook.open();
  platform::KeyCache cache(f.notebook, data::NoteKey::KEY_DATE);
  f.notebook.read_memo(state.range(0) != 0);
  for (auto _ : state) {
    f.notebook.clear();
    f.NTE.DATE = 72000;
    f.notebook.set_at_buffer(data::NoteKey::KEY_DATE);
    for (int i = 0; i < 14 && !f.notebook.eof(); ++i) f.notebook.next();
  }
  f.notebook.read_memo(true);
}
BENCHMARK(BM_NotesSamePage14)->ArgName("with_memo")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

// A full memo as the note forms leave it: 411 lines of 39 characters, CP437 letters and box
// characters among them, stored as the file keeps it (a line each).
std::string full_memo_text() {
  std::mt19937 rng(7);
  std::string text;
  for (int line = 0; line < 411; ++line) {
    std::string l = line % 10 == 0 ? "\xC4\xC4 " : "";  // a rule now and then
    while (l.size() < 39) l += (rng() % 8 == 0 ? "caf\x82" : word(rng, 2, 9)) + " ";
    l.resize(38);
    l += line % 10 == 0 ? "\xB3" : ".";
    text += platform::cp437_to_utf8(l) + "\n";
  }
  return text;
}

// The million notes with the first kFullMemos of them in date order given full memos: a copy
// of the shared data set, made once. Returns the dates, times and numbers of those notes.
constexpr int kFullMemos = 1400;
struct NoteAt {
  int32_t date, time, record;
};
const std::vector<NoteAt>& full_memo_notes(fs::path& dir) {
  static std::vector<NoteAt> at;
  dir = bench_dir("million-full-memos");
  if (!at.empty()) return at;
  const fs::path data = dir / "NOTEBOOK.DAT";
  const bool made = fs::exists(data) && fs::exists(dir / "NOTEBOOK.KEY");
  if (!made) {
    for (const char* name : {"NOTEBOOK.DAT", "NOTEBOOK.KEY"})
      fs::copy_file(big_dir() / name, dir / name, fs::copy_options::overwrite_existing);
  }
  sqlite3* db = nullptr;
  sqlite3_open(data.c_str(), &db);
  run_sql(db, "ATTACH '" + (dir / "NOTEBOOK.KEY").string() + "' AS keys");
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db,
                     "SELECT r.DATE, r.TIME, r.RECNO FROM keys.KEY_DATE k JOIN records r ON "
                     "r.RECNO = k.record ORDER BY k.value, k.record LIMIT ?1",
                     -1, &st, nullptr);
  sqlite3_bind_int(st, 1, kFullMemos);
  while (sqlite3_step(st) == SQLITE_ROW)
    at.push_back({sqlite3_column_int(st, 0), sqlite3_column_int(st, 1), sqlite3_column_int(st, 2)});
  sqlite3_finalize(st);
  if (!made) {
    const std::string memo = full_memo_text();
    run_sql(db, "BEGIN");
    sqlite3_prepare_v2(db, "UPDATE records SET NOTES = ?1 WHERE RECNO = ?2", -1, &st, nullptr);
    for (const NoteAt& n : at) {
      sqlite3_reset(st);
      bind_text(st, 1, memo);
      sqlite3_bind_int(st, 2, n.record);
      if (sqlite3_step(st) != SQLITE_DONE) std::exit(1);
    }
    sqlite3_finalize(st);
    run_sql(db, "COMMIT");
  }
  sqlite3_close(db);
  return at;
}

// 14 notes forward from a random one of those with full memos, with and without the memo.
void BM_FullMemoNotesRead14(benchmark::State& state) {
  fs::path dir;
  const std::vector<NoteAt>& at = full_memo_notes(dir);
  data::Files f(dir);
  f.notebook.open();
  if (f.notebook.error_code() != 0 || at.size() < 100) return state.SkipWithError("no data");
  platform::KeyCache cache(f.notebook, data::NoteKey::KEY_DATE);
  f.notebook.read_memo(state.range(0) != 0);
  std::mt19937 rng(8);
  for (auto _ : state) {
    const NoteAt& n = at[rng() % (at.size() - 14)];
    f.NTE.DATE = n.date;
    f.NTE.TIME = n.time;
    f.notebook.set_at(data::NoteKey::KEY_DATE, n.record);
    for (int i = 0; i < 14 && !f.notebook.eof(); ++i) f.notebook.next();
  }
  f.notebook.read_memo(true);
}
BENCHMARK(BM_FullMemoNotesRead14)
    ->ArgName("with_memo")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMicrosecond);

// What a note form pays to open: one note read by record number, memo included.
void BM_GetNote(benchmark::State& state) {
  fs::path dir;
  const std::vector<NoteAt>& at = full_memo_notes(dir);
  data::Files f(dir);
  f.notebook.open();
  std::mt19937 rng(9);
  for (auto _ : state) {
    // full: a note with a full memo; otherwise one of the 100-character memos beyond them
    const int32_t r =
        state.range(0) ? at[rng() % at.size()].record : 1 + static_cast<int32_t>(rng() % 1000000);
    f.notebook.get(r);
  }
}
BENCHMARK(BM_GetNote)->ArgName("full_memo")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

// One durable rewrite of a note whose memo changed (no key changes), with its syncs.
void BM_RewriteNote(benchmark::State& state) {
  fs::path dir;
  const std::vector<NoteAt>& at = full_memo_notes(dir);
  data::Files f(dir);
  f.notebook.use_vfs(platform::fault_vfs::install());
  f.notebook.open();
  std::mt19937 rng(10);
  long syncs = 0, ops = 0;
  std::vector<double> times;
  for (auto _ : state) {
    state.PauseTiming();
    const int32_t r =
        state.range(0) ? at[rng() % at.size()].record : 1 + static_cast<int32_t>(rng() % 1000000);
    f.notebook.get(r);
    f.NTE.NOTES[rng() % 38] ^= 1;  // one letter of the first line changes
    platform::fault_vfs::reset();
    state.ResumeTiming();
    auto t0 = std::chrono::steady_clock::now();
    f.notebook.rewrite();
    times.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    state.PauseTiming();
    syncs += platform::fault_vfs::counters().syncs;
    ++ops;
    if (f.notebook.error_code() != 0) state.SkipWithError("rewrite failed");
    state.ResumeTiming();
  }
  state.counters["fsyncs"] = static_cast<double>(syncs) / static_cast<double>(ops);
  std::sort(times.begin(), times.end());
  state.counters["median_ms"] = times.empty() ? 0 : times[times.size() / 2];
}
BENCHMARK(BM_RewriteNote)
    ->ArgName("full_memo")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(51);

// ------------------------------------------------------------------ durable writes

// One add, rewrite or delete on the million contacts, with the syncs it asks for counted.
void durable(benchmark::State& state, int op) {
  data::Files f(big_dir());
  f.contact.use_vfs(platform::fault_vfs::install());
  f.contact.open();
  long syncs = 0, ops = 0;
  std::vector<double> times;
  for (auto _ : state) {
    state.PauseTiming();
    f.contact.clear();
    data::put(f.CON.NAME, "Bench Person");
    data::put(f.CON.COMPANY, "Bench Inc");
    f.CON.NEXT_CALLD = 71000;
    if (op != 0) {
      f.contact.add();
      if (op == 1) data::put(f.CON.NAME, "Bench Person Moved");
      if (op == 3) data::put(f.CON.ADDR_1, "1 Other Street");  // no key changes
    }
    platform::fault_vfs::reset();
    state.ResumeTiming();
    auto t0 = std::chrono::steady_clock::now();
    if (op == 0) f.contact.add();
    if (op == 1 || op == 3) f.contact.rewrite();
    if (op == 2) f.contact.erase();
    times.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    state.PauseTiming();
    syncs += platform::fault_vfs::counters().syncs;
    ++ops;
    if (f.contact.error_code() != 0) state.SkipWithError("write failed");
    if (op != 2) f.contact.erase();  // keep the file as it was
    state.ResumeTiming();
  }
  state.counters["fsyncs"] = static_cast<double>(syncs) / static_cast<double>(ops);
  std::sort(times.begin(), times.end());
  state.counters["median_ms"] = times.empty() ? 0 : times[times.size() / 2];
}
void BM_DurableAdd(benchmark::State& state) {
  durable(state, 0);
}
void BM_DurableRewrite(benchmark::State& state) {
  durable(state, 1);
}
void BM_DurableDelete(benchmark::State& state) {
  durable(state, 2);
}
void BM_DurableRewriteNoKeyChange(benchmark::State& state) {
  durable(state, 3);
}
BENCHMARK(BM_DurableAdd)->Unit(benchmark::kMillisecond)->Iterations(101);
BENCHMARK(BM_DurableRewrite)->Unit(benchmark::kMillisecond)->Iterations(101);
BENCHMARK(BM_DurableDelete)->Unit(benchmark::kMillisecond)->Iterations(101);
BENCHMARK(BM_DurableRewriteNoKeyChange)->Unit(benchmark::kMillisecond)->Iterations(101);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--browse-rss") return browse_and_report_rss(argv[2]);
  if (argc == 4 && std::string(argv[1]) == "--rebuild-rss")
    return rebuild_and_report_rss(argv[2], argv[3]);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
