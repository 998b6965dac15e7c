// Inside corvprt's screens: the state of one run of the reports menu, and the procedure
// behind each of its report items.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "corvprt/report.h"
#include "corvprt/screens.h"
#include "screens/app.h"

namespace corvane::corvprt {

// One report form's variables, kept from one call to the next so that the form opens with
// what the user chose last. Single letters are the choices the form's legends list.
struct ReportChoices {
  bool fresh = true;      // not opened yet: the dates still to be set to today
  char order[1] = {'N'};  // N name, C company, D next call
  char across[1] = {'1'};
  char sheet[5];  // labels on PDF: a sheet of kLabelSheets, blank for the paper's own
  char start[2];  // and the label of the first sheet to begin at (blank: 1)
  int32_t from = 0, to = 0;
  char which[1] = {'G'};  // G general, C contact, D day
  char name[30], company[30];
  int32_t day = 0;
  char destination[1] = {'S'};  // S screen, T text, P printer, A PDF A4, L PDF Letter, C CSV
  char file[60];
};

// The run of the reports menu: the screens' Session, with the directory (whose data files the
// reports open read only, each time), the services and the forms' choices.
struct ReportsApp : screens::Session {
  ReportsApp(platform::Runtime& runtime, std::filesystem::path data_dir,
             const ReportServices& report_services)
      : Session(runtime), dir(std::move(data_dir)), services(report_services) {}

  std::filesystem::path dir;
  const ReportServices& services;
  ReportChoices choices[9];  // by ReportKind
};

// REPORT_FORM: the choices of one report, then the report made and sent where they say.
// Returns to the menu after Esc, a report shown and left, or a file written; a report that
// fails is told in a message and the form is offered again.
void REPORT_FORM(ReportsApp& app, ReportKind kind);

// A message window over the screen until a key is pressed (Ctrl-Esc ends the program).
// title and text are UTF-8; the text is wrapped, a leading "corvprt: " dropped.
void show_message(platform::Runtime& rt, std::string_view title, std::string_view text);

}  // namespace corvane::corvprt
