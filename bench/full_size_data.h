// The data sets the benchmarks run on, made once in $CORVANE_BENCH_DIR (default
// /tmp/corvane-bench) and kept for later runs; delete the directory to make them afresh.
// Records go in straight through SQLite in one transaction, far faster than one durable add
// each; the keys are then built by the run time's own rebuild, which is timed.
#pragma once

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "data/records.h"

namespace corvane::bench {

namespace fs = std::filesystem;

inline fs::path bench_dir(const std::string& name) {
  const char* env = std::getenv("CORVANE_BENCH_DIR");
  fs::path dir = fs::path(env ? env : "/tmp/corvane-bench") / name;
  fs::create_directories(dir);
  return dir;
}

inline std::string word(std::mt19937& rng, int min_len, int max_len) {
  int len = min_len + static_cast<int>(rng() % static_cast<unsigned>(max_len - min_len + 1));
  std::string s;
  for (int i = 0; i < len; ++i) {
    char c = static_cast<char>('a' + rng() % 26);
    s += (i == 0 || rng() % 5 == 0) ? static_cast<char>(c - 32) : c;
  }
  return s;
}

inline void run_sql(sqlite3* db, const std::string& sql) {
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

inline void bind_text(sqlite3_stmt* st, int i, const std::string& s) {
  sqlite3_bind_text(st, i, s.c_str(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
}

inline constexpr const char* kContactInsert =
    "INSERT INTO records(NEXT_CALLD, NEXT_CALLT, NAME, COMPANY, ADDR_1, ADDR_2, CITY, STATE, ZIP, H_PHONE, "
    "W_PHONE, F_PHONE, USER1, USER2, USER3, USER4, USER5, USER6, USER7, USER8, USERD_1, USERD_2, USERD_3, "
    "USERD_4, USERD_5, USERD_6, USERD_7, USERD_8) VALUES(?1, ?2, ?3, ?4, ?5, '', ?6, 'NY', ?7, ?8, ?9, 0, ?10, "
    "?11, '', '', '', '', '', '', '', '', '', '', '', '', '', '')";

// Makes (once) a contact file of `count` records with its keys; returns seconds to rebuild
// the keys, or -1 when the file was already there.
inline double contacts(const fs::path& dir, long count) {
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

inline constexpr const char* kNoteInsert =
    "INSERT INTO records(DATE, TIME, DESCRIPTION, NAME, COMPANY, NOTE_TYPE, NOTES) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)";

inline double notes(const fs::path& dir, long count, size_t memo, bool delete_tenth) {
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

inline double days(const fs::path& dir, long count) {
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

// The full-size data set: a million contacts, a million notes with 100-character memos and
// ten years of day records, all three in one directory with their keys.
inline const fs::path& big_dir() {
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

}  // namespace corvane::bench
