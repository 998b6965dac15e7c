// Every report of corvprt at 25,000 and 100,000 contacts and notes (notes with memos of 400
// characters, ten years of day records), as text, CSV and PDF: the built program run in the
// data directory, its time and its peak resident memory (from wait4). A peak that stays put while
// the files grow fourfold shows that the reports stream from the files, one record at a time.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "child_run.h"
#include "corvprt/agenda.h"
#include "full_size_data.h"
#include "platform/ui/datetime.h"

namespace corvane::bench {
namespace {

fs::path data_dir(long count) {
  return data_set(bench_dir("report-" + std::to_string(count)), {"APPOINT.KEY"},
                  [&](const fs::path& d) {
                    contacts(d, count);
                    notes(d, count, 400, false);
                    days(d, 3653);
                    fs::copy_file(fs::path(CORVANE_BINARY_DIR) / "CONTROL.DAT", d / "CONTROL.DAT",
                                  fs::copy_options::overwrite_existing);
                  });
}

// The day records run from date 70000 on (full_size_data.h); the contacts' next calls and
// the notes' dates fall in 70000..73999. An argument "#N" stands for the date number N, made
// into a date only when the benchmark runs: the date tables of the run time may not be set
// up yet while the benchmarks are registered.
std::string date_arg(int d) {
  return "#" + std::to_string(d);
}

std::string real_arg(const std::string& a) {
  if (a.empty() || a[0] != '#') return a;
  return corvprt::iso_date_text(std::stoi(a.substr(1)));
}

// Where the PDF reports go: outside the data directory, written over by each run.
const std::string kPdf = (fs::temp_directory_path() / "corvane-report-bench.pdf").string();

const std::vector<std::vector<std::string>>& reports() {
  static const std::vector<std::vector<std::string>> all = {
      {"report", "contacts"},
      {"report", "contacts", "--order", "company"},
      {"report", "contacts", "--order", "next-call"},
      {"report", "contacts", "--format", "csv"},
      {"report", "phones", "--order", "company"},
      {"report", "labels", "--across", "3"},
      {"report", "calls", "--from", date_arg(70000), "--to", date_arg(74000)},
      {"report", "day", "--from", date_arg(71000)},
      {"report", "week", "--from", date_arg(71000)},
      {"report", "todo"},
      {"report", "notes"},
      {"report", "notes", "--format", "csv"},
      {"report", "notes", "--contact", "Nobody Here"},
      {"report", "notes", "--notes", "day", "--from", date_arg(71000)},
      {"report", "month", "--from", date_arg(71000)},
      // On paper: the lists' tables, the labels on their sheet, the week on one page, the
      // month's grid.
      {"report", "contacts", "--format", "pdf", "--output", kPdf},
      {"report", "phones", "--order", "company", "--format", "pdf", "--output", kPdf},
      {"report", "labels", "--format", "pdf", "--sheet", "5160", "--output", kPdf},
      {"report", "week", "--from", date_arg(71000), "--format", "pdf", "--output", kPdf},
      {"report", "month", "--from", date_arg(71000), "--format", "pdf", "--output", kPdf},
  };
  return all;
}

void Report(benchmark::State& state) {
  const fs::path& dir = data_dir(state.range(1));
  std::vector<std::string> args;
  for (const auto& a : reports()[static_cast<size_t>(state.range(0))]) args.push_back(real_arg(a));
  std::string name;
  for (size_t i = 1; i < args.size(); ++i) name += (i > 1 ? " " : "") + args[i];
  state.SetLabel(name);
  ChildRun r;
  // Its standard error stays this process's, so that a failing report says why.
  for (auto _ : state) r = run_corvprt(dir, args, "/dev/null", nullptr);
  state.counters["peak_MB"] = static_cast<double>(r.peak_kb) / 1024.0;
  state.counters["records"] = static_cast<double>(state.range(1));
}

void Args(benchmark::internal::Benchmark* b) {
  for (long n : {25000L, 100000L})
    for (size_t i = 0; i < reports().size(); ++i) b->Args({static_cast<long>(i), n});
}

BENCHMARK(Report)->Apply(Args)->Unit(benchmark::kMillisecond)->Iterations(1);

// The reports that walk a selection (the general notes, and after them the notes of no date),
// on the full-size data set of a million notes: their peak must be the one at 100,000.
void ReportMillion(benchmark::State& state) {
  static const std::vector<std::string> kinds[] = {{"report", "notes"},
                                                   {"report", "notes", "--format", "csv"},
                                                   {"report", "contacts", "--format", "csv"}};
  const std::vector<std::string>& args = kinds[static_cast<size_t>(state.range(0))];
  std::string name;
  for (size_t i = 1; i < args.size(); ++i) name += (i > 1 ? " " : "") + args[i];
  state.SetLabel(name);
  // Made (the first time) in a child, whose size the runs' peaks would otherwise start from.
  static const fs::path dir = [] {
    in_child([] { (void)big_dir(); });
    return bench_dir("million");
  }();
  ChildRun r;
  for (auto _ : state) r = run_corvprt(dir, args, "/dev/null", nullptr);
  state.counters["peak_MB"] = static_cast<double>(r.peak_kb) / 1024.0;
}
BENCHMARK(ReportMillion)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace corvane::bench

BENCHMARK_MAIN();
