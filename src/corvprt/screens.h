// corvprt's screens: the reports menu, each report's choices in a small form, and the
// viewer that shows a report on the screen. They run on the same run time as corvane's
// screens and look like them. What a report is and where it is written is report.h's
// business; the screens reach it through ReportServices, so that a test can hand them a
// report of known lines.
//
// Leaving: Quit or Esc on the menu, or Ctrl-Esc on any screen, ends run_reports with 0;
// every window is closed on the way, so the terminal shows what it showed before.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "corvprt/report.h"
#include "platform/ui/runtime.h"

namespace corvane::corvprt {

// What the screens call to make a report; each may throw Failure (data_dir.h), which the
// screens show and survive. The defaults are the real reports.
struct ReportServices {
  std::function<void(const std::filesystem::path&, const ReportRequest&, ReportSink&)> generate =
      generate_report;
  std::function<void(const std::filesystem::path&, const ReportRequest&)> print = print_report;
  std::function<std::unique_ptr<ReportSink>(std::ostream&)> text_sink = make_text_sink;
  std::function<std::unique_ptr<ReportSink>(std::ostream&)> csv_sink = make_csv_sink;
  std::function<std::unique_ptr<ReportSink>(std::ostream&, const std::string&, Paper)>
      pdf_sink = [](std::ostream& out, const std::string& shown, Paper paper) {
        return make_pdf_sink(out, shown, paper);
      };
};

// Runs the reports menu for the data files in dir until the user leaves; returns the exit
// code (0). The help file CORVPRT.HLP is looked for in the current directory, then in
// help_dirs. requires: no window is open.
[[nodiscard]] int run_reports(platform::Runtime& rt, const std::filesystem::path& dir,
                              const ReportServices& services,
                              std::vector<std::string> help_dirs = {});

// A report's lines kept outside the memory: spooled to an unlinked temporary file, with
// the offset of each line, and read back a few lines at a time.
class SpooledReport : public ReportSink {
 public:
  // Throws Failure when no temporary file can be made.
  SpooledReport();
  ~SpooledReport() override;
  SpooledReport(const SpooledReport&) = delete;
  SpooledReport& operator=(const SpooledReport&) = delete;

  void begin(std::string_view title, std::span<const std::string> columns) override;
  void line(std::string_view cp437) override;  // throws Failure when the spool cannot grow
  void row(std::span<const std::string>) override {}
  // On the screen a new page is a blank line between the parts of the report.
  void page_break() override;
  void month(const CalendarMonth&) override {}
  void end() override;

  const std::string& title() const { return title_; }
  size_t line_count() const { return offsets_.size() - 1; }
  size_t widest() const { return widest_; }
  // Line n (from 0) as it was given; requires n < line_count(). Throws Failure when the
  // spool cannot be read back.
  [[nodiscard]] std::string at(size_t n) const;

 private:
  std::FILE* file_ = nullptr;
  std::string title_;
  std::vector<long> offsets_{0};  // line n spans offsets_[n] .. offsets_[n + 1]
  size_t widest_ = 0;
};

// The viewer: the report full screen in a frame under its title, scrolled with the arrow
// keys, PgUp, PgDn, Home, End, Ctrl-Home and Ctrl-End; Esc returns, Ctrl-Esc ends the
// program (throws platform::ProgramExit with 0).
void VIEW_REPORT(platform::Runtime& rt, const SpooledReport& report);

}  // namespace corvane::corvprt
