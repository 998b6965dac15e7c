// Whether the files a test leaves are sound: SQLite's integrity check of a database, and
// every key of a keyed file holding exactly the entries its records call for, in key order
// (what rebuilding the keys from the records would make).
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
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

// Every key of an open file holds exactly the entries (value and record number) its records
// call for, in key order; the records are read in record order through `buffer`, the file's
// record buffer. Failures are reported with `where`.
inline void expect_keys_agree(platform::KeyedFile& file, const void* buffer,
                              const std::string& where) {
  using Entry = std::pair<std::string, int32_t>;
  const platform::FileSpec& spec = file.spec();
  std::vector<std::vector<Entry>> wanted(spec.keys.size());
  file.set_start(platform::RecordOrder);
  for (file.next(); file.error_code() == 0; file.next())
    for (size_t k = 0; k < spec.keys.size(); ++k) {
      std::string v = platform::key_value(spec, static_cast<int>(k), buffer);
      if (!v.empty()) wanted[k].emplace_back(std::move(v), file.current());
    }
  EXPECT_EQ(file.error_code(), platform::err::EndOfFile) << where << ": " << spec.stem;
  for (size_t k = 0; k < spec.keys.size(); ++k) {
    std::sort(wanted[k].begin(), wanted[k].end());
    std::vector<Entry> walked;
    file.set_start(platform::Key{static_cast<int>(k)});
    for (file.next(); file.error_code() == 0; file.next())
      walked.emplace_back(platform::key_value(spec, static_cast<int>(k), buffer), file.current());
    EXPECT_EQ(file.error_code(), platform::err::EndOfFile) << where << ": " << spec.keys[k].name;
    EXPECT_EQ(walked, wanted[k]) << where << ": " << spec.stem << " " << spec.keys[k].name
                                 << " disagrees with the records";
  }
}

}  // namespace corvane::testing
