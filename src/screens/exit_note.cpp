/*
 * Builds the texts for a data file that ends the run, and holds the user at the stop box when a
 * file won't open, leaving the reason with the run time to be printed once the terminal is given
 * back.
 */
#include "screens/exit_note.h"

#include <filesystem>

#include "data/open_note.h"
#include "platform/ui/dialogs.h"

namespace corvane::screens {

namespace fs = std::filesystem;
using platform::KeyedFile;
namespace err = platform::err;

namespace {

std::string name_of(const fs::path& p) {
  return p.filename().string();
}

}  // namespace

std::string open_failure_note(const data::Files& files, const KeyedFile& file) {
  return data::open_failure_note(file, data::Opener::Organizer, &files.lock);
}

void stop_at_open_failure(platform::Runtime& rt, const data::Files& files, const KeyedFile& file) {
  const std::string message = "Cannot Open " + std::string(file.display_name()) +
                              " - Error: " + std::string(file.error_text());
  // Set before the loop, which has no exit of its own: the run can end only from inside stop_box,
  // so a note set any later would be lost.
  rt.set_exit_note(open_failure_note(files, file));
  for (;;) platform::stop_box(rt, message);
}

std::string fatal_note(const KeyedFile& file, std::string_view operation, int code,
                       std::string_view text) {
  std::string note = std::string(operation) + " on " + name_of(file.data_path()) + ": " +
                     std::string(text) + " (error " + std::to_string(code) + ")";
  if (!file.error_note().empty()) note += ": " + file.error_note();
  // Both codes concern the key file, so the advice names key_path(), while the line above names
  // the data file, which must be kept.
  if (code == err::InvalidKeyFile || code == err::KeyFileMustBeRebuilt)
    note += "; delete " + name_of(file.key_path()) + " and Corvane rebuilds it at the next start";
  return note;
}

}  // namespace corvane::screens
