// Whole-program runs against a failing disk: a data directory made from a template, the
// program started in it with every data file opened through the fault VFS, keys typed up to
// the moment before a write, the failure planned, the keys that write typed, and the screen
// that follows kept. Afterwards the directory is read the plain way (no fault VFS): what the
// files hold, whether they open, pass SQLite's integrity check, and whether every key agrees
// with the records.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "../shell/scenario.h"
#include "../sound_files.h"
#include "../temp_dir.h"
#include "data/records.h"
#include "platform/files/storage.h"
#include "platform/files/storage_vfs.h"
#include "platform/io/terminal.h"
#include "platform/ui/datetime.h"
#include "platform/ui/runtime.h"
#include "shell/shell.h"

namespace corvane::testing {

// What the disk holds of one data file: whether its key file is there, and every record
// (record number and buffer bytes, memo included) in record order.
struct FileImage {
  bool has_keys = false;
  std::vector<std::pair<int32_t, std::string>> records;
  friend bool operator==(const FileImage&, const FileImage&) = default;
};
// A failing comparison shows the record numbers and the text the records hold.
inline void PrintTo(const FileImage& f, std::ostream* os) {
  *os << (f.has_keys ? "keys," : "no keys,");
  for (const auto& [recno, bytes] : f.records) {
    std::string shown;
    for (char c : bytes)
      if (c >= 32 && c < 127 && !(c == ' ' && !shown.empty() && shown.back() == ' ')) shown += c;
    *os << " #" << recno << " [" << shown.substr(0, 60) << "]";
  }
}

// The four files, in the order of data::Files::all.
struct DirImage {
  FileImage files[4];
  friend bool operator==(const DirImage&, const DirImage&) = default;
};

inline const platform::FileSpec* const kSpecs[4] = {&data::kContactSpec, &data::kNotebookSpec,
                                                    &data::kAppointSpec, &data::kControlSpec};

// Reads one file the plain way and checks it: it opens (a missing key file is rebuilt, as
// the program's start would, and said in has_keys), both databases pass the integrity
// check, and every key holds exactly the entries its records call for, in key order.
// Failures are reported with `where`.
inline FileImage read_and_check(const fs::path& dir, const platform::FileSpec& spec,
                                const std::string& where) {
  FileImage image;
  std::vector<unsigned char> buffer(spec.record_size);
  platform::KeyedFile file(spec, dir, buffer.data());
  image.has_keys = spec.keys.empty() || fs::exists(file.key_path());
  file.open();
  if (!image.has_keys) {
    EXPECT_EQ(file.error_code(), platform::err::KeyFileMustBeRebuilt) << where;
    file.rebuild_keys();
  }
  EXPECT_EQ(file.error_code(), 0) << where << ": " << spec.stem << " opens: " << file.error_text();
  if (!file.is_open()) return image;

  file.set_start(platform::RecordOrder);
  for (file.next(); file.error_code() == 0; file.next())
    image.records.emplace_back(file.current(),
                               std::string(reinterpret_cast<char*>(buffer.data()), buffer.size()));
  EXPECT_EQ(file.error_code(), platform::err::EndOfFile) << where << ": " << spec.stem;

  expect_keys_agree(file, buffer.data(), where);
  file.close();
  EXPECT_EQ(integrity_of(file.data_path()), "ok") << where << ": " << spec.stem << ".DAT";
  if (!spec.keys.empty()) {
    EXPECT_EQ(integrity_of(file.key_path()), "ok") << where << ": " << spec.stem << ".KEY";
  }
  return image;
}

// The bytes of a file; empty when it is not there.
inline std::string bytes_of(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// True when the file's data and key file are byte for byte those in `pristine`, with no
// journal beside them: then it holds what it held there, and reading it again tells nothing.
inline bool untouched(const fs::path& dir, const fs::path& pristine,
                      const platform::FileSpec& spec) {
  for (const char* ext : {".DAT", ".KEY"}) {
    const std::string name = std::string(spec.stem) + ext;
    if (fs::exists(dir / (name + "-journal"))) return false;
    if (fs::exists(dir / name) != fs::exists(pristine / name)) return false;
    if (bytes_of(dir / name) != bytes_of(pristine / name)) return false;
  }
  return true;
}

// Every file of dir read and checked; where `known` (the image of the files in `pristine`)
// is given, a file left byte for byte as it was there is taken from it.
inline DirImage read_and_check(const fs::path& dir, const std::string& where,
                               const fs::path* pristine = nullptr,
                               const DirImage* known = nullptr) {
  DirImage image;
  for (int i = 0; i < 4; ++i) {
    if (pristine && known && untouched(dir, *pristine, *kSpecs[i]))
      image.files[i] = known->files[i];
    else
      image.files[i] = read_and_check(dir, *kSpecs[i], where);
  }
  return image;
}

// A directory of its own for one run (in memory, see temp_dir.h).
using ScratchDir = corvane::testing::TempDir;

// Copies every file of one directory into another.
inline void copy_files(const fs::path& from, const fs::path& to) {
  for (const auto& e : fs::directory_iterator(from))
    if (e.is_regular_file()) fs::copy_file(e.path(), to / e.path().filename());
}

// One run of the whole program in a directory, every data file opened through `vfs` (null:
// the default one), the help file found where the build put it. The keys queued before run()
// are typed first; then Program::at_idle says what comes next.
class FaultRun : public Program {
 public:
  FaultRun(const fs::path& dir, const char* vfs) : Program(dir) {
    use_vfs(vfs);
    help_dirs = {CORVANE_BINARY_DIR};
  }
};

}  // namespace corvane::testing
