// Whether the files a test leaves are sound: SQLite's integrity check of a database, and
// every key of a keyed file holding exactly the entries its records call for, in key order
// (what rebuilding the keys from the records would make).
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/files/errors.h"
#include "platform/files/storage.h"

namespace corvane::testing {

// SQLite's own check of a database: "ok", or what it found (rows joined by "; "), or why it
// could not look. A read-write open rolls back a journal left behind first, as the program's
// next open would; a read-only one looks at the file as it is.
inline std::string integrity_of(const std::filesystem::path& path, bool read_write = true) {
  sqlite3* db = nullptr;
  std::string out;
  if (sqlite3_open_v2(path.c_str(), &db, read_write ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY,
                      nullptr) != SQLITE_OK) {
    out = "cannot open: " + std::string(sqlite3_errmsg(db));
  } else {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr);
    while (st && sqlite3_step(st) == SQLITE_ROW) {
      if (!out.empty()) out += "; ";
      const unsigned char* row = sqlite3_column_text(st, 0);
      out += row ? reinterpret_cast<const char*>(row) : "NULL";
    }
    if (!st) out = "cannot check: " + std::string(sqlite3_errmsg(db));
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  return out;
}

using KeyEntries = std::vector<std::pair<std::string, int32_t>>;

// Where the entries of a key part from those its records call for, in words.
inline std::string first_difference(const KeyEntries& got, const KeyEntries& want) {
  size_t i = 0;
  while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
  auto entry = [](const KeyEntries& e, size_t i) {
    return i < e.size() ? "record " + std::to_string(e[i].second) : std::string("nothing");
  };
  return std::to_string(got.size()) + " entries for " + std::to_string(want.size()) +
         " records; entry " + std::to_string(i + 1) + " is " + entry(got, i) + " where " +
         entry(want, i) + " belongs";
}

// The (value, record) rows of a key table as the key file holds them, read beside the file's
// own connection; a failure to read is added to `problems`.
inline KeyEntries key_table(const std::filesystem::path& key_file, const char* table,
                            std::string& problems) {
  KeyEntries rows;
  sqlite3* db = nullptr;
  sqlite3_stmt* st = nullptr;
  const std::string sql =
      std::string("SELECT value, record FROM \"") + table + "\" ORDER BY value, record";
  if (sqlite3_open_v2(key_file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK ||
      sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
    problems += "  " + key_file.filename().string() + " " + table + ": " + sqlite3_errmsg(db) + "\n";
  } else {
    while (sqlite3_step(st) == SQLITE_ROW)
      rows.emplace_back(std::string(static_cast<const char*>(sqlite3_column_blob(st, 0)),
                                    sqlite3_column_bytes(st, 0)),
                        sqlite3_column_int(st, 1));
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  return rows;
}

// What is wrong with the keys of an open file, one line each, "" when nothing is: every key,
// read in key order through the file and read raw from the key file, holds exactly the
// (key value, record) entries that the records, read in record order through `buffer` (the
// file's record buffer), call for.
inline std::string keys_problems(platform::KeyedFile& file, const void* buffer) {
  std::string problems;
  auto fail = [&](const std::string& what) { problems += "  " + what + "\n"; };
  const platform::FileSpec& spec = file.spec();
  const std::string name(spec.stem);
  std::vector<KeyEntries> want(spec.keys.size());
  file.set_start(platform::RecordOrder);
  int32_t last = 0;
  for (file.next(); file.error_code() == 0; file.next()) {
    if (file.current() <= last) {
      fail(name + " record order goes back");
      return problems;
    }
    last = file.current();
    for (size_t k = 0; k < spec.keys.size(); ++k) {
      std::string v = platform::key_value(spec, static_cast<int>(k), buffer);
      if (!v.empty()) want[k].emplace_back(std::move(v), last);
    }
  }
  if (file.error_code() != platform::err::EndOfFile) {
    fail(name + " record order: " + std::string(file.error_text()));
    return problems;
  }
  for (size_t k = 0; k < spec.keys.size(); ++k) {
    std::sort(want[k].begin(), want[k].end());
    const std::string what = name + " " + spec.keys[k].name;
    KeyEntries got;
    file.set_start(platform::Key{static_cast<int>(k)});
    for (file.next(); file.error_code() == 0; file.next())
      got.emplace_back(platform::key_value(spec, static_cast<int>(k), buffer), file.current());
    if (file.error_code() != platform::err::EndOfFile)
      fail(what + ": " + std::string(file.error_text()));
    else if (got != want[k])
      fail(what + " read in key order: " + first_difference(got, want[k]));
    const KeyEntries table = key_table(file.key_path(), spec.keys[k].name, problems);
    if (table != want[k]) fail(what + " in the key file: " + first_difference(table, want[k]));
  }
  return problems;
}

// Every key of an open file agrees with its records (keys_problems); failures are reported
// with `where`.
inline void expect_keys_agree(platform::KeyedFile& file, const void* buffer,
                              const std::string& where) {
  EXPECT_EQ(keys_problems(file, buffer), "") << where << ": " << file.spec().stem;
}

// What is wrong with the files of a data directory, "" when they are sound: each data and key
// file of `specs` is there and passes SQLite's integrity check, opens read only (beside a
// program that may hold the directory), and its keys agree with its records. The directory
// is only read.
inline std::string unsound_files(const std::filesystem::path& dir,
                                 const std::vector<const platform::FileSpec*>& specs) {
  std::string problems;
  auto fail = [&](const std::string& what) { problems += "  " + what + "\n"; };
  for (const platform::FileSpec* spec : specs) {
    std::vector<std::string> names = {std::string(spec->stem) + ".DAT"};
    if (!spec->keys.empty()) names.push_back(std::string(spec->stem) + ".KEY");
    for (const std::string& n : names) {
      if (!std::filesystem::exists(dir / n)) {
        fail(n + " is missing");
        continue;
      }
      const std::string found = integrity_of(dir / n, /*read_write=*/false);
      if (found != "ok") fail(n + " integrity_check: " + found);
    }
  }
  if (!problems.empty()) return problems;
  for (const platform::FileSpec* spec : specs) {
    if (spec->keys.empty()) continue;
    std::vector<std::max_align_t> buffer(spec->record_size / sizeof(std::max_align_t) + 1);
    platform::KeyedFile file(*spec, dir, buffer.data());
    file.open_read_only();
    if (file.error_code() != 0) {
      fail(std::string(spec->stem) + " does not open: " + std::string(file.error_text()));
      continue;
    }
    problems += keys_problems(file, buffer.data());
  }
  return problems;
}

}  // namespace corvane::testing
