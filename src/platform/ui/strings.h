// String helpers of the run time that the procedures use on fixed-width CP437 texts.
#pragma once

#include <string>
#include <string_view>

#include "platform/files/fixed_text.h"  // rtrim

namespace corvane::platform {

// The text, without its leading and trailing blanks, centred in a field of the width:
// (width - length) / 2 blanks before it, blanks to the end. Longer texts are cut.
inline std::string centred(std::string_view s, int width) {
  const size_t first = s.find_first_not_of(' ');
  s = first == std::string_view::npos ? std::string_view{} : rtrim(s.substr(first));
  const size_t w = static_cast<size_t>(width);
  std::string out(s.size() < w ? (w - s.size()) / 2 : 0, ' ');
  out += s.substr(0, w);
  out.resize(w, ' ');
  return out;
}

}  // namespace corvane::platform
