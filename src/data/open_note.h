// What to tell the user when a data file would not open: what is wrong, naming the file that
// is (the key file, the lock file, a link's missing target), and what to do about it. Both
// programs say it from here; the reporting program gives its own advice where it differs.
#pragma once

#include <string>

#include "platform/files/storage.h"

namespace corvane::data {

enum class Opener {
  Organizer,  // corvane: the note goes to the terminal after the stop box
  Reporter,   // corvprt: the note is its error message, after "corvprt: "
};

// Why file could not be opened, from its error code and note. lock, when given, names the
// process that holds the directory. No byte of a path (a link's target is anybody's bytes)
// reaches the terminal as a control character.
std::string open_failure_note(const platform::KeyedFile& file, Opener who,
                              const platform::DirectoryLock* lock = nullptr);

}  // namespace corvane::data
