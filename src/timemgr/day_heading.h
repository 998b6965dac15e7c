// What the day screens (the appointments and the to-do list) show of their date above the
// rest: the weekday's name, nine characters as both headings lay them out (date mod 7, 0 =
// Sunday).
#pragma once

#include <cstdint>
#include <string_view>

namespace corvane::timemgr {

inline std::string_view day_heading_name(int32_t date) {
  static constexpr const char* kNames[7] = {" SUNDAY  ", " MONDAY  ", "TUESDAY  ", "WEDNESDAY",
                                            "THURSDAY ", " FRIDAY  ", "SATURDAY "};
  return kNames[((date % 7) + 7) % 7];
}

}  // namespace corvane::timemgr
