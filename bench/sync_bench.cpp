// corvprt sync --contacts of 100,000 contacts with a vdir, the built program run in the data
// directory, its time and peak resident memory (wait4): the first sync (every card written),
// a sync with nothing changed, and one with 1% changed on each side; and beside them, in the
// same run, vdirsyncer's own sync of the same vdir to a second filesystem vdir (first, and
// with nothing changed), when vdirsyncer is installed. The benchmarks run in this order and
// each starts from where the one before left the files.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "child_run.h"
#include "full_size_data.h"

namespace corvane::bench {
namespace {

constexpr long kContacts = 100000;

fs::path base() { return bench_dir("sync-" + std::to_string(kContacts)); }
fs::path data() { return base() / "data"; }
fs::path vdir() { return base() / "vdir"; }

// A fresh data directory of kContacts contacts (made once, then copied) and no vdir.
void start_fresh() {
  const fs::path made = data_set(bench_dir("sync-data-" + std::to_string(kContacts)),
                                 {"CONTACT.KEY", "NOTEBOOK.DAT"}, [](const fs::path& d) {
                                   contacts(d, kContacts);
                                   data::Files f(d);
                                   f.notebook.create();
                                   fs::copy_file(fs::path(CORVANE_BINARY_DIR) / "CONTROL.DAT",
                                                 d / "CONTROL.DAT",
                                                 fs::copy_options::overwrite_existing);
                                 });
  fs::remove_all(base());
  fs::create_directories(base());
  fs::copy(made, data(), fs::copy_options::recursive);
}

ChildRun sync() { return run_corvprt(data(), {"sync", "--contacts", vdir().string()}); }

// A file written within two seconds before a sync is read again however unchanged it looks
// (its time may not show a change made in the same tick): a sync of nothing changed waits
// that long, as a sync an hour after the last one would.
void let_the_clock_move() { std::this_thread::sleep_for(std::chrono::milliseconds(2100)); }

void report(benchmark::State& state, const ChildRun& r) {
  state.counters["run_s"] = r.seconds;
  state.counters["peak_MB"] = static_cast<double>(r.peak_kb) / 1024.0;
  state.counters["contacts"] = static_cast<double>(kContacts);
}

void FirstSync(benchmark::State& state) {
  ChildRun r;
  for (auto _ : state) {
    state.PauseTiming();
    start_fresh();
    state.ResumeTiming();
    r = sync();
  }
  report(state, r);
}

void NothingChanged(benchmark::State& state) {
  ChildRun r;
  for (auto _ : state) {
    state.PauseTiming();
    let_the_clock_move();
    state.ResumeTiming();
    r = sync();
  }
  report(state, r);
}

// 1% of the contacts get a new work phone here, and 1% other cards a new phone number in the
// vdir, each as its own program would write it.
void change_one_percent() {
  in_child([] {
    data::Files f(data());
    f.contact.open();
    if (f.contact.error_code()) std::_Exit(1);
    f.contact.begin_batch();
    for (int32_t rec = 1; rec <= kContacts; rec += 100) {
      f.contact.get(rec);
      f.CON.W_PHONE = 9999000000 + rec;
      f.contact.rewrite();
    }
    f.contact.commit_batch();
    if (f.contact.error_code()) std::_Exit(1);
  });
  long n = 0;
  for (const auto& e : fs::directory_iterator(vdir())) {
    if (e.path().extension() != ".vcf" || n++ % 100 != 50) continue;
    std::ifstream in(e.path(), std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t at = text.find("TEL;TYPE=home:");
    if (at == std::string::npos) continue;
    text.insert(at + 14, "+44 ");
    const fs::path temp = e.path().string() + ".new";
    std::ofstream(temp, std::ios::binary) << text;
    fs::rename(temp, e.path());
  }
}

void OnePercentChangedOnEachSide(benchmark::State& state) {
  ChildRun r;
  for (auto _ : state) {
    state.PauseTiming();
    change_one_percent();
    let_the_clock_move();
    state.ResumeTiming();
    r = sync();
  }
  report(state, r);
}

// vdirsyncer syncing the same vdir with a second filesystem vdir.
ChildRun vdirsyncer_sync(const std::string& verb) {
  const fs::path home = base() / "vdirsyncer";
  const fs::path config = home / "config";
  if (!fs::exists(config)) {
    fs::create_directories(home / "status");
    fs::create_directories(base() / "mirror");
    std::ofstream(config) << "[general]\nstatus_path = \"" << (home / "status").string()
                          << "\"\n\n[pair contacts]\na = \"corvane\"\nb = \"mirror\"\n"
                             "collections = null\n\n[storage corvane]\ntype = \"filesystem\"\n"
                             "path = \"" << vdir().string() << "\"\nfileext = \".vcf\"\n\n"
                             "[storage mirror]\ntype = \"filesystem\"\npath = \""
                          << (base() / "mirror").string() << "\"\nfileext = \".vcf\"\n";
  }
  const std::string cmd = "vdirsyncer -c '" + config.string() + "' " + verb + " >/dev/null 2>&1";
  const std::vector<std::string> args = {"/bin/sh", "-c", cmd};
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const auto t0 = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (::posix_spawn(&pid, "/bin/sh", nullptr, nullptr, argv.data(), environ) != 0) std::exit(1);
  return wait_for_child(pid, t0, "vdirsyncer " + verb + " failed");
}

bool have_vdirsyncer() { return std::system("command -v vdirsyncer >/dev/null 2>&1") == 0; }

void VdirsyncerFirstSync(benchmark::State& state) {
  if (!have_vdirsyncer()) {
    state.SkipWithError("vdirsyncer is not installed");
    return;
  }
  ChildRun r;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(base() / "vdirsyncer");
    fs::remove_all(base() / "mirror");
    vdirsyncer_sync("discover");
    state.ResumeTiming();
    r = vdirsyncer_sync("sync");
  }
  report(state, r);
}

void VdirsyncerNothingChanged(benchmark::State& state) {
  if (!have_vdirsyncer()) {
    state.SkipWithError("vdirsyncer is not installed");
    return;
  }
  ChildRun r;
  for (auto _ : state) r = vdirsyncer_sync("sync");
  report(state, r);
}

// The time of the child runs themselves, not of the waits between them.
#define SYNC_BENCH(name) \
  BENCHMARK(name)->Unit(benchmark::kSecond)->Iterations(1)
SYNC_BENCH(FirstSync);
SYNC_BENCH(NothingChanged);
SYNC_BENCH(OnePercentChangedOnEachSide);
SYNC_BENCH(NothingChanged);
SYNC_BENCH(VdirsyncerFirstSync);
SYNC_BENCH(VdirsyncerNothingChanged);

}  // namespace
}  // namespace corvane::bench

BENCHMARK_MAIN();
