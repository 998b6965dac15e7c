// corvprt import of 100,000 and 200,000 vCards into an empty data directory, and a dry run
// of the same file: the built program run as a user runs it, its time and its peak resident
// memory (from wait4). The cards are those corvprt exports from the full-size contact file,
// so every field is filled. The peak shows what the import holds: the input is read a
// piece at a time, the records are written as they are read, and only a hash per UID is kept.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "child_run.h"
#include "full_size_data.h"

namespace corvane::bench {
namespace {

// The exported cards of `count` full-size contacts, made once.
const fs::path& cards(long count) {
  static std::map<long, fs::path> files;
  if (auto it = files.find(count); it != files.end()) return it->second;
  const fs::path d = bench_dir("import-source-" + std::to_string(count));
  const fs::path file = d.parent_path() / ("import-" + std::to_string(count) + ".vcf");
  if (!fs::exists(file)) {
    in_child([&] {
      contacts(d, count);
      // The export reads the contacts' imported details from the notebook: an empty one.
      if (!fs::exists(d / "NOTEBOOK.DAT")) {
        data::Files files(d);
        files.notebook.create();
      }
      fs::copy_file(fs::path(CORVANE_BINARY_DIR) / "CONTROL.DAT", d / "CONTROL.DAT",
                    fs::copy_options::overwrite_existing);
    });
    run_corvprt(d, {"export", "--vcard", file.string()});
  }
  return files.emplace(count, file).first->second;
}

}  // namespace

// An empty data directory at d, as corvane makes it (whatever was there removed).
void empty_dir_at(const fs::path& d) {
  fs::remove_all(d);
  fs::create_directories(d);
  data::Files files(d);
  for (platform::KeyedFile* f : {&files.contact, &files.notebook, &files.appoint}) f->create();
  fs::copy_file(fs::path(CORVANE_BINARY_DIR) / "CONTROL.DAT", d / "CONTROL.DAT");
}

namespace {

fs::path empty_dir(const std::string& name) {
  const fs::path d = bench_dir(name);
  in_child([&] { empty_dir_at(d); });
  return d;
}

void ImportCards(benchmark::State& state) {
  const fs::path& file = cards(state.range(0));
  ChildRun r;
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path d = empty_dir("import-into");
    state.ResumeTiming();
    r = run_corvprt(d, {"import", file.string()});
  }
  state.counters["peak_MB"] = static_cast<double>(r.peak_kb) / 1024.0;
  state.counters["cards_per_s"] = static_cast<double>(state.range(0)) / r.seconds;
  state.counters["input_MB"] = static_cast<double>(fs::file_size(file)) / (1 << 20);
}

// The same file again into the directory it filled: every card is found there already.
void ImportCardsAgain(benchmark::State& state) {
  const fs::path& file = cards(state.range(0));
  const fs::path d = empty_dir("import-again");
  run_corvprt(d, {"import", file.string()});
  ChildRun r;
  for (auto _ : state) r = run_corvprt(d, {"import", file.string()});
  state.counters["peak_MB"] = static_cast<double>(r.peak_kb) / 1024.0;
}

void DryRun(benchmark::State& state) {
  const fs::path& file = cards(state.range(0));
  const fs::path d = empty_dir("import-dry");
  ChildRun r;
  for (auto _ : state) r = run_corvprt(d, {"import", "--dry-run", file.string()});
  state.counters["peak_MB"] = static_cast<double>(r.peak_kb) / 1024.0;
}

// A calendar of `count` events as a calendar program exports it: four a day, an hour each,
// in UTC, with the properties such a program writes (UID, DTSTAMP, SUMMARY, DESCRIPTION),
// made once.
const fs::path& events(long count) {
  static std::map<long, fs::path> files;
  if (auto it = files.find(count); it != files.end()) return it->second;
  const fs::path file = bench_dir("import-events").parent_path() /
                        ("import-events-" + std::to_string(count) + ".ics");
  if (!fs::exists(file)) {
    std::ofstream out(file, std::ios::binary);
    out << "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Google Inc//Google Calendar//EN\r\n";
    char buf[512];
    for (long i = 0; i < count; ++i) {
      const long day = i / 4;
      const int y = 2000 + static_cast<int>(day / 336), m = 1 + static_cast<int>(day / 28 % 12),
                d = 1 + static_cast<int>(day % 28), h = 8 + static_cast<int>(i % 4) * 2;
      std::snprintf(buf, sizeof buf,
                    "BEGIN:VEVENT\r\nDTSTART:%04d%02d%02dT%02d0000Z\r\n"
                    "DTEND:%04d%02d%02dT%02d0000Z\r\nDTSTAMP:20260101T000000Z\r\n"
                    "UID:event-%ld@example.com\r\nSUMMARY:Meeting %ld\r\n"
                    "DESCRIPTION:Room %ld\r\nEND:VEVENT\r\n",
                    y, m, d, h, y, m, d, h + 1, i, i, i % 50);
      out << buf;
    }
    out << "END:VCALENDAR\r\n";
  }
  return files.emplace(count, file).first->second;
}

// The calendar into an empty data directory (TZ=UTC, so the slots are the times written).
void ImportCalendar(benchmark::State& state) {
  const fs::path& file = events(state.range(0));
  ::setenv("TZ", "UTC", 1);
  ChildRun r;
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path d = empty_dir("import-calendar");
    state.ResumeTiming();
    r = run_corvprt(d, {"import", "--quiet", file.string()});
  }
  state.counters["peak_MB"] = static_cast<double>(r.peak_kb) / 1024.0;
  state.counters["events_per_s"] = static_cast<double>(state.range(0)) / r.seconds;
  state.counters["input_MB"] = static_cast<double>(fs::file_size(file)) / (1 << 20);
}

BENCHMARK(ImportCalendar)->Arg(100000)->Arg(200000)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(ImportCards)->Arg(100000)->Arg(200000)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(ImportCardsAgain)->Arg(100000)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(DryRun)->Arg(100000)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
}  // namespace corvane::bench

// import_bench --make-data DIR COUNT: a data directory of COUNT full-size contacts for
// khard_compare.sh; otherwise the benchmarks.
int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--make-data") {
    namespace fs = std::filesystem;
    const fs::path d = argv[2];
    fs::create_directories(d);
    corvane::bench::contacts(d, std::stol(argv[3]));
    corvane::data::Files files(d);
    for (auto* f : {&files.notebook, &files.appoint}) f->create();
    fs::copy_file(fs::path(CORVANE_BINARY_DIR) / "CONTROL.DAT", d / "CONTROL.DAT",
                  fs::copy_options::overwrite_existing);
    return 0;
  }
  if (argc == 3 && std::string(argv[1]) == "--make-empty") {
    corvane::bench::empty_dir_at(argv[2]);
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
