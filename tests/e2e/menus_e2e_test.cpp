// The sub-menus in a real terminal: reached from the main menu, where they open, their
// colours as the terminal shows them, their keys, and the main menu back as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/ui/screen.h"
#include "program.h"

namespace corvane::e2e {
namespace {

namespace fs = std::filesystem;
namespace colour = platform::colour;

// Seeing this title is how a test knows the main menu is up. The first screen copy and the first
// keys must wait for it.
constexpr const char* kMainTitle = "Corvane - Personal Contact Organizer";

// The program in a data directory of its own with the delivered control file.
class MenusE2E : public ::testing::Test {
 protected:
  // The options start the program inside the fixture's own directory, so files it writes there
  // don't reach another test.
  TmuxSession::Options options() const { return corvane_in(dir.path()); }
  // The fixture outlives the TmuxSession local to a test body, so the session is destroyed before
  // this directory is.
  DataDir dir;
};

// One cell to check: `what` only labels a failure, and row and col count from 1 as in text_at.
struct Colour {
  const char* what;
  int row, col, fg, bg;  // screen position
};

// Reads the cells once and does not wait, so the caller must first wait for text that shows the
// window is drawn.
void expect_colours(TmuxSession& t, const std::vector<Colour>& colours) {
  const auto cells = t.cells();
  for (const Colour& c : colours) {
    // The cell grid counts from 0: the frame cell at 8,49 is cells[7][48]. Positions must lie on
    // the screen, with neither number below 1.
    const ScreenCell& cell = cells[static_cast<size_t>(c.row - 1)][static_cast<size_t>(c.col - 1)];
    EXPECT_EQ(cell.fg, c.fg) << c.what << " at " << c.row << "," << c.col << "\n" << t.dump();
    EXPECT_EQ(cell.bg, c.bg) << c.what << " at " << c.row << "," << c.col;
  }
}

// Cells the terminal never had written and cells written blank look alike to a person.
std::vector<std::string> trimmed(std::vector<std::string> lines) {
  // On an all-blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole row is
  // erased. For "ab  " it gives 1, and erasing starts at 2.
  for (auto& l : lines) l.erase(l.find_last_not_of(' ') + 1);
  return lines;
}

// Moving the bar changes colours but not text, so the wait ignores the lines it is handed and
// reads the cells afresh on each try.
bool bar_at(TmuxSession& t, int row, int col) {
  return t.wait_until([&](const auto&) {
    return t.cells()[static_cast<size_t>(row - 1)][static_cast<size_t>(col - 1)].bg == colour::Red;
  });
}

TEST_F(MenusE2E, ContactManagerOpensBelowItsItemTakesFirstLettersAndEscGivesTheMainMenuBack) {
  SKIP_WITHOUT_TMUX();
  TmuxSession t(options());
  ASSERT_TRUE(t.wait_for_text(kMainTitle)) << t.dump();
  // Taken before any key is sent, this is what the screen must match once the sub-menu has closed.
  const auto main_menu = trimmed(t.lines());

  t.send_keys({"Enter"});
  ASSERT_TRUE(t.wait_for_text("Corvane - Contact Manager")) << t.dump();
  // "Contact Manager" is at row 7, columns 34-48: the window starts on row 8, column 49.
  EXPECT_EQ(t.text_at(8, 49, 1), "╔") << t.dump();
  EXPECT_EQ(t.text_at(10, 49, 1), "╠");
  // With the corner at 8,49 this fixes the size: rows 8 to 23 and columns 49 to 78, so 16 by 30.
  EXPECT_EQ(t.text_at(23, 78, 1), "╝");
  EXPECT_EQ(t.text_at(9, 52, 25), "Corvane - Contact Manager");
  EXPECT_EQ(t.text_at(13, 56, 14), "Record by Date");
  EXPECT_EQ(t.text_at(19, 62, 4), "Quit");
  expect_colours(t, {
                        {"frame", 8, 49, colour::Yellow, colour::Black},
                        {"separator", 10, 60, colour::Yellow, colour::Black},
                        {"title", 9, 52, colour::BrightWhite, colour::Blue},
                        {"row 4", 11, 60, colour::BrightWhite, colour::Blue},
                        {"left margin", 14, 50, colour::BrightWhite, colour::Blue},
                        {"right margin", 14, 77, colour::BrightWhite, colour::Blue},
                        {"panel", 12, 55, colour::Black, colour::LightGrey},
                        {"bar", 13, 56, colour::BrightWhite, colour::Red},
                        {"an item", 14, 56, colour::Black, colour::LightGrey},
                        {"below the panel", 21, 60, colour::BrightWhite, colour::Black},
                    });

  // The bar starts on row 13. Two presses must bring it to row 15, so a repeated letter moves on
  // instead of staying at the first match.
  t.send_text("r");
  t.send_text("r");
  ASSERT_TRUE(bar_at(t, 15, 56)) << "the bar on Record by Company\n" << t.dump();
  t.send_text("q");
  ASSERT_TRUE(bar_at(t, 19, 62)) << "the bar on Quit\n" << t.dump();
  // The sub-menu is still open: "q" moved the bar to Quit without choosing it.
  EXPECT_TRUE(t.wait_for_text("Corvane - Contact Manager"));

  t.send_keys({"Escape"});
  ASSERT_TRUE(t.wait_until([&](const auto& lines) { return trimmed(lines) == main_menu; }))
      << t.dump();
  // The comparison above covers text only, so the bar's place needs its own check. Indexes 6 and
  // 33 are row 7, column 34.
  EXPECT_EQ(t.cells()[6][33].bg, colour::Red);  // the bar on "Contact Manager"
  t.send_keys({"F12"});
  EXPECT_EQ(t.wait_for_exit(), 0) << t.dump();
}

TEST_F(MenusE2E, OptionsMenuStandsAtItsFixedCornerAndQuitReturns) {
  SKIP_WITHOUT_TMUX();
  TmuxSession t(options());
  ASSERT_TRUE(t.wait_for_text(kMainTitle)) << t.dump();
  const auto main_menu = trimmed(t.lines());

  t.send_text("o");
  t.send_keys({"Enter"});
  ASSERT_TRUE(t.wait_for_text("Set User Options Menu")) << t.dump();
  // The two corners give rows 3 to 17 and columns 6 to 42, a window of 15 by 37.
  EXPECT_EQ(t.text_at(3, 6, 1), "╔") << t.dump();
  EXPECT_EQ(t.text_at(17, 42, 1), "╝");
  EXPECT_EQ(t.text_at(4, 14, 21), "Set User Options Menu");
  EXPECT_EQ(t.text_at(8, 11, 27), "Set User Field Descriptions");
  expect_colours(t, {
                        {"frame", 3, 6, colour::Yellow, colour::Black},
                        {"row 2 end", 4, 8, colour::Yellow, colour::Black},
                        {"title", 4, 14, colour::BrightWhite, colour::Blue},
                        {"row 4", 6, 20, colour::BrightWhite, colour::Blue},
                        {"panel", 7, 10, colour::Black, colour::LightGrey},
                        {"bar", 8, 11, colour::BrightWhite, colour::Red},
                        {"right shadow", 10, 39, colour::BrightWhite, colour::Black},
                        {"lower shadow", 15, 20, colour::BrightWhite, colour::Black},
                    });

  t.send_text("q");
  ASSERT_TRUE(bar_at(t, 13, 22)) << "the bar on Quit\n" << t.dump();
  // The letter only placed the bar, so Enter is what chooses Quit and closes the sub-menu.
  t.send_keys({"Enter"});
  ASSERT_TRUE(t.wait_until([&](const auto& lines) { return trimmed(lines) == main_menu; }))
      << t.dump();
  // The same two keys now end the program. They must follow the wait above, or they could still
  // reach the sub-menu.
  t.send_text("q");
  t.send_keys({"Enter"});
  EXPECT_EQ(t.wait_for_exit(), 0) << t.dump();
}

TEST_F(MenusE2E, NotebookMenuOpensBelowItsItemAndCtrlEscReturns) {
  SKIP_WITHOUT_TMUX();
  TmuxSession t(options());
  ASSERT_TRUE(t.wait_for_text(kMainTitle)) << t.dump();
  const auto main_menu = trimmed(t.lines());

  t.send_text("n");
  t.send_keys({"F10"});  // Ctrl-Enter, for terminals that cannot send it
  ASSERT_TRUE(t.wait_for_text("Notebook Main Menu")) << t.dump();
  // "Notebook" is at row 9, columns 37-44: the window starts on row 10, column 45.
  EXPECT_EQ(t.text_at(10, 45, 1), "╔") << t.dump();
  // Rows 10 to 24 and columns 45 to 77 make this window 15 by 33.
  EXPECT_EQ(t.text_at(24, 77, 1), "╝");
  EXPECT_EQ(t.text_at(11, 53, 18), "Notebook Main Menu");
  expect_colours(t, {
                        {"frame", 10, 45, colour::Yellow, colour::Black},
                        {"row 2 end", 11, 47, colour::Yellow, colour::Black},
                        {"title area", 11, 52, colour::BrightWhite, colour::Blue},
                        {"margin", 15, 47, colour::BrightWhite, colour::Blue},
                        {"panel", 14, 51, colour::Black, colour::LightGrey},
                        {"bar", 15, 52, colour::BrightWhite, colour::Red},
                        {"base", 23, 60, colour::Blue, colour::Black},
                    });

  // From here F12 closes just the sub-menu. The second F12, sent once the main menu is back, ends
  // the program.
  t.send_keys({"F12"});  // Ctrl-Esc
  ASSERT_TRUE(t.wait_until([&](const auto& lines) { return trimmed(lines) == main_menu; }))
      << t.dump();
  // Row 9, column 37 counted from 1: the bar is still on the item that opened the sub-menu.
  EXPECT_EQ(t.cells()[8][36].bg, colour::Red);  // the bar on "Notebook"
  t.send_keys({"F12"});
  EXPECT_EQ(t.wait_for_exit(), 0) << t.dump();
}

}  // namespace
}  // namespace corvane::e2e
