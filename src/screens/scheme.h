// The colour scheme the screens share: the named colours of each window family, so that a
// window description says "menu highlight" rather than repeating the attribute byte.
#pragma once

#include "platform/ui/screen.h"

namespace corvane::screens {

using platform::colour::attr;
namespace c = platform::colour;

// Every menu's highlight bar.
inline constexpr uint8_t kMenuHighlight = attr(c::BrightWhite, c::Red);
// The colour the start-up clears the screen to, and the shell's own output.
inline constexpr uint8_t kPlainScreen = attr(c::LightGrey, c::Black);

}  // namespace corvane::screens
