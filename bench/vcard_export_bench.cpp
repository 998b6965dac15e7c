// The vCard export of corvprt at 100,000 and 400,000 contacts: the built program run in the
// data directory, its time and its peak resident memory (from wait4), into a file and as a
// vdir. A peak that stays put while the file grows fourfold shows that the cards stream from
// the file to the output one at a time.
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

extern char** environ;

namespace corvane::bench {
namespace {

const fs::path& data_dir(long count) {
  static std::map<long, fs::path> dirs;
  auto it = dirs.find(count);
  if (it != dirs.end()) return it->second;
  fs::path d = bench_dir("vcard-export-" + std::to_string(count));
  if (!fs::exists(d / "CONTACT.KEY")) {
    // Made in a child: the peak memory a program started from here reports includes this
    // process's own from before its exec, which must stay small.
    const pid_t pid = fork();
    if (pid == 0) {
      contacts(d, count);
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

// Runs corvprt with args in dir, standard output to /dev/null. The peak is the child's own:
// this process stays small, and a spawned child's figure starts from the spawner's.
Run run_corvprt(const fs::path& dir, const std::vector<std::string>& args) {
  const std::string exe = std::string(CORVANE_BINARY_DIR) + "/corvprt";
  std::vector<char*> argv{const_cast<char*>(exe.c_str())};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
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
    std::fprintf(stderr, "corvprt %s failed\n", args.empty() ? "" : args[0].c_str());
    std::exit(1);
  }
  return {std::chrono::duration<double>(t1 - t0).count(), ru.ru_maxrss};
}

void ExportOneFile(benchmark::State& state) {
  const fs::path& dir = data_dir(state.range(0));
  Run r;
  for (auto _ : state) r = run_corvprt(dir, {"export", "--vcard", "-"});
  state.counters["peak_MB"] = static_cast<double>(r.peak_kb) / 1024.0;
  state.counters["contacts"] = static_cast<double>(state.range(0));
}

void ExportVdir(benchmark::State& state) {
  const fs::path& dir = data_dir(state.range(0));
  const fs::path out = dir.parent_path() / ("vdir-" + std::to_string(state.range(0)));
  Run r;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(out);
    state.ResumeTiming();
    r = run_corvprt(dir, {"export", "--vdir", out.string()});
  }
  fs::remove_all(out);
  state.counters["peak_MB"] = static_cast<double>(r.peak_kb) / 1024.0;
}

BENCHMARK(ExportOneFile)->Arg(100000)->Arg(400000)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(ExportVdir)->Arg(100000)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
}  // namespace corvane::bench

BENCHMARK_MAIN();
