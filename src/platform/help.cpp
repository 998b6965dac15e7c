// Stand-in until the help window lands: no topic is ever found and nothing is shown.
#include "platform/help.h"

namespace corvane::platform {

void HelpFile::name(std::string file_name, std::vector<std::string> fallback_dirs) {
  file_name_ = std::move(file_name);
  fallback_dirs_ = std::move(fallback_dirs);
  loaded_ = false;
}

std::optional<std::vector<std::string>> HelpFile::topic(std::string_view) { return std::nullopt; }

void HelpFile::load() { loaded_ = true; }

void show_help(Runtime&, std::string_view) {}

}  // namespace corvane::platform
