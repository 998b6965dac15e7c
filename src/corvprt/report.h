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

struct ReportRequest {
  ReportKind kind = ReportKind::ContactList;
  ContactOrder order = ContactOrder::Name;  // contact list, phone directory, labels
  int across = 1;                           // labels: 1..3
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
  bool appointments = false;       // any slot filled
  bool open_tasks = false;         // any task with text and no completion code
  std::vector<std::string> first;  // the first few entries: "09:00 Dentist", "A1 Call Bob"
};

struct CalendarMonth {
  int year = 0, month = 0;        // month 1..12
  std::vector<CalendarDay> days;  // day 1 .. last day of the month, in order
};

// Receives one report. The calls come in this order: begin, then any mix of line, row,
// page_break and month, then end. Each may throw Failure (data_dir.h) when its output
// fails; the report lets it pass.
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
// (no day, `to` before `from`, labels not 1..3 across, contact notes without a name).

// The sinks that write text. Text: UTF-8 lines with LF, a form feed at page breaks. CSV:
// RFC 4180 (CRLF, fields quoted where needed), UTF-8, the header row first; a report that
// gives no rows is refused with Failure(2) before anything is written.
[[nodiscard]] std::unique_ptr<ReportSink> make_text_sink(std::ostream& out);
[[nodiscard]] std::unique_ptr<ReportSink> make_csv_sink(std::ostream& out);

enum class Paper { A4, Letter };

// PDF through cairo, written to path (pdf.cpp). Lines set in a monospaced face, 80 columns
// to the page width; the month calendar drawn as a grid.
[[nodiscard]] std::unique_ptr<ReportSink> make_pdf_sink(const std::filesystem::path& path,
                                                        Paper paper);

// The report sent to the printer: `lpr` found on PATH gets the text on its standard input.
// Throws Failure(1, "corvprt: no printer command (lpr) is installed; ...") when there is
// none, before the report is read, and when lpr fails.
void print_report(const std::filesystem::path& dir, const ReportRequest& request);

}  // namespace corvane::corvprt
