// The help file and the help window. The program names the file once at start-up; the text
// is read the first time help is asked for. A missing or malformed file, or a topic the file
// lacks, shows a short "no help" text and never stops the program.
//
// File format (plain UTF-8 text): a line "[TOPIC]" starts a topic, the lines after it up to
// the next topic line are its text; lines before the first topic and lines starting with "#"
// in column 1 are comments. Topic names are compared without regard to case. Trailing blanks
// and blank lines at a topic's end are dropped, tabs stop every 8 columns, and a topic given
// twice keeps its first text.
//
// Only a regular file of at most kMaxHelpBytes is read: a FIFO, a device or a larger file is
// taken for a missing one, so that F1 can neither wait forever nor fill the memory.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace corvane::platform {

class Runtime;

// The largest help file read; the delivered one is a few kilobytes.
inline constexpr long long kMaxHelpBytes = 16LL << 20;

class HelpFile {
 public:
  // Names the help file for the rest of the run. It is looked for in the current directory,
  // then in each of the fallback directories (the directory the program was installed in).
  void name(std::string file_name, std::vector<std::string> fallback_dirs = {});
  const std::string& file_name() const { return file_name_; }

  // The text of a topic as CP437 lines, or nothing when the file or the topic is missing.
  std::optional<std::vector<std::string>> topic(std::string_view topic_name);
  // Whether the help file could be read (it is looked for again until it can).
  bool found();

 private:
  void load();
  std::string file_name_;
  std::vector<std::string> fallback_dirs_;
  bool loaded_ = false;
  // Topic name (upper case) to its text; a topic given twice keeps the first.
  std::unordered_map<std::string, std::vector<std::string>> topics_;
};

// Opens the help window over the screen for the topic, lets the user scroll it (arrows,
// PgUp, PgDn, Home, End) and closes it on Esc or Enter, giving the screen back cell for
// cell; the cursor and the last area written are as they were.
void show_help(Runtime& rt, std::string_view topic_name);

}  // namespace corvane::platform
