// A directory of its own under the system's temporary directory for one test, removed with
// everything in it afterwards (permissions a test took away are given back first); and one
// in memory.
#pragma once

#include <stdlib.h>
#include <unistd.h>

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

// The same in memory where the system has /dev/shm, for a test that syncs or commits many
// times: waiting for a disk to do it tells such a test nothing.
struct MemoryDir {
  std::filesystem::path path;
  MemoryDir() {
    std::error_code ec;
    std::filesystem::path base = "/dev/shm";
    if (!std::filesystem::is_directory(base, ec) || ::access(base.c_str(), W_OK) != 0)
      base = std::filesystem::temp_directory_path();
    std::string tmpl = (base / "corvane-XXXXXX").string();
    path = ::mkdtemp(tmpl.data());
  }
  ~MemoryDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  MemoryDir(const MemoryDir&) = delete;
  MemoryDir& operator=(const MemoryDir&) = delete;
};

}  // namespace corvane::testing
