// Shared by the data tests: a fresh temporary directory, and helpers to fill buffers.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "../temp_dir.h"
#include "data/records.h"

namespace corvane::data::testing {

using corvane::testing::TempDir;

// Creates the three keyed files (CONTROL is copied from the build) and opens all four.
inline void create_all(Files& f) {
  f.contact.create();
  f.notebook.create();
  f.appoint.create();
  ASSERT_EQ(f.contact.error_code(), 0) << f.contact.error_text();
  ASSERT_EQ(f.notebook.error_code(), 0) << f.notebook.error_text();
  ASSERT_EQ(f.appoint.error_code(), 0) << f.appoint.error_text();
}

// Record numbers read in key order from the start.
inline std::vector<int32_t> in_order(platform::KeyedFile& file, platform::Key key) {
  std::vector<int32_t> out;
  file.set_start(key);
  while (!file.eof()) {
    file.next();
    if (file.error_code() != 0) break;
    out.push_back(file.current());
  }
  return out;
}

}  // namespace corvane::data::testing
