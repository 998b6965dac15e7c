// corvprt import of 100,000 and 200,000 vCards into an empty data directory, and a dry run
// of the same file: the built program run as a user runs it, its time and its peak resident
// memory (from wait4). The cards are those corvprt exports from the full-size contact file,
// so every field is filled. The peak shows what the import holds: the input is mapped, the
// records are written as they are read, and only a hash per UID is kept.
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

struct Run {
  double seconds = 0;
  long peak_kb = 0;
};

// Runs corvprt with args in dir, its output to out (or /dev/null). The peak is the child's
// own: this process stays small, and a spawned child's figure starts from the spawner's.
Run run_corvprt(const fs::path& dir, const std::vector<std::string>& args,
                const std::string& out = "/dev/null") {
  const std::string exe = std::string(CORVANE_BINARY_DIR) + "/corvprt";
  std::vector<char*> argv{const_cast<char*>(exe.c_str())};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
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

// Runs body in a child process: making data sets must not swell this process, whose size a
// spawned child's peak would start from.
template <class Body>
void in_child(Body body) {
  const pid_t pid = fork();
  if (pid == 0) {
    body();
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::exit(1);
}

// The exported cards of `count` full-size contacts, made once.
const fs::path& cards(long count) {
  static std::map<long, fs::path> files;
  if (auto it = files.find(count); it != files.end()) return it->second;
  const fs::path d = bench_dir("import-source-" + std::to_string(count));
  const fs::path file = d.parent_path() / ("import-" + std::to_string(count) + ".vcf");
  if (!fs::exists(file)) {
    in_child([&] {
      contacts(d, count);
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
  Run r;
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
  Run r;
  for (auto _ : state) r = run_corvprt(d, {"import", file.string()});
  state.counters["peak_MB"] = static_cast<double>(r.peak_kb) / 1024.0;
}

void DryRun(benchmark::State& state) {
  const fs::path& file = cards(state.range(0));
  const fs::path d = empty_dir("import-dry");
  Run r;
  for (auto _ : state) r = run_corvprt(d, {"import", "--dry-run", file.string()});
  state.counters["peak_MB"] = static_cast<double>(r.peak_kb) / 1024.0;
}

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
