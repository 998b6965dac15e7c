// The iCalendar export of corvprt at 25,000 and 100,000 day records with as many day notes:
// the built program run in the data directory, its time and its peak resident memory (from
// wait4), into one file, and as a vdir at 5,000 (40,000 files). A peak that stays put while the
// files grow fourfold shows that the components stream from the files to the output one record at a
// time. Each day holds four runs of slots (one of them four slots long) and three to-dos, so a day
// gives seven components; each note has a memo of about 300 characters.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "child_run.h"
#include "exchange/ical.h"
#include "full_size_data.h"
#include "platform/ui/datetime.h"

namespace corvane::bench {
namespace {

void make_days(const fs::path& dir, long count) {
  data::Files f(dir);
  std::string sql = "INSERT INTO records(DATE, TODO_DATE";
  std::string vals = "VALUES(?1, ?1";
  const std::map<int, const char*> slots = {{3, "Meeting with someone"},
                                            {4, "Meeting with someone"},
                                            {9, "Call the office"},
                                            {20, "Workshop"},
                                            {21, "Workshop"},
                                            {22, "Workshop, part 2"},
                                            {23, "Workshop, part 2"},
                                            {40, "Dinner"}};
  auto add = [&](const char* name, int n, const std::map<int, const char*>& filled) {
    for (int i = 1; i <= n; ++i) {
      sql += std::string(", ") + name + "_" + std::to_string(i);
      const auto it = filled.find(i);
      vals += it == filled.end() ? ", ''" : ", '" + std::string(it->second) + "'";
    }
  };
  add("DAILY", 48, slots);
  add("PR_1", 16, {{1, "A1"}, {2, "B1"}, {3, "C2"}});
  add("CC_1", 16, {{1, "X"}});
  add("PDTL", 16, {{1, "Send the report"}, {2, "Phone the bank"}, {3, "Order paper"}});
  sql += ") " + vals + ")";
  fill(f.appoint, sql.c_str(), count, [&](sqlite3_stmt* st, long i) {
    sqlite3_bind_int(st, 1, platform::kFirstDate + static_cast<int>(i));
  });
  f.appoint.rebuild_keys();
  if (f.appoint.error_code() != 0) std::exit(1);
}

void make_day_notes(const fs::path& dir, long count, long days) {
  data::Files f(dir);
  std::mt19937 rng(3);
  std::string memo;
  while (memo.size() < 300) memo += word(rng, 2, 9) + " ";
  fill(f.notebook, kNoteInsert, count, [&](sqlite3_stmt* st, long) {
    sqlite3_bind_int(st, 1, platform::kFirstDate + static_cast<int>(rng() % days));
    sqlite3_bind_int(st, 2, 1 + static_cast<int>(rng() % 8640000));
    bind_text(st, 3, word(rng, 4, 20));
    bind_text(st, 4, word(rng, 3, 12) + " " + word(rng, 4, 14));
    bind_text(st, 5, word(rng, 4, 20) + " Inc");
    bind_text(st, 6, "A");
    bind_text(st, 7, memo);
  });
  f.notebook.rebuild_keys();
  if (f.notebook.error_code() != 0) std::exit(1);
}

fs::path data_dir(long count) {
  return data_set(bench_dir("ical-export-" + std::to_string(count)),
                  {"APPOINT.KEY", "NOTEBOOK.KEY"}, [&](const fs::path& d) {
                    make_days(d, count);
                    make_day_notes(d, count, count);
                  });
}

void ExportOneFile(benchmark::State& state) {
  const fs::path& dir = data_dir(state.range(0));
  ChildRun r;
  for (auto _ : state) r = run_corvprt(dir, {"export", "--ical", "-"});
  state.counters["peak_MB"] = static_cast<double>(r.peak_kb) / 1024.0;
  state.counters["day_records"] = static_cast<double>(state.range(0));
  state.counters["day_notes"] = static_cast<double>(state.range(0));
  state.counters["components"] = static_cast<double>(state.range(0) * 8);
}

void ExportVdir(benchmark::State& state) {
  const fs::path& dir = data_dir(state.range(0));
  const fs::path out = dir.parent_path() / ("ical-vdir-" + std::to_string(state.range(0)));
  ChildRun r;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(out);
    state.ResumeTiming();
    r = run_corvprt(dir, {"export", "--ical-vdir", out.string()});
  }
  fs::remove_all(out);
  state.counters["peak_MB"] = static_cast<double>(r.peak_kb) / 1024.0;
  state.counters["files"] = static_cast<double>(state.range(0) * 8);
}

// Reading back what the export wrote, in this process: the text is held whole (the reader
// takes a view), so the figure that matters is how far the peak rises above it while every
// component is read.
void ReadCalendar(benchmark::State& state) {
  const fs::path& dir = data_dir(state.range(0));
  const fs::path file = dir.parent_path() / ("ical-read-" + std::to_string(state.range(0)));
  if (!fs::exists(file)) {
    run_corvprt(dir, {"export", "--ical", file.string()});
  }
  std::string text;
  {
    std::FILE* f = std::fopen(file.c_str(), "rb");
    if (!f) std::exit(1);
    text.resize(fs::file_size(file));
    if (std::fread(text.data(), 1, text.size(), f) != text.size()) std::exit(1);
    std::fclose(f);
  }
  rusage before{}, after{};
  getrusage(RUSAGE_SELF, &before);
  size_t items = 0, errors = 0;
  for (auto _ : state) {
    items = exchange::read_calendar(
        text, [](exchange::CalendarItem&&) {}, [&](exchange::CalendarError&&) { ++errors; });
  }
  getrusage(RUSAGE_SELF, &after);
  if (errors != 0) std::exit(1);
  state.counters["components"] = static_cast<double>(items);
  state.counters["text_MB"] = static_cast<double>(text.size()) / 1e6;
  state.counters["peak_rise_MB"] = static_cast<double>(after.ru_maxrss - before.ru_maxrss) / 1024.0;
}

BENCHMARK(ExportOneFile)->Arg(25000)->Arg(100000)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(ExportVdir)->Arg(5000)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(ReadCalendar)->Arg(25000)->Arg(100000)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
}  // namespace corvane::bench

BENCHMARK_MAIN();
