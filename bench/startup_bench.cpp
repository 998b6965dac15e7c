// Start-up at full size: from nothing to the main menu drawn, with 1,000,000 contacts,
// 1,000,000 notes and ten years of day records in place (the storage benchmarks' data set,
// made on first use; storage_bench reports each file's key rebuild at that size).
//
//   build/startup_bench [--dir DIR]        times the start-up in DIR (default: that data set)
//   build/startup_bench --child DIR        one start-up in a fresh process; prints its peak
//                                          resident memory (used by the benchmark itself)
//
// bench/startup_tmux.sh measures the same start-up as a person sees it, in a real terminal.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "full_size_data.h"
#include "platform/ui/datetime.h"
#include "platform/ui/runtime.h"
#include "platform/io/terminal.h"
#include "shell/shell.h"

namespace fs = std::filesystem;
using namespace corvane;
using Clock = std::chrono::steady_clock;

namespace {

fs::path g_dir;

double seconds_since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// The storage benchmarks' full-size data set, with the delivered control file beside it.
fs::path full_size_dir() {
  const fs::path& dir = bench::big_dir();
  if (!fs::exists(dir / "CONTROL.DAT"))
    fs::copy_file(fs::path(CORVANE_BINARY_DIR) / "CONTROL.DAT", dir / "CONTROL.DAT");
  return dir;
}

// One start-up: returns the seconds from nothing to the main menu waiting for its first key.
double start_once() {
  const auto t0 = Clock::now();
  double elapsed = 0;
  platform::ScriptedTerminal terminal;
  terminal.on_wait([&](const platform::ScreenCells&) { elapsed = seconds_since(t0); });
  platform::FixedClock clock(platform::make_date(12, 21, 2026), platform::make_time(12, 0));
  platform::Runtime rt(terminal, clock);
  shell::App app(rt, g_dir);
  try {
    shell::run(app);
  } catch (const platform::ScriptExhausted&) {
  }
  return elapsed;
}

void BM_StartToMainMenu(benchmark::State& state) {
  for (auto _ : state) state.SetIterationTime(start_once());
}
BENCHMARK(BM_StartToMainMenu)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_PeakMemoryOfOneStart(benchmark::State& state) {
  long kb = 0;
  for (auto _ : state) {
    const std::string cmd =
        fs::read_symlink("/proc/self/exe").string() + " --child " + g_dir.string();
    std::FILE* p = popen(cmd.c_str(), "r");
    if (p && std::fscanf(p, "%ld", &kb) != 1) kb = -1;
    if (p) pclose(p);
  }
  state.counters["peak_MB"] = static_cast<double>(kb) / 1024.0;
}
BENCHMARK(BM_PeakMemoryOfOneStart)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--child") == 0) {
      g_dir = argv[i + 1];
      const double s = start_once();
      rusage ru{};
      getrusage(RUSAGE_SELF, &ru);
      std::printf("%ld %.3f\n", ru.ru_maxrss, s * 1000);
      return 0;
    }
    if (std::strcmp(argv[i], "--dir") == 0) {
      g_dir = argv[i + 1];
      for (int j = i; j + 2 <= argc; ++j) argv[j] = argv[j + 2];
      argc -= 2;
      break;
    }
  }
  if (g_dir.empty()) g_dir = full_size_dir();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
