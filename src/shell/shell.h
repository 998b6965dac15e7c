// The application shell: the main body, the program procedure, the opening of the data files
// and the main menu. main (or a test) creates one App and calls run().
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "screens/app.h"

namespace corvane::shell {

using screens::App;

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

// Runs a command on a cleared screen with the data files closed, and shows the screen as it
// was again when it ends. The caller opens the files again.
void G_RUNPROC(App& app, std::string_view command);
// The main menu's "Word Processor" (the command stored in the control record) and
// "Reporting System" (the reporting program delivered beside this one).
void RUN_WP(App& app);
void RUN_PRT(App& app);

}  // namespace corvane::shell
