// The PDF sink at 50,000 and 200,000 lines of 80 columns (accented letters and box characters
// among them): the time to set and write them, and the peak resident memory of the run. Each
// run is made in a child of its own, whose peak (from wait4) is its own alone; a peak that
// stays put while the lines grow fourfold shows the pages going to the file as they fill.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "child_run.h"
#include "corvprt/data_dir.h"
#include "corvprt/report.h"

namespace corvane::bench {
namespace {

namespace fs = std::filesystem;

struct Run {
  double seconds = 0;
  long peak_kb = 0;
  uintmax_t bytes = 0;
};

void write_lines(const fs::path& pdf, long count) {
  auto sink = corvprt::make_pdf_sink(pdf, corvprt::Paper::A4);
  sink->begin("Notes by Date", {});
  std::string line(80, ' ');
  for (long i = 0; i < count; ++i) {
    // A line that changes with i, so that no two pages are alike.
    const std::string number = std::to_string(i);
    line.replace(0, 8, std::string(8 - number.size(), ' ') + number);
    line.replace(9, 28,
                 "\xBA Jos\x82 M\x81ller, Espa\xA4"
                 "a   \xB3 ");
    for (int c = 37; c < 80; ++c) line[c] = static_cast<char>('A' + (i + c) % 26);
    sink->line(line);
  }
  sink->end();
}

Run run_in_child(long count) {
  const fs::path pdf = fs::temp_directory_path() / ("corvane-pdf-bench-" + std::to_string(count) +
                                                    "-" + std::to_string(::getpid()) + ".pdf");
  const ChildRun child = in_child([&] {
    try {
      write_lines(pdf, count);
    } catch (const corvprt::Failure& f) {
      std::fprintf(stderr, "%s\n", f.what());
      ::_exit(1);
    }
  });
  Run r{child.seconds, child.peak_kb, fs::file_size(pdf)};
  fs::remove(pdf);
  return r;
}

void PdfLines(benchmark::State& state) {
  Run r;
  for (auto _ : state) {
    r = run_in_child(state.range(0));
    state.SetIterationTime(r.seconds);
  }
  state.counters["peak_MB"] = static_cast<double>(r.peak_kb) / 1024.0;
  state.counters["file_MB"] = static_cast<double>(r.bytes) / (1024.0 * 1024.0);
  state.counters["lines/s"] = static_cast<double>(state.range(0)) / r.seconds;
}

BENCHMARK(PdfLines)
    ->Arg(50000)
    ->Arg(200000)
    ->UseManualTime()
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

}  // namespace
}  // namespace corvane::bench

BENCHMARK_MAIN();
