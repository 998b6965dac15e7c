// The small file the storage tests run on: people with a four-character name and a number,
// keyed by name (and, in the larger layout, by the number too).
#pragma once

#include <cstddef>
#include <cstdint>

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

}  // namespace corvane::platform::testing
