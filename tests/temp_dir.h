// A directory of its own under the system's temporary directory for one test, removed with
// everything in it afterwards (permissions a test took away are given back first).
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

namespace corvane::testing {

struct TempDir {
  std::filesystem::path path;
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "corvane-XXXXXX").string();
    path = ::mkdtemp(tmpl.data());
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::permissions(path, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(path, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
};

}  // namespace corvane::testing
