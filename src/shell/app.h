// The state of one run of the program: the run time, the data files with their record
// buffers, the two variables the screens share, and what each procedure keeps from one call
// to the next. main (or a test) creates one App and calls run().
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "data/records.h"
#include "platform/runtime.h"

namespace corvane::shell {

struct App {
  App(platform::Runtime& runtime, std::filesystem::path data_dir)
      : rt(runtime), files(std::move(data_dir)) {
    data::put(MessageText, "");
    data::put(main_menu_choice, "");
  }
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  platform::Runtime& rt;
  data::Files files;

  // The request from a browse to an update form (1 add, 2 change, 3 delete) and the form's
  // answer (0 when it wrote the file).
  int16_t RecordAction = 0;
  // The update forms' action message.
  char MessageText[30];

  // Kept between calls of MAIN: the text of the item last chosen.
  char main_menu_choice[32];
};

// The main body: runs the program procedure and returns the exit code (0, or 255 after a
// fatal-error report). help_dirs are where the help file is looked for after the current
// directory (the directory the program was installed in).
int run(App& app, std::vector<std::string> help_dirs = {});

// The program procedure: clears the screen, names the help file, opens the files, and runs
// the main menu until the user quits.
void program_procedure(App& app, std::vector<std::string> help_dirs);

// Opens the four data files under the start-up banner; returns only when all four are open.
void G_OPENFILES(App& app);

// The main menu loop; returning from it ends the program.
void MAIN(App& app);

}  // namespace corvane::shell
