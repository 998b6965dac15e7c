// Whether the terminfo database knows the terminal type in TERM, asked without setting up a
// curses screen. Kept apart because <term.h> defines a macro for every capability name.
#pragma once

namespace corvane::platform {

bool terminfo_knows_term(int fd);

}  // namespace corvane::platform
