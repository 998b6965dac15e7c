// The state of one run of the program: the Session every screen needs (the run time and the
// two variables the screens share), and the data files with their record buffers. main (or a
// test) creates one App; every procedure takes it by reference, so a test can start a fresh
// program in the same process.
#pragma once

#include <cstdint>
#include <filesystem>

#include "data/records.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/runtime.h"
#include "screens/exit_note.h"

namespace corvane::screens {

// What a browse asks of an update form (add, change or delete the record in the buffer), and
// the form's answer: None once it has written the file.
enum class Request : int16_t { None = 0, Add = 1, Change = 2, Delete = 3 };

// What every screen needs, in any program on this run time: the run time itself, and the two
// variables the browses and the update forms share.
struct Session {
  explicit Session(platform::Runtime& runtime) : rt(runtime) { data::put(MessageText, ""); }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  platform::Runtime& rt;
  // The request from a browse to an update form, and the form's answer.
  Request RecordAction = Request::None;
  // The update forms' action message.
  char MessageText[30];
};

// Corvane's run: the screens' Session and the four data files with their record buffers.
struct App : Session {
  App(platform::Runtime& runtime, std::filesystem::path data_dir)
      : Session(runtime), files(std::move(data_dir)) {
    // A positioning or read in order that fails on the disk cannot be told to the screen
    // that asked for it: it ends the program through the fatal-error report.
    for (platform::KeyedFile* file : files.all)
      file->on_fatal(
          [&run = rt, file](std::string_view operation, int code, std::string_view text) {
            run.set_exit_note(fatal_note(*file, operation, code, text));
            platform::fatal_error(run, operation, code, text);
          });
  }

  data::Files files;

  // The pause counters of the two programs run from the main menu, kept between calls.
  int16_t WpPause = 0;
  int16_t PrtPause = 0;
};

// A screen procedure that takes nothing but the run.
using Procedure = void (*)(App&);
// A screen procedure that takes the date it works on (0 when the caller has none).
using DatedProcedure = void (*)(App&, int32_t date);

}  // namespace corvane::screens
