// Speed of the keyed data files at their sizes of use: a million contacts, a million notes,
// ten years of day records. The files are made once in $CORVANE_BENCH_DIR (default
// /tmp/corvane-bench) and kept for later runs; delete the directory to make them afresh.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "data/records.h"
#include "platform/storage_vfs.h"

namespace fs = std::filesystem;
using namespace corvane;
using platform::Key;

namespace {

fs::path bench_dir(const std::string& name) {
  const char* env = std::getenv("CORVANE_BENCH_DIR");
  fs::path dir = fs::path(env ? env : "/tmp/corvane-bench") / name;
  fs::create_directories(dir);
  return dir;
}

std::string word(std::mt19937& rng, int min_len, int max_len) {
  int len = min_len + static_cast<int>(rng() % static_cast<unsigned>(max_len - min_len + 1));
  std::string s;
  for (int i = 0; i < len; ++i) {
    char c = static_cast<char>('a' + rng() % 26);
    s += (i == 0 || rng() % 5 == 0) ? static_cast<char>(c - 32) : c;
  }
  return s;
}

void run_sql(sqlite3* db, const std::string& sql) {
  char* msg = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &msg) != SQLITE_OK) {
    std::fprintf(stderr, "bench: %s\n", msg ? msg : "?");
    std::exit(1);
  }
}

// Creates the file through the run time, then fills its records table in one transaction
// (the keys are left to rebuild_keys). `row` binds one record's columns.
template <class Row>
void fill(platform::KeyedFile& file, const char* insert_sql, long count, Row row) {
  file.create();
  file.close();
  sqlite3* db = nullptr;
  sqlite3_open(file.data_path().c_str(), &db);
  run_sql(db, "PRAGMA synchronous=OFF; BEGIN");
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, insert_sql, -1, &st, nullptr);
  for (long i = 0; i < count; ++i) {
    sqlite3_reset(st);
    row(st, i);
    if (sqlite3_step(st) != SQLITE_DONE) std::exit(1);
  }
  sqlite3_finalize(st);
  run_sql(db, "COMMIT");
  sqlite3_close(db);
  fs::remove(file.key_path());
}

void bind_text(sqlite3_stmt* st, int i, const std::string& s) {
  sqlite3_bind_text(st, i, s.c_str(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
}

const char* kContactInsert =
    "INSERT INTO records(NEXT_CALLD, NEXT_CALLT, NAME, COMPANY, ADDR_1, ADDR_2, CITY, STATE, ZIP, H_PHONE, "
    "W_PHONE, F_PHONE, USER1, USER2, USER3, USER4, USER5, USER6, USER7, USER8, USERD_1, USERD_2, USERD_3, "
    "USERD_4, USERD_5, USERD_6, USERD_7, USERD_8) VALUES(?1, ?2, ?3, ?4, ?5, '', ?6, 'NY', ?7, ?8, ?9, 0, ?10, "
    "?11, '', '', '', '', '', '', '', '', '', '', '', '', '', '')";

// Makes (once) a contact file of `count` records with its keys; returns seconds to rebuild
// the keys, or -1 when the file was already there.
double contacts(const fs::path& dir, long count) {
  data::Files f(dir);
  f.contact.open();
  if (f.contact.error_code() == 0) return -1;
  f.contact.close();
  fs::remove(f.contact.data_path());
  std::mt19937 rng(1);
  fill(f.contact, kContactInsert, count, [&](sqlite3_stmt* st, long) {
    sqlite3_bind_int(st, 1, rng() % 3 ? 70000 + static_cast<int>(rng() % 4000) : 0);
    sqlite3_bind_int(st, 2, static_cast<int>(rng() % 8640000));
    bind_text(st, 3, word(rng, 3, 12) + " " + word(rng, 4, 14));
    bind_text(st, 4, word(rng, 4, 20) + " Inc");
    bind_text(st, 5, std::to_string(rng() % 9999) + " " + word(rng, 5, 15) + " Street");
    bind_text(st, 6, word(rng, 4, 15));
    sqlite3_bind_int(st, 7, static_cast<int>(rng() % 99999));
    sqlite3_bind_int64(st, 8, 2120000000 + rng() % 10000000);
    sqlite3_bind_int64(st, 9, 3120000000 + rng() % 10000000);
    bind_text(st, 10, rng() % 2 ? word(rng, 3, 20) : "");
    bind_text(st, 11, rng() % 4 ? "" : word(rng, 3, 20));
  });
  auto t0 = std::chrono::steady_clock::now();
  f.contact.rebuild_keys();
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  if (f.contact.error_code() != 0) std::exit(1);
  return s;
}

const char* kNoteInsert =
    "INSERT INTO records(DATE, TIME, DESCRIPTION, NAME, COMPANY, NOTE_TYPE, NOTES) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)";

double notes(const fs::path& dir, long count, size_t memo, bool delete_tenth) {
  data::Files f(dir);
  f.notebook.open();
  if (f.notebook.error_code() == 0) return -1;
  f.notebook.close();
  fs::remove(f.notebook.data_path());
  std::mt19937 rng(2);
  std::string text;
  while (text.size() < memo) text += word(rng, 2, 9) + " ";
  text.resize(memo);
  fill(f.notebook, kNoteInsert, count, [&](sqlite3_stmt* st, long) {
    sqlite3_bind_int(st, 1, 70000 + static_cast<int>(rng() % 4000));
    sqlite3_bind_int(st, 2, static_cast<int>(rng() % 8640000));
    bind_text(st, 3, word(rng, 4, 20));
    bind_text(st, 4, word(rng, 3, 12) + " " + word(rng, 4, 14));
    bind_text(st, 5, word(rng, 4, 20) + " Inc");
    bind_text(st, 6, rng() % 3 ? "C" : "G");
    bind_text(st, 7, text);
  });
  if (delete_tenth) {
    sqlite3* db = nullptr;
    sqlite3_open(f.notebook.data_path().c_str(), &db);
    run_sql(db, "DELETE FROM records WHERE RECNO % 11 = 0");
    sqlite3_close(db);
  }
  auto t0 = std::chrono::steady_clock::now();
  f.notebook.rebuild_keys();
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  if (f.notebook.error_code() != 0) std::exit(1);
  return s;
}

double days(const fs::path& dir, long count) {
  data::Files f(dir);
  f.appoint.open();
  if (f.appoint.error_code() == 0) return -1;
  f.appoint.close();
  fs::remove(f.appoint.data_path());
  std::string sql = "INSERT INTO records(DATE, TODO_DATE";
  std::string vals = "VALUES(?1, ?1";
  auto add = [&](const char* name, int n) {
    for (int i = 1; i <= n; ++i) {
      sql += std::string(", ") + name + "_" + std::to_string(i);
      vals += i % 3 == 1 ? ", 'Meeting with someone'" : ", ''";
    }
  };
  add("DAILY", 48);
  add("PR_1", 16);
  add("CC_1", 16);
  add("PDTL", 16);
  sql += ") " + vals + ")";
  fill(f.appoint, sql.c_str(), count, [&](sqlite3_stmt* st, long i) { sqlite3_bind_int(st, 1, 70000 + static_cast<int>(i)); });
  auto t0 = std::chrono::steady_clock::now();
  f.appoint.rebuild_keys();
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  if (f.appoint.error_code() != 0) std::exit(1);
  return s;
}

const fs::path& big_dir() {
  static const fs::path dir = [] {
    fs::path d = bench_dir("million");
    double c = contacts(d, 1000000), n = notes(d, 1000000, 100, false), a = days(d, 3653);
    if (c >= 0) std::printf("made: rebuild 5 contact keys at 1,000,000: %.2f s\n", c);
    if (n >= 0) std::printf("made: rebuild 4 note keys at 1,000,000: %.2f s\n", n);
    if (a >= 0) std::printf("made: rebuild day key at 3,653 days: %.3f s\n", a);
    return d;
  }();
  return dir;
}

// ------------------------------------------------------------------ rebuilding

void BM_RebuildContactKeys(benchmark::State& state) {
  fs::path dir = bench_dir("contacts-" + std::to_string(state.range(0)));
  contacts(dir, state.range(0));
  data::Files f(dir);
  for (auto _ : state) {
    f.contact.rebuild_keys();
    if (f.contact.error_code() != 0) state.SkipWithError("rebuild failed");
  }
}
BENCHMARK(BM_RebuildContactKeys)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_RebuildNoteKeys(benchmark::State& state) {
  data::Files f(big_dir());
  for (auto _ : state) f.notebook.rebuild_keys();
}
BENCHMARK(BM_RebuildNoteKeys)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_RebuildDayKey(benchmark::State& state) {
  data::Files f(big_dir());
  for (auto _ : state) f.appoint.rebuild_keys();
}
BENCHMARK(BM_RebuildDayKey)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_CompactNotes(benchmark::State& state) {
  fs::path src = bench_dir("compact-src");
  notes(src, 110000, 1024, true);  // 100,000 live notes with 1 KB memos, 10,000 deleted
  fs::path dir = bench_dir("compact-run");
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(dir);
    fs::copy(src, dir, fs::copy_options::recursive);
    data::Files f(dir);
    state.ResumeTiming();
    f.notebook.compact();
    if (f.notebook.error_code() != 0) state.SkipWithError("compact failed");
  }
}
BENCHMARK(BM_CompactNotes)->Unit(benchmark::kMillisecond)->Iterations(2);

// ------------------------------------------------------------------ opening and browsing

void BM_OpenContact(benchmark::State& state) {
  data::Files f(big_dir());
  for (auto _ : state) {
    f.contact.open();
    state.PauseTiming();
    if (f.contact.error_code() != 0) state.SkipWithError("open failed");
    f.contact.close();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_OpenContact)->Unit(benchmark::kMillisecond);

void BM_OpenAllThree(benchmark::State& state) {
  data::Files f(big_dir());
  for (auto _ : state) {
    f.contact.open();
    f.notebook.open();
    f.appoint.open();
    state.PauseTiming();
    if (!f.contact.is_open() || !f.notebook.is_open() || !f.appoint.is_open()) state.SkipWithError("open failed");
    f.close_all();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_OpenAllThree)->Unit(benchmark::kMillisecond);

// A page of the name browse: position at a random name, read 14 records.
void BM_PositionAndRead14(benchmark::State& state) {
  data::Files f(big_dir());
  f.contact.open();
  f.contact.cache_key(data::ContactKey::KEY_NAME, 0.25);  // as a browse does when it starts
  std::mt19937 rng(3);
  for (auto _ : state) {
    f.contact.clear();
    std::string probe = word(rng, 1, 3);
    data::put(f.CON.NAME, probe);
    f.contact.set_at_buffer(data::ContactKey::KEY_NAME);
    for (int i = 0; i < 14 && !f.contact.eof(); ++i) f.contact.next();
  }
}
BENCHMARK(BM_PositionAndRead14)->Unit(benchmark::kMicrosecond);

void walk(benchmark::State& state, bool forward) {
  data::Files f(big_dir());
  f.contact.open();
  f.contact.cache_key(data::ContactKey::KEY_NAME, 0.25);
  f.contact.set_start(data::ContactKey::KEY_NAME);
  for (auto _ : state) {
    if (forward) f.contact.next(); else f.contact.previous();
    if (f.contact.error_code() != 0) f.contact.set_start(data::ContactKey::KEY_NAME);
  }
}
void BM_Next(benchmark::State& state) { walk(state, true); }
void BM_Previous(benchmark::State& state) { walk(state, false); }
BENCHMARK(BM_Next)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Previous)->Unit(benchmark::kMicrosecond);

void BM_ReadByRecordNumber(benchmark::State& state) {
  data::Files f(big_dir());
  f.contact.open();
  f.contact.cache_key(data::ContactKey::KEY_NAME, 0.25);
  std::mt19937 rng(4);
  for (auto _ : state) f.contact.get(1 + static_cast<int32_t>(rng() % 1000000));
}
BENCHMARK(BM_ReadByRecordNumber)->Unit(benchmark::kMicrosecond);

// Browses the million contacts in this process and prints its peak resident memory in KB:
// run as a fresh program (see below) so that nothing of the benchmarks before it counts.
int browse_and_report_rss(const char* dir) {
  data::Files f(dir);
  f.contact.open();
  if (f.contact.error_code() != 0) return 1;
  std::mt19937 rng(5);
  for (int page = 0; page < 20000; ++page) {
    f.contact.clear();
    data::put(f.CON.NAME, word(rng, 1, 3));
    f.contact.set_at_buffer(Key{page % 5});
    for (int i = 0; i < 14 && !f.contact.eof(); ++i) f.contact.next();
    for (int i = 0; i < 14 && !f.contact.bof(); ++i) f.contact.previous();
    f.contact.get(1 + static_cast<int32_t>(rng() % 1000000));
  }
  struct rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  std::printf("%ld\n", ru.ru_maxrss);
  return 0;
}

void BM_PeakMemoryWhileBrowsing(benchmark::State& state) {
  const fs::path& dir = big_dir();
  for (auto _ : state) {
    std::string cmd = fs::read_symlink("/proc/self/exe").string() + " --browse-rss '" + dir.string() + "'";
    FILE* p = popen(cmd.c_str(), "r");
    long kb = 0;
    if (!p || std::fscanf(p, "%ld", &kb) != 1) state.SkipWithError("browse run failed");
    if (p) pclose(p);
    state.counters["peak_rss_MB"] = static_cast<double>(kb) / 1024.0;
  }
}
BENCHMARK(BM_PeakMemoryWhileBrowsing)->Unit(benchmark::kMillisecond)->Iterations(1);

// ------------------------------------------------------------------ durable writes

// One add, rewrite or delete on the million contacts, with the syncs it asks for counted.
void durable(benchmark::State& state, int op) {
  data::Files f(big_dir());
  f.contact.use_vfs(platform::fault_vfs::install());
  f.contact.open();
  long syncs = 0, ops = 0;
  std::vector<double> times;
  for (auto _ : state) {
    state.PauseTiming();
    f.contact.clear();
    data::put(f.CON.NAME, "Bench Person");
    data::put(f.CON.COMPANY, "Bench Inc");
    f.CON.NEXT_CALLD = 71000;
    if (op != 0) {
      f.contact.add();
      if (op == 1) data::put(f.CON.NAME, "Bench Person Moved");
      if (op == 3) data::put(f.CON.ADDR_1, "1 Other Street");  // no key changes
    }
    platform::fault_vfs::reset();
    state.ResumeTiming();
    auto t0 = std::chrono::steady_clock::now();
    if (op == 0) f.contact.add();
    if (op == 1 || op == 3) f.contact.rewrite();
    if (op == 2) f.contact.erase();
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    state.PauseTiming();
    syncs += platform::fault_vfs::counters().syncs;
    ++ops;
    if (f.contact.error_code() != 0) state.SkipWithError("write failed");
    if (op != 2) f.contact.erase();  // keep the file as it was
    state.ResumeTiming();
  }
  state.counters["fsyncs"] = static_cast<double>(syncs) / static_cast<double>(ops);
  std::sort(times.begin(), times.end());
  state.counters["median_ms"] = times.empty() ? 0 : times[times.size() / 2];
}
void BM_DurableAdd(benchmark::State& state) { durable(state, 0); }
void BM_DurableRewrite(benchmark::State& state) { durable(state, 1); }
void BM_DurableDelete(benchmark::State& state) { durable(state, 2); }
void BM_DurableRewriteNoKeyChange(benchmark::State& state) { durable(state, 3); }
BENCHMARK(BM_DurableAdd)->Unit(benchmark::kMillisecond)->Iterations(101);
BENCHMARK(BM_DurableRewrite)->Unit(benchmark::kMillisecond)->Iterations(101);
BENCHMARK(BM_DurableDelete)->Unit(benchmark::kMillisecond)->Iterations(101);
BENCHMARK(BM_DurableRewriteNoKeyChange)->Unit(benchmark::kMillisecond)->Iterations(101);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--browse-rss") return browse_and_report_rss(argv[2]);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
