// Where the exports go: a file named on the command line (or standard output), and a vdir,
// one item a file. Every file is written under a hidden temporary name beside the one it
// replaces and renamed into place once whole, so a failure (a full disk, a kill) leaves the
// old file as it was, and a sync tool reading a vdir meanwhile sees an item whole or not at
// all. A temporary file is always a new one (O_CREAT|O_EXCL|O_NOFOLLOW): a link planted at
// its name is never followed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::corvprt {

// The stream an export writes to, asked for once the data files are open.
using OpenOut = std::function<std::ostream&()>;

// Runs write_all with the stream of target: standard output for "-", otherwise the file,
// made only when write_all asks for it and put in place only when write_all returns and the
// whole text is on the disk. A target that is a link is replaced where it points (the link
// stays). Throws Failure before write_all runs for a target that is one of the data files of
// the current directory, that is not a regular file (a FIFO, a device, a directory), or a
// link that leads nowhere; and when the file cannot be made or written (the old one then
// stays as it was).
void export_to(const std::string& target, const std::function<void(const OpenOut&)>& write_all);

// Writes all of text to fd, again after a short write or an interrupted one: 0, or the errno
// of the write that failed (ENOSPC for a write that took nothing).
int write_fully(int fd, std::string_view text);

// A file replaced whole: open() makes a new temporary file beside the file path names (a
// link's target), commit() syncs it and renames it over that file. Destroyed uncommitted, the
// temporary file goes and the file stays as it was.
class WholeFile {
 public:
  // Throws Failure when path is not a regular file or missing (see export_to); `shown` names
  // it in messages.
  WholeFile(const std::filesystem::path& path, std::string shown);
  ~WholeFile();
  WholeFile(const WholeFile&) = delete;
  WholeFile& operator=(const WholeFile&) = delete;

  // requires: not opened yet. Throws Failure when the temporary file cannot be made.
  std::ostream& open();
  // requires: open(). Throws Failure when the text cannot be written whole or put in place.
  void commit();
  // Whether a write to the stream failed (commit then throws, saying why).
  [[nodiscard]] bool failed() const;

  struct Stream;

 private:

  std::filesystem::path real_;  // the file replaced: path, its links followed
  std::string shown_;
  std::filesystem::path temp_;
  std::unique_ptr<Stream> out_;
  bool committed_ = false;
};

// The files of one vdir: target/UID.EXT. The names written are listed in target/.corvane,
// so that the next export into the directory removes the files it wrote for items that are
// gone; files it did not write are never touched.
class VdirWriter {
 public:
  VdirWriter(std::filesystem::path target, std::string extension);
  // Unfinished (an export that failed): nothing is removed, and the list keeps both the
  // names it held and those written meanwhile.
  ~VdirWriter();
  VdirWriter(const VdirWriter&) = delete;
  VdirWriter& operator=(const VdirWriter&) = delete;

  // Throws Failure before anything is read when target exists and is not a directory.
  void check_target() const;

  // Makes the directory when missing and starts the new list; throws Failure when it cannot.
  void make_directory();

  // requires: make_directory(). Writes the parts one after the other as target/UID.EXT,
  // replacing an older file of that UID only once complete. Throws Failure when it cannot
  // be written.
  void write(const std::string& uid, std::initializer_list<std::string_view> parts);

  // requires: make_directory(), and every item written. Removes the files the last export
  // listed that this one did not write, and puts the new list in place. Throws Failure when
  // the list cannot be written (the items are in place all the same).
  void finish();

  static constexpr const char* kListName = ".corvane";

 private:
  // Calls each with every name the list at target/.corvane holds (none when it is missing or
  // not a plain file), each a plain file name of this vdir, one at a time.
  void each_listed(const std::function<void(const std::string&)>& each) const;

  std::filesystem::path target_;
  std::string extension_;  // ".vcf"
  std::unique_ptr<WholeFile> list_;  // the new list, written as the items are
  std::ostream* list_out_ = nullptr;
  std::vector<uint64_t> written_;  // hashes of the names written
  bool finished_ = false;
};

}  // namespace corvane::corvprt
