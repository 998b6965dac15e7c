// The day's appointments screen at full size: 1,000,000 notes (none of them appointment
// notes, so the look for one finds nothing, its worst case) and ten years of day records
// (the shared data set of full_size_data.h, made on first use).
//
// Opening: from the call to the screen to its first wait for a key, which includes the look
// for an appointment note of the date and the read of the day record. Shown for a date with
// a day record, a date without one, and a date with an appointment note of its own.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <vector>

#include "full_size_data.h"
#include "platform/io/keys.h"
#include "platform/io/terminal.h"
#include "platform/ui/datetime.h"
#include "platform/ui/runtime.h"
#include "timemgr/timemgr.h"

namespace fs = std::filesystem;
using namespace corvane;
using SteadyClock = std::chrono::steady_clock;
namespace key = platform::key;

namespace {

double ms_since(SteadyClock::time_point t0) {
  return std::chrono::duration<double, std::milli>(SteadyClock::now() - t0).count();
}

// Day records run from date 70000 for 3,653 days; notes are dated 70000 to 73999.
constexpr int32_t kWithRecord = 71500;
constexpr int32_t kWithoutRecord = 75000;

struct Run {
  platform::ScriptedTerminal terminal;
  platform::FixedClock clock{platform::make_date(12, 21, 2026), platform::make_time(12, 0)};
  platform::Runtime rt{terminal, clock};
  screens::App app{rt, bench::big_dir()};

  Run() {
    for (platform::KeyedFile* f : {&app.files.notebook, &app.files.appoint}) {
      f->open();
      if (f->error_code() != 0) std::fprintf(stderr, "open: %s\n", f->error_text().data());
    }
  }
};

void open_day(benchmark::State& state, int32_t date, bool with_note) {
  Run run;
  int32_t note = 0;
  if (with_note) {
    run.app.files.notebook.clear();
    run.app.files.NTE.DATE = date;
    data::put(run.app.files.NTE.NOTE_TYPE, "A");
    data::put(run.app.files.NTE.DESCRIPTION, "Bench note");
    run.app.files.notebook.add();
    note = run.app.files.notebook.current();
  }
  std::vector<double> times;
  for (auto _ : state) {
    SteadyClock::time_point t0;
    double waited = 0;
    run.terminal.on_wait([&](const platform::ScreenCells&) {
      if (waited == 0) waited = ms_since(t0);
    });
    run.terminal.push(key::CtrlEsc);
    t0 = SteadyClock::now();
    timemgr::GET_APPOINTS(run.app, date);
    state.SetIterationTime(waited / 1000);
    times.push_back(waited);
  }
  if (note != 0) {
    run.app.files.notebook.get(note);
    run.app.files.notebook.erase();
  }
  std::sort(times.begin(), times.end());
  state.counters["median_ms"] = times[times.size() / 2];
  state.counters["max_ms"] = times.back();
}

void BM_OpenDayWithRecordNoNotes(benchmark::State& state) {
  open_day(state, kWithRecord, false);
}
BENCHMARK(BM_OpenDayWithRecordNoNotes)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(200);

void BM_OpenDayWithoutRecord(benchmark::State& state) {
  open_day(state, kWithoutRecord, false);
}
BENCHMARK(BM_OpenDayWithoutRecord)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);

void BM_OpenDayWithAppointmentNote(benchmark::State& state) {
  open_day(state, kWithRecord, true);
}
BENCHMARK(BM_OpenDayWithAppointmentNote)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(200);

}  // namespace
BENCHMARK_MAIN();
