// Speed of the keyed data files at their sizes of use: a million contacts, a million notes,
// ten years of day records. The files are made once in $CORVANE_BENCH_DIR (default
// /tmp/corvane-bench) and kept for later runs; delete the directory to make them afresh.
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
  platform::KeyCache cache(f.contact, data::ContactKey::KEY_NAME, 0.25);  // as a browse does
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
  platform::KeyCache cache(f.contact, data::ContactKey::KEY_NAME, 0.25);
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
  platform::KeyCache cache(f.contact, data::ContactKey::KEY_NAME, 0.25);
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
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
