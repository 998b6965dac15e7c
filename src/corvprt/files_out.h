// Where the exports go: a file named on the command line (or standard output), and a vdir,
// one item a file, each written under a hidden temporary name and renamed into place so that
// a sync tool reading the directory meanwhile sees an item whole or not at all.
#pragma once

#include <filesystem>
#include <functional>
#include <initializer_list>
#include <ostream>
#include <string>
#include <string_view>

namespace corvane::corvprt {

// The stream an export writes to, asked for once the data files are open.
using OpenOut = std::function<std::ostream&()>;

// Runs write_all with the stream of target: standard output for "-", otherwise the file,
// made only when write_all asks for it. Throws Failure for a target that is one of the data
// files of the current directory, and when the file cannot be made or written.
void export_to(const std::string& target, const std::function<void(const OpenOut&)>& write_all);

// The files of one vdir: target/UID.EXT.
class VdirWriter {
 public:
  VdirWriter(std::filesystem::path target, std::string extension);

  // Makes the directory when missing; throws Failure when it cannot.
  void make_directory() const;

  // Writes the parts one after the other as target/UID.EXT, replacing an older file of that
  // UID only once complete. Throws Failure when it cannot be written.
  void write(const std::string& uid, std::initializer_list<std::string_view> parts) const;

 private:
  std::filesystem::path target_;
  std::string extension_;  // ".vcf"
  std::string suffix_;     // of the temporary names, this process's own
};

}  // namespace corvane::corvprt
