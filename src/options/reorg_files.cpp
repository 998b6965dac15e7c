// REORG_FILES: compacts CONTACT, NOTEBOOK (its memo with it) and APPOINT one after the other,
// naming the file being worked on in a line of the options menu's window. CONTROL is never
// compacted: it holds one record that is only ever rewritten.
#include <string_view>

#include "options/options.h"
#include "screens/exit_note.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/form.h"
#include "platform/ui/strings.h"

namespace corvane::options {

namespace {

// The progress line, in screen positions: below the options menu's item panel and its shadow,
// so it shows in the menu's base colour.
constexpr int kMessageRow = 16;
constexpr int kMessageCol = 10;
constexpr int kMessageWidth = 30;

constexpr std::string_view kPackFailed = "ERROR IN PACK";

// Every message is written at the full width, so it wipes out the one before it.
void show_message(App& app, std::string_view message) {
  platform::show(app.rt, kMessageRow, kMessageCol, platform::centred(message, kMessageWidth));
  // Nothing waits for a key while a large file is compacted: show the line now.
  app.rt.present();
}

// A compaction that fails leaves the file closed with its old data (or, past the first
// rename, the new data with keys to be rebuilt on the next open); the program cannot go on
// without the file, so the failure ends it.
void pack(App& app, platform::KeyedFile& file) {
  file.compact();
  if (file.error_code() != 0) {
    app.rt.set_exit_note(screens::fatal_note(file, kPackFailed, file.error_code(),
                                             file.error_text()));
    platform::fatal_error(app.rt, kPackFailed, file.error_code(), file.error_text());
  }
}

}  // namespace

void REORG_FILES(App& app) {
  show_message(app, "REORGANIZING CONTACT FILE");
  pack(app, app.files.contact);
  show_message(app, "REORGANIZING NOTEBOOK FILE");
  pack(app, app.files.notebook);
  show_message(app, "REORGANIZING APPOINT FILE");
  pack(app, app.files.appoint);
  show_message(app, "");
}

}  // namespace corvane::options
