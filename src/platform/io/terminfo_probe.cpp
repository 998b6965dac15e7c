/*
 * Looks TERM up with setupterm and, after a hit, frees that entry and puts back the previous
 * cur_term.
 */
#include "platform/io/terminfo_probe.h"

#define NCURSES_NOMACROS 1
#include <curses.h>
#include <term.h>

namespace corvane::platform {

bool terminfo_knows_term(int fd) {
  int found = 0;
  TERMINAL* before = cur_term;
  if (setupterm(nullptr, fd, &found) != OK) return false;
  del_curterm(cur_term);
  set_curterm(before);
  return true;
}

}  // namespace corvane::platform
