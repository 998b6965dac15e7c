// The memo of a note read as the lines it was typed in.
#include "data/records.h"

namespace corvane::data {

std::vector<std::string_view> memo_lines(const NoteRecord& note) {
  const std::string_view all(note.NOTES, kMemoSize);
  const size_t used = platform::rtrim(all).size();
  std::vector<std::string_view> lines;
  size_t start = 0;  // where the line being gathered begins
  for (size_t at = 0; at < used; at += kMemoLine) {
    const std::string_view row = all.substr(at, kMemoLine);
    const size_t next = at + kMemoLine;
    if (row.back() != ' ' && next < used && !platform::rtrim(all.substr(next, kMemoLine)).empty())
      continue;  // runs on into the next row
    lines.push_back(platform::rtrim(all.substr(start, next - start)));
    start = next;
  }
  return lines;
}

}  // namespace corvane::data
