// The standard output of a shell command, for tests that read what a real tool prints
// (pdftotext, the sqlite3 shell).
#pragma once

#include <cstdio>
#include <string>

namespace corvane::testing {

inline std::string output_of(const std::string& command) {
  std::string out;
  std::FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  ::pclose(p);
  return out;
}

}  // namespace corvane::testing
