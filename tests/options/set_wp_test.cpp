// The word processor setting as a person uses it: its window cell for cell, the command
// stored as typed and at most 30 characters, Ctrl-Esc, and the control record missing: the
// field blank and open to typing, and the stop box when it is stored.
#include <string>
#include <vector>

#include "../contacts/contact_form_fixture.h"
#include "options/options.h"
#include "platform/io/cp437.h"
#include "window_line.h"

namespace corvane::testing {
namespace {

using platform::colour::attr;
namespace c = platform::colour;
namespace key = platform::key;

constexpr uint8_t kBase = attr(c::BrightWhite, c::Blue), kYellow = attr(c::Yellow, c::Blue),
                  kEditing = attr(c::Blue, c::LightGrey);

// The options menu's "Set Word Processor" bar, from which the window is placed: 11 rows fit
// below it and 38 columns to its right.
constexpr platform::Area kItemBar{10, 16, 18};
constexpr int kTop = 11, kLeft = 34;

class WordProcessor : public FormRun {
 protected:
  void set_command(std::string_view command) {
    app.files.control.get(1);
    ASSERT_EQ(app.files.control.error_code(), 0) << app.files.control.error_text();
    data::put(app.files.CTL.WP_PATH, command);
    app.files.control.rewrite();
    ASSERT_EQ(app.files.control.error_code(), 0) << app.files.control.error_text();
  }
  // CTL:WP_PATH as record 1 holds it on disk, in full width.
  std::string stored() {
    data::ControlRecord ctl{};
    platform::KeyedFile file(data::kControlSpec, dir.path, &ctl);
    file.open();
    EXPECT_EQ(file.error_code(), 0) << file.error_text();
    file.get(1);
    EXPECT_EQ(file.error_code(), 0) << file.error_text();
    file.close();
    return std::string(ctl.WP_PATH, sizeof ctl.WP_PATH);
  }
  bool run_wp(std::string_view text, int last_key) {
    terminal.type(text);
    terminal.push(last_key);
    rt.screen().set_last_area(kItemBar);
    try {
      options::SET_WP(app);
      return true;
    } catch (const platform::ScriptExhausted&) {
      return false;
    }
  }
  std::string field_shown(const Wait& w) const { return w.screen.text(kTop + 5, kLeft + 4, 30); }
};

std::string padded(std::string s) {
  s.resize(30, ' ');
  return s;
}

TEST_F(WordProcessor, WindowCellForCell) {
  set_command("C:\\WP\\WP.EXE");
  const std::vector<platform::Cell> before = rt.screen().cells();
  rt.screen().set_last_area(kItemBar);
  try {
    options::SET_WP(app);
    FAIL() << "the screen should still wait";
  } catch (const platform::ScriptExhausted&) {
  }
  const Wait& w = last_wait();

  std::vector<Line> rows(12);
  rows[1].at(1, U"╔" + std::u32string(36, U'═') + U"╗");
  for (int r = 2; r <= 10; ++r) rows[static_cast<size_t>(r)].at(1, U"║").at(38, U"║");
  rows[3].at(10, U"Enter Word Processor");
  rows[4].at(6, U"(Include Path if neccessary)");
  rows[6].at(5, U"C:\\WP\\WP.EXE");
  rows[8].at(1, U"╠" + std::u32string(36, U'═') + U"╣");
  rows[9].at(11, U"Ctrl-Enter").at(22, U"to Save");
  rows[10].at(12, U"Ctrl-Esc").at(21, U"To Quit");
  rows[11].at(1, U"╚" + std::u32string(36, U'═') + U"╝");
  for (int r = 1; r <= 11; ++r)
    EXPECT_EQ(w.screen.text(kTop + r - 1, kLeft, 38), rows[static_cast<size_t>(r)].utf8())
        << "row " << r;

  struct Span {
    int row, col, width;
    uint8_t attr;
  };
  const std::vector<Span> spans = {
      {9, 11, 10, kYellow}, {10, 12, 8, kYellow}, {6, 5, 30, kEditing}};
  for (int r = 1; r <= 11; ++r) {
    for (int col = 1; col <= 38; ++col) {
      uint8_t want = kBase;
      for (const Span& s : spans)
        if (s.row == r && col >= s.col && col < s.col + s.width) want = s.attr;
      EXPECT_EQ(w.screen.at(kTop + r - 1, kLeft + col - 1).attr, want)
          << "row " << r << ", column " << col;
    }
  }
  for (int r = 1; r <= 25; ++r)
    for (int col = 1; col <= 80; ++col)
      if (r < kTop || r >= kTop + 11 || col < kLeft || col >= kLeft + 38) {
        EXPECT_EQ(w.screen.at(r, col), before[static_cast<size_t>((r - 1) * 80 + col - 1)])
            << "row " << r << ", column " << col;
      }
  EXPECT_TRUE(w.cursor_visible);
  EXPECT_EQ(w.cursor_row, kTop + 5);
  EXPECT_EQ(w.cursor_col, kLeft + 4);
}

TEST_F(WordProcessor, CtrlEnterStoresTheCommandAsTypedAtMostThirtyCharacters) {
  struct Case {
    std::string typed, want;
  };
  const std::vector<Case> cases = {
      {"nano Letters/June.txt", "nano Letters/June.txt"},
      {"wordstar", "wordstar"},
      {"c:\\wp51\\WP.exe /nt=1", "c:\\wp51\\WP.exe /nt=1"},
      {"abcdefghijklmnopqrstuvwxyz1234", "abcdefghijklmnopqrstuvwxyz1234"},
      {"abcdefghijklmnopqrstuvwxyz12345", "abcdefghijklmnopqrstuvwxyz1234"},
      {"   vi", "vi"},
  };
  for (const Case& cs : cases) {
    SCOPED_TRACE(cs.typed);
    set_command("");
    waits.clear();
    const std::vector<platform::Cell> before = rt.screen().cells();
    EXPECT_TRUE(run_wp(cs.typed, key::CtrlEnter));
    EXPECT_EQ(stored(), padded(cs.want));
    EXPECT_EQ(std::string(app.files.CTL.WP_PATH, 30), padded(cs.want));
    EXPECT_EQ(rt.screen().cells(), before);
    // While it is typed the field shows the letters as they are.
    ASSERT_FALSE(waits.empty());
    EXPECT_EQ(field_shown(waits.back()), padded(cs.typed.substr(0, 30)));
  }
}

TEST_F(WordProcessor, CtrlEscLeavesTheStoredCommand) {
  set_command("WORDSTAR");
  const std::vector<platform::Cell> before = rt.screen().cells();
  EXPECT_TRUE(run_wp("emacs", key::CtrlEsc));
  EXPECT_EQ(stored(), padded("WORDSTAR"));
  EXPECT_EQ(rt.screen().cells(), before);
}

TEST_F(WordProcessor, WithoutRecordOneStoringShowsTheStopBoxAndReturns) {
  app.files.control.get(1);
  app.files.control.erase();
  ASSERT_EQ(app.files.control.error_code(), 0) << app.files.control.error_text();

  std::string message_row;
  on_idle = [&](const platform::Screen& s) {
    Snapshot shot{s.cells()};
    if (!shot.contains("Program Stop")) return;
    for (int r = 10; r <= 16; ++r)
      if (shot.row(r).find("RECORD NOT AVAILABLE") != std::string::npos) message_row = shot.row(r);
    terminal.push(key::Enter);
  };
  const std::vector<platform::Cell> before = rt.screen().cells();
  ASSERT_TRUE(run_wp("wp", key::CtrlEnter));
  EXPECT_NE(message_row.find("'RECORD NOT AVAILABLE'"), std::string::npos) << message_row;
  EXPECT_EQ(rt.screen().cells(), before);
}

// A control file without record 1, as the program starts on it: the field shows the blank
// buffer, takes typing in insert mode, and what was typed stays in the buffer for the word
// processor item even though it could not be stored.
TEST_F(WordProcessor, WithoutRecordOneTheFieldIsBlankAndTakesTypingInInsertMode) {
  {
    data::ControlRecord ctl{};
    platform::KeyedFile file(data::kControlSpec, dir.path, &ctl);
    file.open();
    file.get(1);
    file.erase();
    ASSERT_EQ(file.error_code(), 0) << file.error_text();
  }
  bool stopped = false;
  on_idle = [&](const platform::Screen& s) {
    if (!Snapshot{s.cells()}.contains("Program Stop")) return;
    stopped = true;
    terminal.push(key::Enter);
  };
  terminal.push(key::Ins);
  ASSERT_TRUE(run_wp("vi notes", key::CtrlEnter));
  EXPECT_TRUE(stopped);
  ASSERT_GE(waits.size(), 10u);
  EXPECT_EQ(field_shown(waits[0]), padded(""));
  EXPECT_EQ(field_shown(waits[9]), padded("vi notes"));
  EXPECT_EQ(std::string(app.files.CTL.WP_PATH, 30), padded("vi notes"));
}

}  // namespace
}  // namespace corvane::testing
