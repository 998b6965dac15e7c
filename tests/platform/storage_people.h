// The small file the storage tests run on: people with a four-character name and a number,
// keyed by name (and, in the larger layout, by the number too).
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/files/storage.h"

namespace corvane::platform::testing {

struct Person {
  char NAME[4];
  int32_t WHEN;
};
inline constexpr FieldSpec kPersonFields[] = {
    {"NAME", FieldKind::String, offsetof(Person, NAME), 4, 1},
    {"WHEN", FieldKind::Long, offsetof(Person, WHEN), 0, 1},
};
inline constexpr KeySpec kNameKey[] = {key_of("KEY_NAME", kPersonFields, {"NAME"})};
inline constexpr KeySpec kNameAndWhenKeys[] = {key_of("KEY_NAME", kPersonFields, {"NAME"}),
                                               key_of("KEY_WHEN", kPersonFields, {"WHEN"})};
// Keyed by name only.
inline const FileSpec kPeopleByName{"PEOPLE", "PEOPLE", sizeof(Person), kPersonFields, kNameKey};
// Keyed by name and by WHEN.
inline const FileSpec kPeople{"PEOPLE", "PEOPLE", sizeof(Person), kPersonFields, kNameAndWhenKeys};
inline constexpr Key KEY_NAME{0}, KEY_WHEN{1};

// A directory of its own for a test that commits many times, in memory where the system has
// /dev/shm: waiting for a disk to sync tells such a test nothing.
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

// Runs body as a user without privileges (in a child process) when we are root, so that the
// file modes hold; nullopt when there is no such user to drop to.
inline std::optional<int> as_unprivileged(const std::function<int()>& body) {
  if (::geteuid() != 0) return body();
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(99);
    ::_exit(body());
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 99) return std::nullopt;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace corvane::platform::testing
