// Reorganising the three files as the options menu does it: 100,000 live contacts, 100,000
// live notes with 1 KB memos and ten years of day records, each file with one record in eleven
// deleted first, so that every file is really copied. Reports the time of the whole procedure
// and, in a fresh process, its peak resident memory next to the size of the files, which
// shows whether a file is ever held in memory whole.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "data/records.h"
#include "full_size_data.h"
#include "options/options.h"
#include "platform/io/terminal.h"
#include "platform/ui/datetime.h"
#include "platform/ui/runtime.h"
#include "screens/app.h"

namespace corvane::bench {
namespace {

constexpr long kMade = 110000;    // one in eleven deleted: 100,000 left
constexpr long kDaysMade = 4018;  // 3,653 days (ten years) left

// Deletes every 11th record straight in the data file, then builds the keys afresh so that
// the file is as the program would leave it after the deletes.
void delete_every_eleventh(platform::KeyedFile& file) {
  file.close();
  sqlite3* db = nullptr;
  sqlite3_open(file.data_path().c_str(), &db);
  run_sql(db, "DELETE FROM records WHERE RECNO % 11 = 0");
  sqlite3_close(db);
  file.rebuild_keys();
  if (file.error_code() != 0) std::exit(1);
  file.close();
}

// The three files, made once and kept (see full_size_data.h).
const fs::path& source_dir() {
  static const fs::path dir = [] {
    fs::path d = bench_dir("reorg-src");
    const bool made = !fs::exists(d / "APPOINT.DAT");
    if (made) {
      data::Files f(d);
      contacts(d, kMade);
      delete_every_eleventh(f.contact);
      notes(d, kMade, 1024, true);
      days(d, kDaysMade);
      delete_every_eleventh(f.appoint);
      fs::copy_file(fs::path(CORVANE_BINARY_DIR) / "CONTROL.DAT", d / "CONTROL.DAT",
                    fs::copy_options::overwrite_existing);
    }
    return d;
  }();
  return dir;
}

// A copy of the source files to reorganise.
fs::path fresh_copy() {
  fs::path run = bench_dir("reorg-run");
  fs::remove_all(run);
  fs::copy(source_dir(), run, fs::copy_options::recursive);
  return run;
}

// One run of the program over `dir` with the four files open, on a scripted terminal.
struct Program {
  explicit Program(const fs::path& dir)
      : clock(platform::make_date(12, 21, 2026), platform::make_time(12, 0)),
        rt(terminal, clock),
        app(rt, dir) {
    for (platform::KeyedFile* file : app.files.all) {
      file->open();
      if (file->error_code() != 0) {
        std::fprintf(stderr, "bench: cannot open %s: %s\n", file->data_path().c_str(),
                     std::string(file->error_text()).c_str());
        std::exit(1);
      }
    }
  }
  platform::ScriptedTerminal terminal;
  platform::FixedClock clock;
  platform::Runtime rt;
  screens::App app;
};

int32_t live_records(platform::KeyedFile& file) {
  int32_t n = 0;
  platform::WithoutMemo memo(file);
  file.set_start(platform::RecordOrder);
  while (!file.eof()) {
    file.next();
    ++n;
  }
  return n;
}

void BM_ReorganiseThreeFiles(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path dir = fresh_copy();
    auto run = std::make_unique<Program>(dir);
    state.ResumeTiming();
    options::REORG_FILES(run->app);
    state.PauseTiming();
    data::Files& f = run->app.files;
    state.counters["contacts"] = live_records(f.contact);
    state.counters["notes"] = live_records(f.notebook);
    state.counters["days"] = live_records(f.appoint);
    run.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ReorganiseThreeFiles)->Unit(benchmark::kMillisecond)->Iterations(2);

// In a process of its own, so that nothing else counts: opens the files, reports the peak
// resident memory so far, reorganises, and reports it again (kilobytes, one line each).
int reorganise_and_report_rss(const char* dir) {
  long before = 0;
  {
    Program run(dir);
    struct rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    before = ru.ru_maxrss;
    options::REORG_FILES(run.app);
  }
  struct rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  std::printf("%ld %ld\n", before, ru.ru_maxrss);
  return 0;
}

uintmax_t size_of(const fs::path& dir, const char* name) {
  return fs::file_size(dir / name);
}

void BM_PeakMemoryWhileReorganising(benchmark::State& state) {
  for (auto _ : state) {
    const fs::path dir = fresh_copy();
    const double notebook_mb = static_cast<double>(size_of(dir, "NOTEBOOK.DAT")) / 1048576.0;
    const double contact_mb = static_cast<double>(size_of(dir, "CONTACT.DAT")) / 1048576.0;
    std::string cmd =
        fs::read_symlink("/proc/self/exe").string() + " --reorg-rss '" + dir.string() + "'";
    FILE* p = popen(cmd.c_str(), "r");
    long before = 0, after = 0;
    if (!p || std::fscanf(p, "%ld %ld", &before, &after) != 2)
      state.SkipWithError("reorganising run failed");
    if (p) pclose(p);
    state.counters["rss_opened_MB"] = static_cast<double>(before) / 1024.0;
    state.counters["peak_rss_MB"] = static_cast<double>(after) / 1024.0;
    state.counters["NOTEBOOK.DAT_MB"] = notebook_mb;
    state.counters["CONTACT.DAT_MB"] = contact_mb;
  }
}
BENCHMARK(BM_PeakMemoryWhileReorganising)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace corvane::bench

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--reorg-rss") == 0)
    return corvane::bench::reorganise_and_report_rss(argv[2]);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
