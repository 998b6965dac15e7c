// Start-up at full size: from nothing to the main menu drawn, with 1,000,000 contacts,
// 1,000,000 notes and ten years of day records in place, and the key rebuild of each file
// when its key file is gone.
//
//   build/startup_bench [--dir DIR]        generates DIR once (default
//                                          $CORVANE_BENCH_DIR/startup, or /tmp/corvane-bench/startup),
//                                          reports the rebuilds, then times the start-up
//   build/startup_bench --child DIR        one start-up in a fresh process; prints its peak
//                                          resident memory (used by the benchmark itself)
//
// bench/startup_tmux.sh measures the same start-up as a person sees it, in a real terminal.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "data/records.h"
#include "platform/datetime.h"
#include "platform/runtime.h"
#include "platform/terminal.h"
#include "shell/app.h"

namespace fs = std::filesystem;
using namespace corvane;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kContacts = 1'000'000;
constexpr int kNotes = 1'000'000;
constexpr int kDays = 3'653;  // ten years

fs::path default_dir() {
  const char* env = std::getenv("CORVANE_BENCH_DIR");
  return fs::path(env ? env : "/tmp/corvane-bench") / "startup";
}
fs::path g_dir = default_dir();

uint64_t mix(uint64_t x) {
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdULL;
  x ^= x >> 33;
  return x;
}

// The columns of a layout, in the order the data file holds them, and whether each is text.
std::vector<std::string> columns(const platform::FileSpec& spec, std::vector<bool>* text = nullptr) {
  std::vector<std::string> out;
  for (const auto& f : spec.fields) {
    const bool is_text =
        f.kind == platform::FieldKind::String || f.kind == platform::FieldKind::Memo;
    for (int i = 1; i <= f.count; ++i) {
      out.push_back(f.count == 1 ? std::string(f.name)
                                 : std::string(f.name) + "_" + std::to_string(i));
      if (text) text->push_back(is_text);
    }
  }
  return out;
}

// Fills a data file with n rows straight through SQLite, in one transaction: far faster
// than n durable adds, and the key file is rebuilt from the rows afterwards anyway.
void fill(const fs::path& file, const platform::FileSpec& spec, int n,
          const std::function<void(sqlite3_stmt*, int)>& bind_row) {
  sqlite3* db = nullptr;
  sqlite3_open(file.c_str(), &db);
  sqlite3_exec(db, "PRAGMA synchronous=OFF; BEGIN", nullptr, nullptr, nullptr);
  std::vector<bool> text;
  const auto cols = columns(spec, &text);
  std::string sql = "INSERT INTO records(RECNO";
  for (const auto& c : cols) sql += ",\"" + c + "\"";
  sql += ") VALUES(?";
  for (size_t i = 0; i < cols.size(); ++i) sql += ",?";
  sql += ")";
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "prepare: %s\n", sqlite3_errmsg(db));
    std::exit(1);
  }
  for (int i = 1; i <= n; ++i) {
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
    for (size_t c = 0; c < cols.size(); ++c) {
      if (text[c]) {
        sqlite3_bind_text(st, static_cast<int>(c) + 2, "", 0, SQLITE_STATIC);
      } else {
        sqlite3_bind_int(st, static_cast<int>(c) + 2, 0);
      }
    }
    sqlite3_bind_int(st, 1, i);
    bind_row(st, i);
    if (sqlite3_step(st) != SQLITE_DONE) {
      std::fprintf(stderr, "insert: %s\n", sqlite3_errmsg(db));
      std::exit(1);
    }
  }
  sqlite3_finalize(st);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(db);
}

int column_of(const platform::FileSpec& spec, const std::string& name) {
  const auto cols = columns(spec);
  for (size_t i = 0; i < cols.size(); ++i)
    if (cols[i] == name) return static_cast<int>(i) + 2;
  std::fprintf(stderr, "no column %s\n", name.c_str());
  std::exit(1);
}

void bind_text(sqlite3_stmt* st, int col, const std::string& s) {
  sqlite3_bind_text(st, col, s.c_str(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
}

double seconds_since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

void generate() {
  if (fs::exists(g_dir / "ready")) return;
  fs::remove_all(g_dir);
  fs::create_directories(g_dir);
  fs::copy_file(fs::path(CORVANE_BINARY_DIR) / "CONTROL.DAT", g_dir / "CONTROL.DAT");
  {
    data::Files files(g_dir);
    files.contact.create();
    files.notebook.create();
    files.appoint.create();
  }
  const auto& cs = data::kContactSpec;
  const int c_date = column_of(cs, "NEXT_CALLD"), c_time = column_of(cs, "NEXT_CALLT"),
            c_name = column_of(cs, "NAME"), c_comp = column_of(cs, "COMPANY"),
            c_city = column_of(cs, "CITY"), c_u1 = column_of(cs, "USER1"),
            c_u2 = column_of(cs, "USER2"), c_zip = column_of(cs, "ZIP"),
            c_w = column_of(cs, "W_PHONE");
  std::fprintf(stderr, "generating %d contacts...\n", kContacts);
  fill(g_dir / "CONTACT.DAT", cs, kContacts, [&](sqlite3_stmt* st, int i) {
    const uint64_t h = mix(static_cast<uint64_t>(i));
    const int day = platform::make_date(1, 1, 2020) + static_cast<int>(h % 3650);
    sqlite3_bind_int(st, c_date, h % 5 ? day : 0);
    sqlite3_bind_int(st, c_time, h % 7 ? platform::make_time(7 + h % 11, (h >> 8) % 4 * 15) : 0);
    bind_text(st, c_name, "Name " + std::to_string(h % 1'000'003) + " " + std::to_string(i));
    bind_text(st, c_comp, "Company " + std::to_string((h >> 20) % 50'000));
    bind_text(st, c_city, "City " + std::to_string((h >> 30) % 900));
    bind_text(st, c_u1, h % 3 ? "Group " + std::to_string((h >> 12) % 300) : "");
    bind_text(st, c_u2, h % 4 ? "Tag " + std::to_string((h >> 14) % 700) : "");
    sqlite3_bind_int(st, c_zip, static_cast<int>(h % 100'000));
    sqlite3_bind_int64(st, c_w, static_cast<int64_t>(h % 10'000'000'000ULL));
  });
  const auto& ns = data::kNotebookSpec;
  const int n_date = column_of(ns, "DATE"), n_time = column_of(ns, "TIME"),
            n_desc = column_of(ns, "DESCRIPTION"), n_name = column_of(ns, "NAME"),
            n_comp = column_of(ns, "COMPANY"), n_type = column_of(ns, "NOTE_TYPE"),
            n_notes = column_of(ns, "NOTES");
  std::fprintf(stderr, "generating %d notes...\n", kNotes);
  fill(g_dir / "NOTEBOOK.DAT", ns, kNotes, [&](sqlite3_stmt* st, int i) {
    const uint64_t h = mix(static_cast<uint64_t>(i) + 77);
    sqlite3_bind_int(st, n_date, platform::make_date(1, 1, 2020) + static_cast<int>(h % 3650));
    sqlite3_bind_int(st, n_time, platform::make_time(h % 24, (h >> 8) % 60));
    bind_text(st, n_desc, "Note " + std::to_string((h >> 10) % 200'000));
    bind_text(st, n_name, "Name " + std::to_string(h % 1'000'003));
    bind_text(st, n_comp, "Company " + std::to_string((h >> 20) % 50'000));
    bind_text(st, n_type, std::string(1, "CGA"[h % 3]));
    bind_text(st, n_notes, "Called about the order; send the papers before the " +
                               std::to_string(h % 28 + 1) + "th. Follow up next week.");
  });
  const auto& as = data::kAppointSpec;
  const int a_date = column_of(as, "DATE"), a_d1 = column_of(as, "DAILY_5"),
            a_d2 = column_of(as, "DAILY_30"), a_t = column_of(as, "PDTL_1");
  std::fprintf(stderr, "generating %d day records...\n", kDays);
  fill(g_dir / "APPOINT.DAT", as, kDays, [&](sqlite3_stmt* st, int i) {
    sqlite3_bind_int(st, a_date, platform::make_date(1, 1, 2020) + i - 1);
    bind_text(st, a_d1, "Meeting " + std::to_string(i));
    bind_text(st, a_d2, "Lunch");
    bind_text(st, a_t, "Write report");
  });
  // The keys: rebuilt from the rows, each file on its own, timed.
  for (const char* stem : {"CONTACT", "NOTEBOOK", "APPOINT"}) fs::remove(g_dir / (std::string(stem) + ".KEY"));
  data::Files files(g_dir);
  for (platform::KeyedFile* f : {&files.contact, &files.notebook, &files.appoint}) {
    const auto t0 = Clock::now();
    f->rebuild_keys();
    std::fprintf(stderr, "rebuild %s: %.2f s (%s)\n", std::string(f->display_name()).c_str(),
                 seconds_since(t0), std::string(f->error_text()).c_str());
  }
  files.close_all();
  std::FILE* ready = std::fopen((g_dir / "ready").c_str(), "w");
  std::fclose(ready);
}

// One start-up: returns the seconds from nothing to the main menu waiting for its first key.
double start_once() {
  const auto t0 = Clock::now();
  double elapsed = 0;
  platform::ScriptedTerminal terminal;
  terminal.on_wait([&](const platform::Screen&) { elapsed = seconds_since(t0); });
  platform::FixedClock clock(platform::make_date(12, 21, 2026), platform::make_time(12, 0));
  platform::Runtime rt(terminal, clock);
  shell::App app(rt, g_dir);
  try {
    shell::run(app);
  } catch (const platform::ScriptExhausted&) {
  }
  return elapsed;
}

void BM_StartToMainMenu(benchmark::State& state) {
  for (auto _ : state) state.SetIterationTime(start_once());
}
BENCHMARK(BM_StartToMainMenu)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_PeakMemoryOfOneStart(benchmark::State& state) {
  long kb = 0;
  for (auto _ : state) {
    const std::string cmd =
        fs::read_symlink("/proc/self/exe").string() + " --child " + g_dir.string();
    std::FILE* p = popen(cmd.c_str(), "r");
    if (p && std::fscanf(p, "%ld", &kb) != 1) kb = -1;
    if (p) pclose(p);
  }
  state.counters["peak_MB"] = static_cast<double>(kb) / 1024.0;
}
BENCHMARK(BM_PeakMemoryOfOneStart)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--child") == 0) {
      g_dir = argv[i + 1];
      const double s = start_once();
      rusage ru{};
      getrusage(RUSAGE_SELF, &ru);
      std::printf("%ld %.3f\n", ru.ru_maxrss, s * 1000);
      return 0;
    }
    if (std::strcmp(argv[i], "--dir") == 0) {
      g_dir = argv[i + 1];
      for (int j = i; j + 2 <= argc; ++j) argv[j] = argv[j + 2];
      argc -= 2;
      break;
    }
  }
  generate();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
