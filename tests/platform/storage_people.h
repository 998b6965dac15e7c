// The small file the storage tests run on: people with a four-character name and a number,
// keyed by name (and, in the larger layout, by the number too).
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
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

// Every byte of a file.
inline std::string bytes_of(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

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
