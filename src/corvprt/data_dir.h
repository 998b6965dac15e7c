// Opening the data files of the current directory for a report: read only, without the
// directory lock, so that corvprt runs beside a corvane that has the files open and never
// changes a byte of them. A file that cannot be opened becomes one line for the user.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "data/records.h"
#include "exchange/vcard.h"
#include "platform/files/storage.h"
#include "platform/ui/datetime.h"

namespace corvane::corvprt {

// Leaving the program with a message for stderr and an exit code (1: the data, 2: usage).
struct Failure : std::runtime_error {
  Failure(int exit_code, const std::string& message)
      : std::runtime_error(message), code(exit_code) {}
  int code;
};

// Opens file read only (KeyedFile::open_read_only) and installs a fatal report that ends
// the run through Failure. A write another program left unfinished in it is finished first
// (KeyedFile::finish_unfinished_write) when no running copy holds the directory. Throws
// Failure(1, ...) with a message naming the file when it does not open: a missing data file,
// keys to rebuild (46), an unfinished write it could not finish, or any other error code.
void open_for_reading(platform::KeyedFile& file);

// The message for a file whose open failed: what is wrong, naming the file that is (the
// key file, the lock file, ...), from the file's error code and note.
std::string cannot_open(const platform::KeyedFile& file);

// The message for data files that corvane holds while a verb wants to write them: which
// process, and to run the verb ("import", "sync") again once it has left.
std::string in_use_message(const data::Files& files, std::string_view verb);

// The user fields' descriptions, from the control file read only; none when it cannot be
// read (the fields then go undescribed).
exchange::UserLabels read_user_labels(data::Files& files);

// Throws Failure(1, ...) when the file's last operation failed with anything but the end
// of the file or a record not found.
void check(const platform::KeyedFile& file);

// Reads the next record in the order set: false at the end, and Failure (through check) when
// the read fails. `while (read_next(file)) { ... }` walks a key.
[[nodiscard]] bool read_next(platform::KeyedFile& file);

// Reads every contact into files.CON in `key` order and calls each(): first those in the
// key, then, in record order, those the key leaves out (a blank name, no company, no next
// call), so that a walk by any key meets every contact. The contacts of no name then come as
// one run of the blank name, which the UID numbering of the exchange formats relies on.
void each_contact(data::Files& files, platform::Key key, const std::function<void()>& each);

// The record numbers, in record order, of the contact notes of this name and company with
// this description (files.notebook open); one query first, as most contacts have none.
[[nodiscard]] std::vector<int32_t> contact_notes(data::Files& files, std::string_view name,
                                                 std::string_view company,
                                                 std::string_view description);

// A contact note in files.NTE, the buffer cleared first: of this name and company, with this
// description and memo, dated as the clock has it now. The caller adds it.
void make_contact_note(data::Files& files, std::string_view name, std::string_view company,
                       std::string_view description, std::string_view memo,
                       platform::Clock& clock);

}  // namespace corvane::corvprt
