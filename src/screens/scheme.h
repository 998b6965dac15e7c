// The colour scheme the screens share: the named colours of each window family, so that a
// window description says "menu highlight" rather than repeating the attribute byte.
#pragma once

#include "platform/ui/screen.h"

namespace corvane::screens {

using platform::colour::attr;
namespace c = platform::colour;

// Every menu's highlight bar.
inline constexpr uint8_t kMenuHighlight = attr(c::BrightWhite, c::Red);
// What the menus' windows share: the frame, the item panel and its shadow, and the blue of
// their title rows and margins.
inline constexpr uint8_t kMenuFrame = attr(c::Yellow, c::Black);
inline constexpr uint8_t kMenuPanel = attr(c::Black, c::LightGrey);
inline constexpr uint8_t kMenuShadow = attr(c::BrightWhite, c::Black);
inline constexpr uint8_t kMenuOnBlue = attr(c::BrightWhite, c::Blue);
// The colour the start-up clears the screen to, and the shell's own output.
inline constexpr uint8_t kPlainScreen = attr(c::LightGrey, c::Black);

}  // namespace corvane::screens
