// corvprt's screens through a scripted terminal: the reports menu, each report's form, the
// request the form makes, the viewer's scrolling, the messages and the ways out. The
// reports are fakes that give known lines, so the screens are tested on their own.
#include "corvprt/screens.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "../temp_dir.h"
#include "corvprt/data_dir.h"
#include "platform/io/cp437.h"
#include "platform/io/keys.h"
#include "platform/io/terminal.h"
#include "platform/ui/datetime.h"
#include "platform/ui/runtime.h"

namespace corvane::testing {
namespace {

namespace fs = std::filesystem;
namespace key = platform::key;
using corvprt::ReportKind;
using corvprt::ReportRequest;
using corvprt::ReportSink;
using platform::colour::attr;
namespace c = platform::colour;

// The attributes the tests compare cells with. On the menu kBar marks the chosen item and kPanel
// the others; kOnBlue is for titles, fields not being edited and the viewer's text, kYellowOnBlue
// for form labels and key names, kOnBrown for the heading of a failure.
constexpr uint8_t kBar = attr(c::BrightWhite, c::Red);
constexpr uint8_t kPanel = attr(c::Black, c::LightGrey);
constexpr uint8_t kOnBlue = attr(c::BrightWhite, c::Blue);
constexpr uint8_t kYellowOnBlue = attr(c::Yellow, c::Blue);
constexpr uint8_t kOnBrown = attr(c::BrightWhite, c::Brown);

// The screen at one wait for a key, 25 rows of 80 cells stored row after row. Rows and columns
// count from 1, as in the screen code: at(4, 24) is cells[3 * 80 + 23], that is cells[263].
// Nothing checks the range, so callers must stay within rows 1 to 25 and columns 1 to 80.
struct Snapshot {
  std::vector<platform::Cell> cells;
  const platform::Cell& at(int row, int col) const { return cells[(row - 1) * 80 + (col - 1)]; }
  // The cells hold CP437 codes; turning them into UTF-8 lets the tests compare with plain
  // literals. `width` counts cells, not bytes: the 34 cells of the menu's top border come back as
  // 102 bytes, three for each box character.
  std::string text(int row, int col, int width) const {
    std::string out;
    for (int c = col; c < col + width; ++c)
      platform::append_utf8(out, platform::cp437_to_unicode(at(row, c).ch));
    return out;
  }
  std::string row(int r) const { return text(r, 1, 80); }
  // Searches row by row, so a text that is wrapped over two rows is not found as a whole; look for
  // a part that stands on one row.
  bool contains(std::string_view utf8) const {
    for (int r = 1; r <= 25; ++r)
      if (row(r).find(utf8) != std::string::npos) return true;
    return false;
  }
};

// A sink that writes each line and a line feed: what the fake text and CSV sinks give.
class LineSink : public ReportSink {
 public:
  // Keeps a reference to the stream, which must outlive the sink; the tag is the sink's own copy.
  explicit LineSink(std::ostream& out, std::string tag) : out_(out), tag_(std::move(tag)) {}
  // The tag in the first line tells the file tests which of the three sinks was asked for, as in
  // "TEXT Fake Report".
  void begin(std::string_view title, std::span<const std::string>) override {
    out_ << tag_ << ' ' << title << '\n';
  }
  void line(std::string_view s) override { out_ << s << '\n'; }
  // The fake report calls begin, line and end, so the calls for rows, page breaks and months have
  // nothing to write here.
  void row(std::span<const std::string>) override {}
  void page_break() override {}
  void month(const corvprt::CalendarMonth&) override {}
  void end() override {}

 private:
  std::ostream& out_;
  std::string tag_;
};

// One run of the reports menu on a scripted terminal, with fake reports. The fake report
// gives `lines` ("Line 1" ...) under the title "Fake Report", or throws `failure`.
class Reports {
 public:
  // A fixed clock, noon on 12/21/2026, makes the dates preset in the forms known to the tests.
  Reports()
      : clock_(platform::make_date(12, 21, 2026), platform::make_time(12, 0)), rt_(term_, clock_) {
    // Copies the screen each time the terminal waits for a key. With every queued key read, the
    // last snapshot is the screen after the last key, and the one before it the screen that key
    // was pressed on; the tests count back from the end on this. The callbacks capture `this`, so
    // the object must stay where it was built.
    term_.on_wait([this](const platform::ScreenCells& s) { waits_.push_back({s.cells()}); });
    // The order matters: the request is recorded before a failure is thrown, so a failed run
    // counts as a request too. `failure_` strikes before begin, when the sink has got nothing;
    // `fail_after_lines_` strikes after the lines and before end, which leaves half a report in
    // the sink.
    services_.generate = [this](const fs::path&, const ReportRequest& r, ReportSink& sink) {
      requests_.push_back(r);
      if (failure_) throw corvprt::Failure(1, *failure_);
      sink.begin(title_, {});
      for (const std::string& l : lines_) sink.line(l);
      if (fail_after_lines_) throw corvprt::Failure(1, "corvprt: the disk is full");
      sink.end();
    };
    // Records the request as generate does, and counts the call, so a test can tell a report sent
    // to the printer from one written to a sink.
    services_.print = [this](const fs::path&, const ReportRequest& r) {
      requests_.push_back(r);
      ++printed_;
    };
    services_.text_sink = [](std::ostream& out) { return std::make_unique<LineSink>(out, "TEXT"); };
    services_.csv_sink = [](std::ostream& out) { return std::make_unique<LineSink>(out, "CSV"); };
    // Notes the paper asked for; pdf_paper_ stays empty when no PDF sink was made, which is what
    // the text and CSV cases expect.
    services_.pdf_sink = [this](std::ostream& out, const std::string&, corvprt::Paper paper) {
      pdf_paper_ = paper;
      return std::make_unique<LineSink>(out, "PDF");
    };
  }

  // The report's lines; numbered lines when given a count.
  void lines(std::vector<std::string> l) { lines_ = std::move(l); }
  void lines(int count) {
    lines_.clear();
    for (int i = 1; i <= count; ++i) lines_.push_back("Line " + std::to_string(i));
  }
  void title(std::string t) { title_ = std::move(t); }
  // Makes the report fail at once with this text. Give it the "corvprt:" prefix to see that the
  // message on the screen drops it.
  void fail_with(std::string text) { failure_ = std::move(text); }
  void fail_after_lines() { fail_after_lines_ = true; }

  // Queues keys, and the bytes of a text as characters.
  Reports& keys(std::initializer_list<int> k) {
    // Keys and typed text go into one queue and are read in the order of the calls; returning
    // *this lets a test chain them as one script.
    term_.push(k);
    return *this;
  }
  Reports& type(std::string_view text) {
    term_.type(text);
    return *this;
  }
  // Runs the menu with the keys queued: the exit code, or nothing when the keys ran out
  // while it waited for one.
  std::optional<int> start() {
    // The script running out is thrown from inside the menu's wait and caught here, so an empty
    // result means "still waiting for a key" and an exit code means that the menu itself returned.
    try {
      // The help text comes from the source tree. The macro must be a string literal, since it is
      // joined to "/help" by standing next to it.
      return corvprt::run_reports(rt_, dir_.path, services_, {CORVANE_SOURCE_DIR "/help"});
    } catch (const platform::ScriptExhausted&) {
      return std::nullopt;
    }
  }

  const fs::path& dir() const { return dir_.path; }
  // Needs a run that waited at least once, so call it after start(). The reference points into
  // waits_ and holds until another start() adds snapshots.
  const Snapshot& last() const { return waits_.back(); }
  const std::vector<Snapshot>& waits() const { return waits_; }
  const std::vector<ReportRequest>& requests() const { return requests_; }
  int beeps() const { return term_.beeps(); }
  int printed() const { return printed_; }
  std::optional<corvprt::Paper> pdf_paper() const { return pdf_paper_; }
  platform::Screen& screen() { return rt_.screen(); }

 private:
  // Members are built in the order they stand here, not in the order of the constructor's list:
  // term_ and clock_ must come before rt_, which is made from them, and they are destroyed after
  // it.
  TempDir dir_;
  platform::ScriptedTerminal term_;
  platform::FixedClock clock_;
  platform::Runtime rt_;
  corvprt::ReportServices services_;
  std::vector<Snapshot> waits_;
  std::vector<ReportRequest> requests_;
  // One line by default, so tests that don't care about the content still get a report to show or
  // to write.
  std::vector<std::string> lines_ = {"Line 1"};
  std::string title_ = "Fake Report";
  std::optional<std::string> failure_;
  bool fail_after_lines_ = false;
  int printed_ = 0;
  std::optional<corvprt::Paper> pdf_paper_;
};

// Reads in binary so that contents compare byte for byte. A file that cannot be opened gives an
// empty string and no error, so compare with an expected text that is not empty.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The menu lies at rows 4-22, columns 24-57; its items centred in the panel.
constexpr int kMenuTop = 4, kMenuLeft = 24;
// In the order of the menu. An item's index is also the number of Downs that reach it, which
// down_to and the `item` fields of the cases depend on.
const char* const kItems[] = {"Contact List",  "Phone Directory", "Mailing Labels",
                              "Call Schedule", "Day Agenda",      "Week Agenda",
                              "To-Do List",    "Notes",           "Month Calendar"};

// Where a text first stands on the screen (row, column), or {0, 0}.
std::pair<int, int> find(const Snapshot& s, std::string_view utf8) {
  // Goes from the top row down and takes the first match, so a text that also stands higher up on
  // the screen needs a longer search string.
  for (int r = 1; r <= 25; ++r) {
    const std::string row = s.row(r);
    const size_t at = row.find(utf8);
    if (at == std::string::npos) continue;
    // Columns count characters, and the box characters are several bytes long.
    int col = 1;
    // Counts the bytes that begin a character; a continuation byte has 10 as its top two bits.
    // With seven blanks, a border and a blank before a label, the label starts at byte 11, but the
    // border takes three of those bytes: 9 characters come before it, so it stands at column 10.
    for (size_t i = 0; i < at; ++i)
      if ((static_cast<unsigned char>(row[i]) & 0xC0) != 0x80) ++col;
    return {r, col};
  }
  return {0, 0};
}

// Relies on the bar starting on the first item: item 2 gives Down, Down, Enter, and item 0 just
// Enter.
std::vector<int> down_to(int item) {
  std::vector<int> keys(static_cast<size_t>(item), key::Down);
  keys.push_back(key::Enter);
  return keys;
}

// Queues the keys and runs nothing yet; the test adds its own keys for the form and then calls
// start().
Reports& open_item(Reports& r, int item) {
  for (int k : down_to(item)) r.keys({k});
  return r;
}

// ---- the menu ----

TEST(ReportsMenu, ShowsEveryReportInAFramedMenuWithTheBarOnTheFirst) {
  Reports r;
  // No keys are queued, so the run ends at its first wait, with the menu just drawn.
  EXPECT_EQ(r.start(), std::nullopt);
  const Snapshot& s = r.last();
  std::string top = "╔";
  // 32 bars between two corners make the 34 columns from 24 to 57.
  for (int i = 0; i < 32; ++i) top += "═";
  EXPECT_EQ(s.text(kMenuTop, kMenuLeft, 34), top + "╗");
  EXPECT_EQ(s.text(kMenuTop + 1, kMenuLeft + 4, 26), "Corvane - Reporting System");
  EXPECT_EQ(s.at(kMenuTop + 1, kMenuLeft + 4).attr, kOnBlue);
  EXPECT_EQ(s.text(kMenuTop + 2, kMenuLeft, 1), "╠");
  EXPECT_EQ(s.text(kMenuTop + 18, kMenuLeft, 1), "╚");
  for (int i = 0; i < 9; ++i) {
    const std::string item = kItems[i];
    // The names are centred in 22 columns that begin at column 30. "Contact List" has 12
    // characters, so it starts 5 further on, at column 35; "Phone Directory" has 15, and 7 / 2
    // rounds down to 3, so it starts at 33.
    const int col = kMenuLeft + 6 + (22 - static_cast<int>(item.size())) / 2;
    SCOPED_TRACE(item);
    EXPECT_EQ(s.text(kMenuTop + 5 + i, col, static_cast<int>(item.size())), item);
    EXPECT_EQ(s.at(kMenuTop + 5 + i, col).attr, i == 0 ? kBar : kPanel);
  }
  // The nine items fill rows 9 to 17; Quit stands at row 19 with a row between. Its column, 39,
  // follows the same centring: 30 + (22 - 4) / 2.
  EXPECT_EQ(s.text(kMenuTop + 15, kMenuLeft + 15, 4), "Quit");
  // Around the menu the screen is cleared to the plain colour.
  EXPECT_EQ(s.at(1, 1).ch, ' ');
  EXPECT_EQ(s.at(1, 1).attr, attr(c::LightGrey, c::Black));
}

TEST(ReportsMenu, EveryWayOutEndsWithZeroAndClosesEveryWindow) {
  struct Case {
    const char* name;
    std::vector<int> keys;
    // Makes the report throw, so that Ctrl-Enter opens a message window for Ctrl-Esc to leave.
    bool failing = false;
  };
  const Case cases[] = {
      {"Quit", {key::End, key::Enter}},
      {"Esc on the menu", {key::Esc}},
      {"Ctrl-Esc on the menu", {key::CtrlEsc}},
      {"Ctrl-Esc in a form", {key::Enter, key::CtrlEsc}},
      {"Ctrl-Esc in the viewer", {key::Enter, key::CtrlEnter, key::CtrlEsc}},
      {"Ctrl-Esc in a message", {key::Enter, key::CtrlEnter, key::CtrlEsc}, true},
      {"Ctrl-Esc in the help", {key::F1, key::CtrlEsc, key::CtrlEsc}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Reports r;
    if (k.failing) r.fail_with("corvprt: no");
    for (int code : k.keys) r.keys({code});
    EXPECT_EQ(r.start(), 0);
    // Leaving from a form, the viewer or a message must close the windows beneath as well. The
    // runtime belongs to `r`, so its screen can still be asked after the menu has returned.
    EXPECT_EQ(r.screen().window_depth(), 0u);
  }
}

TEST(ReportsMenu, F1ShowsTheReportingSystemsOwnHelp) {
  Reports r;
  r.keys({key::F1});
  EXPECT_EQ(r.start(), std::nullopt);
  // On a failure this prints row 6, to show what stood there instead.
  EXPECT_TRUE(r.last().contains("REPORTING SYSTEM")) << r.last().row(6);
  EXPECT_TRUE(r.last().contains("Phone Directory  names and their three phones"));
}

// ---- the forms ----

struct FormCase {
  int item;
  const char* title;
  std::vector<const char*> labels;
  // Whether "Send to" offers CSV. The two agendas and the month calendar don't.
  bool csv;
  // The topic F1 must open from this form; the contact list and the phone directory share one.
  const char* help_heading;
};

const FormCase kForms[] = {
    {0, "Contact List", {"Order", "Send to", "File"}, true, "CONTACT LIST AND PHONE DIRECTORY"},
    {1, "Phone Directory", {"Order", "Send to", "File"}, true, "CONTACT LIST AND PHONE DIRECTORY"},
    {2,
     "Mailing Labels",
     {"Order", "Across", "Sheet", "Start at", "Send to", "File"},
     true,
     "MAILING LABELS"},
    {3, "Call Schedule", {"From", "To", "Send to", "File"}, true, "CALL SCHEDULE"},
    {4, "Day Agenda", {"Date", "Send to", "File"}, false, "DAY AGENDA"},
    {5, "Week Agenda", {"First day", "Send to", "File"}, false, "WEEK AGENDA"},
    {6, "To-Do List", {"From", "To", "Send to", "File"}, true, "TO-DO LIST"},
    {7, "Notes", {"Notes", "Name", "Company", "Day", "Send to", "File"}, true, "NOTES"},
    {8, "Month Calendar", {"Month of", "Send to", "File"}, false, "MONTH CALENDAR"},
};

TEST(ReportForm, EachReportAsksItsOwnChoicesAndEscGivesTheMenuBackExactly) {
  for (const FormCase& f : kForms) {
    SCOPED_TRACE(f.title);
    Reports r;
    open_item(r, f.item).keys({key::F1, key::Esc, key::Esc});
    EXPECT_EQ(r.start(), std::nullopt);
    const auto& w = r.waits();
    ASSERT_GE(w.size(), 5u);
    // Counted from the end, because the number of Downs before differs by item. The last five
    // waits are the menu before Enter, the form, the help, the form again and the menu again. For
    // item 0 these are the whole run: four keys and the final wait.
    const Snapshot& menu = w[w.size() - 5];
    const Snapshot& form = w[w.size() - 4];
    const Snapshot& help = w[w.size() - 3];
    // Compares characters and colours of the whole screen, so anything the help left behind would
    // show.
    EXPECT_EQ(w[w.size() - 2].cells, form.cells);
    const auto [title_row, title_col] = find(form, f.title);
    ASSERT_NE(title_row, 0);
    EXPECT_EQ(form.at(title_row, title_col).attr, kOnBlue);
    EXPECT_EQ(form.text(title_row - 1, 8, 1), "╔");
    EXPECT_EQ(form.text(title_row + 1, 8, 1), "╠");
    for (const char* label : f.labels) {
      // Labels are looked for right after the form's left border, so that the same word elsewhere,
      // as in the title, does not match. "To" is the exception: it stands in the row of "From",
      // away from the border, so a blank is put before it instead.
      const auto [row, col] =
          find(form, std::string(label[0] == 'T' && label[1] == 'o' && !label[2] ? " " : "║ ") +
                         label + " ");
      EXPECT_NE(row, 0) << label;
      if (row != 0) {
        // Two columns past the match lies the label's first letter when the match began at the
        // border, and the "o" when it was " To "; both are in the label's colour.
        EXPECT_EQ(form.at(row, col + 2).attr, kYellowOnBlue) << label;
      }
    }
    // Checked both ways: the choice must be there for reports that give CSV and absent for the
    // others.
    EXPECT_EQ(form.contains("C CSV"), f.csv);
    EXPECT_TRUE(form.contains("Ctrl-Enter to Run  Esc to Return  Ctrl-Esc to Quit  F1 - HELP"));
    // F1 shows the report's topic; closing the help and the form gives the menu back.
    EXPECT_TRUE(help.contains(f.help_heading));
    EXPECT_EQ(w.back().cells, menu.cells);
  }
}

TEST(ReportForm, TheFieldsAreEditedInTheFormColoursWithTodayPreset) {
  Reports r;
  open_item(r, 3);  // Call Schedule
  EXPECT_EQ(r.start(), std::nullopt);
  const Snapshot& s = r.last();
  // Offsets are from the "From" label: its date starts 11 columns on and the "To" date 14 columns
  // after that.
  const auto [row, col] = find(s, "From");
  ASSERT_NE(row, 0);
  // The first field is being edited (black on cyan), the second is not.
  EXPECT_EQ(s.text(row, col + 11, 8), "12/21/26");
  EXPECT_EQ(s.at(row, col + 11).attr, attr(c::Black, c::Cyan));
  EXPECT_EQ(s.text(row, col + 25, 8), "12/21/26");
  EXPECT_EQ(s.at(row, col + 25).attr, kOnBlue);
  // "Send to" and four blanks make 11 columns, so this field starts in line with the first one. S
  // is its preset.
  EXPECT_TRUE(s.contains("Send to    S"));
}

// What the form's choices make of the request the report gets.
TEST(ReportForm, TheChoicesBecomeTheRequest) {
  using platform::make_date;
  // The same day as the fixed clock in Reports; change both together.
  const platform::Date today = make_date(12, 21, 2026);
  struct Case {
    const char* name;
    int item;
    // A number is a key code and a string is typed as characters.
    std::vector<std::variant<int, std::string>> keys;  // after the form opens
    std::function<void(const ReportRequest&)> check;
    const char* shows = "Fake Report";  // the viewer shows it; or the message of a file
  };
  // A field that fills up passes the cursor on by itself: "d3" sets Order to D and Across to 3,
  // and "120126123126" fills both dates of a range. A shorter entry needs Enter, as after "5163",
  // since sheet names such as L7160 are longer.
  const Case cases[] = {
      {"contact list by name",
       0,
       {key::CtrlEnter},
       [](const ReportRequest& q) {
         EXPECT_EQ(q.kind, ReportKind::ContactList);
         // N is the preset order; nothing was typed.
         EXPECT_EQ(q.order, corvprt::ContactOrder::Name);
       }},
      {"phone directory by company",
       1,
       {"c", key::CtrlEnter},
       [](const ReportRequest& q) {
         EXPECT_EQ(q.kind, ReportKind::PhoneDirectory);
         EXPECT_EQ(q.order, corvprt::ContactOrder::Company);
       }},
      {"labels by next call, 3 across",
       2,
       {"d3", key::CtrlEnter},
       [](const ReportRequest& q) {
         EXPECT_EQ(q.kind, ReportKind::Labels);
         EXPECT_EQ(q.order, corvprt::ContactOrder::NextCall);
         EXPECT_EQ(q.across, 3);
       }},
      {"labels on a 5163 sheet from its fourth label",
       2,
       {key::Enter, key::Enter, "5163", key::Enter, "4", key::Enter, "l", "labels.pdf",
        key::CtrlEnter},
       [](const ReportRequest& q) {
         EXPECT_EQ(q.kind, ReportKind::Labels);
         // An ASSERT here leaves the lambda, which guards the lines below from a null sheet; the
         // test around it goes on.
         ASSERT_NE(q.sheet, nullptr);
         EXPECT_EQ(q.sheet->name, "5163");
         EXPECT_EQ(q.start, 4);
       },
       "Report written to labels.pdf"},
      {"labels on the A4 paper's own sheet",
       2,
       {key::Enter, key::Enter, key::Enter, key::Enter, "a", "labels.pdf", key::CtrlEnter},
       [](const ReportRequest& q) {
         ASSERT_NE(q.sheet, nullptr);
         // Enter passed over Sheet and Start at, so the sheet follows from the paper chosen with
         // A, and the start is its preset, 1.
         EXPECT_EQ(q.sheet->name, "L7160");
         EXPECT_EQ(q.start, 1);
       },
       "Report written to labels.pdf"},
      {"call schedule over December",
       3,
       {"120126123126", key::CtrlEnter},
       [](const ReportRequest& q) {
         EXPECT_EQ(q.kind, ReportKind::CallSchedule);
         EXPECT_EQ(q.from, make_date(12, 1, 2026));
         EXPECT_EQ(q.to, make_date(12, 31, 2026));
       }},
      {"to-do list from the start",
       6,
       {key::CtrlHome, key::Enter, key::CtrlEnter},
       [today](const ReportRequest& q) {
         EXPECT_EQ(q.kind, ReportKind::TodoList);
         // Ctrl-Home empties the date field, and an empty "From" reaches the report as 0, meaning
         // no first day.
         EXPECT_EQ(q.from, 0);
         EXPECT_EQ(q.to, today);
       }},
      {"day agenda",
       4,
       {"010227", key::CtrlEnter},
       [](const ReportRequest& q) {
         EXPECT_EQ(q.kind, ReportKind::DayAgenda);
         EXPECT_EQ(q.from, make_date(1, 2, 2027));
         // The form asks for one date and gives it as both ends of the range.
         EXPECT_EQ(q.to, make_date(1, 2, 2027));
       }},
      {"week agenda from today",
       5,
       {key::Enter, key::Enter, key::Enter},
       [today](const ReportRequest& q) {
         EXPECT_EQ(q.kind, ReportKind::WeekAgenda);
         EXPECT_EQ(q.from, today);
         // Both ends count, so seven days are today and the six after it: 12/21 to 12/27. This
         // case uses three Enters and no Ctrl-Enter: Enter on the last field, File, runs the form
         // too.
         EXPECT_EQ(q.to, today + 6);
       }},
      {"month calendar",
       8,
       {key::CtrlEnter},
       [today](const ReportRequest& q) {
         EXPECT_EQ(q.kind, ReportKind::MonthCalendar);
         EXPECT_EQ(q.from, today);
       }},
      {"general notes",
       7,
       {key::CtrlEnter},
       [](const ReportRequest& q) {
         EXPECT_EQ(q.kind, ReportKind::Notes);
         EXPECT_EQ(q.notes, corvprt::NotesWhich::General);
       }},
      {"notes of a contact",
       7,
       {"cSmith", key::Enter, "Acme Ltd", key::CtrlEnter},
       [](const ReportRequest& q) {
         // The letter "c" fills the Notes field, so "Smith" already goes into Name; Enter then
         // leads on to Company.
         EXPECT_EQ(q.notes, corvprt::NotesWhich::Contact);
         EXPECT_EQ(q.contact_name, "Smith");
         EXPECT_EQ(q.contact_company, "Acme Ltd");
       }},
      {"notes of a day",
       7,
       {"d", key::Enter, key::Enter, "122026", key::CtrlEnter},
       [](const ReportRequest& q) {
         // The two Enters pass over Name and Company, which this choice does not use, to reach
         // Day.
         EXPECT_EQ(q.notes, corvprt::NotesWhich::Day);
         EXPECT_EQ(q.from, make_date(12, 20, 2026));
       }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Reports r;
    open_item(r, k.item);
    for (const auto& key : k.keys) {
      if (std::holds_alternative<int>(key))
        r.keys({std::get<int>(key)});
      else
        r.type(std::get<std::string>(key));
    }
    EXPECT_EQ(r.start(), std::nullopt);
    // Exactly one: a form that ran twice, or not at all, stops the test before requests()[0] is
    // read.
    ASSERT_EQ(r.requests().size(), 1u);
    k.check(r.requests()[0]);
    EXPECT_TRUE(r.last().contains(k.shows));
  }
}

TEST(ReportForm, ChoicesTheReportCannotTakeAreToldAndNothingRuns) {
  struct Case {
    const char* name;
    int item;
    std::vector<std::variant<int, std::string>> keys;
    // A part of the message that fits on one row, since contains() does not look across a wrap.
    const char* message;
  };
  const Case cases[] = {
      {"order", 0, {"x", key::CtrlEnter}, "Order: type N, C or D."},
      {"across", 2, {key::Enter, "4", key::CtrlEnter}, "Across: type 1, 2 or 3."},
      {"sheet", 2, {key::Enter, key::Enter, "5161", key::CtrlEnter}, "Sheet: type 5160, 5163"},
      {"sheet of the other paper",
       2,
       {key::Enter, key::Enter, "L7163", key::Enter, key::Enter, "lx.pdf", key::CtrlEnter},
       "A L7163 sheet is A4: send to A."},
      {"start past the sheet",
       2,
       {key::Enter, key::Enter, "5163", key::Enter, "11", key::Enter, "lx.pdf", key::CtrlEnter},
       "Start at: 1 to 10 on a 5163 sheet."},
      {"range", 3, {"123126120126", key::CtrlEnter}, "The range ends before it starts."},
      {"no day", 4, {key::CtrlHome, key::CtrlEnter}, "Date: type a date."},
      {"no contact", 7, {"c", key::CtrlEnter}, "Type the name of the contact whose notes"},
      {"CSV of an agenda", 4, {key::Enter, "c", key::CtrlEnter}, "Send to: type S, T, P, A or L."},
      {"no file", 0, {key::Enter, "t", key::CtrlEnter}, "Type the name of the file to write."},
      {"a data file",
       0,
       {key::Enter, "tCONTACT.DAT", key::CtrlEnter},
       "CONTACT.DAT is a data file; choose another name."},
      {"a key file",
       0,
       {key::Enter, "a", "NOTEBOOK.KEY", key::CtrlEnter},
       "NOTEBOOK.KEY is a data file"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Reports r;
    open_item(r, k.item);
    for (const auto& key : k.keys) {
      if (std::holds_alternative<int>(key))
        r.keys({std::get<int>(key)});
      else
        r.type(std::get<std::string>(key));
    }
    r.keys({key::Enter});  // closes the message
    EXPECT_EQ(r.start(), std::nullopt);
    // The choices are checked before the report is started, so none of these cases may reach the
    // fake services.
    EXPECT_TRUE(r.requests().empty());
    const auto& w = r.waits();
    ASSERT_GE(w.size(), 2u);
    // The screen the closing Enter was pressed on; the wait after it is the form again.
    const Snapshot& message = w[w.size() - 2];
    EXPECT_TRUE(message.contains("Check the Choices"));
    EXPECT_TRUE(message.contains(k.message)) << message.row(11) << "\n" << message.row(12);
    // Back on the form, which waits for the field to be put right.
    EXPECT_TRUE(w.back().contains("Ctrl-Enter to Run"));
    EXPECT_FALSE(w.back().contains("Check the Choices"));
    EXPECT_GE(r.beeps(), 1);
  }
}

TEST(ReportForm, KeepsTheChoicesForTheNextTime) {
  Reports r;
  // "c" changes Order, Esc drops the form without running it, and Enter opens it anew within the
  // same run: the choice must outlive the form's window.
  r.keys({key::Enter}).type("c").keys({key::Esc, key::Enter});
  EXPECT_EQ(r.start(), std::nullopt);
  const auto [row, col] = find(r.last(), "Order");
  ASSERT_NE(row, 0);
  EXPECT_EQ(r.last().text(row, col + 11, 1), "C");
}

// ---- failures and files ----

TEST(ReportForm, AFailingReportIsToldAndTheFormComesBack) {
  for (const bool midway : {false, true}) {
    SCOPED_TRACE(midway ? "after some lines" : "at once");
    Reports r;
    // Two moments of failure: midway the sink already holds 30 lines, at once it holds none. The
    // user must see the same thing in both.
    if (midway) {
      r.lines(30);
      r.fail_after_lines();
    } else {
      r.fail_with("corvprt: cannot open CONTACT - FILE NOT FOUND");
    }
    r.keys({key::Enter, key::CtrlEnter, key::Enter});
    EXPECT_EQ(r.start(), std::nullopt);
    const auto& w = r.waits();
    ASSERT_GE(w.size(), 2u);
    const Snapshot& message = w[w.size() - 2];
    const auto [row, col] = find(message, "Report Failed");
    ASSERT_NE(row, 0);
    EXPECT_EQ(message.at(row, col).attr, kOnBrown);
    const char* text = midway ? "the disk is full" : "cannot open CONTACT - FILE NOT FOUND";
    EXPECT_TRUE(message.contains(text));
    // The program's name serves on a command line; the window shows the text after it.
    EXPECT_FALSE(message.contains("corvprt:"));
    EXPECT_FALSE(message.contains("Line 1"));  // no viewer for half a report
    EXPECT_TRUE(w.back().contains("Ctrl-Enter to Run"));
    EXPECT_FALSE(w.back().contains("Report Failed"));
  }
}

TEST(ReportForm, ALongMessageIsWrappedInsideItsWindow) {
  Reports r;
  r.fail_with(
      "corvprt: no printer command (lpr) is installed; install one or write the "
      "report to a file and print that\nsecond line");
  r.keys({key::Enter, key::CtrlEnter});
  EXPECT_EQ(r.start(), std::nullopt);
  const Snapshot& s = r.last();
  const auto [row, col] = find(s, "no printer command (lpr) is installed;");
  ASSERT_NE(row, 0);
  // Between the borders at columns 11 and 70 lie 58 cells. The text up to "write" would take 59,
  // so the line must break before that word, and the rest of the sentence comes on the next row.
  EXPECT_TRUE(s.row(row + 1).find("report to a file and print that") != std::string::npos);
  // A line feed in the message starts a new row even where there is room left.
  EXPECT_TRUE(s.row(row + 2).find("second line") != std::string::npos);
  EXPECT_EQ(s.text(row, 11, 1), "║");
  EXPECT_EQ(s.text(row, 70, 1), "║");
}

TEST(ReportForm, WritesEachKindOfFileWholeAndSaysSo) {
  struct Case {
    const char* letter;
    const char* file;
    std::string content;
    std::optional<corvprt::Paper> paper;
  };
  const Case cases[] = {
      {"t", "out.txt", "TEXT Fake Report\nLine 1\n", std::nullopt},
      {"c", "out.csv", "CSV Fake Report\nLine 1\n", std::nullopt},
      {"a", "a4.pdf", "PDF Fake Report\nLine 1\n", corvprt::Paper::A4},
      {"l", "letter.pdf", "PDF Fake Report\nLine 1\n", corvprt::Paper::Letter},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.file);
    Reports r;
    // Enter opens the contact list, the next one passes over Order, the letter fills Send to and
    // so moves on to File, and Enter after the name runs the report.
    r.keys({key::Enter, key::Enter}).type(k.letter).type(k.file).keys({key::Enter});
    EXPECT_EQ(r.start(), std::nullopt);
    // The title line and the report's line, through the fake sink of that kind, show that the
    // whole report went to the right sink and reached the disk.
    EXPECT_EQ(read_file(r.dir() / k.file), k.content);
    EXPECT_EQ(r.pdf_paper(), k.paper);
    EXPECT_TRUE(r.last().contains("Report Written"));
    EXPECT_TRUE(r.last().contains(std::string("Report written to ") + k.file));
    // Nothing but the report is left in the directory.
    EXPECT_EQ(std::distance(fs::directory_iterator(r.dir()), fs::directory_iterator()), 1);
  }
}

TEST(ReportForm, AFileWrittenGoesBackToTheMenu) {
  Reports r;
  r.keys({key::Enter, key::Enter}).type("tout.txt").keys({key::Enter, key::Enter});
  EXPECT_EQ(r.start(), std::nullopt);
  // The first wait is the menu before any key. After a file is written the form closes too, unlike
  // after a failure, where it comes back.
  EXPECT_EQ(r.last().cells, r.waits().front().cells);
}

TEST(ReportForm, AReportThatFailsLeavesTheOldFileAsItWas) {
  Reports r;
  { std::ofstream(r.dir() / "out.txt") << "the old report\n"; }
  r.lines(5);
  r.fail_after_lines();
  r.keys({key::Enter, key::Enter}).type("tout.txt").keys({key::Enter});
  EXPECT_EQ(r.start(), std::nullopt);
  EXPECT_TRUE(r.last().contains("the disk is full"));
  // Holds as long as the new report is not written straight over the old file: the sink had five
  // lines before the failure.
  EXPECT_EQ(read_file(r.dir() / "out.txt"), "the old report\n");
  // One entry, the old file: what had been written of the new report must be gone as well.
  EXPECT_EQ(std::distance(fs::directory_iterator(r.dir()), fs::directory_iterator()), 1);
}

TEST(ReportForm, AFileInAMissingDirectoryIsAFailureNamingIt) {
  Reports r;
  r.keys({key::Enter, key::Enter}).type("tnowhere/out.txt").keys({key::Enter});
  EXPECT_EQ(r.start(), std::nullopt);
  EXPECT_TRUE(r.last().contains("Report Failed"));
  // The name is shown as it was typed, without the data directory before it.
  EXPECT_TRUE(r.last().contains("cannot write nowhere/out.txt"));
}

TEST(ReportForm, ThePrinterGetsTheRequest) {
  Reports r;
  r.keys({key::Enter, key::Enter}).type("p").keys({key::Enter});
  EXPECT_EQ(r.start(), std::nullopt);
  // Counted by the fake print service, which a report sent to a file or the viewer does not touch.
  EXPECT_EQ(r.printed(), 1);
  ASSERT_EQ(r.requests().size(), 1u);
  EXPECT_TRUE(r.last().contains("Report sent to the printer."));
}

// ---- the viewer ----

// The viewer after the keys, for a report of `count` numbered lines.
struct ViewCase {
  const char* name;
  // Pressed once the viewer is open.
  std::vector<int> keys;
  const char* top;       // the first line shown
  const char* position;  // the position text
  // For the whole run, so opening the form and the viewer must be silent too.
  int beeps;
};

TEST(ReportViewer, ScrollsByLineAndPageAndStopsAtTheEnds) {
  const ViewCase cases[] = {
      {"at the start", {}, "Line 1", "Line 1 of 50", 0},
      {"Up at the top", {key::Up}, "Line 1", "Line 1 of 50", 1},
      {"Down", {key::Down, key::Down}, "Line 3", "Line 3 of 50", 0},
      {"PgDn", {key::PgDn}, "Line 20", "Line 20 of 50", 0},
      {"PgDn twice stops at the last page", {key::PgDn, key::PgDn}, "Line 32", "Line 32 of 50", 0},
      {"PgDn at the end", {key::End, key::PgDn}, "Line 32", "Line 32 of 50", 1},
      {"End", {key::End}, "Line 32", "Line 32 of 50", 0},
      {"Down at the end", {key::CtrlPgDn, key::Down}, "Line 32", "Line 32 of 50", 1},
      {"PgUp back", {key::End, key::PgUp}, "Line 13", "Line 13 of 50", 0},
      {"PgUp stops at the top", {key::PgDn, key::Up, key::PgUp}, "Line 1", "Line 1 of 50", 0},
      {"Home", {key::End, key::Home}, "Line 1", "Line 1 of 50", 0},
      {"Ctrl-PgUp", {key::End, key::CtrlPgUp}, "Line 1", "Line 1 of 50", 0},
      {"Ctrl-Home", {key::End, key::CtrlHome}, "Line 1", "Line 1 of 50", 0},
      {"Right on narrow lines", {key::Right}, "Line 1", "Line 1 of 50", 1},
  };
  for (const ViewCase& k : cases) {
    SCOPED_TRACE(k.name);
    Reports r;
    r.lines(50);
    r.keys({key::Enter, key::CtrlEnter});
    for (int code : k.keys) r.keys({code});
    EXPECT_EQ(r.start(), std::nullopt);
    const Snapshot& s = r.last();
    EXPECT_EQ(s.text(4, 2, 10), platform::cp437_to_utf8(std::string(k.top).append(
                                    10 - std::string(k.top).size(), ' ')));
    EXPECT_TRUE(s.row(24).find(k.position) != std::string::npos) << s.row(24);
    EXPECT_EQ(r.beeps(), k.beeps);
  }
}

TEST(ReportViewer, ShowsTheReportFullScreenUnderItsTitle) {
  Reports r;
  // Lines come in CP437 bytes, as the sinks get them: B3 is the upright bar, 81 the ü, and C9 CD
  // BB a piece of a double frame.
  r.lines({"Smith, Anna          Acme \xB3 (555) 123-4567", "M\x81ller \xC9\xCD\xBB"});
  r.title("Contact List by Name");
  r.keys({key::Enter, key::CtrlEnter});
  EXPECT_EQ(r.start(), std::nullopt);
  const Snapshot& s = r.last();
  EXPECT_EQ(s.text(1, 1, 1), "╔");
  EXPECT_EQ(s.text(25, 80, 1), "╝");
  EXPECT_EQ(s.text(3, 1, 1), "╠");
  EXPECT_EQ(s.text(23, 80, 1), "╣");
  const auto [row, col] = find(s, "Contact List by Name");
  EXPECT_EQ(row, 2);
  // The title has 20 characters in the 78 columns between the borders: 29 blanks, then column 31.
  EXPECT_EQ(col, 2 + (78 - 20) / 2);
  EXPECT_EQ(s.text(4, 2, 42), "Smith, Anna          Acme │ (555) 123-4567");
  EXPECT_EQ(s.text(5, 2, 10), "Müller ╔═╗");
  EXPECT_EQ(s.at(4, 2).attr, kOnBlue);
  // Rows below the last line are blank and not left over from the menu or form.
  EXPECT_EQ(s.text(6, 2, 78), std::string(78, ' '));
  EXPECT_TRUE(s.row(24).find("Esc to Return") != std::string::npos);
  EXPECT_EQ(s.at(24, 39).attr, kYellowOnBlue);  // "Esc"
  EXPECT_TRUE(s.row(24).find("Line 1 of 2") != std::string::npos);
}

TEST(ReportViewer, MovesSidewaysOverWideLines) {
  // Each piece is 9 characters whatever its number: "col0" takes five dots and "col10" four.
  // Twelve of them make 108.
  std::string wide;
  for (int i = 0; i < 12; ++i)
    wide += "col" + std::to_string(i) + std::string(6 - std::to_string(i).size(), '.');
  ASSERT_EQ(wide.size(), 108u);  // 30 columns past the window
  struct Case {
    std::vector<int> keys;
    size_t shift;
    int beeps;
  };
  // Right moves ten columns and stops at 30, where the 78 columns of the window reach the end of
  // the 108; a fourth Right beeps. Home goes back to the left edge as well as to the first line.
  const Case cases[] = {
      {{}, 0, 0},
      {{key::Left}, 0, 1},
      {{key::Right}, 10, 0},
      {{key::Right, key::Right, key::Right}, 30, 0},
      {{key::Right, key::Right, key::Right, key::Right}, 30, 1},
      {{key::Right, key::Right, key::Left}, 10, 0},
      {{key::Right, key::Home}, 0, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.keys.size());
    Reports r;
    // The short line does not hold back the shift: the widest line sets its limit.
    r.lines({wide, "short"});
    r.keys({key::Enter, key::CtrlEnter});
    for (int code : k.keys) r.keys({code});
    EXPECT_EQ(r.start(), std::nullopt);
    std::string expect = wide.substr(k.shift, 78);
    expect.resize(78, ' ');
    EXPECT_EQ(r.last().text(4, 2, 78), expect);
    EXPECT_EQ(r.beeps(), k.beeps);
  }
}

TEST(ReportViewer, AnEmptyReportSaysSo) {
  Reports r;
  r.lines(std::vector<std::string>{});
  r.keys({key::Enter, key::CtrlEnter, key::Down, key::End});
  EXPECT_EQ(r.start(), std::nullopt);
  EXPECT_TRUE(r.last().row(4).find("The report has no lines.") != std::string::npos);
  EXPECT_TRUE(r.last().row(24).find("No lines") != std::string::npos);
  // Down and End on an empty report may make one beep between them.
  EXPECT_EQ(r.beeps(), 1);
}

TEST(ReportViewer, HelpAndEscGiveTheScreensBackExactly) {
  Reports r;
  r.lines(40);
  r.keys({key::Enter, key::CtrlEnter, key::PgDn, key::F1, key::Esc, key::Esc});
  EXPECT_EQ(r.start(), std::nullopt);
  const auto& w = r.waits();
  ASSERT_GE(w.size(), 5u);
  const Snapshot& viewer = w[w.size() - 4];
  const Snapshot& help = w[w.size() - 3];
  EXPECT_TRUE(help.contains("THE REPORT ON THE SCREEN"));
  EXPECT_TRUE(viewer.contains("Line 20 of 40"));
  // Esc in the viewer: straight back to the menu, as it was before the form opened.
  EXPECT_EQ(w.back().cells, w.front().cells);
  EXPECT_EQ(w[w.size() - 2].cells, viewer.cells);  // after the help as before it
}

// ---- the spool ----

TEST(SpooledReport, GivesBackEveryLineByteForByte) {
  // Content that would break a store that splits at line feeds or stops at a null: empty lines at
  // the start and between others, and a line with a line feed, a null and a carriage return in it.
  // That one needs its length, 6, or the string would end at the null.
  const std::vector<std::string> lines = {
      "", "plain", std::string("a\nb\0c\r", 6), std::string(200, '\xDB'), "", "\xC9\xCD\xBB"};
  corvprt::SpooledReport spool;
  spool.begin("T", {});
  for (const std::string& l : lines) spool.line(l);
  // The lines are read back after end(), in the order a sink is used: begin, the lines, end.
  spool.end();
  ASSERT_EQ(spool.line_count(), lines.size());
  EXPECT_EQ(spool.widest(), 200u);
  EXPECT_EQ(spool.title(), "T");
  // Read out of order, as scrolling back and forth does, so no read may depend on the one before.
  for (size_t i : {5, 0, 2, 3, 1, 4}) EXPECT_EQ(spool.at(i), lines[i]) << i;
}

TEST(SpooledReport, APageBreakIsABlankLineBetweenParts) {
  corvprt::SpooledReport spool;
  spool.begin("Week", {});
  spool.page_break();  // nothing before it: no blank line
  spool.line("Monday");
  spool.page_break();
  spool.line("Tuesday");
  spool.end();
  // Two breaks and two lines give three: the first break adds nothing, the second adds the blank
  // line.
  ASSERT_EQ(spool.line_count(), 3u);
  EXPECT_EQ(spool.at(0), "Monday");
  EXPECT_EQ(spool.at(1), "");
  EXPECT_EQ(spool.at(2), "Tuesday");
}

}  // namespace
}  // namespace corvane::testing
