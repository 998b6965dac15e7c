// Start-up: the banner, the opening of the four files with its create, rebuild and stop-box
// paths, and the main menu with its keys.
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "data/records.h"
#include "platform/io/keys.h"
#include "platform/ui/strings.h"
#include "platform/files/storage_vfs.h"
#include "scenario.h"

namespace corvane::testing {
namespace {

using platform::colour::attr;
namespace c = platform::colour;
namespace key = platform::key;

// Padded to the full 80 columns, because the tests compare it with Snapshot::row, which returns
// the whole row including its blanks.
std::string centred80(std::string_view s) { return platform::centred(s, 80); }

// Each test gets a new fixture and so its own directory. Within a test the directory outlives
// every Program, which lets one run prepare files that the next run opens.
class Startup : public ::testing::Test {
 protected:
  // copy_file throws when the target exists, so a test calls either this or make_files, which
  // calls it itself, and only once.
  void with_control() { fs::copy_file(delivered_control(), dir.path / "CONTROL.DAT"); }
  // Runs the program once so that all files exist, and ends it from the main menu.
  void make_files() {
    with_control();
    // The Program is local, so its App and open files are gone before the test goes on to remove
    // or alter anything in the directory.
    Program p(dir.path);
    p.keys().push(key::CtrlEsc);
    ASSERT_EQ(p.run(), 0);
  }
  // Changes a file behind the program's back, through a plain SQLite connection. sqlite3_open
  // creates a missing file, so this can also plant a new database.
  void sql(const fs::path& file, const std::string& statement) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, statement.c_str(), nullptr, nullptr, &error), SQLITE_OK)
        << (error ? error : "");
    // The message is allocated by sqlite3_exec and belongs to the caller; after a success the
    // pointer is still null, which sqlite3_free accepts.
    sqlite3_free(error);
    sqlite3_close(db);
  }
  TempDir dir;
};

// The colours of the main menu window, area by area (window coordinates).
struct Paint {
  // The top left cell, counted from 1, and then the size: {7, 22, 1, 15} covers row 7, columns 22
  // to 36.
  int row, col, rows, cols;
  uint8_t attr;
};
// The screen position of the window's first cell. Window (r, col) is screen (kTop + r - 1, kLeft +
// col - 1), so window column 55 falls on screen column 67.
constexpr int kTop = 1, kLeft = 13;

TEST_F(Startup, OnlyControlFileCreatesTheRestAndShowsTheMainMenu) {
  with_control();
  Program p(dir.path);
  p.keys().push(key::CtrlEsc);
  ASSERT_EQ(p.run(), 0);

  // Row 25 while the files open: each message replaces the one before, in file order.
  std::vector<std::string> status;
  // The same message can appear in several presents, so a row is kept only when it differs from
  // the last one kept. " FILE" also matches the "REBUILDING KEY FILES FOR" message, so an
  // unexpected rebuild would break the comparison.
  for (const Snapshot& s : p.presents())
    if (s.row(25).find(" FILE") != std::string::npos &&
        (status.empty() || status.back() != s.row(25)))
      status.push_back(s.row(25));
  const std::vector<std::string> expected = {
      centred80("OPENING FILE: CONTACT"), centred80("OPENING FILE: NOTEBOOK"),
      centred80("OPENING FILE: APPOINT"), centred80("OPENING FILE: CONTROL")};
  EXPECT_EQ(status, expected);
  for (const Snapshot& s : p.presents()) {
    if (s.row(25).find("OPENING") != std::string::npos) {
      // Column 1 is blank padding beside the centred message, so this shows that the colour runs
      // to the edge of the row and not just under the text.
      EXPECT_EQ(s.at(25, 1).attr, attr(c::Yellow, c::Red));
    }
  }

  // The banner stood at rows 2-17, columns 11-70 while they opened.
  ASSERT_FALSE(p.presents().empty());
  const Snapshot& banner = p.presents().front();
  // Two corners and 58 bars make the 60 columns. The bar is appended as a string because it takes
  // several bytes in UTF-8, while Snapshot::text counts its width in cells.
  EXPECT_EQ(banner.text(2, 11, 60), "╔" + [] {
    std::string s;
    for (int i = 0; i < 58; ++i) s += "═";
    return s;
  }() + "╗");
  EXPECT_EQ(banner.text(5, 24, 34), "Corvane - Personal Contact Manager");
  EXPECT_EQ(banner.at(5, 24).attr, attr(c::Black, c::LightGrey));
  EXPECT_EQ(banner.text(6, 30, 11), "Version 1.5");
  EXPECT_EQ(banner.at(3, 13).attr, attr(c::BrightWhite, c::Blue));
  EXPECT_EQ(banner.at(3, 11).attr, attr(c::Yellow, c::Red));
  EXPECT_EQ(banner.at(1, 1).attr, attr(c::LightGrey, c::Black));

  for (const char* f : {"CONTACT.DAT", "NOTEBOOK.DAT", "APPOINT.DAT", "CONTACT.KEY",
                        "NOTEBOOK.KEY", "APPOINT.KEY"})
    EXPECT_TRUE(fs::exists(dir.path / f)) << f;

  // The main menu, cell by cell.
  ASSERT_EQ(p.waits().size(), 1u);
  const Snapshot& m = p.waits().back();
  const uint8_t base = attr(c::LightCyan, c::Black);
  // The order matters, as later areas cover earlier ones. Cell (7, 22) is painted five times:
  // base, white on blue, blue on grey, black on grey, and last the red of the bar.
  const Paint paints[] = {
      {1, 1, 25, 55, base},
      {4, 3, 18, 3, attr(c::Black, c::Blue)},
      {4, 53, 18, 1, attr(c::Black, c::Blue)},
      {4, 6, 18, 47, attr(c::BrightWhite, c::Blue)},
      {6, 19, 7, 20, attr(c::Blue, c::LightGrey)},
      {7, 21, 5, 16, attr(c::Black, c::LightGrey)},
      {7, 39, 7, 1, attr(c::BrightWhite, c::Black)},
      {13, 20, 1, 20, attr(c::BrightWhite, c::Black)},
      {16, 19, 1, 20, attr(c::BrightWhite, c::LightGrey)},
      {17, 19, 3, 20, attr(c::Blue, c::LightGrey)},
      {17, 23, 2, 13, attr(c::Black, c::LightGrey)},
      {17, 39, 4, 1, attr(c::Green, c::Black)},
      {20, 20, 1, 20, attr(c::Green, c::Black)},
      {2, 11, 1, 36, attr(c::BrightWhite, c::Blue)},
      {7, 22, 1, 15, attr(c::BrightWhite, c::Red)},  // the bar on "Contact Manager"
  };
  // One entry per window cell, row after row, at (r - 1) * 55 + col - 1. The first area covers the
  // whole window, so no entry keeps its initial zero.
  std::vector<uint8_t> want(25 * 55);
  for (const Paint& pt : paints)
    for (int r = pt.row; r < pt.row + pt.rows; ++r)
      for (int col = pt.col; col < pt.col + pt.cols; ++col) want[(r - 1) * 55 + col - 1] = pt.attr;
  // For window cell (7, 22) this compares want[351] with the screen cell at row 7, column 34.
  for (int r = 1; r <= 25; ++r)
    for (int col = 1; col <= 55; ++col)
      EXPECT_EQ(m.at(kTop + r - 1, kLeft + col - 1).attr, want[(r - 1) * 55 + col - 1])
          << "window row " << r << ", column " << col;
  // Outside the window the screen stays cleared.
  EXPECT_EQ(m.text(10, 1, 12), std::string(12, ' '));
  EXPECT_EQ(m.at(10, 1).attr, attr(c::LightGrey, c::Black));
  // The window ends at column 67, so column 68 is the first cell to its right; a window drawn one
  // column too wide fails here.
  EXPECT_EQ(m.at(10, 68).attr, attr(c::LightGrey, c::Black));

  // A full window row: two edge glyphs around 53 middle ones, 55 cells in all. The glyphs are
  // passed as strings because each is several bytes long.
  auto line = [](const char* l, const char* mid, const char* r) {
    std::string s = l;
    for (int i = 0; i < 53; ++i) s += mid;
    return s + r;
  };
  EXPECT_EQ(m.text(1, 13, 55), line("╔", "═", "╗"));
  EXPECT_EQ(m.text(3, 13, 55), line("╠", "═", "╣"));
  EXPECT_EQ(m.text(22, 13, 55), line("╠", "═", "╣"));
  EXPECT_EQ(m.text(25, 13, 55), line("╚", "═", "╝"));
  // Rows 3 and 22 are the dividers checked above, with joining glyphs at their ends, so the plain
  // side borders are not expected there.
  for (int r = 2; r <= 24; ++r)
    if (r != 3 && r != 22) {
      EXPECT_EQ(m.text(r, 13, 1), "║") << r;
      EXPECT_EQ(m.text(r, 67, 1), "║") << r;
    }
  EXPECT_EQ(m.text(2, 23, 36), "Corvane - Personal Contact Organizer");
  // Positions are window coordinates, converted in the loop below. The names are plain ASCII, so
  // strlen gives their width in cells too.
  const struct {
    const char* text;
    int row, col;
  } items[] = {{"Contact Manager", 7, 22}, {"Time Manager", 8, 23},   {"Notebook", 9, 25},
               {"Reporting System", 10, 21}, {"Word Processor", 11, 22}, {"Other Options", 17, 23},
               {"Quit", 18, 27}};
  for (const auto& it : items)
    EXPECT_EQ(m.text(kTop + it.row - 1, kLeft + it.col - 1, static_cast<int>(strlen(it.text))),
              it.text);
  // Only that something stands between the borders, columns 14 to 66, is checked here.
  // Snapshot::text turns zero cells into spaces, so an unwritten row counts as blank.
  EXPECT_NE(m.text(23, 14, 53), std::string(53, ' '));
  EXPECT_NE(m.text(24, 14, 53), std::string(53, ' '));
}

TEST_F(Startup, EmptyDirectoryStopsOnTheMissingControlFileUntilEsc) {
  Program p(dir.path);
  p.keys().push({key::Enter, key::Enter, key::Esc});
  ASSERT_EQ(p.run(), 0);
  // One wait per key: both Enters leave the box standing, and the third key, Esc, ends the run
  // with exit code 0.
  ASSERT_EQ(p.waits().size(), 3u);
  for (const Snapshot& s : p.waits()) {
    EXPECT_TRUE(s.contains("Program Stop"));
    EXPECT_TRUE(s.contains("'Cannot Open CONTROL - Error: FILE NOT FOUND'"));
  }
  EXPECT_EQ(p.rt().exit_note(), "CONTROL.DAT is missing; Corvane needs the one delivered with it");
  // CONTROL is opened last, so the other three files have already been created when the run stops.
  // CONTROL.DAT itself must not be created in place of the missing one.
  for (const char* f : {"CONTACT.DAT", "NOTEBOOK.DAT", "APPOINT.DAT"})
    EXPECT_TRUE(fs::exists(dir.path / f)) << f;
  EXPECT_FALSE(fs::exists(dir.path / "CONTROL.DAT"));
}

TEST_F(Startup, MissingContactKeyFileIsRebuiltAndEveryKeyWorks) {
  make_files();
  {
    data::Files files(dir.path);
    ASSERT_TRUE(files.open_all());
    const char* names[] = {"smith", "Adams", "Jones"};
    // The fields are filled in opposing orders so that the keys sort differently. "smith" gets "Co
    // Jones", "Adams" gets "Co Adams" and "Jones" gets "Co smith", so by company the order is
    // Adams, smith, Jones, while the dates, 10 to 12 January, keep the order of adding.
    for (int i = 0; i < 3; ++i) {
      files.contact.clear();
      data::put(files.CON.NAME, names[i]);
      data::put(files.CON.COMPANY, std::string("Co ") + names[2 - i]);
      data::put(files.CON.USER1, std::string("u1 ") + names[i]);
      data::put(files.CON.USER2, std::string("u2 ") + names[2 - i]);
      files.CON.NEXT_CALLD = platform::make_date(1, 10 + i, 2027);
      files.contact.add();
      ASSERT_TRUE(files.contact.error_text().empty());
    }
  }
  // The block above has closed the files by now. With the key file gone, the entries can only come
  // from the records in CONTACT.DAT.
  fs::remove(dir.path / "CONTACT.KEY");

  {
    Program p(dir.path);
    p.keys().push(key::CtrlEsc);
    ASSERT_EQ(p.run(), 0);
    bool rebuilt = false;
    // Later messages replace this one on row 25, so all presents are searched and a single match
    // is enough.
    for (const Snapshot& s : p.presents())
      rebuilt |= s.row(25) == centred80("REBUILDING KEY FILES FOR CONTACT");
    EXPECT_TRUE(rebuilt);
    ASSERT_EQ(p.waits().size(), 1u);
    EXPECT_TRUE(p.waits().back().contains("Contact Manager"));
    // The menu window reaches down to row 25 from column 13 on, which leaves the first 12 columns
    // to show that the row was cleared.
    EXPECT_EQ(p.waits().back().row(25).substr(0, 12), std::string(12, ' '));
  }

  data::Files files(dir.path);
  ASSERT_TRUE(files.open_all());
  const struct {
    platform::Key key;
    std::vector<std::string> names;
  } orders[] = {
      {data::ContactKey::KEY_DATE, {"smith", "Adams", "Jones"}},
      {data::ContactKey::KEY_NAME, {"Adams", "Jones", "smith"}},
      {data::ContactKey::KEY_COMP, {"Adams", "smith", "Jones"}},
      {data::ContactKey::KEY_USR1, {"Adams", "Jones", "smith"}},
      {data::ContactKey::KEY_USR2, {"Adams", "smith", "Jones"}},
  };
  // next() runs before the error test, so the call that passes the last record adds no name. Any
  // other error ends the loop as well and shows up as a list that is too short.
  for (const auto& o : orders) {
    files.contact.clear(platform::Fill::Lowest);
    files.contact.set_start(o.key);
    std::vector<std::string> got;
    for (;;) {
      files.contact.next();
      if (!files.contact.error_text().empty()) break;
      got.emplace_back(data::text(files.CON.NAME));
    }
    EXPECT_EQ(got, o.names) << "key " << o.key.index;
  }
}

TEST_F(Startup, DamagedKeyFileShowsTheStopBox) {
  make_files();
  // The file stays in place with unusable contents, which leads to the stop box; a key file that
  // is missing is rebuilt instead.
  std::ofstream(dir.path / "NOTEBOOK.KEY", std::ios::trunc) << "this is no key file at all";
  Program p(dir.path);
  p.keys().push({key::Enter, key::Esc});
  ASSERT_EQ(p.run(), 0);
  ASSERT_EQ(p.waits().size(), 2u);
  for (const Snapshot& s : p.waits())
    EXPECT_TRUE(s.contains("'Cannot Open NOTEBOOK - Error: INVALID KEY FILE'"));
  EXPECT_EQ(p.rt().exit_note(),
            "NOTEBOOK.KEY is damaged; delete it and Corvane rebuilds it at the next start");
}

TEST_F(Startup, ChangedKeyDeclarationEndsWithTheFatalReport) {
  make_files();
  // The key file remains a readable database, and only the stored description of KEY_NAME changes.
  // This ends in the halt report with exit code 255, where a single Enter is enough, unlike the
  // stop box that stays until Esc.
  sql(dir.path / "CONTACT.KEY",
      "UPDATE key_declarations SET components = 'NAME STRING(20)' WHERE key = 'KEY_NAME'");
  Program p(dir.path);
  p.keys().push(key::Enter);
  EXPECT_EQ(p.run(), 255);
  ASSERT_EQ(p.waits().size(), 1u);
  EXPECT_TRUE(p.waits().back().contains("Program Halt"));
  EXPECT_TRUE(p.waits().back().contains("INVALID KEY DECLARATION"));
  EXPECT_EQ(p.rt().exit_note(),
            "CONTACT.KEY is damaged; delete it and Corvane rebuilds it at the next start");
}

TEST_F(Startup, FailedRebuildEndsWithTheFatalReportNamingIt) {
  make_files();
  fs::remove(dir.path / "APPOINT.KEY");
  Program p(dir.path);
  // Only the appointment file goes through the fault layer, and it is set before run() opens the
  // files, since use_vfs counts from the next opening.
  p.app().files.appoint.use_vfs(platform::fault_vfs::install());
  platform::fault_vfs::reset();
  platform::fault_vfs::fail_at(1, true);
  p.keys().push(key::Enter);
  EXPECT_EQ(p.run(), 255);
  // The fault plan is not tied to this Program, so it is cleared before any assertion can leave
  // the test and carry it into the next one.
  platform::fault_vfs::reset();
  ASSERT_EQ(p.waits().size(), 1u);
  EXPECT_TRUE(p.waits().back().contains("Program Halt"));
  EXPECT_TRUE(p.waits().back().contains("ERROR IN BUILD"));
  // rfind with position 0 matches only at the start, so this checks the prefix and leaves the rest
  // of the note open.
  EXPECT_EQ(p.rt().exit_note().rfind("ERROR IN BUILD on APPOINT.DAT: ", 0), 0u)
      << p.rt().exit_note();
}

TEST_F(Startup, ForeignDatabaseIsNotTakenForADataFile) {
  make_files();
  fs::remove(dir.path / "NOTEBOOK.DAT");
  fs::remove(dir.path / "NOTEBOOK.KEY");
  // A valid SQLite database under the data file's name, so the refusal has to come from what it
  // contains and not from a failure to read it.
  sql(dir.path / "NOTEBOOK.DAT", "CREATE TABLE photos(id INTEGER PRIMARY KEY, data BLOB)");
  Program p(dir.path);
  p.keys().push(key::Esc);
  ASSERT_EQ(p.run(), 0);
  // The text between the quotes is cut at 46 characters: "Cannot Open NOTEBOOK - Error: " takes
  // 30, which leaves 16 for "INVALID DATA FIL".
  EXPECT_TRUE(p.waits().back().contains("'Cannot Open NOTEBOOK - Error: INVALID DATA FIL'"));
  EXPECT_EQ(p.rt().exit_note(),
            "NOTEBOOK.DAT is not a Corvane data file; move it out of this directory");
}

TEST_F(Startup, DanglingLinkNamesWhereItLeads) {
  make_files();
  fs::remove(dir.path / "NOTEBOOK.DAT");
  fs::create_symlink("/nonexistent-disk/NOTEBOOK.DAT", dir.path / "NOTEBOOK.DAT");
  Program p(dir.path);
  p.keys().push(key::Esc);
  ASSERT_EQ(p.run(), 0);
  EXPECT_TRUE(p.waits().back().contains("'Cannot Open NOTEBOOK - Error: PATH NOT FOUND'"));
  EXPECT_EQ(p.rt().exit_note(),
            "NOTEBOOK.DAT links to /nonexistent-disk/NOTEBOOK.DAT, which is not there; mount the "
            "disk it is on, or remove the link");
  // symlink_status looks at the link itself, where fs::exists would follow it to the absent
  // target. The program must neither remove the link nor replace it with a new file.
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir.path / "NOTEBOOK.DAT")));
}

// Runs body in a child process that has dropped to an unprivileged user, so that file modes
// hold even when the tests run as root; returns the child's exit status, or nothing when no
// such user can be had.
std::optional<int> as_unprivileged(const std::function<int()>& body) {
  // Without root the file modes already apply, so the body runs in this process and no fork is
  // needed.
  if (geteuid() != 0) return body();
  const pid_t pid = fork();
  if (pid == 0) {
    // The group goes first, because after setuid the process may no longer change it. Status 99 is
    // reserved for a failed drop, so a body must not return it.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(99);
    // _exit ends the child without running the test program's exit handlers. Assertion failures
    // recorded in the child would not reach the parent, so the body reports through its return
    // value.
    _exit(body());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 99) return std::nullopt;
  // A child killed by a signal gives 128 plus the signal number, for example 139 for signal 11, so
  // it cannot pass for a body that returned 0.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST_F(Startup, ReadOnlyControlFileStopsUntilEsc) {
  make_files();
  fs::permissions(dir.path, fs::perms::all);
  // The files belong to the user running the tests, so they are opened to everyone for the child.
  // CONTROL.DAT is restricted only afterwards, or this loop would undo it.
  for (const auto& e : fs::directory_iterator(dir.path))
    fs::permissions(e.path(), fs::perms::owner_all | fs::perms::group_all | fs::perms::others_all);
  fs::permissions(dir.path / "CONTROL.DAT",
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  fs::remove(dir.path / "CORVANE.LCK");
  // Each failed check returns its own number, 1 to 4, which the final EXPECT_EQ then shows.
  const auto status = as_unprivileged([&] {
    Program p(dir.path);
    p.keys().push({key::Enter, key::Esc});
    if (p.run() != 0) return 1;
    if (p.waits().size() != 2) return 2;
    for (const Snapshot& s : p.waits())
      // 46 characters: the end of the error text is cut off.
      if (!s.contains("'Cannot Open CONTROL - Error: FILE OPENED READ-'")) return 3;
    if (p.rt().exit_note() !=
        "CONTROL.DAT is read-only; Corvane needs to write to it (chmod u+w CONTROL.DAT)")
      return 4;
    return 0;
  });
  if (!status) GTEST_SKIP() << "no unprivileged user to drop to";
  EXPECT_EQ(*status, 0);
}

TEST_F(Startup, SecondCopyInTheSameDirectoryIsKeptOut) {
  make_files();
  // Stays open to the end of the test, so the directory is in use throughout the second program's
  // run.
  data::Files first(dir.path);
  ASSERT_TRUE(first.open_all());

  Program second(dir.path);
  second.keys().push(key::Esc);
  ASSERT_EQ(second.run(), 0);
  ASSERT_EQ(second.waits().size(), 1u);
  // No closing quote is expected, because the message goes on after "ALREADY" until the box cuts
  // it off.
  EXPECT_TRUE(second.waits().back().contains("'Cannot Open CONTACT - Error: FILE IS ALREADY"));
  // Both copies live in this test process, so the process named as the holder is this one.
  EXPECT_EQ(second.rt().exit_note(), "another copy of Corvane (process " +
                                         std::to_string(getpid()) +
                                         ") is using this directory; end it first, or run "
                                         "Corvane in another directory");

  // The first copy goes on unharmed.
  first.contact.clear();
  data::put(first.CON.NAME, "Still Here");
  first.contact.add();
  EXPECT_TRUE(first.contact.error_text().empty()) << first.contact.error_text();
}

// Where the bar stands on the main menu: the item drawn in the highlight colour.
std::string bar_on(const Snapshot& s) {
  // Searches inside the window's borders and joins the highlighted cells of the first row that has
  // any. An empty result means no bar was found, which matches none of the expected names.
  for (int r = 2; r <= 24; ++r) {
    std::string item;
    for (int col = 14; col <= 66; ++col)
      if (s.at(r, col).attr == attr(c::BrightWhite, c::Red)) item += s.text(r, col, 1);
    if (!item.empty()) return item;
  }
  return "";
}

TEST_F(Startup, MainMenuKeys) {
  // Waits are recorded before a key is read. When the run ends, the last screen is therefore the
  // one on which the final key was typed; when the keys run out, it shows that key's effect. The
  // "c" case types 't' first, because the bar starts on Contact Manager and 'c' alone would prove
  // nothing.
  const struct Case {
    const char* what;
    std::vector<int> keys;
    std::optional<int> exit;  // nothing: still on the menu when the keys ran out
    const char* bar;          // where the bar stands at the last wait
  } cases[] = {
      {"Ctrl-Esc ends at once", {key::CtrlEsc}, 0, "Contact Manager"},
      {"Quit ends", {key::End, key::Enter}, 0, "Quit"},
      {"q then Ctrl-Enter chooses Quit", {'q', key::CtrlEnter}, 0, "Quit"},
      {"Esc keeps the menu", {key::Esc}, std::nullopt, "Contact Manager"},
      {"Esc twice keeps the menu", {key::Esc, key::Esc, 'w'}, std::nullopt, "Word Processor"},
      {"c", {'t', 'c'}, std::nullopt, "Contact Manager"},
      {"t", {'t'}, std::nullopt, "Time Manager"},
      {"n", {'n'}, std::nullopt, "Notebook"},
      {"r", {'r'}, std::nullopt, "Reporting System"},
      {"w", {'w'}, std::nullopt, "Word Processor"},
      {"o", {'O'}, std::nullopt, "Other Options"},
      {"q", {'q'}, std::nullopt, "Quit"},
      {"Down and Up", {key::Down, key::Down, key::Up}, std::nullopt, "Time Manager"},
      {"chosen item keeps the bar", {'n', key::Enter}, std::nullopt, "Notebook"},
      {"Ctrl-Enter on an item", {'r', key::CtrlEnter}, std::nullopt, "Reporting System"},
  };
  // Each case has its own directory and Program, so neither the bar's position nor any file
  // carries over from the case before.
  for (const Case& cs : cases) {
    TempDir d;
    fs::copy_file(delivered_control(), d.path / "CONTROL.DAT");
    Program p(d.path);
    for (int k : cs.keys) p.keys().push(k);
    EXPECT_EQ(p.run(), cs.exit) << cs.what;
    ASSERT_FALSE(p.waits().empty()) << cs.what;
    EXPECT_EQ(bar_on(p.waits().back()), cs.bar) << cs.what;
    EXPECT_TRUE(p.waits().back().contains("Corvane - Personal Contact Organizer")) << cs.what;
  }
}

}  // namespace
}  // namespace corvane::testing
