// Fixed-width text as record fields and screen fields hold it: padded on the right with
// blanks. What counts as a trailing blank is said here once, for storage, the record
// buffers and the screens alike.
#pragma once

#include <string_view>

namespace corvane::platform {

// The text without its trailing blanks; an all-blank text gives an empty view that still
// points into s, so that copying from it is always defined.
constexpr std::string_view rtrim(std::string_view s) {
  // A plain loop: every field of every record read goes through here.
  size_t n = s.size();
  while (n > 0 && s[n - 1] == ' ') --n;
  return s.substr(0, n);
}

}  // namespace corvane::platform
