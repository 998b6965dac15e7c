// What the corvprt tests share: running the built corvprt (or any command) in a directory
// with its output caught, data directories made through the keyed files, and every record
// of a data file as text, field by field, for comparing two directories whole.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "../temp_dir.h"
#include "data/records.h"
#include "platform/ui/datetime.h"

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

// Runs a shell command in dir, its output caught and nothing on its standard input.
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

// Runs the built corvprt with args in dir; env is put before the command ("PATH=... ").
inline CommandRun corvprt(const std::filesystem::path& dir, const std::vector<std::string>& args,
                          const std::string& env = "") {
  std::string cmd = env + shell_quoted(std::string(CORVANE_BINARY_DIR) + "/corvprt");
  for (const auto& a : args) cmd += " " + shell_quoted(a);
  return run_in(dir, cmd);
}

// A process of the built corvprt with args in dir, not waited for: nothing on its standard
// input, its output and errors into io/out and io/err, or nowhere when io is empty.
inline pid_t start_corvprt(const std::filesystem::path& dir, const std::vector<std::string>& args,
                           const std::filesystem::path& io = {}) {
  const std::string program = std::string(CORVANE_BINARY_DIR) + "/corvprt";
  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), args.begin(), args.end());
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  const auto sink = [&](const char* name) {
    return io.empty() ? ::open("/dev/null", O_WRONLY)
                      : ::open((io / name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  };
  const int in = ::open("/dev/null", O_RDONLY), out = sink("out"), err = sink("err");
  if (in < 0 || out < 0 || err < 0 || ::chdir(dir.c_str()) != 0) ::_exit(127);
  ::dup2(in, STDIN_FILENO);
  ::dup2(out, STDOUT_FILENO);
  ::dup2(err, STDERR_FILENO);
  std::vector<char*> c_argv;
  for (std::string& a : argv) c_argv.push_back(a.data());
  c_argv.push_back(nullptr);
  ::execv(program.c_str(), c_argv.data());
  ::_exit(127);
}

// Every file in dir with its bytes.
inline std::map<std::string, std::string> snapshot(const std::filesystem::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.is_regular_file()) files[e.path().filename().string()] = read_all(e.path());
  return files;
}

// ---- data directories ----

// All four data files created empty, as corvane makes them.
inline void create_data_files(data::Files& files) {
  for (platform::KeyedFile* f : files.all) {
    f->create();
    EXPECT_EQ(f->error_code(), 0) << f->display_name();
  }
}

// The control record, with the user fields of these numbers (1..8) described.
inline void describe_user_fields(data::Files& files, const std::map<int, std::string>& labels) {
  files.control.clear();
  for (const auto& [k, text] : labels) data::put(files.CTL.USERD[k], text);
  files.control.add();
  EXPECT_EQ(files.control.error_code(), 0);
}

struct Day {
  platform::Date date;
  std::map<int, std::string> slots;  // slot k = 1..48
  struct Task {
    std::string pr, code, text;
  };
  std::vector<Task> tasks = {};  // to-do rows 1, 2, ...
};

inline void add_day(data::Files& files, const Day& d) {
  files.appoint.clear();
  files.APP.DATE = d.date;
  for (const auto& [k, text] : d.slots) data::put(files.APP.DAILY[k], text);
  for (size_t i = 0; i < d.tasks.size(); ++i) {
    data::put(files.APP.PR_1[i + 1], d.tasks[i].pr);
    data::put(files.APP.CC_1[i + 1], d.tasks[i].code);
    data::put(files.APP.PDTL[i + 1], d.tasks[i].text);
  }
  files.appoint.add();
  EXPECT_EQ(files.appoint.error_code(), 0);
}

struct Note {
  std::string type;
  platform::Date date = 0;
  platform::Time time = 0;
  std::string description = {}, name = {}, company = {};
  std::string memo = {};  // the memo buffer's text: lines of 39 one after the other
};

// A memo of these lines, each padded to the text area's 39 columns.
inline std::string memo_of(const std::vector<std::string>& lines) {
  std::string m;
  for (const auto& l : lines) {
    std::string line = l;
    line.resize(data::kMemoLine, ' ');
    m += line;
  }
  return m;
}

inline void add_note(data::Files& files, const Note& n) {
  files.notebook.clear();
  data::NoteRecord& r = files.NTE;
  data::put(r.NOTE_TYPE, n.type);
  r.DATE = n.date;
  r.TIME = n.time;
  data::put(r.DESCRIPTION, n.description);
  data::put(r.NAME, n.name);
  data::put(r.COMPANY, n.company);
  data::put(r.NOTES, n.memo);
  files.notebook.add();
  EXPECT_EQ(files.notebook.error_code(), 0);
}

// An empty data directory as corvane makes it: all four files created, user field 1
// described as "Birthday" and field 8 as "Bor\x84", then filled by fill(files).
template <class Fill>
void make_data_dir(const std::filesystem::path& dir, Fill fill) {
  data::Files files(dir);
  create_data_files(files);
  describe_user_fields(files, {{1, "Birthday"}, {8, "Bor\x84"}});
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
