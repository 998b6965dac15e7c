// keyecho: shows the code of every key the terminal backend decodes, over a first screen of
// frames, lines, colours and coloured blanks. Used by the end-to-end tests and handy when a
// terminal sends something unexpected. Each key is logged as "#<n> KEY <code>" and shown once more
// after "Last:", with the cursor just after it (hidden until the first key); the key x ends it. F5
// hands the terminal to a shell command for a moment and takes it back, as running another program
// does; the command writes "outside the program" where the terminal leaves the cursor, without a
// newline, so that it stays there while it sleeps.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "platform/io/keys.h"
#include "platform/io/terminal_curses.h"
#include "platform/ui/runtime.h"

namespace {

using namespace corvane::platform;

// keyecho never asks the time.
struct NoClock : Clock {
  Date today() override { return 0; }
  Time now() override { return 0; }
};

constexpr uint8_t kBase = colour::attr(colour::BrightWhite, colour::Blue);
constexpr uint8_t kTitle = colour::attr(colour::Yellow, colour::Blue);
constexpr uint8_t kBlankYellowOnRed = colour::attr(colour::Yellow, colour::Red);
constexpr uint8_t kBlankCyanOnMagenta = colour::attr(colour::LightCyan, colour::Magenta);
constexpr int kLogTop = 8, kLogBottom = 23;

void draw_first_screen(Screen& s) {
  s.fill(Rect{}, ' ', kBase);
  const std::string top = "\xC9" + std::string(78, '\xCD') + "\xBB";
  const std::string mid = "\xCC" + std::string(78, '\xCD') + "\xB9";
  const std::string bottom = "\xC8" + std::string(78, '\xCD') + "\xBC";
  s.write(1, 1, top, kBase);
  s.write(3, 1, mid, kBase);
  s.write(24, 1, mid, kBase);
  s.write(25, 1, bottom, kBase);
  for (int r : {2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23}) {
    s.put(r, 1, 0xBA, kBase);
    s.put(r, 80, 0xBA, kBase);
  }
  const std::string title = "Corvane key echo";
  s.write(2, (80 - static_cast<int>(title.size())) / 2 + 1, title, kTitle);
  // Every line character the windows use, the arrows and blocks, and a few letters beyond
  // ASCII.
  s.write(4, 3,
          "Lines: \xC4\xB3\xC2\xC1\xC5\xC7\xB6 \xD1\xCF\xCB\xCA\xD7  Arrows: "
          "\x19\x18\x1A\x1B\x1E\x1F\x10\x11",
          kBase);
  s.write(4, 44, "Letters: \x82\x81\x84 \xAB", kBase);
  s.write(4, 60, "Blocks: \xB0\xB1\xB2\xDB\xDC\xDD\xDE\xDF", kBase);
  s.write(5, 3, "Colours:", kBase);
  s.write(5, 12, " black on cyan ", colour::attr(colour::Black, colour::Cyan));
  s.write(5, 28, " bright white on red ", colour::attr(colour::BrightWhite, colour::Red));
  s.write(5, 50, " blinking ", colour::attr(colour::LightGreen, colour::Black) | colour::Blink);
  // Blank cells keep their own colours on the terminal too, not just the background.
  s.write(7, 3, "Blanks:", kBase);
  s.fill(Rect{7, 12, 1, 30}, ' ', kBlankYellowOnRed);
  s.fill(Rect{7, 44, 1, 30}, ' ', kBlankCyanOnMagenta);
  s.write(6, 3, "Last:", kBase);
  s.write(25, 30, " Press x to end ", kTitle);
}

}  // namespace

int main() {
  try {
    CursesTerminal terminal;
    NoClock clock;
    Runtime rt(terminal, clock);
    Screen& s = rt.screen();
    draw_first_screen(s);
    s.hide_cursor();
    int count = 0, row = kLogTop;
    for (;;) {
      const int k = rt.read_key();
      if (k == 'x') break;
      if (k == key::f(5)) {
        terminal.suspend();
        [[maybe_unused]] const int rc = std::system("printf 'outside the program'; sleep 0.5");
        terminal.resume();
      }
      const std::string line = "#" + std::to_string(++count) + " KEY " + std::to_string(k);
      if (row > kLogBottom) {
        s.scroll(Rect{kLogTop, 2, kLogBottom - kLogTop + 1, 78}, 1, kBase);
        row = kLogBottom;
      }
      s.write(row++, 3, line, kBase);
      s.fill(Rect{6, 9, 1, 30}, ' ', kBase);
      s.write(6, 9, line, kTitle);
      s.set_cursor(6, 9 + static_cast<int>(line.size()));
    }
  } catch (const ProgramExit& e) {
    return e.code;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "keyecho: %s\n", e.what());
    return 1;
  }
  return 0;
}
