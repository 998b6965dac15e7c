/*
 * Draws the two boxes through which the program can be ended, on top of the current screen. Box
 * saves the screen state and opens the frame, clip and centre place the text, and Box's destructor
 * restores the state on return or on a throw. Both boxes end the program by throwing ProgramExit,
 * with code 0 from stop_box and 255 from fatal_error.
 */
#include "platform/ui/dialogs.h"

#include <string>

#include "platform/io/keys.h"
#include "platform/ui/runtime.h"
#include "platform/ui/screen.h"
#include "platform/ui/strings.h"

namespace corvane::platform {
namespace {

constexpr uint8_t kBox = colour::attr(colour::BrightWhite, colour::Red);
constexpr uint8_t kTitle = colour::attr(colour::Yellow, colour::Red);
constexpr int kBoxCol = 16, kBoxCols = 50;
constexpr int kInside = kBoxCols - 2;  // 48: a 46-character message and its two quotes
constexpr size_t kMessageWidth = 46;

// Opens a framed box and gives the screen, the cursor and the last area written back when
// it goes out of scope, also when the program ends from inside it.
class Box {
 public:
  // The cursor and last area are read before push_window and hide_cursor can change them. The rule
  // in the third row splits title from text, so r needs room for it.
  Box(Screen& s, Rect r)
      : s_(s),
        last_(s.last_area()),
        cursor_visible_(s.cursor_visible()),
        cursor_row_(s.cursor_row()),
        cursor_col_(s.cursor_col()) {
    s_.push_window(r);
    s_.hide_cursor();
    const std::string rule(static_cast<size_t>(r.cols - 2), '\xCD');
    const int bottom = r.row + r.rows - 1;
    s_.fill(r, ' ', kBox);
    s_.write(r.row, r.col, "\xC9" + rule + "\xBB", kBox);
    s_.write(r.row + 2, r.col, "\xCC" + rule + "\xB9", kBox);
    s_.write(bottom, r.col, "\xC8" + rule + "\xBC", kBox);
    for (int y = r.row + 1; y < bottom; ++y) {
      if (y == r.row + 2) continue;
      s_.put(y, r.col, 0xBA, kBox);
      s_.put(y, r.col + r.cols - 1, 0xBA, kBox);
    }
  }
  ~Box() {
    // The window goes first; the last area is set after the other calls, so that nothing they do
    // to it remains.
    s_.pop_window();
    s_.set_cursor(cursor_row_, cursor_col_);
    if (!cursor_visible_) s_.hide_cursor();
    s_.set_last_area(last_);
  }
  Box(const Box&) = delete;
  Box& operator=(const Box&) = delete;

 private:
  Screen& s_;
  Area last_;
  bool cursor_visible_;
  int cursor_row_, cursor_col_;
};

// Trailing blanks go after the cut, so centre does not count them.
std::string clip(std::string_view text, size_t width) {
  return std::string(rtrim(text.substr(0, std::min(text.size(), width))));
}

void centre(Screen& s, int row, std::string_view text, uint8_t attr) {
  const int width = std::min(static_cast<int>(text.size()), kInside);
  // Twelve characters leave 36 of 48 columns, so they start at 16 + 1 + 18 = 35; an odd column
  // left over falls on the right.
  s.write(row, kBoxCol + 1 + (kInside - width) / 2, text.substr(0, static_cast<size_t>(width)),
          attr);
}

}  // namespace

void stop_box(Runtime& rt, std::string_view message) {
  Screen& s = rt.screen();
  const Rect r{10, kBoxCol, 7, kBoxCols};
  Box box(s, r);
  centre(s, r.row + 1, "Program Stop", kTitle);
  centre(s, r.row + 3, "'" + clip(message, kMessageWidth) + "'", kBox);
  const std::string_view prompt = "Press Esc to quit program, Enter to continue";
  centre(s, r.row + 5, prompt, kBox);
  // The prompt's 44 characters start at column 19, with Esc 6 and Enter 27 characters in; a new
  // wording needs new offsets.
  const int prompt_col = kBoxCol + 1 + (kInside - static_cast<int>(prompt.size())) / 2;
  s.paint(Rect{r.row + 5, prompt_col + 6, 1, 3}, kTitle);   // Esc
  s.paint(Rect{r.row + 5, prompt_col + 27, 1, 5}, kTitle);  // Enter
  for (;;) {
    switch (rt.read_key()) {
      case key::Esc:
      case key::CtrlEsc:
      case key::ctrl('Q'):
        throw ProgramExit{0};
      case key::Enter:
      case key::CtrlEnter:
        return;
      default:
        rt.beep();
    }
  }
}

void fatal_error(Runtime& rt, std::string_view operation, int code, std::string_view text) {
  Screen& s = rt.screen();
  const Rect r{9, kBoxCol, 8, kBoxCols};
  {
    Box box(s, r);
    centre(s, r.row + 1, "Program Halt", kTitle);
    centre(s, r.row + 3, clip(operation, kMessageWidth), kBox);
    centre(s, r.row + 4,
           clip("Error " + std::to_string(code) + ": " + std::string(text), kMessageWidth), kBox);
    centre(s, r.row + 6, "Press any key to end the program", kBox);
    // Letting that exception through would skip the exit code 255 below.
    try {
      rt.read_key();
    } catch (const ProgramExit&) {
      // The terminal went away while the report was up: it still ends as a fatal error.
    }
  }
  throw ProgramExit{255};
}

}  // namespace corvane::platform
