// The terminal and the keys: everything that touches the outside world of a person at a
// keyboard. The screen's cells go out through a Terminal (ncursesw for people, a script for
// tests) as their code page 437 glyphs; what the terminal sends back is decoded once, by one
// table, into the key codes the procedures test. Nothing else in the program includes
// ncurses or emits an escape sequence.
#pragma once

#include "platform/io/cp437.h"
#include "platform/io/keys.h"
#include "platform/io/keys_decode.h"
#include "platform/io/terminal.h"
