// What the import tests share: running the built corvprt in a directory, data directories
// made through the keyed files, and every record of a data file as text, field by field, for
// comparing two directories whole.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "../temp_dir.h"
#include "data/records.h"

namespace corvane::testing {

inline std::string read_all(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

inline void write_file(const std::filesystem::path& p, const std::string& text) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f << text;
}

inline std::string shell_quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

struct CommandRun {
  int code = -1;
  std::string out, err;
};

// Runs a shell command in dir, its output caught.
inline CommandRun run_in(const std::filesystem::path& dir, const std::string& command) {
  TempDir io;
  const std::string cmd = "cd " + shell_quoted(dir.string()) + " && " + command + " >" +
                          shell_quoted((io.path / "out").string()) + " 2>" +
                          shell_quoted((io.path / "err").string()) + " </dev/null";
  const int status = std::system(cmd.c_str());
  CommandRun r;
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = read_all(io.path / "out");
  r.err = read_all(io.path / "err");
  return r;
}

// Runs the built corvprt with args in dir.
inline CommandRun corvprt(const std::filesystem::path& dir, const std::vector<std::string>& args) {
  std::string cmd = shell_quoted(std::string(CORVANE_BINARY_DIR) + "/corvprt");
  for (const auto& a : args) cmd += " " + shell_quoted(a);
  return run_in(dir, cmd);
}

// Every file in dir with its bytes.
inline std::map<std::string, std::string> snapshot(const std::filesystem::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.is_regular_file()) files[e.path().filename().string()] = read_all(e.path());
  return files;
}

// An empty data directory as corvane makes it: all four files created, user field 1
// described as "Birthday" and field 8 as "Bor\x84", then filled by fill(files).
template <class Fill>
void make_data_dir(const std::filesystem::path& dir, Fill fill) {
  data::Files files(dir);
  for (platform::KeyedFile* f : files.all) {
    f->create();
    ASSERT_EQ(f->error_code(), 0) << f->display_name();
  }
  files.control.clear();
  data::put(files.CTL.USERD[1], "Birthday");
  data::put(files.CTL.USERD[8], "Bor\x84");
  files.control.add();
  ASSERT_EQ(files.control.error_code(), 0);
  fill(files);
  files.close_all();
}

inline void make_data_dir(const std::filesystem::path& dir) {
  make_data_dir(dir, [](data::Files&) {});
}

// Every record of one data file as a line of "FIELD=value" pairs, in the order of `key`,
// the lines sorted so that record numbers do not count: two directories holding the same
// records give the same text.
inline std::string records_of(const std::filesystem::path& dir, platform::KeyedFile& file) {
  std::vector<std::string> lines;
  file.open_read_only();
  EXPECT_EQ(file.error_code(), 0) << file.display_name() << " in " << dir;
  if (file.error_code()) return "<cannot open>";
  const platform::FileSpec& spec = file.spec();
  file.set_start(platform::RecordOrder);
  while (true) {
    file.next();
    if (file.error_code()) break;
    std::string line;
    for (const platform::FieldSpec& f : spec.fields) {
      for (int e = 0; e < f.count; ++e) {
        const unsigned char* at = file.buffer() + f.offset;
        std::string value;
        if (f.kind == platform::FieldKind::String || f.kind == platform::FieldKind::Memo) {
          at += static_cast<size_t>(e) * f.width;
          value = std::string(
              platform::rtrim(std::string_view(reinterpret_cast<const char*>(at), f.width)));
        } else if (f.kind == platform::FieldKind::Decimal && f.width > 9) {
          int64_t v;
          std::memcpy(&v, at + e * 8, 8);
          value = std::to_string(v);
        } else {
          int32_t v;
          std::memcpy(&v, at + e * 4, 4);
          value = std::to_string(v);
        }
        if (value.empty() || value == "0") continue;
        // A long memo shows as its length and a hash: a failure stays readable.
        if (value.size() > 100)
          value = std::to_string(value.size()) + " characters, hash " +
                  std::to_string(std::hash<std::string>{}(value));
        line += std::string(f.name) + (f.count > 1 ? "_" + std::to_string(e + 1) : "") + "=" +
                value + " ";
      }
    }
    lines.push_back(line);
  }
  EXPECT_EQ(file.error_code(), platform::err::EndOfFile) << file.display_name();
  file.close();
  std::sort(lines.begin(), lines.end());
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

inline std::string contacts_of(const std::filesystem::path& dir) {
  data::Files files(dir);
  return records_of(dir, files.contact);
}
inline std::string days_of(const std::filesystem::path& dir) {
  data::Files files(dir);
  return records_of(dir, files.appoint);
}
inline std::string notes_of(const std::filesystem::path& dir) {
  data::Files files(dir);
  return records_of(dir, files.notebook);
}

// The number of lines of text.
inline size_t line_count(const std::string& text) {
  return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

}  // namespace corvane::testing
