/*
 * Runs the stop box and the fatal error box on a scripted terminal and checks what they draw,
 * which keys they accept and how they end. Each case builds a Fixture with its keys, calls the
 * dialog, then compares two views: the cells captured at the dialog's first wait for a key, and
 * the live screen after it returned. Ending the program shows up as a thrown ProgramExit, so the
 * tests catch it to read the exit code.
 */
#include "platform/ui/dialogs.h"

#include <gtest/gtest.h>

#include <optional>

#include "platform/io/cp437.h"
#include "platform/io/keys.h"
#include "platform/ui/runtime.h"

namespace corvane::platform {
namespace {

constexpr uint8_t kUnder = colour::attr(colour::LightCyan, colour::Black);
constexpr uint8_t kBox = colour::attr(colour::BrightWhite, colour::Red);
constexpr uint8_t kYellow = colour::attr(colour::Yellow, colour::Red);

// A fresh run time over a screen full of dots, with the cursor in a field and a known last
// area, so that anything the dialogs fail to give back shows.
struct Fixture {
  // rt is built from term and clock, so both must stay declared before it.
  ScriptedTerminal term;
  FixedClock clock{0, 0};
  Runtime rt{term, clock};
  std::vector<Cell> before;
  std::optional<Screen*> seen;
  std::vector<Cell> shown;  // the screen while the dialog waited for its first key

  // The wait callback captures this, so a Fixture has to stay where it was constructed.
  explicit Fixture(std::vector<int> keys) : term(std::move(keys)) {
    rt.screen().fill(Rect{}, '.', kUnder);
    rt.screen().show_text(12, 30, "field", kUnder);
    rt.screen().set_cursor(12, 32);
    // Taken after the last write above, so it holds the dots and the word "field" that must come
    // back.
    before = rt.screen().cells();
    term.on_wait([this](const ScreenCells& s) {
      // Only the first wait is kept; later waits, such as after a refused key, leave the capture
      // alone.
      if (shown.empty()) shown = s.cells();
    });
  }
  // Rows and columns count from 1 and the cells lie row by row: with 80 columns, (10, 16) is index
  // 9 * 80 + 15 = 735. The dialog must have waited for a key first, or shown is empty.
  const Cell& at(int row, int col) const { return shown[(row - 1) * kScreenCols + col - 1]; }
  // The width counts cells, not bytes: a frame character is one CP437 byte on screen but several
  // in the UTF-8 result.
  std::string text(int row, int col, int width) const {
    std::string cp;
    for (int c = col; c < col + width; ++c) cp += static_cast<char>(at(row, c).ch);
    return cp437_to_utf8(cp);
  }
  void expect_restored() {
    EXPECT_EQ(rt.screen().cells(), before);
    EXPECT_TRUE(rt.screen().cursor_visible());
    EXPECT_EQ(rt.screen().cursor_row(), 12);
    EXPECT_EQ(rt.screen().cursor_col(), 32);
    // The area left by writing "field": row 12, column 30, 5 wide.
    EXPECT_EQ(rt.screen().last_area(), (Area{12, 30, 5}));
    EXPECT_EQ(rt.screen().window_depth(), 0u);
  }
};

TEST(StopBox, DrawsTheBoxAtRow10Column16) {
  Fixture f({key::Enter});
  stop_box(f.rt, "Cannot Open CONTACT - Error: FILE NOT FOUND");
  EXPECT_EQ(f.text(10, 16, 50), "╔════════════════════════════════════════════════╗");
  EXPECT_EQ(f.text(11, 16, 50), "║                  Program Stop                  ║");
  EXPECT_EQ(f.text(12, 16, 50), "╠════════════════════════════════════════════════╣");
  // The quoted message is 45 wide in 48 columns; of the 3 spare blanks the odd one goes to the
  // right.
  EXPECT_EQ(f.text(13, 16, 50), "║ 'Cannot Open CONTACT - Error: FILE NOT FOUND'  ║");
  EXPECT_EQ(f.text(14, 16, 50), "║                                                ║");
  EXPECT_EQ(f.text(15, 16, 50), "║  Press Esc to quit program, Enter to continue  ║");
  EXPECT_EQ(f.text(16, 16, 50), "╚════════════════════════════════════════════════╝");
  // Nothing outside the rectangle changes.
  EXPECT_EQ(f.text(9, 15, 52), std::string(52, '.'));
  EXPECT_EQ(f.text(17, 15, 52), std::string(52, '.'));
  EXPECT_EQ(f.at(13, 15).ch, '.');
  EXPECT_EQ(f.at(13, 66).ch, '.');
  EXPECT_EQ(f.at(13, 16).attr, kBox);
  EXPECT_EQ(f.at(13, 30).attr, kBox);
  EXPECT_EQ(f.at(11, 36).attr, kYellow);  // title
  EXPECT_EQ(f.at(15, 25).attr, kYellow);  // Esc
  EXPECT_EQ(f.at(15, 46).attr, kYellow);  // Enter
  EXPECT_EQ(f.at(15, 20).attr, kBox);
  f.expect_restored();
}

TEST(StopBox, QuotesTheMessageCutTo46CharactersAndCentred) {
  const std::string fifty = "0123456789ABCDEFGHIJ0123456789abcdefghij0123456789";
  // Two quotes plus 46 characters fill the 48 columns exactly. Shorter texts are centred: 'Disk
  // full' takes 11, leaving 18 blanks before and 19 after. Trailing blanks are dropped before
  // quoting.
  struct Case {
    std::string message, row;  // row 13 between the side frames
  } cases[] = {
      {"Disk full", "                  'Disk full'                   "},
      {fifty, "'" + fifty.substr(0, 46) + "'"},
      {fifty.substr(0, 46), "'" + fifty.substr(0, 46) + "'"},
      {"Error:     ", "                    'Error:'                    "},
      {"", "                       ''                       "},
  };
  for (const auto& c : cases) {
    Fixture f({key::Enter});
    stop_box(f.rt, c.message);
    EXPECT_EQ(f.text(13, 17, 48), c.row) << "message '" << c.message << "'";
  }
}

TEST(StopBox, EscEndsTheProgramAndEnterGoesOn) {
  struct Case {
    std::vector<int> keys;
    std::optional<int> exit_code;  // nothing: the box returns
    // One beep for each refused key; the box keeps waiting until a key it knows arrives.
    int beeps;
  } cases[] = {
      {{key::Esc}, 0, 0},
      {{key::CtrlEsc}, 0, 0},
      {{key::ctrl('Q')}, 0, 0},
      {{key::Enter}, std::nullopt, 0},
      {{key::CtrlEnter}, std::nullopt, 0},
      {{'a', key::F1, key::Up, key::Enter}, std::nullopt, 3},
      {{'y', key::Esc}, 0, 1},
  };
  for (const auto& c : cases) {
    Fixture f(c.keys);
    // Stays empty when the box returns, which keeps that apart from an exit with code 0.
    std::optional<int> exit_code;
    try {
      stop_box(f.rt, "Quit?");
    } catch (const ProgramExit& e) {
      exit_code = e.code;
    }
    EXPECT_EQ(exit_code, c.exit_code) << "first key " << c.keys.front();
    EXPECT_EQ(f.term.beeps(), c.beeps) << "first key " << c.keys.front();
    EXPECT_EQ(f.term.keys_left(), 0u) << "first key " << c.keys.front();
    // The screen is checked only where the program goes on.
    if (!c.exit_code) f.expect_restored();
  }
}

TEST(FatalError, ShowsTheOperationAndTheErrorThenEndsWith255) {
  // A plain letter is enough to end this box, while the stop box beeps at one.
  Fixture f({'q'});
  // A value no exit uses here, so a plain return would fail the check for 255.
  int code = -1;
  try {
    fatal_error(f.rt, "ERROR IN BUILD", 46, "KEY FILE MUST BE REBUILT");
  } catch (const ProgramExit& e) {
    code = e.code;
  }
  EXPECT_EQ(code, 255);
  EXPECT_EQ(f.term.keys_left(), 0u);
  std::string all;
  // The line breaks keep a match from running across two rows.
  for (int r = 1; r <= kScreenRows; ++r) all += f.text(r, 1, 80) + "\n";
  EXPECT_NE(all.find("Program Halt"), std::string::npos) << all;
  EXPECT_NE(all.find("ERROR IN BUILD"), std::string::npos) << all;
  EXPECT_NE(all.find("Error 46: KEY FILE MUST BE REBUILT"), std::string::npos) << all;
  // This cell held the "f" of "field" in the other colour, so the box must have covered it.
  EXPECT_EQ(f.at(12, 30).attr, kBox);
}

TEST(FatalError, CutsLongTextsToTheBox) {
  Fixture f({key::Enter});
  const std::string long_text(60, 'X');
  EXPECT_THROW(fatal_error(f.rt, "ERROR IN PREVIOUS", 35, long_text), ProgramExit);
  // "Error 35: " and the first 36 X's fill the 46 columns; the frame stays whole.
  EXPECT_EQ(f.text(13, 17, 48), " Error 35: " + std::string(36, 'X') + " ");
  EXPECT_EQ(f.text(13, 16, 1), "║");
  EXPECT_EQ(f.text(13, 65, 1), "║");
  EXPECT_EQ(f.text(13, 66, 1), ".");
}

}  // namespace
}  // namespace corvane::platform
