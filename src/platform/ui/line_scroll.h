// Where a window that shows a long text a screenful at a time stands in it: the first line
// shown, moved by the keys every such window shares. The window draws; this only counts.
#pragma once

#include <cstddef>

namespace corvane::platform {

class LineScroll {
 public:
  // A view of `rows` lines over a text of `count` lines, at its first line.
  LineScroll(size_t count, size_t rows) : rows_(rows), last_top_(count > rows ? count - rows : 0) {}

  size_t top() const { return top_; }
  size_t last_top() const { return last_top_; }

  enum class Move {
    Moved,    // the key was a scrolling key and was carried out
    AtEdge,   // a line or page key at the end it moves towards: nothing changed
    NotMine,  // not a scrolling key
  };
  // Up and Down move a line, PgUp and PgDn a window of rows; Home, Ctrl-Home and Ctrl-PgUp
  // go to the first line, End, Ctrl-End and Ctrl-PgDn to the last window (never AtEdge).
  Move take(int key);

 private:
  size_t rows_, last_top_, top_ = 0;
};

}  // namespace corvane::platform
