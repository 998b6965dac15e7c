// corvprt: the reporting program beside corvane. This part is its command line: the verbs
// that print an agenda or export the contacts, each run in the current directory, which
// holds the data files as it does for corvane. Reports, agendas and exports only read the
// data files, except that a write another program left unfinished (it was killed) is
// finished first when no copy of corvane holds the directory; import writes them.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "corvprt/agenda.h"
#include "corvprt/data_dir.h"
#include "corvprt/export.h"
#include "corvprt/files_out.h"
#include "corvprt/verbs.h"
#include "platform/ui/datetime.h"

namespace corvane::corvprt {
namespace {

// The usage text: the verbs of this file, then each module's own lines.
std::string usage() {
  std::string text =
      "usage: corvprt [VERB [ARGUMENTS]]\n"
      "\n"
      "Without a verb, on a terminal: the reports menu.\n"
      "Verbs (run in the directory that holds the data files):\n"
      "  agenda [DATE]          the calls due, appointments and open tasks of a day\n"
      "                         (DATE as YYYY-MM-DD or MM/DD/YY; default today)\n"
      "  export --vcard FILE    every contact as one vCard 4.0 file\n"
      "                         (FILE \"-\": standard output)\n"
      "  export --vdir DIR      every contact as DIR/UID.vcf, one card a file\n";
  text += kCalendarExportUsage;
  text += kImportUsage;
  text += kReportUsage;
  text += kSyncUsage;
  text +=
      "  --help                 this text\n"
      "  --version              the program's version\n";
  return text;
}

[[noreturn]] void usage_error(const std::string& why) {
  throw Failure(2, "corvprt: " + why + "\n" + usage());
}

int agenda(std::span<const std::string_view> args) {
  platform::SystemClock clock;
  const platform::Date today = clock.today();
  platform::Date date = today;
  if (args.size() > 1) usage_error("agenda takes one date at most");
  if (args.size() == 1) {
    const auto parsed = parse_agenda_date(args[0], platform::split_date(today).year);
    if (!parsed) usage_error("not a date: " + std::string(args[0]));
    date = *parsed;
  }
  write_agenda(".", date, std::cout);
  std::cout.flush();
  if (!std::cout) throw Failure(1, "corvprt: writing the agenda failed");
  return 0;
}

int export_contacts(std::span<const std::string_view> args) {
  if (!args.empty() && (args[0] == "--ical" || args[0] == "--ical-vdir"))
    return export_calendar_verb(args);
  if (args.size() != 2 || (args[0] != "--vcard" && args[0] != "--vdir"))
    usage_error("export takes --vcard FILE or --vdir DIR");
  const std::string target(args[1]);
  if (target.empty()) usage_error("export needs a file or directory name");
  size_t count = 0;
  if (args[0] == "--vdir")
    count = export_vdir(".", target);
  else
    export_to(target, [&](const OpenOut& open_out) { count = export_vcard(".", open_out); });
  std::cerr << "corvprt: " << count << (count == 1 ? " contact" : " contacts") << " exported to "
            << (target == "-" ? std::string("standard output") : target) << '\n';
  return 0;
}

int run(std::span<const std::string_view> args) {
  // Started without a verb from a terminal, as the main menu's "Reporting System" starts it.
  if (args.empty() && ::isatty(STDIN_FILENO) && ::isatty(STDOUT_FILENO)) return run_screens();
  if (args.empty()) usage_error("no verb given");
  const std::string_view verb = args[0];
  const auto rest = args.subspan(1);
  if (verb == "--help" || verb == "-h") {
    std::cout << usage();
    return 0;
  }
  if (verb == "--version") {
    std::cout << "corvprt 1.5\n";
    return 0;
  }
  if (verb == "agenda") return agenda(rest);
  if (verb == "export") return export_contacts(rest);
  if (verb == "import") return import_verb(rest);
  if (verb == "report") return report_verb(rest);
  if (verb == "sync") return sync_verb(rest);
  usage_error("unknown verb or option: " + std::string(verb));
}

}  // namespace
}  // namespace corvane::corvprt

int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  try {
    return corvane::corvprt::run(args);
  } catch (const corvane::corvprt::Failure& f) {
    std::cout.flush();
    std::cerr << f.what();
    if (std::string_view(f.what()).back() != '\n') std::cerr << '\n';
    return f.code;
  }
}
