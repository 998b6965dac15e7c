// Which build of the program a test program tests. The tests' own code is compiled once and
// linked twice: with the libraries as they are, and with the same libraries built under
// AddressSanitizer and UBSan (in the tree's sanitized/ directory). Each test program finds
// the programs and delivered files it runs beside itself, and asks at run time whether it is
// the sanitized one.
#pragma once

#include <unistd.h>

#include <string>

// Defined by the sanitizer runtime that a sanitized program links; null in any other.
extern "C" void __asan_init() __attribute__((weak));

namespace corvane::testing {

// The directory of the running test program: corvane, corvprt, the tools, CONTROL.DAT and the
// help files of the same build lie there.
inline const char* binary_dir() {
  static const std::string dir = [] {
    std::string path(4096, '\0');
    const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size() - 1);
    path.resize(n > 0 ? static_cast<size_t>(n) : 0);
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
  }();
  return dir.c_str();
}

// True in the test programs linked with the sanitized libraries, whose runs are several times
// slower: the longest tests take fewer rounds there.
inline bool sanitized() {
  return __asan_init != nullptr;
}

}  // namespace corvane::testing
