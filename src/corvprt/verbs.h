// The verbs of corvprt's command line, one module each, and the menu it shows when started
// without one from a terminal. Each verb takes the arguments after its name, runs in the
// current directory (which holds the data files, as it does for corvane), returns the exit
// code, and throws Failure (data_dir.h) for a message on stderr and an exit code.
#pragma once

#include <span>
#include <string_view>

namespace corvane::corvprt {

using Args = std::span<const std::string_view>;

// export --ical FILE|-, export --ical-vdir DIR: appointments, to-dos and day notes as
// iCalendar (calendar_export.cpp).
[[nodiscard]] int export_calendar_verb(Args args);
// Its lines of the usage text, each ending in a line feed.
extern const std::string_view kCalendarExportUsage;

// import [--dry-run] FILE|DIR...: vCard and iCalendar into the data files (import.cpp).
[[nodiscard]] int import_verb(Args args);
extern const std::string_view kImportUsage;

// sync --contacts DIR: the contacts and a vdir of cards made to agree both ways (sync.cpp).
[[nodiscard]] int sync_verb(Args args);
extern const std::string_view kSyncUsage;

// report KIND [OPTIONS]: a report as text, CSV or PDF, to a file, standard output or the
// printer (report_cli.cpp).
[[nodiscard]] int report_verb(Args args);
extern const std::string_view kReportUsage;

// The reports menu on the terminal, as the main menu's "Reporting System" starts it
// (screens.cpp). Returns the exit code.
[[nodiscard]] int run_screens();

}  // namespace corvane::corvprt
