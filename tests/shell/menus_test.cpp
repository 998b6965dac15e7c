// The menus: each sub-menu's window cell by cell, the keys every menu shares, where the
// windows open, and the way back to the caller with its screen as it was.
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "contacts/contacts.h"
#include "notebook/notebook.h"
#include "options/options.h"
#include "platform/io/keys.h"
#include "platform/ui/form.h"
#include "scenario.h"
#include "screens/menu.h"

namespace corvane::testing {
namespace {

using platform::colour::attr;
namespace c = platform::colour;
namespace key = platform::key;
using platform::Area;

constexpr uint8_t kBar = attr(c::BrightWhite, c::Red);
constexpr uint8_t kPanel = attr(c::Black, c::LightGrey);
constexpr uint8_t kOnBlue = attr(c::BrightWhite, c::Blue);
constexpr uint8_t kYellow = attr(c::Yellow, c::Black);
constexpr uint8_t kShadow = attr(c::BrightWhite, c::Black);

// A program whose four files are open, for calling a menu procedure directly.
class MenuRun {
 public:
  explicit MenuRun(const fs::path& dir) : p_(dir) {
    fs::copy_file(delivered_control(), dir / "CONTROL.DAT", fs::copy_options::skip_existing);
    shell::G_OPENFILES(p_.app());
  }
  Program& program() { return p_; }
  shell::App& app() { return p_.app(); }

  // Calls the procedure as if from an area at `from`, with the keys queued; true when it
  // returned, false when it was still waiting for a key when they ran out.
  bool call(const std::function<void(shell::App&)>& procedure, std::vector<int> keys,
            Area from = Area{5, 10, 12}) {
    p_.screen().set_last_area(from);
    before_ = p_.screen().cells();
    for (int k : keys) p_.keys().push(k);
    try {
      procedure(p_.app());
    } catch (const platform::ScriptExhausted&) {
      return false;
    }
    return true;
  }
  // The screen just before the last call.
  const std::vector<platform::Cell>& before() const { return before_; }
  const Snapshot& last_wait() const { return p_.waits().back(); }

 private:
  Program p_;
  std::vector<platform::Cell> before_;
};

// The text drawn in the highlight colour inside a rectangle, row by row.
std::string bar_on(const Snapshot& s, int top, int left, int rows, int cols) {
  std::string bar;
  for (int r = top; r < top + rows; ++r)
    for (int col = left; col < left + cols; ++col)
      if (s.at(r, col).attr == kBar) bar += s.text(r, col, 1);
  return bar;
}

// ---- each sub-menu as the table gives it ----

struct Paint {
  int row, col, rows, cols;  // window units
  uint8_t attr;
};
struct Item {
  const char* text;
  int row, col;
};
struct MenuCase {
  const char* name;
  std::function<void(shell::App&)> procedure;
  int rows, cols;
  int top, left;  // where it opens when called from an area at row 5, column 10, width 12
  uint8_t base;
  uint8_t frame;  // the frame lines and the separator; 0: the base colour
  std::vector<Paint> paints;
  const char* title;
  int title_col;
  std::vector<Item> items;
  uint8_t item_colour;  // 0: the colour painted under them
  const char* help;
};

const std::vector<MenuCase>& sub_menus() {
  static const std::vector<MenuCase> cases = {
      {"CON_MGR",
       contacts::CON_MGR,
       16,
       30,
       6,
       22,
       attr(c::BrightWhite, c::Black),
       kYellow,
       {
           {2, 2, 1, 28, kOnBlue},  // the title row
           {4, 2, 1, 28, kOnBlue},
           {5, 2, 9, 5, kOnBlue},  // the margins left and right of the panel
           {5, 26, 9, 4, kOnBlue},
           {5, 7, 9, 19, kPanel},
       },
       "Corvane - Contact Manager",
       4,
       {{"Record by Date", 6, 8},
        {"Record by Name", 7, 8},
        {"Record by Company", 8, 8},
        {"Record by User 1", 9, 8},
        {"Record by User 2", 10, 8},
        {"Quit", 12, 14}},
       0,
       "HLP_GETR"},
      {"NOTEBOOK",
       contacts::NOTEBOOK,
       15,
       31,
       6,
       46,
       kOnBlue,
       kYellow,
       {
           {2, 2, 1, 29, attr(c::BrightWhite, c::Black)},
           {2, 9, 1, 15, kOnBlue},  // the title text area
           {5, 6, 8, 22, kPanel},
           {6, 28, 8, 1, kShadow},
           {13, 7, 1, 22, kShadow},
       },
       "Notebook Menu",
       10,
       {{"Notes by Description", 6, 7},
        {"Notes by Name", 7, 7},
        {"Notes by Company", 8, 7},
        {"Notes by Date", 9, 7},
        {"Quit", 11, 13}},
       0,
       "CON_NB"},
      {"NB_MAIN",
       notebook::NB_MAIN,
       15,
       33,
       6,
       22,
       attr(c::Blue, c::Black),
       kYellow,
       {
           {2, 2, 1, 6, kYellow},  // the ends of row 2
           {2, 28, 1, 5, kYellow},
           {2, 8, 1, 20, kOnBlue},  // the title area
           {4, 2, 1, 31, kOnBlue},
           {5, 2, 8, 5, kOnBlue},  // the margins left and right of the panel
           {5, 29, 8, 4, kOnBlue},
           {5, 7, 8, 22, kPanel},
       },
       "Notebook Main Menu",
       9,
       {{"Notes by Date", 6, 8},
        {"Notes by Name", 7, 8},
        {"Notes by Company", 8, 8},
        {"Notes by Description", 9, 8},
        {"Quit", 11, 14}},
       0,
       "HLP_NB"},
      {"NB_APPT",
       [](shell::App& a) { notebook::NB_APPT(a, 0); },
       15,
       50,
       6,
       22,
       attr(c::LightCyan, c::Black),
       0,
       {},
       "Appointment Notebook",
       14,
       {{"Get Notes by Date", 5, 18},
        {"Get Notes by Name", 7, 18},
        {"Get Notes by Company", 9, 16},
        {"Get Notes by Description", 11, 14},
        {"Quit", 13, 24}},
       attr(c::Cyan, c::Black),
       "NB_APPT"},
      {"SET_OPT",
       options::SET_OPT,
       15,
       37,
       3,
       6,
       kOnBlue,
       kYellow,
       {
           {2, 2, 1, 6, kYellow},  // the ends of row 2
           {2, 31, 1, 6, kYellow},
           {5, 5, 8, 29, kPanel},
           {6, 34, 8, 1, kShadow},
           {13, 6, 1, 29, kShadow},
       },
       "Set User Options Menu",
       9,
       {{"Set User Field Descriptions", 6, 6},
        {"Reorganize Files", 7, 12},
        {"Set Word Processor", 8, 11},
        {"Quit", 11, 17}},
       0,
       "HLP_OPT"},
  };
  return cases;
}

// The window as the table describes it: characters and colours of every cell, the bar on
// the first item.
struct Expected {
  std::vector<std::string> chars;  // UTF-8, one per cell
  std::vector<uint8_t> attrs;
};

Expected expected_window(const MenuCase& m) {
  const size_t n = static_cast<size_t>(m.rows * m.cols);
  Expected e{std::vector<std::string>(n, " "), std::vector<uint8_t>(n, m.base)};
  auto at = [&](int r, int col) { return static_cast<size_t>((r - 1) * m.cols + col - 1); };
  for (const Paint& p : m.paints)
    for (int r = p.row; r < p.row + p.rows; ++r)
      for (int col = p.col; col < p.col + p.cols; ++col) e.attrs[at(r, col)] = p.attr;
  auto line = [&](int r, const char* left, const char* right) {
    e.chars[at(r, 1)] = left;
    for (int col = 2; col < m.cols; ++col) e.chars[at(r, col)] = "═";
    e.chars[at(r, m.cols)] = right;
    if (m.frame)
      for (int col = 1; col <= m.cols; ++col) e.attrs[at(r, col)] = m.frame;
  };
  line(1, "╔", "╗");
  line(3, "╠", "╣");
  line(m.rows, "╚", "╝");
  for (int r = 2; r < m.rows; ++r)
    if (r != 3)
      for (int col : {1, m.cols}) {
        e.chars[at(r, col)] = "║";
        if (m.frame) e.attrs[at(r, col)] = m.frame;
      }
  auto put = [&](int r, int col, std::string_view s) {
    for (size_t i = 0; i < s.size(); ++i) e.chars[at(r, col + static_cast<int>(i))] = s[i];
  };
  put(2, m.title_col, m.title);
  for (size_t i = 0; i < m.items.size(); ++i) {
    const Item& it = m.items[i];
    put(it.row, it.col, it.text);
    for (size_t k = 0; k < strlen(it.text); ++k) {
      uint8_t& a = e.attrs[at(it.row, it.col + static_cast<int>(k))];
      a = i == 0 ? kBar : m.item_colour ? m.item_colour : a;
    }
  }
  return e;
}

class Menus : public ::testing::Test {
 protected:
  TempDir dir;
};

TEST_F(Menus, EachSubMenuShowsItsWindowCellByCell) {
  for (const MenuCase& m : sub_menus()) {
    TempDir d;
    MenuRun run(d.path);
    EXPECT_FALSE(run.call(m.procedure, {})) << m.name;
    const Snapshot& s = run.last_wait();
    const Expected e = expected_window(m);
    for (int r = 1; r <= 25; ++r)
      for (int col = 1; col <= 80; ++col) {
        const int wr = r - m.top + 1, wc = col - m.left + 1;
        if (wr < 1 || wr > m.rows || wc < 1 || wc > m.cols) {
          // Outside the window nothing changes.
          EXPECT_EQ(s.at(r, col), run.before()[static_cast<size_t>((r - 1) * 80 + col - 1)])
              << m.name << " screen row " << r << ", column " << col;
          continue;
        }
        const size_t i = static_cast<size_t>((wr - 1) * m.cols + wc - 1);
        EXPECT_EQ(s.text(r, col, 1), e.chars[i])
            << m.name << " window row " << wr << ", column " << wc;
        EXPECT_EQ(+s.at(r, col).attr, +e.attrs[i])
            << m.name << " window row " << wr << ", column " << wc;
      }
    EXPECT_FALSE(run.program().screen().cursor_visible()) << m.name;
  }
}

TEST_F(Menus, F1ShowsEachMenusOwnHelpTopic) {
  const fs::path help = dir.path / "MENUS.HLP";
  {
    std::ofstream out(help);
    for (const MenuCase& m : sub_menus()) out << "[" << m.help << "]\nThis is " << m.help << ".\n";
  }
  for (const MenuCase& m : sub_menus()) {
    TempDir d;
    MenuRun run(d.path);
    run.app().rt.help().name(help.string());
    EXPECT_FALSE(run.call(m.procedure, {key::F1})) << m.name;
    const auto& waits = run.program().waits();
    ASSERT_GE(waits.size(), 2u) << m.name;
    EXPECT_TRUE(waits.back().contains(std::string("This is ") + m.help + ".")) << m.name;
  }
}

// The keys every sub-menu shares. "returns": whether the procedure went back to its caller;
// when it did, the caller's screen must be as it was.
TEST_F(Menus, KeysOfEverySubMenu) {
  const struct {
    const char* what;
    std::vector<int> keys;
    bool returns;
    int bar;  // the item (from 0) the bar stands on while the menu still waits
  } cases[] = {
      {"Esc returns", {key::Esc}, true, 0},
      {"Ctrl-Esc returns at once", {key::CtrlEsc}, true, 0},
      {"Quit returns", {key::End, key::Enter}, true, 0},
      {"Ctrl-Enter on Quit returns", {key::End, key::CtrlEnter}, true, 0},
      {"End", {key::End}, false, -1},
      {"Home after End", {key::End, key::Home}, false, 0},
      {"Tab and Shift-Tab", {key::Tab, key::Tab, key::ShiftTab}, false, 1},
      {"Down and Up", {key::Down, key::Down, key::Up}, false, 1},
  };
  for (const MenuCase& m : sub_menus())
    for (const auto& cs : cases) {
      TempDir d;
      MenuRun run(d.path);
      std::vector<int> keys = cs.keys;
      keys.push_back('x');  // must be left unread by a menu that returned
      EXPECT_EQ(run.call(m.procedure, keys), cs.returns) << m.name << ": " << cs.what;
      if (cs.returns) {
        EXPECT_EQ(run.program().keys().keys_left(), 1u) << m.name << ": " << cs.what;
        EXPECT_EQ(run.program().screen().cells(), run.before()) << m.name << ": " << cs.what;
        EXPECT_EQ(run.program().screen().window_depth(), 0u) << m.name << ": " << cs.what;
        continue;
      }
      const Item& want = cs.bar < 0 ? m.items.back() : m.items[static_cast<size_t>(cs.bar)];
      EXPECT_EQ(bar_on(run.last_wait(), m.top, m.left, m.rows, m.cols), want.text)
          << m.name << ": " << cs.what;
    }
}

// An item whose procedure returns without waiting for a key (reorganising the files) offers
// the menu again exactly as it stood, the bar still on it.
TEST_F(Menus, AnItemThatReturnsAtOnceOffersTheMenuAgain) {
  for (const MenuCase& m : sub_menus()) {
    if (std::string(m.name) != "SET_OPT") continue;
    for (int choose : {key::Enter, key::CtrlEnter}) {
      TempDir d;
      MenuRun run(d.path);
      EXPECT_TRUE(run.call(m.procedure, {key::Down, choose, key::Esc})) << m.name;
      const auto& waits = run.program().waits();
      ASSERT_EQ(waits.size(), 3u) << m.name;
      // Offered again exactly as it stood when the item was chosen.
      EXPECT_EQ(waits[2].cells, waits[1].cells) << m.name;
      EXPECT_EQ(bar_on(waits[2], m.top, m.left, m.rows, m.cols), m.items[1].text) << m.name;
      EXPECT_EQ(run.program().screen().cells(), run.before()) << m.name;
    }
  }
}

// ---- the contact manager ----

TEST_F(Menus, FirstLettersMoveTheBarWithoutChoosing) {
  const struct {
    std::vector<int> keys;
    const char* bar;
  } cases[] = {
      {{'r'}, "Record by Name"},
      {{'r', 'r'}, "Record by Company"},
      {{'R', 'r', 'r'}, "Record by User 1"},
      {{'r', 'r', 'r', 'r', 'r'}, "Record by Date"},  // round past the end
      {{'q'}, "Quit"},
      {{'q', 'Q'}, "Quit"},
      {{'x'}, "Record by Date"},  // no item starts with it
  };
  for (const auto& cs : cases) {
    TempDir d;
    MenuRun r(d.path);
    EXPECT_FALSE(r.call(contacts::CON_MGR, cs.keys)) << cs.bar;
    // Still the menu: nothing was chosen.
    EXPECT_TRUE(r.last_wait().contains("Corvane - Contact Manager")) << cs.bar;
    EXPECT_EQ(bar_on(r.last_wait(), 6, 22, 16, 30), cs.bar) << cs.bar;
  }
}

TEST_F(Menus, EachContactManagerItemOpensItsBrowseAndTheBarComesBackOnIt) {
  const struct {
    std::vector<int> keys;  // the last one chooses
    const char* browse_title;
    const char* item;
  } cases[] = {
      {{key::Enter}, "Contact Records by Date", "Record by Date"},
      {{'r', key::Enter}, "Contact Record by Name", "Record by Name"},
      {{'r', 'r', key::CtrlEnter}, "Contact Record by Company", "Record by Company"},
      {{key::Down, key::Down, key::Down, key::Enter},
       "Contact Record by User 1",
       "Record by User 1"},
      {{'r', 'r', 'r', 'r', key::Enter}, "Contact Record by User 2", "Record by User 2"},
  };
  for (const auto& cs : cases) {
    TempDir d;
    MenuRun r(d.path);
    // One contact, so that the browse stays up until it is left.
    shell::App& app = r.app();
    app.files.contact.clear();
    data::put(app.files.CON.NAME, "Smith");
    data::put(app.files.CON.COMPANY, "Acme");
    data::put(app.files.CON.USER1, "u1");
    data::put(app.files.CON.USER2, "u2");
    app.files.CON.NEXT_CALLD = platform::make_date(1, 5, 2027);
    app.files.contact.add();
    ASSERT_EQ(app.files.contact.error_code(), 0);

    std::vector<int> keys = cs.keys;
    keys.push_back(key::CtrlEsc);  // leaves the browse
    EXPECT_FALSE(r.call(contacts::CON_MGR, keys)) << cs.item;
    const auto& waits = r.program().waits();
    ASSERT_EQ(waits.size(), keys.size() + 1) << cs.item;
    const Snapshot& in_browse = waits[keys.size() - 1];
    EXPECT_TRUE(in_browse.contains(cs.browse_title)) << cs.item;
    EXPECT_TRUE(in_browse.contains("Acme") || in_browse.contains("Smith")) << cs.item;
    // Back on the menu exactly as it stood when the item was chosen.
    const Snapshot& chosen_at = waits[cs.keys.size() - 1];
    EXPECT_EQ(waits.back().cells, chosen_at.cells) << cs.item;
    EXPECT_EQ(bar_on(waits.back(), 6, 22, 16, 30), cs.item) << cs.item;
  }
}

// ---- placement ----

TEST_F(Menus, FixedMenusKeepTheirCornerWhereverTheCallingItemWas) {
  const Area from[] = {{1, 1, 80}, {24, 70, 10}, {12, 40, 5}, {20, 2, 3}, {25, 80, 1}};
  for (const Area& a : from) {
    const struct {
      void (*procedure)(shell::App&);
      const char* title;
      int row, col;
    } fixed[] = {{contacts::NOTEBOOK, "Notebook Menu", 6, 46},
                 {options::SET_OPT, "Set User Options Menu", 3, 6}};
    for (const auto& [procedure, title, row, col] : fixed) {
      TempDir d;
      MenuRun r(d.path);
      EXPECT_FALSE(r.call(procedure, {}, a)) << title;
      EXPECT_EQ(r.last_wait().text(row, col, 1), "╔") << title << " from " << a.row << "," << a.col;
      EXPECT_TRUE(r.last_wait().text(row + 1, col, 40).find(title) != std::string::npos) << title;
    }
  }
}

TEST_F(Menus, PlacedMenusFollowTheAreaLastWritten) {
  const struct {
    Area from;
    int top, left;
  } cases[] = {
      {{5, 10, 12}, 6, 22},   // below and right
      {{24, 70, 10}, 8, 41},  // no room below or right: above, ending at the area's column
      {{1, 1, 80}, 2, 26},    // no room right and no room left: centred across
      {{10, 60, 2}, 5, 31},   // no room below, none above: centred down; right does not fit
  };
  for (const auto& cs : cases) {
    TempDir d;
    MenuRun r(d.path);
    EXPECT_FALSE(r.call(contacts::CON_MGR, {}, cs.from));
    EXPECT_EQ(r.last_wait().text(cs.top, cs.left, 1), "╔") << cs.from.row << "," << cs.from.col;
    EXPECT_EQ(r.last_wait().text(cs.top + 15, cs.left + 29, 1), "╝")
        << cs.from.row << "," << cs.from.col;
  }
}

// ---- through the main menu ----

class FromMain : public ::testing::Test {
 protected:
  FromMain() { fs::copy_file(delivered_control(), dir.path / "CONTROL.DAT"); }
  TempDir dir;
};

TEST_F(FromMain, SubMenusOpenBelowAndRightOfTheChosenItem) {
  const struct {
    std::vector<int> keys;
    const char* title;
    int top, left, rows, cols;
  } cases[] = {
      // "Contact Manager" is at screen row 7, columns 34-48.
      {{key::Enter}, "Corvane - Contact Manager", 8, 49, 16, 30},
      {{'c', key::CtrlEnter}, "Corvane - Contact Manager", 8, 49, 16, 30},
      // "Notebook" is at row 9, columns 37-44.
      {{'n', key::Enter}, "Notebook Main Menu", 10, 45, 15, 33},
      // "Other Options" has a fixed window.
      {{'o', key::Enter}, "Set User Options Menu", 3, 6, 15, 37},
  };
  for (const auto& cs : cases) {
    TempDir d;
    fs::copy_file(delivered_control(), d.path / "CONTROL.DAT");
    Program p(d.path);
    for (int k : cs.keys) p.keys().push(k);
    EXPECT_EQ(p.run(), std::nullopt) << cs.title;
    const Snapshot& s = p.waits().back();
    EXPECT_EQ(s.text(cs.top, cs.left, 1), "╔") << cs.title;
    EXPECT_EQ(s.text(cs.top + cs.rows - 1, cs.left + cs.cols - 1, 1), "╝") << cs.title;
    EXPECT_NE(s.text(cs.top + 1, cs.left, cs.cols).find(cs.title), std::string::npos) << cs.title;
    // The main menu stays under it, the chosen item still drawn in the bar's colour.
    EXPECT_TRUE(s.contains("Corvane - Personal Contact Organizer")) << cs.title;
  }
}

TEST_F(FromMain, LeavingASubMenuGivesTheMainMenuBackUnchanged) {
  const struct {
    const char* what;
    std::vector<int> keys;  // from the main menu's first wait until it waits again
    size_t chose_at;        // the key that chose the sub-menu
  } cases[] = {
      {"Esc on the contact manager", {key::Enter, key::Esc}, 0},
      {"Ctrl-Esc on the contact manager", {key::Enter, key::CtrlEsc}, 0},
      {"Quit on the contact manager", {key::Enter, 'q', key::Enter}, 0},
      {"a browse and back, then Esc", {key::Enter, 'r', key::Enter, key::CtrlEsc, key::Esc}, 0},
      {"Esc on the notebook menu", {'n', key::Enter, key::Esc}, 1},
      {"Quit on the options menu", {'o', key::Enter, key::End, key::CtrlEnter}, 1},
  };
  for (const auto& cs : cases) {
    TempDir d;
    fs::copy_file(delivered_control(), d.path / "CONTROL.DAT");
    Program p(d.path);
    for (int k : cs.keys) p.keys().push(k);
    EXPECT_EQ(p.run(), std::nullopt) << cs.what;
    const auto& waits = p.waits();
    ASSERT_EQ(waits.size(), cs.keys.size() + 1) << cs.what;
    // The screen as it was at the main menu's wait on the key that chose the sub-menu.
    EXPECT_EQ(waits.back().cells, waits[cs.chose_at].cells) << cs.what;
  }
}

TEST_F(FromMain, QuitAfterASubMenuEndsTheProgram) {
  Program p(dir.path);
  p.keys().push({key::Enter, key::Esc, 'n', key::Enter, 'q', key::Enter, 'q', key::Enter});
  EXPECT_EQ(p.run(), 0);
}

TEST_F(FromMain, ItemsWithoutAProcedureYetOfferTheMainMenuAgain) {
  for (int item : {'r', 'w'}) {
    TempDir d;
    fs::copy_file(delivered_control(), d.path / "CONTROL.DAT");
    Program p(d.path);
    p.keys().push({item, key::Enter});
    EXPECT_EQ(p.run(), std::nullopt);
    ASSERT_EQ(p.waits().size(), 3u);
    EXPECT_EQ(p.waits()[2].cells, p.waits()[1].cells) << static_cast<char>(item);
  }
}

// ---- the pattern's date ----

void show_date(screens::App& app, int32_t date) {
  platform::show(app.rt, 25, 1, "date " + std::to_string(date));
}

TEST_F(Menus, ItemsThatTakeADateGetTheMenus) {
  const screens::MenuDef dated{screens::MenuLayout{.rows = 8,
                                                   .cols = 20,
                                                   .base = attr(c::LightCyan, c::Black),
                                                   .title = "Dated",
                                                   .title_col = 3,
                                                   .help = ""},
                               {{"Show", 5, 3, show_date}, {"Quit", 6, 3, screens::kReturn}}};
  for (const std::optional<int32_t> date :
       {std::optional<int32_t>{}, std::optional<int32_t>{80000}}) {
    TempDir d;
    MenuRun r(d.path);
    EXPECT_TRUE(r.call(
        [&](shell::App& a) {
          if (date) {
            screens::run_menu(a, dated, *date);
          } else {
            screens::run_menu(a, dated);
          }
        },
        {key::Enter, key::End, key::Enter}));
    const auto& waits = r.program().waits();
    ASSERT_EQ(waits.size(), 3u);
    EXPECT_EQ(waits[1].text(25, 1, 10),
              date ? std::string("date 80000") : std::string("date 0") + "    ");
  }
}

}  // namespace
}  // namespace corvane::testing
