// The contact form at full size: 1,000,000 contacts and 1,000,000 notes (the shared data set
// of full_size_data.h, made on first use).
//
// Opening: from the call to the form waiting for its first key, which includes the look for
// the contact's notes. A named contact with no notes among the million is the form's usual
// case; a blank name (every add starts with one) has no entry in the notebook's name key and
// is looked for by one query over the records, shown beside it for what that costs.
// Saving: Ctrl-Enter in the change form, from the key to the form's return (completion
// through the remaining fields and the durable rewrite), with the syncs it asks for counted,
// once with a key entry moving and once without.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <vector>

#include "contacts/contacts.h"
#include "full_size_data.h"
#include "platform/files/storage_vfs.h"
#include "platform/io/keys.h"
#include "platform/io/terminal.h"
#include "platform/ui/datetime.h"
#include "platform/ui/runtime.h"

namespace fs = std::filesystem;
using namespace corvane;
using SteadyClock = std::chrono::steady_clock;
namespace key = platform::key;

namespace {

double ms_since(SteadyClock::time_point t0) {
  return std::chrono::duration<double, std::milli>(SteadyClock::now() - t0).count();
}

const fs::path& full_size_dir() {
  const fs::path& dir = bench::big_dir();
  if (!fs::exists(dir / "CONTROL.DAT"))
    fs::copy_file(fs::path(CORVANE_BINARY_DIR) / "CONTROL.DAT", dir / "CONTROL.DAT");
  return dir;
}

// One program's run time and files over the full-size data set.
struct Run {
  platform::ScriptedTerminal terminal;
  platform::FixedClock clock{platform::make_date(12, 21, 2026), platform::make_time(12, 0)};
  platform::Runtime rt{terminal, clock};
  screens::App app{rt, full_size_dir()};

  explicit Run(bool count_syncs = false) {
    if (count_syncs) app.files.contact.use_vfs(platform::fault_vfs::install());
    for (platform::KeyedFile* f : {&app.files.contact, &app.files.notebook, &app.files.control}) {
      f->open();
      if (f->error_code() != 0) std::fprintf(stderr, "open: %s\n", f->error_text().data());
    }
  }
  // Adds a contact of its own, the one the form is opened on, and takes it out again.
  void add_contact(std::string_view name) {
    app.files.contact.clear();
    data::put(app.files.CON.NAME, name);
    data::put(app.files.CON.COMPANY, "Bench Inc");
    app.files.CON.NEXT_CALLD = platform::make_date(1, 5, 2027);
    app.files.contact.add();
  }
  void remove_contact() { app.files.contact.erase(); }
};

// Opens the form on a contact with this name and leaves it with Ctrl-Esc; the time is up to
// the first wait for a key.
void open_form(benchmark::State& state, std::string_view name, screens::Request action) {
  Run run;
  run.add_contact(name);
  std::vector<double> times;
  for (auto _ : state) {
    SteadyClock::time_point t0;
    double waited = 0;
    run.terminal.on_wait([&](const platform::ScreenCells&) {
      if (waited == 0) waited = ms_since(t0);
    });
    run.terminal.push(key::CtrlEsc);
    run.app.RecordAction = action;
    t0 = SteadyClock::now();
    contacts::UPD_CONTACT(run.app);
    state.SetIterationTime(waited / 1000);
    times.push_back(waited);
  }
  run.remove_contact();
  std::sort(times.begin(), times.end());
  state.counters["median_ms"] = times[times.size() / 2];
  state.counters["max_ms"] = times.back();
}

// "Nobody 0" cannot be among the generated names, which are letters only.
void BM_OpenNamedContactWithoutNotes(benchmark::State& state) {
  open_form(state, "Nobody 0", screens::Request::Change);
}
BENCHMARK(BM_OpenNamedContactWithoutNotes)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(50);

void BM_OpenBlankName(benchmark::State& state) {
  open_form(state, "", screens::Request::Add);
}
BENCHMARK(BM_OpenBlankName)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// Ctrl-Enter after typing over the first letters of a field: completion through the fields
// after it, then one durable rewrite. enters: how many fields on from Next Call.
void save(benchmark::State& state, int enters, const char* const typed[2]) {
  Run run(true);
  run.add_contact("Bench Person");
  data::put(run.app.files.CON.ADDR_1, "1 Bench Street");
  run.app.files.contact.rewrite();
  run.rt.set_insert_mode(false);
  long syncs = 0, writes = 0, saves = 0;
  std::vector<double> times;
  for (auto _ : state) {
    SteadyClock::time_point t0;
    run.terminal.on_wait([&](const platform::ScreenCells&) {
      // The new letters typed: Ctrl-Enter is the key left.
      if (run.terminal.keys_left() == 1) {
        platform::fault_vfs::reset();
        t0 = SteadyClock::now();
      }
    });
    for (int i = 0; i < enters; ++i) run.terminal.push(key::Enter);
    run.terminal.type(typed[saves % 2]);
    run.terminal.push(key::CtrlEnter);
    run.app.RecordAction = screens::Request::Change;
    contacts::UPD_CONTACT(run.app);
    const double ms = ms_since(t0);
    syncs += platform::fault_vfs::counters().syncs;
    writes += platform::fault_vfs::counters().writes;
    ++saves;
    state.SetIterationTime(ms / 1000);
    times.push_back(ms);
    if (run.app.RecordAction != screens::Request::None)
      state.SkipWithError("the form did not save");
  }
  run.remove_contact();
  std::sort(times.begin(), times.end());
  state.counters["median_ms"] = times[times.size() / 2];
  state.counters["syncs"] = static_cast<double>(syncs) / static_cast<double>(saves);
  state.counters["writes"] = static_cast<double>(writes) / static_cast<double>(saves);
}

// The name changes, and with it the name key: data and key file in one transaction.
void BM_SaveWithNameChanged(benchmark::State& state) {
  static const char* const kTyped[2] = {"Pen", "Ben"};
  save(state, 2, kTyped);
}
BENCHMARK(BM_SaveWithNameChanged)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// Only the address changes: no key entry moves.
void BM_SaveWithAddressChanged(benchmark::State& state) {
  static const char* const kTyped[2] = {"2", "1"};
  save(state, 4, kTyped);
}
BENCHMARK(BM_SaveWithAddressChanged)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

}  // namespace
BENCHMARK_MAIN();
