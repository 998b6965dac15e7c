// An in-memory table of entries of one type, as a browse keeps the rows of its page: append
// at the end or insert at position 1, fetch entry n into the table's current entry, delete
// the entry last fetched, count. Positions count from 1.
#pragma once

#include <cstddef>
#include <deque>

namespace corvane::platform {

template <class Entry>
class MemoryTable {
 public:
  void clear() {
    rows_.clear();
    fetched_ = 0;
  }
  void append(const Entry& e) { rows_.push_back(e); }
  void insert_first(const Entry& e) {
    rows_.push_front(e);
    if (fetched_ > 0) ++fetched_;
  }
  // Copies entry n into entry(); an n outside 1..count() fetches nothing, leaves entry() as
  // it was and returns false.
  bool fetch(int n) {
    if (n < 1 || n > count()) {
      fetched_ = 0;
      return false;
    }
    fetched_ = static_cast<size_t>(n);
    current_ = rows_[fetched_ - 1];
    return true;
  }
  // Deletes the entry the last fetch() found; nothing when that fetch failed.
  void erase_fetched() {
    if (fetched_ == 0 || fetched_ > rows_.size()) return;
    rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(fetched_ - 1));
    fetched_ = 0;
  }
  int count() const { return static_cast<int>(rows_.size()); }
  // The entry last fetched (or as the last successful fetch left it).
  const Entry& entry() const { return current_; }

 private:
  std::deque<Entry> rows_;
  Entry current_{};
  size_t fetched_ = 0;  // 1-based position of the entry last fetched; 0 after a failed fetch
};

}  // namespace corvane::platform
