// corvprt sync --contacts of 100,000 contacts with a vdir, and corvprt sync --calendar of
// 100,000 calendar entries (4,546 days of 16 appointments and 6 to-dos each), the built
// program run in the data directory, its time and peak resident memory (wait4): the first
// sync (every file written), a sync with nothing changed, and one with 1% changed on each
// side; and beside them, in the same run, vdirsyncer's own sync of the same vdir to a second
// filesystem vdir (first, and with nothing changed), when vdirsyncer is installed. The
// benchmarks run in this order and each starts from where the one before left the files.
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
constexpr long kDays = 4546;  // of 22 entries each: 100,012

// What the two kinds of sync differ in.
struct Kind {
  std::string name;  // of the bench directory
  std::string option, extension;
  double items;
  void (*make)(const fs::path& dir);
  void (*change_here)(const fs::path& data);
  // Whether a file of the vdir is one to change, and the change.
  std::string from, to;
};

void make_contacts(const fs::path& d) {
  contacts(d, kContacts);
  data::Files f(d);
  f.notebook.create();
}

void make_days(const fs::path& d) {
  days(d, kDays);
  data::Files f(d);
  f.notebook.create();
  f.contact.create();
}

// 1% of the contacts get a new work phone here.
void change_contacts(const fs::path& data) {
  data::Files f(data);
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
}

// An appointment of every fourth day (1% of the entries) gets a new text here.
void change_days(const fs::path& data) {
  data::Files f(data);
  f.appoint.open();
  if (f.appoint.error_code()) std::_Exit(1);
  f.appoint.begin_batch();
  for (int32_t rec = 1; rec <= kDays; rec += 4) {
    f.appoint.get(rec);
    data::put(f.APP.DAILY[1], "Meeting moved");
    f.appoint.rewrite();
  }
  f.appoint.commit_batch();
  if (f.appoint.error_code()) std::_Exit(1);
}

const Kind kContactSync{"sync-" + std::to_string(kContacts), "--contacts", ".vcf", kContacts,
                        make_contacts, change_contacts, "TEL;TYPE=home:", "TEL;TYPE=home:+44 "};
const Kind kCalendarSync{"sync-calendar-" + std::to_string(kDays), "--calendar", ".ics",
                         kDays * 22.0, make_days, change_days,
                         "SUMMARY:Meeting with someone", "SUMMARY:Meeting with anyone"};

fs::path base(const Kind& k) { return bench_dir(k.name); }
fs::path data(const Kind& k) { return base(k) / "data"; }
fs::path vdir(const Kind& k) { return base(k) / "vdir"; }

// A fresh data directory (made once, then copied) and no vdir.
void start_fresh(const Kind& k) {
  const fs::path made = data_set(bench_dir(k.name + "-data"), {"CONTACT.DAT", "NOTEBOOK.DAT"},
                                 [&](const fs::path& d) {
                                   k.make(d);
                                   fs::copy_file(fs::path(CORVANE_BINARY_DIR) / "CONTROL.DAT",
                                                 d / "CONTROL.DAT",
                                                 fs::copy_options::overwrite_existing);
                                 });
  fs::remove_all(base(k));
  fs::create_directories(base(k));
  fs::copy(made, data(k), fs::copy_options::recursive);
}

ChildRun sync(const Kind& k) { return run_corvprt(data(k), {"sync", k.option, vdir(k).string()}); }

// A file written within two seconds before a sync is read again however unchanged it looks
// (its time may not show a change made in the same tick): a sync of nothing changed waits
// that long, as a sync an hour after the last one would.
void let_the_clock_move() { std::this_thread::sleep_for(std::chrono::milliseconds(2100)); }

void report(benchmark::State& state, const Kind& k, const ChildRun& r) {
  state.counters["run_s"] = r.seconds;
  state.counters["peak_MB"] = static_cast<double>(r.peak_kb) / 1024.0;
  state.counters["items"] = k.items;
}

void FirstSync(benchmark::State& state, const Kind& k) {
  ChildRun r;
  for (auto _ : state) {
    state.PauseTiming();
    start_fresh(k);
    state.ResumeTiming();
    r = sync(k);
  }
  report(state, k, r);
}

void NothingChanged(benchmark::State& state, const Kind& k) {
  ChildRun r;
  for (auto _ : state) {
    state.PauseTiming();
    let_the_clock_move();
    state.ResumeTiming();
    r = sync(k);
  }
  report(state, k, r);
}

// 1% of the items changed here, and 1% of other files in the vdir, each as its own program
// would write it.
void change_one_percent(const Kind& k) {
  in_child([&] { k.change_here(data(k)); });
  long n = 0;
  for (const auto& e : fs::directory_iterator(vdir(k))) {
    if (e.path().extension() != k.extension || n++ % 100 != 50) continue;
    std::ifstream in(e.path(), std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t at = text.find(k.from);
    if (at == std::string::npos) continue;
    text.replace(at, k.from.size(), k.to);
    const fs::path temp = e.path().string() + ".new";
    std::ofstream(temp, std::ios::binary) << text;
    fs::rename(temp, e.path());
  }
}

void OnePercentChangedOnEachSide(benchmark::State& state, const Kind& k) {
  ChildRun r;
  for (auto _ : state) {
    state.PauseTiming();
    change_one_percent(k);
    let_the_clock_move();
    state.ResumeTiming();
    r = sync(k);
  }
  report(state, k, r);
}

// vdirsyncer syncing the same vdir with a second filesystem vdir.
ChildRun vdirsyncer_sync(const Kind& k, const std::string& verb) {
  const fs::path home = base(k) / "vdirsyncer";
  const fs::path config = home / "config";
  if (!fs::exists(config)) {
    fs::create_directories(home / "status");
    fs::create_directories(base(k) / "mirror");
    std::ofstream(config) << "[general]\nstatus_path = \"" << (home / "status").string()
                          << "\"\n\n[pair items]\na = \"corvane\"\nb = \"mirror\"\n"
                             "collections = null\n\n[storage corvane]\ntype = \"filesystem\"\n"
                             "path = \"" << vdir(k).string() << "\"\nfileext = \"" << k.extension
                          << "\"\n\n[storage mirror]\ntype = \"filesystem\"\npath = \""
                          << (base(k) / "mirror").string() << "\"\nfileext = \"" << k.extension
                          << "\"\n";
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

void VdirsyncerFirstSync(benchmark::State& state, const Kind& k) {
  if (!have_vdirsyncer()) {
    state.SkipWithError("vdirsyncer is not installed");
    return;
  }
  ChildRun r;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(base(k) / "vdirsyncer");
    fs::remove_all(base(k) / "mirror");
    vdirsyncer_sync(k, "discover");
    state.ResumeTiming();
    r = vdirsyncer_sync(k, "sync");
  }
  report(state, k, r);
}

void VdirsyncerNothingChanged(benchmark::State& state, const Kind& k) {
  if (!have_vdirsyncer()) {
    state.SkipWithError("vdirsyncer is not installed");
    return;
  }
  ChildRun r;
  for (auto _ : state) r = vdirsyncer_sync(k, "sync");
  report(state, k, r);
}

// The time of the child runs themselves, not of the waits between them.
#define SYNC_BENCH(name, kind) \
  BENCHMARK_CAPTURE(name, kind, kind)->Unit(benchmark::kSecond)->Iterations(1)
#define SYNC_BENCHES(kind)                      \
  SYNC_BENCH(FirstSync, kind);                  \
  SYNC_BENCH(NothingChanged, kind);             \
  SYNC_BENCH(OnePercentChangedOnEachSide, kind); \
  SYNC_BENCH(NothingChanged, kind);             \
  SYNC_BENCH(VdirsyncerFirstSync, kind);        \
  SYNC_BENCH(VdirsyncerNothingChanged, kind)
SYNC_BENCHES(kContactSync);
SYNC_BENCHES(kCalendarSync);

}  // namespace
}  // namespace corvane::bench

BENCHMARK_MAIN();
