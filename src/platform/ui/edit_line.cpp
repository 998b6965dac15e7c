/*
 * Edits a fixed-width run of bytes in place, where a blank is a space and there is no terminator.
 * Each operation keeps the cursor between 0 and width - 1, so the memmove lengths computed from it
 * cannot go negative. Key codes come in through edit_line_key, which maps them to the operations
 * and tells its caller whether the key was carried out, refused or unknown. Characters come in
 * separately through type_on_line.
 */
#include "platform/ui/edit_line.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "platform/io/cp437.h"
#include "platform/io/keys.h"

namespace corvane::platform {

EditLine::EditLine(char* text, int width, int cursor) : text_(text), width_(width), cursor_(0) {
  assert(text && width >= 1);
  set_cursor(cursor);
}

void EditLine::set_cursor(int position) {
  // Needs width >= 1: std::clamp is undefined when its upper bound lies below the lower.
  cursor_ = std::clamp(position, 0, width_ - 1);
}

bool EditLine::type(char ch, bool insert) {
  if (insert) {
    // Tested before the memmove, so a refused character leaves the bytes as they were.
    if (!blank_at(width_ - 1)) return false;
    std::memmove(text_ + cursor_ + 1, text_ + cursor_, static_cast<size_t>(width_ - 1 - cursor_));
  }
  text_[cursor_] = ch;
  if (cursor_ < width_ - 1) ++cursor_;
  return true;
}

bool EditLine::backspace(bool insert) {
  if (cursor_ == 0) return false;
  --cursor_;
  if (insert)
    del();
  else
    text_[cursor_] = ' ';
  return true;
}

void EditLine::del() {
  // With width 5 and the cursor on 2, bytes 3 and 4 move to 2 and 3. The old last byte remains
  // doubled until the next line blanks it.
  std::memmove(text_ + cursor_, text_ + cursor_ + 1, static_cast<size_t>(width_ - 1 - cursor_));
  text_[width_ - 1] = ' ';
}

void EditLine::blank() {
  std::memset(text_, ' ', static_cast<size_t>(width_));
  cursor_ = 0;
}

void EditLine::blank_to_end() {
  std::memset(text_ + cursor_, ' ', static_cast<size_t>(width_ - cursor_));
}

bool EditLine::left() {
  if (cursor_ == 0) return false;
  --cursor_;
  return true;
}

bool EditLine::right() {
  if (cursor_ == width_ - 1) return false;
  ++cursor_;
  return true;
}

void EditLine::end() {
  cursor_ = std::min(filled_end(), width_ - 1);
}

int EditLine::first_filled() const {
  for (int i = 0; i < width_; ++i)
    if (!blank_at(i)) return i;
  return -1;
}

int EditLine::filled_end() const {
  for (int i = width_; i > 0; --i)
    if (!blank_at(i - 1)) return i;
  return 0;
}

bool EditLine::stop_ahead(int every) const {
  // With stops every 8, cursor 3 gives 8 and cursor 8 gives 16. In a line of width 16 the last
  // position is 15, so 16 does not count.
  return (cursor_ / every + 1) * every < width_;
}

bool EditLine::tab(int every) {
  if (stop_ahead(every)) {
    cursor_ = (cursor_ / every + 1) * every;
    return true;
  }
  if (cursor_ == width_ - 1) return false;
  cursor_ = width_ - 1;
  return true;
}

bool EditLine::back_tab(int every) {
  if (cursor_ == 0) return false;
  // The - 1 makes a cursor already on a stop go to the one before: 8 goes to 0, 9 to 8.
  cursor_ = (cursor_ - 1) / every * every;
  return true;
}

int EditLine::word_before(int from) const {
  // Starts left of `from`, so from inside a word this finds that word's own start. In "ab cde", 5
  // gives 3 and 3 gives 0.
  int i = std::min(from, width_) - 1;
  while (i >= 0 && blank_at(i)) --i;
  if (i < 0) return -1;
  while (i > 0 && !blank_at(i - 1)) --i;
  return i;
}

int EditLine::word_after(int from) const {
  int i = std::max(from, 0);
  while (i < width_ && !blank_at(i)) ++i;
  while (i < width_ && blank_at(i)) ++i;
  return i < width_ ? i : -1;
}

bool EditLine::word_left() {
  if (cursor_ == 0) return false;
  cursor_ = std::max(word_before(cursor_), 0);
  return true;
}

bool EditLine::word_right() {
  const int to = word_after(cursor_);
  if (to < 0) return false;
  cursor_ = to;
  return true;
}

LineKey edit_line_key(EditLine& line, int k, bool insert, const LineKeys& keys) {
  // Only operations that report failure can be refused; Home, End, Del and the blanking keys count
  // as done even when nothing changes.
  auto done_if = [](bool ok) { return ok ? LineKey::Done : LineKey::Refused; };
  switch (k) {
    case key::Left:
      return done_if(line.left());
    case key::Right:
      return done_if(line.right());
    case key::Home:
      if (keys.home_to_text)
        line.set_cursor(std::max(line.first_filled(), 0));
      else
        line.home();
      return LineKey::Done;
    case key::End:
      line.end();
      return LineKey::Done;
    case key::Tab:
      return done_if(line.tab(keys.tab_every));
    case key::ShiftTab:
      return done_if(line.back_tab(keys.tab_every));
    case key::Backspace:
      return done_if(line.backspace(insert));
    case key::Del:
      line.del();
      return LineKey::Done;
    case key::CtrlHome:
      line.blank();
      return LineKey::Done;
    case key::CtrlEnd:
      line.blank_to_end();
      return LineKey::Done;
    case key::CtrlLeft:
      return done_if(line.word_left());
    case key::CtrlRight:
      return done_if(line.word_right());
    default:
      return LineKey::NotMine;
  }
}

bool type_on_line(EditLine& line, int k, bool insert, bool upper) {
  uint8_t ch = static_cast<uint8_t>(k);
  if (upper) ch = cp437_upper(ch);
  return line.type(static_cast<char>(ch), insert);
}

}  // namespace corvane::platform
