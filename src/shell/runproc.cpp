// RUN_WP, RUN_PRT and G_RUNPROC: leaving the program for the word processor or the reporting
// program and coming back. The data files are closed while the other program runs (it may
// use them, and the directory lock is let go), and opened again afterwards; a file that will
// not open again only shows up as an error in whatever uses it later, unless another copy of
// Corvane took the directory meanwhile: then this one stops, as a second copy does at start.
#include <chrono>
#include <cstring>
#include <string>

#include "platform/files/errors.h"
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

constexpr uint8_t kAnnounce = attr(c::BrightWhite, c::Brown);

// The word processor's message box shows the command it runs.
struct Announced {
  data::Text<30> WP_COMMAND;
};

ScreenDef announcing(std::string title, bool with_command) {
  ScreenDef def{
      .rows = 6,
      .cols = 37,
      .row = 9,
      .col = 21,
      .base = kAnnounce,
      .elements = {frame(1, 1, 6, 37), text(2, 6, std::move(title))},
  };
  if (with_command) def.elements.push_back(string_field(4, 5, 30, &Announced::WP_COMMAND));
  return def;
}

const ScreenDef kWordProcessorWindow = announcing("Running Word Processor", true);
const ScreenDef kReportingWindow = announcing("Running Reporting System", false);

// The whole screen, cleared, for the other program to start on.
const ScreenDef kRunWindow{
    .rows = 25, .cols = 80, .row = 1, .col = 1, .base = attr(c::LightGrey, c::Black)};

// The pause before the run, in which the announcing window can be read: counting from
// counter to the full count takes kFullPause.
constexpr int16_t kFullCount = 1000;
constexpr std::chrono::milliseconds kFullPause{250};

void count_up(App& app, int16_t& counter) {
  if (counter < kFullCount) app.rt.pause(kFullPause * (kFullCount - counter) / kFullCount);
  counter = kFullCount;
}

// Whether another process holds the data directory: none of its files is open here, and its
// lock cannot be taken.
bool directory_taken(App& app) {
  for (const KeyedFile* file : app.files.all)
    if (file->is_open()) return false;  // then this copy holds the lock
  DirectoryLock probe(app.files.contact.data_path().parent_path(), data::kLockFileName);
  const int code = probe.acquire();
  if (code == err::None) probe.release();
  return code == err::FileLocked;
}

void reopen_files(App& app) {
  // Each failure is kept in its file's error code for the next use to meet, but one: the
  // directory lock was let go for the other program, and a copy of Corvane started
  // meanwhile holds the directory now. Going on would leave every file closed and every
  // save failing, so this copy stops as a second copy stops at start-up.
  if (app.files.open_all()) return;
  for (const KeyedFile* file : app.files.all)
    if (file->error_code() == err::FileLocked && directory_taken(app))
      screens::stop_at_open_failure(app.rt, app.files, *file);
}

void run_from_main(App& app, std::string_view command, ProgramSearch where) {
  app.files.close_all();
  Window run(app.rt, kRunWindow);
  app.rt.screen().set_cursor(25, 1);
  app.rt.run_program(command, where);
}

}  // namespace

void G_RUNPROC(App& app, std::string_view command) {
  run_from_main(app, command, ProgramSearch::Path);
}

void RUN_WP(App& app) {
  int16_t& counter = app.WpPause;
  counter = 1;
  Announced a;
  Window w(app.rt, kWordProcessorWindow, {a});
  app.files.control.get(1);  // on failure the buffer keeps what it held
  std::memcpy(a.WP_COMMAND, app.files.CTL.WP_PATH, sizeof a.WP_COMMAND);
  w.display();
  count_up(app, counter);
  G_RUNPROC(app, std::string_view(a.WP_COMMAND, sizeof a.WP_COMMAND));
  show(app.rt, 10, 26, "Leaving Word Processor");
  app.rt.present();
  reopen_files(app);
}

void RUN_PRT(App& app) {
  Window w(app.rt, kReportingWindow);
  count_up(app, app.PrtPause);
  // The reporting program is delivered with this one: it is looked for beside it and never
  // in the data directory.
  run_from_main(app, "CORVPRT.EXE", ProgramSearch::InstalledFirst);
  show(app.rt, 10, 26, "Leaving Reporting System");
  app.rt.present();
  reopen_files(app);
}

}  // namespace corvane::shell
