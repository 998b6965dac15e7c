// Fixed-width text as record fields and screen fields hold it: padded on the right with
// blanks. What counts as a trailing blank is said here once, for storage, the record
// buffers and the screens alike.
#pragma once

#include <string_view>

namespace corvane::platform {

// The text without its trailing blanks; an all-blank text gives an empty view that still
// points into s, so that copying from it is always defined.
constexpr std::string_view rtrim(std::string_view s) {
  // Plain loops: every field of every record read goes through here, and the thousands of
  // blanks that end a memo go by a block at a time.
  constexpr std::string_view kBlanks = "                                ";
  size_t n = s.size();
  while (n >= kBlanks.size() && s.substr(n - kBlanks.size(), kBlanks.size()) == kBlanks)
    n -= kBlanks.size();
  while (n > 0 && s[n - 1] == ' ') --n;
  return s.substr(0, n);
}

}  // namespace corvane::platform
