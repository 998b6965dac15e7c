// The contact browses over a million contacts, key by key: the work from taking a key to
// the redrawn screen waiting for the next one, for opening the browse, PgDn, Ctrl-PgDn,
// Ctrl-PgUp, Down at the page's edge and a locator search; and the memory a long browse
// takes, which must not grow with what it has paged over.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "contacts/contacts.h"
#include "full_size_data.h"
#include "platform/io/keys.h"
#include "platform/ui/runtime.h"

using namespace corvane;
using namespace corvane::platform;
using Steady = std::chrono::steady_clock;

namespace {

long rss_kib() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

struct Run {
  ScriptedTerminal term;
  FixedClock clock{make_date(12, 21, 2026), make_time(12, 0)};
  Runtime rt{term, clock};
  screens::App app{rt, bench::big_dir()};
  std::vector<Steady::time_point> waits;
  Steady::time_point start;

  Run() {
    app.files.contact.open();
    if (app.files.contact.error_code() != 0) std::exit(1);
    term.on_wait([this](const ScreenCells&) { waits.push_back(Steady::now()); });
  }
  // Runs the browse on the keys, then Ctrl-Esc; the milliseconds of work before each wait
  // (the first: opening the browse).
  std::vector<double> run(void (*browse)(screens::App&), const std::vector<int>& keys) {
    waits.clear();
    for (int k : keys) term.push(k);
    term.push(key::CtrlEsc);
    start = Steady::now();
    browse(app);
    std::vector<double> ms;
    Steady::time_point from = start;
    for (Steady::time_point t : waits) {
      ms.push_back(std::chrono::duration<double, std::milli>(t - from).count());
      from = t;
    }
    return ms;
  }
};

// One figure per step: the largest and the median over `reps` runs of the same step.
void report(benchmark::State& state, std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  state.counters["median_ms"] = ms[ms.size() / 2];
  state.counters["max_ms"] = ms.back();
}

using Browse = void (*)(screens::App&);

void BM_Open(benchmark::State& state, Browse browse) {
  Run r;
  std::vector<double> ms;
  for (auto _ : state) ms.push_back(r.run(browse, {}).front());
  report(state, ms);
}

// The step's key `reps` times after opening; each step's time is measured on its own.
void BM_Key(benchmark::State& state, Browse browse, std::vector<int> before, int key, int reps) {
  Run r;
  std::vector<double> ms;
  for (auto _ : state) {
    std::vector<int> keys = before;
    for (int i = 0; i < reps; ++i) keys.push_back(key);
    const std::vector<double> all = r.run(browse, keys);
    ms.insert(ms.end(), all.end() - reps, all.end());
  }
  report(state, ms);
}

void BM_Locate(benchmark::State& state, Browse browse, std::vector<std::string> texts) {
  Run r;
  std::vector<double> ms;
  for (auto _ : state) {
    for (const std::string& t : texts) {
      // The last character's step is the search; the ones before only wait (typed ahead).
      std::vector<int> keys(t.begin(), t.end());
      ms.push_back(r.run(browse, keys).back());
    }
  }
  report(state, ms);
}

// Memory: page forward 20,000 times (280,000 contacts) and compare the process's resident
// size after the first hundred pages and at the end.
void BM_MemoryPagingFar(benchmark::State& state) {
  Run r;
  for (auto _ : state) {
    std::vector<int> keys(100, key::PgDn);
    r.run(contacts::GET_NAME, keys);
    const long early = rss_kib();
    r.run(contacts::GET_NAME, std::vector<int>(20000, key::PgDn));
    const long late = rss_kib();
    state.counters["rss_after_100_pages_kib"] = static_cast<double>(early);
    state.counters["rss_after_20000_pages_kib"] = static_cast<double>(late);
  }
}

}  // namespace

int main(int argc, char** argv) {
  using contacts::GET_DATE;
  using contacts::GET_NAME;
  const std::vector<int> none, end = {key::End}, last = {key::CtrlPgDn};
  auto reg = [](const char* name, auto fn, int iterations) {
    benchmark::RegisterBenchmark(name, fn)->Iterations(iterations);
  };
  reg(
      "GET_NAME/open", [](benchmark::State& s) { BM_Open(s, GET_NAME); }, 20);
  reg(
      "GET_DATE/open", [](benchmark::State& s) { BM_Open(s, GET_DATE); }, 20);
  reg(
      "GET_NAME/PgDn", [=](benchmark::State& s) { BM_Key(s, GET_NAME, none, key::PgDn, 200); }, 3);
  reg(
      "GET_DATE/PgDn", [=](benchmark::State& s) { BM_Key(s, GET_DATE, none, key::PgDn, 200); }, 3);
  reg(
      "GET_NAME/Ctrl-PgDn",
      [=](benchmark::State& s) { BM_Key(s, GET_NAME, none, key::CtrlPgDn, 20); }, 3);
  reg(
      "GET_DATE/Ctrl-PgDn",
      [=](benchmark::State& s) { BM_Key(s, GET_DATE, none, key::CtrlPgDn, 20); }, 3);
  reg(
      "GET_NAME/Ctrl-PgUp",
      [=](benchmark::State& s) { BM_Key(s, GET_NAME, last, key::CtrlPgUp, 20); }, 3);
  reg(
      "GET_NAME/Down-at-edge",
      [=](benchmark::State& s) { BM_Key(s, GET_NAME, end, key::Down, 200); }, 3);
  reg(
      "GET_DATE/Down-at-edge",
      [=](benchmark::State& s) { BM_Key(s, GET_DATE, end, key::Down, 200); }, 3);
  reg(
      "GET_NAME/locate",
      [](benchmark::State& s) {
        BM_Locate(s, GET_NAME, {"M", "Sm", "Qx", "Zzzz", "A", "Kelly"});
      },
      5);
  reg(
      "GET_DATE/locate",
      [](benchmark::State& s) {
        BM_Locate(s, GET_DATE, {"01/01/95", "06/15/05", "12/31/99", "03/03/03"});
      },
      5);
  reg("GET_NAME/memory", BM_MemoryPagingFar, 1);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
