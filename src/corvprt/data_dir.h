// Opening the data files of the current directory for a report: read only, without the
// directory lock, so that corvprt runs beside a corvane that has the files open and never
// changes a byte of them. A file that cannot be opened becomes one line for the user.
#pragma once

#include <stdexcept>
#include <string>

#include "platform/files/storage.h"

namespace corvane::corvprt {

// Leaving the program with a message for stderr and an exit code (1: the data, 2: usage).
struct Failure : std::runtime_error {
  Failure(int exit_code, const std::string& message)
      : std::runtime_error(message), code(exit_code) {}
  int code;
};

// Opens file read only (KeyedFile::open_read_only) and installs a fatal report that ends
// the run through Failure. Throws Failure(1, ...) with a message naming the file when it
// does not open: a missing data file, keys to rebuild (46), or any other error code.
void open_for_reading(platform::KeyedFile& file);

// Throws Failure(1, ...) when the file's last operation failed with anything but the end
// of the file or a record not found.
void check(const platform::KeyedFile& file);

}  // namespace corvane::corvprt
