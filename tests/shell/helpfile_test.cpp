// The delivered help file: one topic for every window that names a help topic, each short
// enough for the help window, in characters the display has, and each telling the user the
// stand-in keys for terminals that cannot send Ctrl-Enter and Ctrl-Esc.
//
// The file is parsed here on its own terms (topic lines, comments, text lines) rather than
// through the program's reader, so that a fault in either shows up separately.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/io/cp437.h"

namespace corvane::platform {
namespace {

constexpr size_t kHelpWidth = 56;

// Every help topic a window asks for (MAIN ... TODO_PROC). The two user-field browses share
// HLP_GETY.
const std::vector<std::string> kTopics = {
    "HLP_MAIN", "HLP_GETR", "HLP_GETD", "HLP_GETN", "HLP_GETC", "HLP_GETY", "ADD_RECD",
    "CON_NB",   "NTE_DESC", "NTE_NAME", "NTE_COMP", "NTE_DATE", "CNB_ADD",  "HLP_NB",
    "NB_DATE",  "NB_NAME",  "NB_COMP",  "NB_DESC",  "NB_ADD",   "NB_APPT",  "APN_DATE",
    "APN_NAME", "APN_COMP", "APN_DESC", "APN_ADD",  "HLP_OPT",  "HLP_USF",  "HLP_SWP",
    "HLP_CAL",  "HLP_APT",  "HLP_TOD",
};

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

struct Topic {
  std::string name;  // as written in the file
  int line = 0;      // line number of the "[NAME]" line
  std::vector<std::string> text;
};

struct HelpText {
  std::vector<std::string> lines;  // every line of the file, without line ends
  std::vector<Topic> topics;       // in file order
};

// "[NAME]" alone on the line from column 1 starts a topic; lines starting with '#' and
// lines before the first topic are comments.
bool topic_line(const std::string& line, std::string& name) {
  if (line.size() < 3 || line.front() != '[' || line.back() != ']') return false;
  name = line.substr(1, line.size() - 2);
  return name.find_first_of("[]") == std::string::npos;
}

HelpText load() {
  std::ifstream in(std::string(CORVANE_SOURCE_DIR) + "/help/CORVANE.HLP", std::ios::binary);
  EXPECT_TRUE(in) << "help/CORVANE.HLP cannot be read";
  std::stringstream buf;
  buf << in.rdbuf();
  HelpText h;
  std::string line;
  std::istringstream lines(buf.str());
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    h.lines.push_back(line);
    std::string name;
    if (topic_line(line, name)) {
      h.topics.push_back({name, static_cast<int>(h.lines.size()), {}});
    } else if (!h.topics.empty() && !(!line.empty() && line[0] == '#')) {
      h.topics.back().text.push_back(line);
    }
  }
  return h;
}

const HelpText& help() {
  static const HelpText h = load();
  return h;
}

TEST(HelpFile, HasEveryWindowTopicExactlyOnceAndNoOther) {
  std::map<std::string, int> seen;
  for (const auto& t : help().topics) ++seen[upper(t.name)];
  for (const auto& name : kTopics) {
    EXPECT_EQ(seen[name], 1) << name << " should appear exactly once";
  }
  for (const auto& [name, count] : seen) {
    EXPECT_NE(std::find(kTopics.begin(), kTopics.end(), name), kTopics.end())
        << "topic " << name << " belongs to no window";
  }
}

TEST(HelpFile, EveryTopicHasText) {
  for (const auto& t : help().topics) {
    const bool has_text = std::any_of(t.text.begin(), t.text.end(), [](const std::string& l) {
      return l.find_first_not_of(" \t") != std::string::npos;
    });
    EXPECT_TRUE(has_text) << t.name << " (line " << t.line << ") is empty";
  }
}

// Each line must decode as UTF-8, every character must exist in code page 437, and no text
// line may be wider than the help window.
TEST(HelpFile, LinesAreValidUtf8InCodePage437AndFitTheWindow) {
  const auto& lines = help().lines;
  ASSERT_FALSE(lines.empty());
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    const int number = static_cast<int>(i) + 1;
    size_t chars = 0;
    std::string_view rest(line);
    while (!rest.empty()) {
      char32_t ch = 0;
      const size_t len = decode_utf8(rest, ch);
      ASSERT_GT(len, 0u);
      // decode_utf8 reports a malformed byte as U+FFFD of length 1; a real U+FFFD is 3 bytes.
      EXPECT_FALSE(ch == U'\uFFFD' && len == 1)
          << "line " << number << ": malformed UTF-8 at byte " << (line.size() - rest.size());
      EXPECT_TRUE(ch >= 0x20 && unicode_to_cp437(ch).has_value())
          << "line " << number << ": U+" << std::hex << static_cast<uint32_t>(ch)
          << " is not a printable code page 437 character";
      rest.remove_prefix(len);
      ++chars;
    }
    EXPECT_LE(chars, kHelpWidth) << "line " << number << " is " << chars
                                 << " characters wide: " << line;
  }
}

TEST(HelpFile, EveryTopicNamesTheStandInKeys) {
  for (const auto& t : help().topics) {
    std::string all;
    for (const auto& l : t.text) all += l + "\n";
    EXPECT_NE(all.find("F10"), std::string::npos) << t.name << " does not mention F10";
    EXPECT_NE(all.find("F12"), std::string::npos) << t.name << " does not mention F12";
  }
}

}  // namespace
}  // namespace corvane::platform
