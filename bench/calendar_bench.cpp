// The month calendar at full size: ten years of day records (the shared data set of
// full_size_data.h, beside a million contacts and a million notes), every day of them with
// appointments.
//
// Redraw: from one wait for a key to the next, that is one key handled and the month drawn
// again with one keyed read per day (31 for the month shown). Ins changes nothing, so it is
// the redraw alone; PgDn / PgUp page to the neighbouring month and back.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "full_size_data.h"
#include "platform/io/keys.h"
#include "platform/io/terminal.h"
#include "platform/ui/datetime.h"
#include "platform/ui/runtime.h"
#include "screens/app.h"
#include "timemgr/timemgr.h"

namespace fs = std::filesystem;
using namespace corvane;
using SteadyClock = std::chrono::steady_clock;
namespace key = platform::key;

namespace {

// One program's run time and files over the full-size data set, today in the middle of the
// ten years of day records.
struct Run {
  platform::ScriptedTerminal terminal;
  platform::FixedClock clock{platform::make_date(3, 15, 1997), platform::make_time(12, 0)};
  platform::Runtime rt{terminal, clock};
  screens::App app{rt, bench::big_dir()};

  Run() {
    for (platform::KeyedFile* f : {&app.files.appoint, &app.files.notebook}) {
      f->open();
      if (f->error_code() != 0) std::fprintf(stderr, "open: %s\n", f->error_text().data());
    }
  }
};

// Milliseconds between consecutive waits for a key while the calendar handles `keys`.
// Also counts the days marked "APPT's" on the last screen, to tell that the month shown lies
// among the day records.
std::vector<double> key_times(Run& run, const std::vector<int>& keys, int& marked) {
  std::vector<SteadyClock::time_point> waits;
  run.terminal.on_wait([&](const platform::ScreenCells& s) {
    waits.push_back(SteadyClock::now());
    if (run.terminal.keys_left() != 1) return;
    marked = 0;
    std::string row;
    for (int r = 1; r <= 25; ++r) {
      row.clear();
      for (int c = 0; c < 80; ++c) row += static_cast<char>(s.cells()[(r - 1) * 80 + c].ch);
      for (size_t at = row.find("APPT's"); at != std::string::npos; at = row.find("APPT's", at + 1))
        ++marked;
    }
  });
  for (int k : keys) run.terminal.push(k);
  run.terminal.push(key::Esc);
  timemgr::CALENDAR(run.app);
  std::vector<double> ms;
  for (size_t i = 1; i < waits.size(); ++i)
    ms.push_back(std::chrono::duration<double, std::milli>(waits[i] - waits[i - 1]).count());
  return ms;
}

void report(benchmark::State& state, Run& run, std::vector<int> keys) {
  std::vector<double> all;
  for (auto _ : state) {
    int marked = 0;
    std::vector<double> ms = key_times(run, keys, marked);
    if (marked < 28) state.SkipWithError("the month shown holds no day records");
    double sum = 0;
    for (double t : ms) sum += t;
    state.SetIterationTime(sum / 1000 / static_cast<double>(ms.size()));
    all.insert(all.end(), ms.begin(), ms.end());
  }
  std::sort(all.begin(), all.end());
  if (all.empty()) return;
  state.counters["median_ms"] = all[all.size() / 2];
  state.counters["p99_ms"] = all[all.size() * 99 / 100];
  state.counters["max_ms"] = all.back();
}

void BM_RedrawOnAKeyThatChangesNothing(benchmark::State& state) {
  Run run;
  report(state, run, std::vector<int>(200, key::Ins));
}
BENCHMARK(BM_RedrawOnAKeyThatChangesNothing)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

void BM_PageToTheNextMonthAndBack(benchmark::State& state) {
  Run run;
  std::vector<int> keys;
  for (int i = 0; i < 100; ++i) {
    keys.push_back(key::PgDn);
    keys.push_back(key::PgUp);
  }
  report(state, run, keys);
}
BENCHMARK(BM_PageToTheNextMonthAndBack)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
