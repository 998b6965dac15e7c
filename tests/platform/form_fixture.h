// A fresh run time per test: scripted keys in, the cell buffer out, a fixed clock.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/ui/form.h"
#include "platform/io/keys.h"
#include "platform/ui/runtime.h"

namespace corvane::platform::testing {

using namespace colour;

struct FormTest : ::testing::Test {
  ScriptedTerminal term;
  FixedClock clock{make_date(12, 21, 2026), make_time(9, 30)};
  Runtime rt{term, clock};
  // The cursor's column each time the program waited for a key.
  std::vector<int> cursor_cols;

  FormTest() {
    term.on_wait([this](const ScreenCells& s) { cursor_cols.push_back(s.cursor_col()); });
  }
  Screen& screen() { return rt.screen(); }
  std::string screen_text(int row, int col, int width) { return screen().text(row, col, width); }
  uint8_t attr_at(int row, int col) { return screen().at(row, col).attr; }
};

template <size_t N>
void set(char (&s)[N], std::string_view v) {
  std::memset(s, ' ', N);
  std::memcpy(s, v.data(), std::min(N, v.size()));
}
template <size_t N>
std::string str(const char (&s)[N]) {
  return std::string(s, N);
}

}  // namespace corvane::platform::testing
