// REPORT_FORM: one small form per report, built from what that report asks (key order,
// labels across, a date range or a day, which notes) and the destination; then the report
// made through the services and sent to the viewer, a file or the printer.
#include "corvprt/screens_form.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "corvprt/data_dir.h"
#include "corvprt/files_out.h"
#include "corvprt/export.h"
#include "platform/io/cp437.h"
#include "platform/io/keys.h"
#include "platform/ui/form.h"
#include "platform/ui/strings.h"

namespace corvane::corvprt {

using namespace platform;
using colour::attr;
namespace c = platform::colour;
namespace fs = std::filesystem;

namespace {

constexpr uint8_t kBase = attr(c::BrightWhite, c::Blue);
constexpr uint8_t kLabel = attr(c::Yellow, c::Blue);
constexpr uint8_t kEditing = attr(c::Black, c::Cyan);
constexpr uint8_t kMessage = attr(c::BrightWhite, c::Brown);

constexpr int kFormCols = 66;
constexpr int kFieldCol = 14;
// A one-letter field: input is taken in upper case, so the tests in check_choices and request_of
// compare with capitals alone.
constexpr unsigned kLetter = opt::upper | opt::auto_advance | opt::overwrite;
constexpr unsigned kDate = opt::num_lock | opt::auto_advance | opt::overwrite;

// The form of one report and the numbers its fields got (0: not asked).
struct Form {
  // Field numbers are the ones Window uses in field() and select(). They shift with what a report
  // asks, so code refers to a field through these members, not through a fixed number.
  ScreenDef def;
  int order = 0, across = 0, sheet = 0, start = 0, from = 0, to = 0, which = 0, name = 0,
      company = 0, day = 0;
  int destination = 0, file = 0;
};

// Lays the form out from the top down: rows 1 to 3 are the frame, title and separator, and row 5
// is the first line of choices. The height is known only after the last choice, so size, position,
// frame and legend are worked out at the end.
Form build_form(ReportKind kind) {
  const ReportKindInfo& r = report_kind(kind);
  Form f;
  std::vector<Element>& e = f.def.elements;
  int field = 0, row = 5;
  const auto label = [&](std::string t) { e.push_back(text(row, 3, std::move(t), kLabel)); };
  const auto add = [&](int col, Picture p, VarRef var, unsigned options) {
    e.push_back(entry(row, col, p, var, options, kBase, kEditing));
    // Counts entries alone, not labels or notes, and starts at 1, which leaves 0 to mean "not
    // asked". The order of the add calls is therefore the order of the field numbers.
    return ++field;
  };
  const auto note = [&](int col, std::string t) { e.push_back(text(row, col, std::move(t))); };

  if (r.ordered) {
    label("Order");
    f.order = add(kFieldCol, pic::string(1), &ReportChoices::order, kLetter);
    note(kFieldCol + 3, "N Name  C Company  D Next Call");
    ++row;
  }
  if (kind == ReportKind::Labels) {
    label("Across");
    f.across = add(kFieldCol, pic::string(1), &ReportChoices::across, kLetter);
    note(kFieldCol + 3, "1, 2 or 3 labels side by side");
    ++row;
    label("Sheet");
    f.sheet = add(kFieldCol, pic::string(5), &ReportChoices::sheet, opt::upper | opt::left_justify);
    note(kFieldCol + 7, "5160 5163 Letter, L7160 L7163 A4");
    ++row;
    label("Start at");
    f.start = add(kFieldCol, pic::string(2), &ReportChoices::start, opt::left_justify);
    note(kFieldCol + 4, "label of the first sheet (PDF)");
    ++row;
  }
  if (r.range) {
    label("From");
    f.from = add(kFieldCol, pic::short_date, &ReportChoices::from, kDate);
    e.push_back(text(row, 25, "To", kLabel));
    f.to = add(28, pic::short_date, &ReportChoices::to, kDate);
    note(38, "(blank: no limit)");
    ++row;
  }
  if (!r.day_label.empty()) {
    label(std::string(r.day_label));
    // A report for a single day, week or month keeps its date in the same variable as the start of
    // a range; request_of derives the end from it.
    f.from = add(kFieldCol, pic::short_date, &ReportChoices::from, kDate);
    ++row;
  }
  if (kind == ReportKind::Notes) {
    // The three fields below are shown whichever letter is typed here; check_choices demands a
    // name only with C and a day only with D.
    label("Notes");
    f.which = add(kFieldCol, pic::string(1), &ReportChoices::which, kLetter);
    note(kFieldCol + 3, "G General  C of a Contact  D of a Day");
    ++row;
    label("Name");
    f.name = add(kFieldCol, pic::string(30), &ReportChoices::name, opt::left_justify);
    ++row;
    label("Company");
    f.company = add(kFieldCol, pic::string(30), &ReportChoices::company, opt::left_justify);
    ++row;
    label("Day");
    f.day = add(kFieldCol, pic::short_date, &ReportChoices::day, kDate);
    ++row;
  }
  ++row;
  label("Send to");
  f.destination = add(kFieldCol, pic::string(1), &ReportChoices::destination, kLetter);
  note(kFieldCol + 3, "S Screen  T Text file  P Printer");
  ++row;
  // C is offered by the same test, report_gives_rows, that check_choices uses to accept it; the
  // two must stay in step.
  note(kFieldCol + 3,
       report_gives_rows(kind) ? "A PDF A4  L PDF Letter  C CSV" : "A PDF A4  L PDF Letter");
  ++row;
  label("File");
  f.file = add(kFieldCol, pic::string(44), &ReportChoices::file, opt::left_justify);
  ++row;

  // One blank row, the separator, the legend, then the bottom of the frame. With File on row 8,
  // row is 9 here, the separator goes on 10, the legend on 11, and the form has 12 rows.
  const int separator_row = row + 1;
  f.def.rows = separator_row + 2;
  f.def.cols = kFormCols;
  // Screen positions count from 1, hence the + 1: on 80 columns a form of 66 starts at (80 - 66) /
  // 2 + 1 = 8.
  f.def.row = (kScreenRows - f.def.rows) / 2 + 1;
  f.def.col = (kScreenCols - kFormCols) / 2 + 1;
  f.def.base = kBase;
  f.def.help = std::string(r.help);
  // Put in front of the entries, though made last because the frame needs the final height. None
  // of these is an entry, so the field numbers handed out above still hold.
  e.insert(e.begin(),
           {frame(1, 1, f.def.rows, kFormCols), separator(3, 1, kFormCols),
            text(2, 2, centred(r.title, kFormCols - 2)), separator(separator_row, 1, kFormCols)});
  const int legend = separator_row + 1;
  e.push_back(text(legend, 3, "Ctrl-Enter", kLabel));
  e.push_back(text(legend, 14, "to Run"));
  e.push_back(text(legend, 22, "Esc", kLabel));
  e.push_back(text(legend, 26, "to Return"));
  e.push_back(text(legend, 37, "Ctrl-Esc", kLabel));
  e.push_back(text(legend, 46, "to Quit"));
  e.push_back(text(legend, 55, "F1", kLabel));
  e.push_back(text(legend, 58, "- HELP"));
  return f;
}

std::string trimmed(const char* s, size_t n) {
  // The text fields of ReportChoices are filled with blanks to their full size and have no
  // terminator to rely on, so callers pass sizeof and the padding is cut here.
  return std::string(rtrim(std::string_view(s, n)));
}

// Where the form's file name points: relative names lie in the data directory, as the
// command line's do in the current one.
fs::path target_of(const fs::path& dir, const std::string& typed) {
  // The form holds CP437 while file names are written as UTF-8, so an accented letter must be
  // converted before it becomes part of a path.
  const fs::path p(cp437_to_utf8(typed));
  return p.is_absolute() ? p : dir / p;
}

// A note that stays up while a report is being made.
class Working {
 public:
  // The note is up for the life of the object. make_report therefore keeps it in an inner block,
  // which takes it down before the viewer or a message opens. present() is needed because the
  // report is made without waiting for a key in between.
  explicit Working(Runtime& rt) : w_(rt, kDef) {
    rt.screen().hide_cursor();
    rt.present();
  }

 private:
  static inline const ScreenDef kDef{
      .rows = 5,
      .cols = 36,
      .row = 11,
      .col = 23,
      .base = kMessage,
      .elements = {frame(1, 1, 5, 36), text(3, 6, "Making the report ...")},
  };
  Window w_;
};

bool one_of(char c, std::string_view allowed) {
  // A blank field fails this test too, as no caller lists a blank among the allowed letters.
  return allowed.find(c) != std::string_view::npos;
}

// The label to start at as typed: 1 when blank, 0 when it is no number.
int start_of(const ReportChoices& ch) {
  const std::string typed = trimmed(ch.start, sizeof ch.start);
  if (typed.empty()) return 1;
  int n = 0;
  for (char c : typed) {
    if (c < '0' || c > '9') return 0;
    // The form's field has two characters, so n stays at 99 or less and cannot overflow. "07"
    // gives 7; "1x" gives 0, which check_choices refuses as below the first label.
    n = 10 * n + (c - '0');
  }
  return n;
}

// Turns choices that check_choices has passed into a request. Letters are not tested again: an
// unknown order falls to Name and an unknown kind of notes to General.
ReportRequest request_of(ReportKind kind, const ReportChoices& ch) {
  ReportRequest q;
  q.kind = kind;
  q.order = ch.order[0] == 'C'   ? ContactOrder::Company
            : ch.order[0] == 'D' ? ContactOrder::NextCall
                                 : ContactOrder::Name;
  q.across = ch.across[0] - '0';
  // Sheet and start matter to the PDF destinations alone; for the others the request keeps its own
  // defaults. A blank sheet becomes the default one for the paper, A4 for A and Letter for L.
  if (kind == ReportKind::Labels && one_of(ch.destination[0], "AL")) {
    q.sheet = find_label_sheet(trimmed(ch.sheet, sizeof ch.sheet));
    if (q.sheet == nullptr)
      q.sheet = &default_label_sheet(ch.destination[0] == 'A' ? Paper::A4 : Paper::Letter);
    q.start = start_of(ch);
  }
  q.from = ch.from;
  q.to = ch.to;
  // ch.to starts as today even on forms that do not ask for it, so these kinds must replace it.
  // Both ends of a range count: a week from day 100 runs to 106, seven days.
  if (kind == ReportKind::DayAgenda) q.to = ch.from;
  if (kind == ReportKind::WeekAgenda) q.to = ch.from + 6;
  if (kind == ReportKind::MonthCalendar) q.to = 0;
  if (kind == ReportKind::Notes) {
    q.notes = ch.which[0] == 'C'   ? NotesWhich::Contact
              : ch.which[0] == 'D' ? NotesWhich::Day
                                   : NotesWhich::General;
    q.contact_name = trimmed(ch.name, sizeof ch.name);
    q.contact_company = trimmed(ch.company, sizeof ch.company);
    // Notes that are not of a day get 0 at both ends, the value a blank date has, so today's date
    // left in the choices does not narrow them.
    q.from = q.to = q.notes == NotesWhich::Day ? ch.day : 0;
  }
  return q;
}

// A data file, or the name one would have in the data directory: a report written there
// under such a name would stand where corvane opens or creates its file.
bool names_a_data_file(const fs::path& dir, const fs::path& target) {
  if (is_data_file(dir, target)) return true;
  std::error_code ec;
  const fs::path parent = target.has_parent_path() ? target.parent_path() : fs::path(".");
  // Compares the directories themselves, not their spelling, so a path through a link or ".." to
  // the data directory is still recognised. A parent that cannot be examined, such as one that
  // does not exist, counts as another directory.
  if (!fs::equivalent(parent, dir, ec)) return false;
  // Folded to capitals first, so "contact.dat" is refused as well as "CONTACT.DAT".
  const std::string name = cp437_upper(target.filename().string());
  for (const char* data : {"CONTACT.DAT", "CONTACT.KEY", "NOTEBOOK.DAT", "NOTEBOOK.KEY",
                           "APPOINT.DAT", "APPOINT.KEY", "CONTROL.DAT"})
    if (name == data) return true;
  return false;
}

// The first choice the report cannot be made with: its field and what to tell the user.
struct Problem {
  // 0 means the choices are good, as real fields are numbered from 1.
  int field = 0;
  std::string text;
};

// Stops at the first problem, so the user is led to one field at a time. Tests on fields that not
// every form has are guarded by the field number or the report's own flags, because variables
// without a field still hold values.
Problem check_choices(const ReportsApp& app, ReportKind kind, const Form& f,
                      const ReportChoices& ch) {
  const ReportKindInfo& r = report_kind(kind);
  if (f.order && !one_of(ch.order[0], "NCD")) return {f.order, "Order: type N, C or D."};
  if (f.across && !one_of(ch.across[0], "123")) return {f.across, "Across: type 1, 2 or 3."};
  if (f.sheet) {
    const std::string typed = trimmed(ch.sheet, sizeof ch.sheet);
    const LabelSheet* sheet = find_label_sheet(typed);
    if (!typed.empty() && sheet == nullptr)
      return {f.sheet, "Sheet: type 5160, 5163, L7160 or L7163, or leave it blank."};
    const char d = ch.destination[0];
    // True when letter and paper disagree: 5160 is a Letter sheet, so with A the two sides are
    // true and false and the user is told to send to L. Screen, text and printer have no paper to
    // match.
    if (sheet != nullptr && one_of(d, "AL") && (d == 'A') != (sheet->paper == Paper::A4))
      return {f.destination,
              "A " + typed + " sheet is " +
                  (sheet->paper == Paper::A4 ? "A4: send to A." : "Letter: send to L.")};
    // The highest label to start at depends on the sheet, so a blank sheet is measured by the
    // default that request_of would choose for A or L. Other destinations are measured by the A4
    // default.
    const LabelSheet& on =
        sheet != nullptr ? *sheet : default_label_sheet(d == 'L' ? Paper::Letter : Paper::A4);
    const int start = start_of(ch);
    if (start < 1 || start > on.per_sheet())
      return {f.start, "Start at: 1 to " + std::to_string(on.per_sheet()) + " on a " +
                           std::string(on.name) + " sheet."};
  }
  // A date of 0 is a blank field and leaves that end open, so the order is tested only when both
  // are given. A range of one day passes.
  if (r.range && ch.from != 0 && ch.to != 0 && ch.from > ch.to)
    return {f.to, "The range ends before it starts."};
  if (!r.day_label.empty() && ch.from == 0)
    return {f.from, std::string(r.day_label) + ": type a date."};
  if (f.which) {
    if (!one_of(ch.which[0], "GCD")) return {f.which, "Notes: type G, C or D."};
    if (ch.which[0] == 'C' && trimmed(ch.name, sizeof ch.name).empty())
      return {f.name, "Type the name of the contact whose notes to print."};
    if (ch.which[0] == 'D' && ch.day == 0) return {f.day, "Type the day whose notes to print."};
  }
  const char d = ch.destination[0];
  const bool csv = report_gives_rows(kind);
  if (!one_of(d, csv ? "STPALC" : "STPAL"))
    return {f.destination,
            csv ? "Send to: type S, T, P, A, L or C." : "Send to: type S, T, P, A or L."};
  // Screen and printer need no file, so what stands in the field is not looked at for them.
  if (one_of(d, "TALC")) {
    const std::string typed = trimmed(ch.file, sizeof ch.file);
    if (typed.empty()) return {f.file, "Type the name of the file to write."};
    // Uses the same target_of as make_report, so the path tested here is the path written there.
    if (names_a_data_file(app.dir, target_of(app.dir, typed)))
      return {f.file, cp437_to_utf8(typed) + " is a data file; choose another name."};
  }
  return {};
}

// Makes the report and sends it where the choices say: shown (until the viewer is left),
// printed or written, and told. Throws Failure when the report fails.
void make_report(ReportsApp& app, ReportKind kind, const ReportChoices& ch) {
  Runtime& rt = app.rt;
  const ReportServices& s = app.services;
  const ReportRequest request = request_of(kind, ch);
  const char d = ch.destination[0];
  if (d == 'S') {
    // Declared outside the block below because the viewer reads lines back from it after the
    // report is made.
    SpooledReport spool;
    {
      Working working(rt);
      s.generate(app.dir, request, spool);
    }
    // The viewer's title is the report's own heading; the menu's name stands in without one.
    if (spool.title().empty()) spool.begin(report_kind(kind).title, {});
    VIEW_REPORT(rt, spool);
    return;
  }
  if (d == 'P') {
    {
      Working working(rt);
      s.print(app.dir, request);
    }
    show_message(rt, "Report Printed", "Report sent to the printer.");
    return;
  }
  // Two forms of one name: as typed, for messages and the PDF, and joined to the data directory,
  // for writing.
  const std::string shown = cp437_to_utf8(trimmed(ch.file, sizeof ch.file));
  const fs::path target = target_of(app.dir, trimmed(ch.file, sizeof ch.file));
  std::vector<std::string> notes;
  {
    Working working(rt);
    // As an export replaces a file: a new temporary file beside it (never through a link)
    // put in place once the report is whole, so a report that fails leaves the old file.
    WholeFile file(target, shown);
    std::ostream& out = file.open();
    {
      const bool pdf = d == 'A' || d == 'L';
      auto sink = pdf        ? s.pdf_sink(out, shown, d == 'A' ? Paper::A4 : Paper::Letter)
                  : d == 'C' ? s.csv_sink(out)
                             : s.text_sink(out);
      s.generate(app.dir, request, *sink);
      // Copied out because the sink ends with this block. It writes to the stream that file owns,
      // so it must be gone before commit() puts the file in place.
      notes = sink->notes();
    }
    file.commit();
  }
  // What the page made the report change (a label line cut) is told with it.
  std::string told = "Report written to " + shown;
  for (const std::string& note : notes) told += "\n" + note;
  show_message(rt, "Report Written", told);
}

}  // namespace

void REPORT_FORM(ReportsApp& app, ReportKind kind) {
  Runtime& rt = app.rt;
  // The choices live in the app, one set for each kind, so a form opened again starts from what
  // was left there. The blanks and today's date are set on the first opening only.
  ReportChoices& ch = app.choices[static_cast<int>(kind)];
  if (ch.fresh) {
    ch.fresh = false;
    std::memset(ch.name, ' ', sizeof ch.name);
    std::memset(ch.company, ' ', sizeof ch.company);
    std::memset(ch.file, ' ', sizeof ch.file);
    std::memset(ch.sheet, ' ', sizeof ch.sheet);
    std::memset(ch.start, ' ', sizeof ch.start);
    ch.from = ch.to = ch.day = rt.clock().today();
  }
  const Form f = build_form(kind);
  Window w(rt, f.def, {ch});
  w.display();

  for (;;) {
    w.clear_alerts();
    w.alert(key::CtrlEsc);
    w.alert(key::CtrlEnter);
    w.accept();
    const int k = w.last_key();
    if (k == key::CtrlEsc) throw ProgramExit{0};
    // Ctrl-Enter does not make the report itself. It completes the fields from the current one on
    // and goes round again; accept() then ends on the File field with key::None, which passes the
    // test below.
    if (k == key::CtrlEnter) {
      w.update();
      w.select(w.field());
      w.complete_all();
      continue;
    }
    if (k == key::Esc) return;
    // The report runs once the last field is completed, by Enter or by completion mode.
    if (w.field() != f.file || (k != key::Enter && k != key::None)) continue;
    // The check and the request read ch, not the window, so the fields are stored there first.
    w.update();
    const Problem problem = check_choices(app, kind, f, ch);
    if (problem.field != 0) {
      rt.beep();
      show_message(rt, "Check the Choices", problem.text);
      // Puts the user back on the field at fault, with the other choices kept.
      w.select(problem.field);
      continue;
    }
    try {
      make_report(app, kind, ch);
      return;
    } catch (const Failure& failure) {
      // A failed report leaves the form open to try again. ProgramExit, thrown on Ctrl-Esc in the
      // viewer or a message, is not handled here and goes on up to run_reports.
      show_message(rt, "Report Failed", failure.what());
    } catch (const fs::filesystem_error& e) {
      show_message(rt, "Report Failed", e.what());
    }
    w.select(1);
  }
}

void show_message(Runtime& rt, std::string_view title, std::string_view message) {
  // Text starts in column 4 and is 54 wide, so it ends in column 57 and leaves two blanks before
  // the frame on both sides.
  constexpr int kCols = 60, kWidth = kCols - 6, kMostLines = 12;
  if (message.starts_with("corvprt: ")) message.remove_prefix(9);
  // Messages carry file names, which are anybody's bytes: each shows as a glyph, and the
  // line ends and tabs of a long message become its lines and blanks.
  std::vector<std::string> lines;
  std::string paragraph;
  // Breaks one paragraph into lines of at most 54. The loop tests at its end, so an empty
  // paragraph still gives a blank line.
  const auto wrap = [&] {
    std::string_view rest = paragraph;
    do {
      std::string_view piece = rest.substr(0, kWidth);
      if (rest.size() > static_cast<size_t>(kWidth)) {
        // Breaks at the last blank that fits; a word with none, such as a long path, is cut hard,
        // 60 characters into 54 and 6. A blank in the first position is passed over, since an
        // empty piece would not advance the loop.
        const size_t blank = piece.rfind(' ');
        if (blank != std::string_view::npos && blank > 0) piece = piece.substr(0, blank);
      }
      lines.emplace_back(rtrim(piece));
      rest.remove_prefix(piece.size());
      while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    } while (!rest.empty());
    // Cleared only now because rest is a view into it.
    paragraph.clear();
  };
  for (;;) {
    const size_t end = message.find('\n');
    // Converted before wrapping: in CP437 one byte is one column, so the lengths wrap measures are
    // widths on the screen.
    for (char ch : utf8_to_cp437(message.substr(0, end)))
      paragraph += static_cast<unsigned char>(ch) < 0x20 ? ' ' : ch;
    if (end == std::string_view::npos) break;
    wrap();
    message.remove_prefix(end + 1);
  }
  // The text after the last line feed, or the whole message when it has none, has not been wrapped
  // in the loop.
  wrap();
  while (lines.size() > 1 && lines.back().empty()) lines.pop_back();
  // Keeps the box within the screen: 15 lines become the first 11 and "...".
  if (lines.size() > kMostLines) {
    lines.resize(kMostLines);
    lines.back() = "...";
  }

  const int n = static_cast<int>(lines.size());
  // The 7 rows beside the text are frame, title, separator and a blank above it, then a blank, the
  // prompt and the frame below. Twelve lines make 19 rows.
  ScreenDef def{.rows = n + 7,
                .cols = kCols,
                .row = (kScreenRows - (n + 7)) / 2 + 1,
                .col = (kScreenCols - kCols) / 2 + 1,
                .base = kMessage};
  def.elements = {frame(1, 1, n + 7, kCols), separator(3, 1, kCols),
                  text(2, 2, centred(utf8_to_cp437(title), kCols - 2))};
  for (int i = 0; i < n; ++i) def.elements.push_back(text(5 + i, 4, lines[static_cast<size_t>(i)]));
  def.elements.push_back(text(n + 6, 2, centred("Press any key to go on", kCols - 2)));
  // The window's one input is this wait for a key, placed at the end of the prompt row.
  def.elements.push_back(key_wait(n + 6, kCols - 1));
  Window w(rt, def);
  rt.screen().hide_cursor();
  w.clear_alerts();
  w.alert(key::CtrlEsc);
  w.accept();
  if (w.last_key() == key::CtrlEsc) throw ProgramExit{0};
}

}  // namespace corvane::corvprt
