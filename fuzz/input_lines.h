// What the readers of line-based formats (vCard, iCalendar) promise about line numbers: an
// item or error names a line of the input, and an error's message starts with "line N:".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace corvane::fuzz {

// The number of the last line of text (a final line without its line feed counts).
inline size_t lines_in(std::string_view text) {
  size_t n = 1;
  for (char c : text) n += c == '\n';
  return n;
}

// True when line is one of text's and message begins by naming it.
inline bool names_its_line(size_t line, const std::string& message, size_t last_line) {
  return line >= 1 && line <= last_line &&
         message.rfind("line " + std::to_string(line) + ":", 0) == 0;
}

}  // namespace corvane::fuzz
