// A directory of its own for one test, removed with everything in it afterwards (permissions a
// test took away are given back first). It is in memory where the system has /dev/shm: the
// tests sync and commit thousands of times, and waiting for a disk to do it tells them nothing
// (the fault VFS still counts every sync, and a process killed with SIGKILL leaves its writes
// in the page cache, which is all the crash tests look at). Elsewhere it is under the system's
// temporary directory.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace corvane::testing {

// Where the tests' temporary directories go: /dev/shm when it is there and writable, else
// the system's temporary directory.
inline std::filesystem::path temp_base() {
  std::error_code ec;
  const std::filesystem::path shm = "/dev/shm";
  if (std::filesystem::is_directory(shm, ec) && ::access(shm.c_str(), W_OK | X_OK) == 0) return shm;
  return std::filesystem::temp_directory_path();
}

// A new directory under temp_base() named PREFIX-XXXXXX; the caller removes it.
inline std::filesystem::path make_temp_dir(const std::string& prefix = "corvane") {
  std::string tmpl = (temp_base() / (prefix + "-XXXXXX")).string();
  if (::mkdtemp(tmpl.data()) == nullptr)
    throw std::runtime_error("cannot make a temporary directory under " + temp_base().string());
  return tmpl;
}

struct TempDir {
  std::filesystem::path path;
  TempDir() : path(make_temp_dir()) {}
  // Under `base` instead (DiskDir below).
  explicit TempDir(const std::filesystem::path& base) {
    std::string tmpl = (base / "corvane-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr)
      throw std::runtime_error("cannot make a temporary directory under " + base.string());
    path = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::permissions(path, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(path, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
};

// The same under the system's temporary directory, on the disk as a rule, for a test that
// must go at the disk's pace (say why where it is used).
struct DiskDir : TempDir {
  DiskDir() : TempDir(std::filesystem::temp_directory_path()) {}
};

}  // namespace corvane::testing
