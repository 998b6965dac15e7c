// The vCard export of corvprt at 100,000, 400,000 and 1,000,000 contacts: the built program
// run in the data directory, its time and its peak resident memory (from wait4), into a file
// and as a vdir. A peak that stays put while the file grows tenfold shows that the cards
// stream from the file to the output one at a time.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "child_run.h"
#include "full_size_data.h"

namespace corvane::bench {
namespace {

fs::path data_dir(long count) {
  // The export reads the notebook too, for the contacts' imported details: here it has none.
  return data_set(bench_dir("vcard-export-" + std::to_string(count)), {"CONTACT.KEY", "NOTEBOOK.KEY"},
                  [&](const fs::path& d) {
                    contacts(d, count);
                    notes(d, 0, 0, false);
                    fs::copy_file(fs::path(CORVANE_BINARY_DIR) / "CONTROL.DAT", d / "CONTROL.DAT",
                                  fs::copy_options::overwrite_existing);
                  });
}

void ExportOneFile(benchmark::State& state) {
  const fs::path& dir = data_dir(state.range(0));
  ChildRun r;
  for (auto _ : state) r = run_corvprt(dir, {"export", "--vcard", "-"});
  state.counters["peak_MB"] = static_cast<double>(r.peak_kb) / 1024.0;
  state.counters["contacts"] = static_cast<double>(state.range(0));
}

void ExportVdir(benchmark::State& state) {
  const fs::path& dir = data_dir(state.range(0));
  const fs::path out = dir.parent_path() / ("vdir-" + std::to_string(state.range(0)));
  ChildRun r;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(out);
    state.ResumeTiming();
    r = run_corvprt(dir, {"export", "--vdir", out.string()});
  }
  fs::remove_all(out);
  state.counters["peak_MB"] = static_cast<double>(r.peak_kb) / 1024.0;
}

BENCHMARK(ExportOneFile)->Arg(100000)->Arg(400000)->Arg(1000000)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(ExportVdir)->Arg(100000)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
}  // namespace corvane::bench

BENCHMARK_MAIN();
