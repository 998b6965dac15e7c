// A row of an options window as a person reads it, put together from texts at their columns
// and compared with the screen as UTF-8.
#pragma once

#include <string>
#include <string_view>

#include "platform/io/cp437.h"

namespace corvane::testing {

struct Line {
  std::u32string cells = std::u32string(38, U' ');
  Line& at(int col, std::u32string_view t) {
    cells.replace(static_cast<size_t>(col - 1), t.size(), t);
    return *this;
  }
  std::string utf8() const {
    std::string out;
    for (char32_t ch : cells) platform::append_utf8(out, ch);
    return out;
  }
};

}  // namespace corvane::testing
