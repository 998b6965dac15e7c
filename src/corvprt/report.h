// The reports: what the user asks for (ReportRequest), and the stream a report is written
// to (ReportSink). A report reads the data files of a directory read only, in key order, one
// record at a time, and hands every printed line to the sink as soon as it is made, so that
// memory does not grow with the files. Where the output goes (the screen's viewer, a text
// file, the printer, PDF, CSV) is the sink's business alone.
//
// Texts given to a sink are record text: CP437 bytes, box characters included. A sink that
// writes UTF-8 (text file, CSV, PDF) converts them.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/datetime.h"

namespace corvane::corvprt {

enum class ReportKind {
  ContactList,     // name, company, phones, in `order`
  PhoneDirectory,  // name and the three phones, in `order`
  Labels,          // mailing labels, `across` 1, 2 or 3
  CallSchedule,    // contacts whose next call falls in from..to, by date and time
  DayAgenda,       // the day `from`: slots, tasks (open and done), the day's notes with text
  WeekAgenda,      // the seven days from `from`, each as the day agenda
  TodoList,        // open tasks from..to
  Notes,           // notes (general, of one contact, of one day) with their text
  MonthCalendar,   // the month of `from`: day marks and the first entries of each day
};

// What each report is, for every place that offers one (the command line, the menu, the
// forms): one row per kind, in ReportKind's order.
struct ReportKindInfo {
  ReportKind kind;
  std::string_view verb;   // its name on the command line: corvprt report contacts
  std::string_view title;  // the menu's item and the form's heading
  std::string_view help;   // the form's help topic
  bool ordered = false;    // in a key order the user picks (name, company, next call)
  bool range = false;      // over From..To (the notes keep a rule of their own: the command
                           // line takes a range for all but a day's)
  std::string_view day_label = {};  // over one day, asked with this label
  bool rows = true;                 // gives rows, and so can go out as CSV
};

inline constexpr ReportKindInfo kReportKinds[] = {
    {ReportKind::ContactList, "contacts", "Contact List", "PRT_LIST", true},
    {ReportKind::PhoneDirectory, "phones", "Phone Directory", "PRT_LIST", true},
    {ReportKind::Labels, "labels", "Mailing Labels", "PRT_LABL", true},
    {ReportKind::CallSchedule, "calls", "Call Schedule", "PRT_CALL", false, true},
    {ReportKind::DayAgenda, "day", "Day Agenda", "PRT_DAY", false, false, "Date", false},
    {ReportKind::WeekAgenda, "week", "Week Agenda", "PRT_WEEK", false, false, "First day", false},
    {ReportKind::TodoList, "todo", "To-Do List", "PRT_TODO", false, true},
    {ReportKind::Notes, "notes", "Notes", "PRT_NOTE"},
    {ReportKind::MonthCalendar, "month", "Month Calendar", "PRT_MON", false, false, "Month of",
     false},
};
inline constexpr size_t kReportKindCount = std::size(kReportKinds);
static_assert(
    [] {
      for (size_t i = 0; i < kReportKindCount; ++i)
        if (kReportKinds[i].kind != static_cast<ReportKind>(i)) return false;
      return true;
    }(),
    "kReportKinds lists every kind in ReportKind's order");

inline const ReportKindInfo& report_kind(ReportKind kind) {
  return kReportKinds[static_cast<size_t>(kind)];
}
// The lists, which can go out as CSV: every kind but the day and week agenda and the month
// calendar.
inline bool report_gives_rows(ReportKind kind) {
  return report_kind(kind).rows;
}

enum class ContactOrder { Name, Company, NextCall };
enum class NotesWhich { General, Contact, Day };
enum class Paper { A4, Letter };

// A sheet of label stock as its maker publishes it, in points (1/72 inch) from the top left
// corner of the sheet: labels are `across` by `down`, each width by height, the first at
// (left, top), the next across pitch_x further right and the next down pitch_y further down.
struct LabelSheet {
  std::string_view name;  // as --sheet and the labels form take it: "5160", "L7163"
  Paper paper;
  int across, down;
  double width, height;
  double left, top;
  double pitch_x, pitch_y;
  [[nodiscard]] constexpr int per_sheet() const { return across * down; }
};

constexpr double kPointsPerMm = 72 / 25.4;
inline constexpr LabelSheet kLabelSheets[] = {
    // Avery 5160 (Letter): 30 address labels of 2 5/8" x 1".
    {"5160", Paper::Letter, 3, 10, 189, 72, 13.5, 36, 198, 72},
    // Avery 5163 (Letter): 10 shipping labels of 4" x 2".
    {"5163", Paper::Letter, 2, 5, 288, 144, 11.25, 36, 301.5, 144},
    // Avery L7160 (A4): 21 labels of 63.5 x 38.1 mm.
    {"L7160", Paper::A4, 3, 7, 63.5 * kPointsPerMm, 38.1 * kPointsPerMm, 7.21 * kPointsPerMm,
     15.15 * kPointsPerMm, 66.04 * kPointsPerMm, 38.1 * kPointsPerMm},
    // Avery L7163 (A4): 14 labels of 99.1 x 38.1 mm.
    {"L7163", Paper::A4, 2, 7, 99.1 * kPointsPerMm, 38.1 * kPointsPerMm, 4.65 * kPointsPerMm,
     15.15 * kPointsPerMm, 101.6 * kPointsPerMm, 38.1 * kPointsPerMm},
};

// The sheet of that name (letter case aside), or nullptr.
[[nodiscard]] const LabelSheet* find_label_sheet(std::string_view name);
// The sheet labels go on when none is named: the first of kLabelSheets on that paper.
[[nodiscard]] const LabelSheet& default_label_sheet(Paper paper);
// Why a first label that is not on the sheet (start outside 1..per sheet) is refused.
[[nodiscard]] std::string start_refused(const LabelSheet& sheet, std::string_view start);

// A name as one writes it on an envelope: "Anderson, Karen" is "Karen Anderson", and what
// follows a second comma stays last ("Smith, John, Jr." is "John Smith, Jr."); a name
// without a comma stands as it is. CP437 in and out.
[[nodiscard]] std::string addressed_name(std::string_view name);

// What a calendar day that cannot show all its entries says of the rest: "+3 more".
[[nodiscard]] std::string more_entries(size_t n);

struct ReportRequest {
  ReportKind kind = ReportKind::ContactList;
  ContactOrder order = ContactOrder::Name;  // contact list, phone directory, labels
  int across = 1;                           // labels as text: 1..3
  const LabelSheet* sheet = nullptr;        // labels on a sheet (PDF): nullptr for the paper's
  int start = 1;                            // and from this label of the first sheet on
  bool with_address = false;                // contact list, phone directory: the address too
  platform::Date from = 0;                  // first day (0: none where a range allows it)
  platform::Date to = 0;                    // last day, inclusive (0: open)
  NotesWhich notes = NotesWhich::General;
  std::string contact_name;     // NotesWhich::Contact: NTE.NAME to match (CP437, as stored)
  std::string contact_company;  // and NTE.COMPANY
  // (An empty contact_company matches the notes of that name whatever their company, as
  // the contact notebook by name lists them.)
};

// One day of the month calendar, as the calendar screen marks it.
struct CalendarDay {
  platform::Date date = 0;
  bool appointments = false;         // any slot filled
  bool open_tasks = false;           // any task with text and no completion code
  std::vector<std::string> entries;  // every filled slot, then every open task, in order:
                                     // "0900 Dentist", "A1 Call Bob" (a page shows those
                                     // its cell holds, then "+N more")
};

// A column of a printed table: its heading and the most characters its cells hold.
struct TableColumn {
  std::string heading;
  size_t width;
};

struct CalendarMonth {
  int year = 0, month = 0;        // month 1..12
  std::vector<CalendarDay> days;  // day 1 .. last day of the month, in order
};

// Receives one report. The calls come in this order: begin, then any mix of the others,
// then end. Each may throw Failure (data_dir.h) when its output fails; the report lets it
// pass.
//
// Every report is given as lines, which is all a text sink needs. Some parts come in a
// second form besides, for a sink that sets pages itself (PDF): a month, mailing labels and
// the lists' tables. Such a part's calls come first (month; label_sheet and label; table,
// table_row and table_group) and its lines with them; a sink that sets the part skips those
// lines up to part_end, page_break or end. Sinks that take only lines ignore the other calls
// (the defaults do nothing).
class ReportSink {
 public:
  virtual ~ReportSink() = default;
  // title: the report's heading (CP437). columns: for the list reports, the CSV header
  // (user field descriptions where a column is a user field); empty for the others.
  virtual void begin(std::string_view title, std::span<const std::string> columns) = 0;
  // One printed line of at most 80 columns, without its line end.
  virtual void line(std::string_view cp437) = 0;
  // The same item as the lines just given, as cells in the order of `columns`. Only the
  // list reports give rows; a CSV sink writes these and ignores the lines.
  // (Cells are CP437 like the lines, except that a line feed ends a line of a memo.)
  virtual void row(std::span<const std::string> cells) = 0;
  // Where a new page should start (between days of a week agenda, say).
  virtual void page_break() = 0;
  // The month calendar page: a sink that draws (PDF) draws the grid; the others get the
  // same month as lines too, right after, and may ignore this.
  virtual void month(const CalendarMonth& m) = 0;
  virtual void end() = 0;

  // Whether row() is wanted at all: a sink that ignores rows says so, and the report spares
  // making them.
  [[nodiscard]] virtual bool takes_rows() const { return true; }
  // Whether line() is wanted at all (CSV takes none), and whether the sink sets the labels
  // and the tables from their own calls and skips their lines (PDF): the report spares making
  // what would be thrown away. Either answer may be given before begin().
  [[nodiscard]] virtual bool takes_lines() const { return true; }
  [[nodiscard]] virtual bool sets_parts() const { return false; }
  // The labels that follow go on sheets of `sheet` (nullptr: the usual sheet of the sink's
  // paper), the first at label `start` (from 1) of the first sheet; each label() is one
  // label's lines (CP437, not cut to any width, blank lines left out).
  virtual void label_sheet(const LabelSheet* /*sheet*/, int /*start*/) {}
  virtual void label(std::span<const std::string> /*lines*/) {}
  // A table of these columns; a sink may turn the page to landscape for it where may_turn.
  // A row's cells are CP437 in the order of the columns, a line feed between the lines of a
  // cell; a group heading stands over the rows after it.
  virtual void table(std::span<const TableColumn> /*columns*/, bool /*may_turn*/) {}
  virtual void table_row(std::span<const std::string> /*cells*/) {}
  virtual void table_group(std::string_view /*heading*/) {}
  // Ends the labels or the table: the lines after it are for every sink again.
  virtual void part_end() {}
  // The lines from here to the next page break or the end belong on one page: a sink with
  // pages sets them smaller where that makes them fit.
  virtual void one_page() {}
  // What the sink had to change to fit the page (a label line cut), one sentence each, for
  // the user once the report is written. Empty for most.
  [[nodiscard]] virtual std::vector<std::string> notes() const { return {}; }
};

// Writes the report for the data files in dir to sink. Throws Failure when a data file
// cannot be opened or read (a missing notebook is a failure like any other).
void generate_report(const std::filesystem::path& dir, const ReportRequest& request,
                     ReportSink& sink);

// The title of a report as the menu and the output show it.
[[nodiscard]] std::string report_title(const ReportRequest& request);

// What generate_report gives every sink: the report's own lines begin with its heading (the
// title), so a sink need not print `title` itself (it is there for a window's or a PDF's
// title, or a running page header). The month calendar calls month() right after begin();
// every line after it is the report's text form of that page. The day, week and month
// reports need `from`; generate_report throws Failure(2) for a request it cannot make
// (no day, `to` before `from`, labels not 1..3 across, a start past the sheet's labels,
// contact notes without a name).

// The sinks that write text. Text: UTF-8 lines with LF, a form feed at page breaks. CSV:
// RFC 4180 (CRLF, fields quoted where needed), UTF-8, the header row first; a report that
// gives no rows is refused with Failure(2) before anything is written. A cell that a
// spreadsheet would take for a formula (it starts with =, +, -, @, a tab or a carriage
// return) gets a ' in front; make_raw_csv_sink writes every cell as stored.
[[nodiscard]] std::unique_ptr<ReportSink> make_text_sink(std::ostream& out);
[[nodiscard]] std::unique_ptr<ReportSink> make_csv_sink(std::ostream& out);
[[nodiscard]] std::unique_ptr<ReportSink> make_raw_csv_sink(std::ostream& out);

// PDF, written to path (pdf.cpp, pdf_document.h). Lines set in a monospaced face, 80 columns
// to the page width, under the title and over the page number; the month calendar drawn as
// a grid, tables in columns sized to the page, labels on their sheet (no title, no number).
[[nodiscard]] std::unique_ptr<ReportSink> make_pdf_sink(const std::filesystem::path& path,
                                                        Paper paper);
// The same into out, which the caller puts in place (a WholeFile's stream); `shown` names the
// file in messages.
[[nodiscard]] std::unique_ptr<ReportSink> make_pdf_sink(std::ostream& out,
                                                        const std::string& shown, Paper paper);

// The report sent to the printer: `lpr` found on PATH gets the text on its standard input.
// Throws Failure(1, "corvprt: no printer command (lpr) is installed; ...") when there is
// none, before the report is read, and when lpr fails.
void print_report(const std::filesystem::path& dir, const ReportRequest& request);

}  // namespace corvane::corvprt
