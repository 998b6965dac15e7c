// One line of fixed width being edited in place: the editing that an entry field does and
// that each line of a text area does, written once. The text stays in the caller's buffer
// (an entry field's slots, a row of a memo); the line only keeps the cursor. What happens at
// the line's ends (completing a field, going on to the next line of a memo) and the beep are
// the caller's: an operation that cannot be carried out changes nothing and says so.
#pragma once

#include <cstdint>
#include <string_view>

namespace corvane::platform {

class EditLine {
 public:
  // requires: width >= 1 and text points at width bytes that outlive the line.
  EditLine(char* text, int width, int cursor = 0);

  int width() const { return width_; }
  int cursor() const { return cursor_; }
  void set_cursor(int position);  // clamped to the line
  bool at_first() const { return cursor_ == 0; }
  bool at_last() const { return cursor_ == width_ - 1; }
  std::string_view text() const { return {text_, static_cast<size_t>(width_)}; }

  // Types ch at the cursor and steps the cursor on; on the last position the cursor stays.
  // In insert mode the rest of the line moves right, and the character is refused (false,
  // nothing changed) when the last position is not blank: nothing is pushed out of a line.
  [[nodiscard]] bool type(char ch, bool insert);
  // Removes the character before the cursor: in insert mode the rest moves left, in
  // overwrite mode a blank is left. false on the first position.
  [[nodiscard]] bool backspace(bool insert);
  void del();           // removes the character under the cursor; the rest moves left
  void blank();         // the whole line; the cursor to the first position
  void blank_to_end();  // from the cursor on

  [[nodiscard]] bool left();   // false on the first position
  [[nodiscard]] bool right();  // false on the last position
  void home() { cursor_ = 0; }
  // After the last non-blank character; the last position when the text fills the line.
  void end();

  // Positions of the text: the first non-blank (-1 on a blank line) and the one after the
  // last non-blank (0 on a blank line).
  int first_filled() const;
  int filled_end() const;

  // Tab stops every `every` positions from the first.
  bool stop_ahead(int every) const;  // a stop lies after the cursor inside the line
  // To the next stop, or to the last position when none lies ahead; false when already there.
  [[nodiscard]] bool tab(int every);
  [[nodiscard]] bool back_tab(int every);  // to the previous stop; false on the first position

  // Words are runs of non-blanks. The start of the word before position `from` (-1 when only
  // blanks lie before it), and the start of the first word after the one at `from` (-1 when
  // none).
  int word_before(int from) const;
  int word_after(int from) const;
  // To the start of the previous word, or the first position when no word lies before;
  // false on the first position.
  [[nodiscard]] bool word_left();
  [[nodiscard]] bool word_right();  // false when no word follows

 private:
  bool blank_at(int i) const { return text_[i] == ' '; }
  char* text_;
  int width_;
  int cursor_;
};

// The editing keys an entry field and each line of a text area take alike: Left, Right,
// Home, End, Tab, Shift-Tab, Backspace, Del, Ctrl-Home, Ctrl-End, Ctrl-Left and Ctrl-Right.
// A field handles first the keys it takes its own way (completing at its end, moving on to
// another line) and hands the rest here.
struct LineKeys {
  int tab_every;      // tab stops
  bool home_to_text;  // Home goes to the first character of the text, not the first position
};
enum class LineKey : uint8_t {
  Done,     // carried out
  Refused,  // cannot be carried out where the cursor is: the field beeps
  NotMine,  // not one of these keys
};
[[nodiscard]] LineKey edit_line_key(EditLine& line, int key, bool insert, const LineKeys& keys);

// Types the character of key code k at the cursor, in capitals when `upper`; false when the
// line refuses it (EditLine::type).
[[nodiscard]] bool type_on_line(EditLine& line, int k, bool insert, bool upper);

}  // namespace corvane::platform
