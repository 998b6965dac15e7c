/*
 * Turns a key into a new first line between 0 and last_top_, and the returned Move tells the
 * window whether to pass the key on.
 */
#include "platform/ui/line_scroll.h"

#include <algorithm>

#include "platform/io/keys.h"

namespace corvane::platform {

LineScroll::Move LineScroll::take(int k) {
  switch (k) {
    case key::Up:
      if (top_ == 0) return Move::AtEdge;
      --top_;
      return Move::Moved;
    case key::Down:
      if (top_ == last_top_) return Move::AtEdge;
      ++top_;
      return Move::Moved;
    case key::PgUp:
      if (top_ == 0) return Move::AtEdge;
      // The comparison comes before the subtraction because both are unsigned: with 14 rows, 5 -
      // 14 would wrap to a huge line number.
      top_ = top_ > rows_ ? top_ - rows_ : 0;
      return Move::Moved;
    case key::PgDn:
      if (top_ == last_top_) return Move::AtEdge;
      top_ = std::min(last_top_, top_ + rows_);
      return Move::Moved;
    case key::Home:
    case key::CtrlHome:
    case key::CtrlPgUp:
      top_ = 0;
      return Move::Moved;
    case key::End:
    case key::CtrlEnd:
    case key::CtrlPgDn:
      top_ = last_top_;
      return Move::Moved;
    default:
      return Move::NotMine;
  }
}

}  // namespace corvane::platform
