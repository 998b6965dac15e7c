// A help file's text, as whoever edits CORVANE.HLP may leave it: written to a file, read,
// and each of its topics (and one it lacks) shown in the help window and scrolled through.
//
// What must hold: the documented shape of a topic's text (no trailing blanks, no blank
// line at the end), and the help window gives the screen back cell for cell, cursor too.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_dir.h"
#include "platform/io/keys.h"
#include "platform/io/terminal.h"
#include "platform/ui/datetime.h"
#include "platform/ui/help.h"
#include "platform/ui/runtime.h"
#include "platform/ui/screen.h"

namespace {

namespace cp = corvane::platform;

[[noreturn]] void fail(const char* what, std::string_view topic) {
  std::fprintf(stderr, "%s (topic \"%.*s\")\n", what, static_cast<int>(topic.size()), topic.data());
  std::abort();
}

// The names of the first few "[NAME]" lines, as the file spells them.
std::vector<std::string> topic_names(std::string_view text) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < text.size() && out.size() < 4) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    if (line.size() >= 3 && line.front() == '[') {
      const size_t close = line.find(']');
      if (close != std::string_view::npos) out.emplace_back(line.substr(1, close - 1));
    }
    at = end + 1;
  }
  return out;
}

void show_and_scroll(cp::Runtime& rt, cp::ScriptedTerminal& term, const std::string& topic) {
  const std::vector<cp::Cell> before = rt.screen().cells();
  const int row = rt.screen().cursor_row(), col = rt.screen().cursor_col();
  term.push({cp::key::End, cp::key::Up, cp::key::PgUp, cp::key::Down, cp::key::PgDn, cp::key::Home,
             'x', cp::key::Esc});
  cp::show_help(rt, topic);
  if (rt.screen().cells() != before) fail("the help window left the screen changed", topic);
  if (rt.screen().cursor_row() != row || rt.screen().cursor_col() != col)
    fail("the help window moved the cursor", topic);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string path = (corvane::fuzz::scratch_dir() / "FUZZ.HLP").string();
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
  }

  cp::ScriptedTerminal term;
  cp::FixedClock clock(0, 0);
  cp::Runtime rt(term, clock);
  rt.screen().write(1, 1, "Corvane", 0x1F);  // something under the window to give back
  rt.screen().set_cursor(12, 40);
  rt.help().name(path);
  if (!rt.help().found()) fail("a help file that is there was not found", "");

  std::vector<std::string> names = topic_names(text);
  names.push_back("NO SUCH TOPIC");
  for (const std::string& name : names) {
    if (auto lines = rt.help().topic(name)) {
      for (const std::string& l : *lines)
        if (!l.empty() && l.back() == ' ') fail("a line of help ends in a blank", name);
      if (!lines->empty() && lines->back().empty()) fail("a topic ends in a blank line", name);
    }
    show_and_scroll(rt, term, name);
  }
  return 0;
}
