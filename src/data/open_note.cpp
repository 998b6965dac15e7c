/*
 * Turns the error a data file holds after a failed open into one sentence for the user, with
 * advice on what to do. A note the file brings along comes first; otherwise the error code chooses
 * the text, and for a read-only file or a missing path the disk is looked at again to name what
 * stands in the way. Each text leaves through one filter for control characters. The file must
 * still hold the error of that open when it is asked.
 */
#include "data/open_note.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/files/errors.h"

namespace corvane::data {

namespace fs = std::filesystem;
using platform::KeyedFile;
namespace err = platform::err;

namespace {

std::string name_of(const fs::path& p) {
  return p.filename().string();
}

// Bytes from 0x80 up stay, so names in UTF-8 survive; without the cast they would be negative
// where char is signed and turn into question marks.
std::string printable(std::string text) {
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  return text;
}

bool writable(const fs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return true;  // not there: not what stands in the way
  // access() alone says yes to root whatever the mode, so a file with no write bit at all is
  // called read-only too.
  return ::access(p.c_str(), W_OK) == 0 && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
}

std::string read_only_note(const KeyedFile& file) {
  for (const fs::path& p : {file.data_path(), file.key_path()}) {
    if (!writable(p))
      return name_of(p) + " is read-only; Corvane needs to write to it (chmod u+w " + name_of(p) +
             ")";
  }
  return "this directory cannot be written; Corvane needs to write beside " +
         name_of(file.data_path());
}

std::string note(const KeyedFile& file, Opener who, const platform::DirectoryLock* lock) {
  const std::string data = name_of(file.data_path()), key = name_of(file.key_path());
  if (!file.error_note().empty()) return file.error_note();
  switch (file.error_code()) {
    case err::FileLocked: {
      const long pid = lock ? lock->holder() : 0;
      return "another copy of Corvane" +
             (pid > 0 ? " (process " + std::to_string(pid) + ")" : std::string()) +
             " is using this directory; end it first, or run Corvane in another directory";
    }
    case err::FileOpenedReadOnly:
      return read_only_note(file);
    case err::InvalidKeyFile:
    case err::InvalidKeyDeclaration:
      return key + " is damaged; delete it and Corvane rebuilds it at the next start";
    case err::KeyFileMustBeRebuilt:
      if (who == Opener::Reporter) return "run corvane once to rebuild the keys of " + data;
      break;
    case err::InvalidDataFile:
      return data + " is not a Corvane data file; move it out of this directory";
    case err::DataFileMismatch:
      return data + " holds records of another layout than this version of Corvane uses";
    case err::FileNotFound:
      if (who == Opener::Reporter)
        return data + " not found: run corvprt in the directory that holds the data files";
      return data + " is missing; Corvane needs the one delivered with it";
    case err::PathNotFound:
      for (const fs::path& p : {file.data_path(), file.key_path()}) {
        std::error_code ec;
        // symlink_status looks at the link itself and exists follows it: a link whose target is
        // gone passes both tests, and a path that is simply missing goes on to the general text
        // below.
        if (!fs::is_symlink(fs::symlink_status(p, ec)) || fs::exists(p, ec)) continue;
        return name_of(p) + " links to " + fs::read_symlink(p, ec).string() +
               ", which is not there; mount the disk it is on, or remove the link";
      }
      break;
    default:
      break;
  }
  return "cannot open " + data + ": " + std::string(file.error_text()) + " (error " +
         std::to_string(file.error_code()) + ")";
}

}  // namespace

std::string open_failure_note(const KeyedFile& file, Opener who,
                              const platform::DirectoryLock* lock) {
  return printable(note(file, who, lock));
}

}  // namespace corvane::data
