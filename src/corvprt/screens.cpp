// The reports menu, and corvprt's start on a terminal: the main menu's "Reporting System"
// runs corvprt without a verb, with corvane's files closed and the screen cleared.
#include "corvprt/screens.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "corvprt/screens_form.h"
#include "corvprt/verbs.h"
#include "platform/io/command.h"
#include "platform/io/terminal_curses.h"
#include "platform/ui/datetime.h"
#include "screens/menu.h"
#include "screens/scheme.h"

namespace corvane::corvprt {

using namespace platform;
using screens::attr;
using screens::MenuLayout;
using ReportsMenu = screens::MenuOf<ReportsApp>;
using ReportsMenuEntry = screens::MenuEntryOf<ReportsApp>;
namespace c = platform::colour;

namespace {

constexpr uint8_t kPanel = attr(c::Black, c::LightGrey);
constexpr uint8_t kOnBlue = attr(c::BrightWhite, c::Blue);
constexpr uint8_t kFrame = attr(c::Yellow, c::Black);

template <ReportKind kind>
void report(ReportsApp& app) {
  REPORT_FORM(app, kind);
}

// An item centred in the panel, which spans columns 7 to 28 of the menu.
ReportsMenuEntry item(std::string text, int row, screens::MenuActionOf<ReportsApp> action) {
  const int col = 7 + (22 - static_cast<int>(text.size())) / 2;
  return {std::move(text), row, col, action};
}

// An item for every report, one below the other from row 6, then Quit after a blank row.
template <size_t... kind>
std::vector<ReportsMenuEntry> report_items(std::index_sequence<kind...>) {
  return {item(std::string(kReportKinds[kind].title), 6 + static_cast<int>(kind),
               report<kReportKinds[kind].kind>)...,
          item("Quit", 7 + static_cast<int>(kReportKindCount), screens::kReturn)};
}

// PRT_MENU: the reports menu, shaped like corvane's Contact Manager menu, in the middle of
// the screen.
const ReportsMenu& reports_menu() {
  static const ReportsMenu menu{MenuLayout{
                                    .rows = 19,
                                    .cols = 34,
                                    .row = 4,
                                    .col = 24,
                                    .base = attr(c::BrightWhite, c::Black),
                                    .frame = kFrame,
                                    .title = "Corvane - Reporting System",
                                    .title_col = 5,
                                    .help = "PRT_MAIN",
                                    .areas =
                                        {
                                            area(2, 2, 1, 32, kOnBlue),  // title row
                                            area(4, 2, 1, 32, kOnBlue),
                                            area(5, 2, 13, 5, kOnBlue),  // margins beside the panel
                                            area(5, 29, 13, 5, kOnBlue),
                                            area(18, 2, 1, 32, kOnBlue),
                                            area(5, 7, 13, 22, kPanel),
                                        },
                                },
                                report_items(std::make_index_sequence<kReportKindCount>())};
  return menu;
}

}  // namespace

int run_reports(Runtime& rt, const std::filesystem::path& dir, const ReportServices& services,
                std::vector<std::string> help_dirs) {
  ReportsApp app(rt, dir, services);
  try {
    rt.screen().clear(Rect{}, screens::kPlainScreen);
    rt.help().name("CORVPRT.HLP", std::move(help_dirs));
    rt.screen().set_override(std::nullopt);
    screens::run_menu(app, reports_menu());
  } catch (const ProgramExit& e) {
    return e.code;
  }
  return 0;
}

int run_screens() {
  int code = 0;
  try {
    std::vector<std::string> dirs = platform::install_dirs();
    CursesTerminal terminal;
    SystemClock clock;
    Runtime rt(terminal, clock);
    code = run_reports(rt, ".", ReportServices{}, std::move(dirs));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "corvprt: %s\n", e.what());
    return 255;
  }
  return code;
}

}  // namespace corvane::corvprt
