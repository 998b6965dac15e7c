// Every report of corvprt at 25,000 and 100,000 contacts and notes (notes with memos of 400
// characters, ten years of day records): the built program run in the data directory, its
// time and its peak resident memory (from wait4). A peak that stays put while the files
// grow fourfold shows that the reports stream from the files, one record at a time.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "full_size_data.h"
#include "platform/ui/datetime.h"

extern char** environ;

namespace corvane::bench {
namespace {

const fs::path& data_dir(long count) {
  static std::map<long, fs::path> dirs;
  auto it = dirs.find(count);
  if (it != dirs.end()) return it->second;
  fs::path d = bench_dir("report-" + std::to_string(count));
  if (!fs::exists(d / "APPOINT.KEY")) {
    // Made in a child: a program started from here counts this process's memory from
    // before its exec in its own peak, which must stay small.
    const pid_t pid = fork();
    if (pid == 0) {
      contacts(d, count);
      notes(d, count, 400, false);
      days(d, 3653);
      fs::copy_file(fs::path(CORVANE_BINARY_DIR) / "CONTROL.DAT", d / "CONTROL.DAT",
                    fs::copy_options::overwrite_existing);
      _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::exit(1);
  }
  return dirs.emplace(count, d).first->second;
}

struct Run {
  double seconds = 0;
  long peak_kb = 0;
};

// Runs corvprt with args in dir, standard output to /dev/null.
Run run_corvprt(const fs::path& dir, const std::vector<std::string>& args) {
  const std::string exe = std::string(CORVANE_BINARY_DIR) + "/corvprt";
  std::vector<char*> argv{const_cast<char*>(exe.c_str())};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  const fs::path here = fs::current_path();
  fs::current_path(dir);
  const auto t0 = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv.data(), environ);
  fs::current_path(here);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) std::exit(1);
  int status = 0;
  rusage ru{};
  wait4(pid, &status, 0, &ru);
  const auto t1 = std::chrono::steady_clock::now();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "corvprt report %s failed\n", args.size() > 1 ? args[1].c_str() : "");
    std::exit(1);
  }
  return {std::chrono::duration<double>(t1 - t0).count(), ru.ru_maxrss};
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
  const auto p = platform::split_date(std::stoi(a.substr(1)));
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", p.year, p.month, p.day);
  return buf;
}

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
  Run r;
  for (auto _ : state) r = run_corvprt(dir, args);
  state.counters["peak_MB"] = static_cast<double>(r.peak_kb) / 1024.0;
  state.counters["records"] = static_cast<double>(state.range(1));
}

void Args(benchmark::internal::Benchmark* b) {
  for (long n : {25000L, 100000L})
    for (size_t i = 0; i < reports().size(); ++i) b->Args({static_cast<long>(i), n});
}

BENCHMARK(Report)->Apply(Args)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace corvane::bench

BENCHMARK_MAIN();
