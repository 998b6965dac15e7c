// G_OPENFILES: the start-up banner, and the opening of the four data files under it.
#include <string>

#include "platform/ui/dialogs.h"
#include "platform/ui/form.h"
#include "platform/ui/strings.h"
#include "screens/exit_note.h"
#include "screens/scheme.h"
#include "shell/shell.h"

namespace corvane::shell {

using namespace platform;
using screens::attr;
namespace c = platform::colour;

namespace {

// Draws the banner and opens each data file in turn beneath it, reporting progress on row 25. An
// open that fails is sorted by its error: some files end the program at once, damaged keys are
// rebuilt, a missing file is created, and anything else goes to the common stop routine. The order
// of these tests matters, since the fatal check comes before any repair is tried.
const ScreenDef kBanner{
    .rows = 16,
    .cols = 60,
    .base = attr(c::Yellow, c::Red),
    .elements =
        {
            area(2, 3, 14, 56, attr(c::BrightWhite, c::Blue)),
            // The title panel and its shadow.
            area(3, 13, 4, 36, attr(c::Black, c::LightGrey)),
            area(4, 49, 4, 1, attr(c::Black, c::Black)),
            area(7, 14, 1, 36, attr(c::Black, c::Black)),
            // The notice panel and its shadow.
            area(9, 6, 5, 50, attr(c::Black, c::LightGrey)),
            area(10, 56, 5, 1, attr(c::BrightWhite, c::Black)),
            area(14, 7, 1, 50, attr(c::BrightWhite, c::Black)),
            frame(1, 1, 16, 60),
            text(4, 14, "Corvane - Personal Contact Manager"),
            text(5, 20, "Version 1.5"),
            text(10, 6, centred("Your contacts, your calendar and your notes,", 50)),
            text(11, 6, centred("kept in files of your own, on your own disk.", 50)),
            text(12, 6, centred("(c) 2026 The Corvane developers. No warranty.", 50)),
        },
};

// Row 25: each message centred in the 80 columns and written whole, so it replaces the last.
void status(App& app, const std::string& message) {
  show(app.rt, 25, 1, centred(message, 80));
  // Presented before the caller starts its file work, so the message is already visible while a
  // slow open or rebuild runs.
  app.rt.present();
}

void clear_screen(App& app) {
  Screen& screen = app.rt.screen();
  screen.set_override(screens::kPlainScreen);
  screen.clear(Rect{}, screens::kPlainScreen);
  // The override is lifted again so that it does not stay in force for what is drawn next, such as
  // the banner.
  screen.set_override(std::nullopt);
}

}  // namespace

void G_OPENFILES(App& app) {
  clear_screen(app);
  Window banner(app.rt, kBanner);
  for (KeyedFile* file : app.files.all) {
    const std::string name(file->display_name());
    status(app, "OPENING FILE: " + name);
    file->open();
    if (file->error_text().empty()) continue;
    if (file->open_failure_is_fatal()) {
      // The exit note has to be set first, because the fatal report ends the program by unwinding
      // to run.
      app.rt.set_exit_note(screens::open_failure_note(app.files, *file));
      fatal_error(app.rt, "ERROR IN OPEN", file->error_code(), file->error_text());
    }
    if (file->error_code() == err::KeyFileMustBeRebuilt) {
      status(app, "REBUILDING KEY FILES FOR " + name);
      file->rebuild_keys();
      if (!file->error_text().empty()) {
        app.rt.set_exit_note(screens::fatal_note(*file, "ERROR IN BUILD", file->error_code(),
                                                 file->error_text()));
        fatal_error(app.rt, "ERROR IN BUILD", file->error_code(), file->error_text());
      }
      // Wipes the rebuilding message from row 25 in the banner's own colour.
      app.rt.screen().clear(Rect{25, 1, 1, 80}, banner.base_colour());
      continue;
    }
    // The control file is the exception: if it is missing, it is not created empty but falls
    // through to the stop below.
    if (file->error_code() == err::FileNotFound && file != &app.files.control) {
      file->create();  // a failure shows up later, in whatever uses the file
      continue;
    }
    screens::stop_at_open_failure(app.rt, app.files, *file);
  }
  clear_screen(app);
}

}  // namespace corvane::shell
