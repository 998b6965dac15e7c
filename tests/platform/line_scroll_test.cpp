// LineScroll: where a scrolled view of a long text stands after each key, and which keys it
// says are at an end, for the help window and the report viewer alike.
#include "platform/ui/line_scroll.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/io/keys.h"

namespace corvane::platform {
namespace {

namespace k = key;
using Move = LineScroll::Move;

TEST(LineScroll, KeysMoveTheTopLineInsideTheText) {
  struct Case {
    size_t count, rows;
    std::vector<int> keys;
    size_t top;
    Move last;
  };
  const Case cases[] = {
      {50, 19, {k::Down}, 1, Move::Moved},
      {50, 19, {k::Up}, 0, Move::AtEdge},
      {50, 19, {k::PgDn}, 19, Move::Moved},
      {50, 19, {k::PgDn, k::PgDn}, 31, Move::Moved},  // the last window, not past it
      {50, 19, {k::PgDn, k::PgDn, k::PgDn}, 31, Move::AtEdge},
      {50, 19, {k::End, k::Down}, 31, Move::AtEdge},
      {50, 19, {k::CtrlPgDn, k::PgUp}, 12, Move::Moved},
      {50, 19, {k::PgDn, k::PgUp, k::PgUp}, 0, Move::AtEdge},
      {50, 19, {k::End, k::CtrlHome}, 0, Move::Moved},
      {50, 19, {k::Home}, 0, Move::Moved},   // going to the start is never at an edge
      {10, 19, {k::Down}, 0, Move::AtEdge},  // a text shorter than the view does not move
      {10, 19, {k::End}, 0, Move::Moved},
      {0, 19, {k::PgDn}, 0, Move::AtEdge},
      {50, 19, {k::Left}, 0, Move::NotMine},
      {50, 19, {k::Esc}, 0, Move::NotMine},
  };
  for (const Case& c : cases) {
    LineScroll view(c.count, c.rows);
    Move last = Move::NotMine;
    for (int key : c.keys) last = view.take(key);
    EXPECT_EQ(view.top(), c.top) << c.count << " lines, " << c.keys.size() << " keys";
    EXPECT_EQ(last, c.last) << c.count << " lines, " << c.keys.size() << " keys";
  }
}

}  // namespace
}  // namespace corvane::platform
