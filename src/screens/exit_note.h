// The plain line written to the terminal after the program has given it back, when a data
// file ended the run: what happened, in the file's real name, and what to do about it. The
// screens' own texts stay as they are; this is for the shell the user comes back to.
#pragma once

#include <string>
#include <string_view>

#include "data/records.h"
#include "platform/ui/runtime.h"

namespace corvane::screens {

// Why file, one of files', could not be opened (its error code as open() left it).
std::string open_failure_note(const data::Files& files, const platform::KeyedFile& file);

// The stop box for file, one of files', that would not open ("Cannot Open CONTACT - Error:
// ..."), shown again after every Enter until the user ends the program from it; the note
// for the terminal afterwards says why (open_failure_note). As the start-up stops.
[[noreturn]] void stop_at_open_failure(platform::Runtime& rt, const data::Files& files,
                                       const platform::KeyedFile& file);

// A fatal-error report about file: the operation, the error and the file's name.
std::string fatal_note(const platform::KeyedFile& file, std::string_view operation, int code,
                       std::string_view text);

}  // namespace corvane::screens
