#include "corvprt/calendar_export.h"

#include <unistd.h>

#include <fstream>
#include <iostream>
#include <string>
#include <system_error>

#include "corvprt/data_dir.h"
#include "corvprt/export.h"
#include "corvprt/verbs.h"
#include "data/records.h"
#include "exchange/ical.h"

namespace corvane::corvprt {

namespace fs = std::filesystem;

const std::string_view kCalendarExportUsage =
    "  export --ical FILE     appointments, to-dos and day notes as one iCalendar file\n"
    "                         (FILE \"-\": standard output)\n"
    "  export --ical-vdir DIR\n"
    "                         the same as DIR/UID.ics, one component a file\n";

namespace {

using Write = std::function<void(const exchange::CalendarComponent&)>;

// Once the data files are open, calls start, then write for every component: the day records
// in date key order, then the day notes in date key order. Nothing is made outside before
// the data proved readable, so a run in the wrong directory leaves no empty export behind.
CalendarCounts each_component(const fs::path& dir, const std::function<void()>& start,
                              const Write& write) {
  data::Files files(dir);
  open_for_reading(files.appoint);
  open_for_reading(files.notebook);
  start();
  CalendarCounts counts;

  // Further records of one date (the key allows them) come next to the first in key order,
  // so the counters need remember only the current date.
  exchange::RepeatCounter days;
  platform::KeyedFile& appoint = files.appoint;
  appoint.set_start(data::AppointKey::KEY_DATE);
  while (true) {
    appoint.next();
    if (appoint.error_code() == platform::err::EndOfFile) break;
    check(appoint);
    const int occurrence = days.next(files.APP.DATE, "");
    for (const exchange::CalendarComponent& c : exchange::day_components(files.APP, occurrence)) {
      (c.kind == exchange::CalendarItem::Kind::Todo ? counts.todos : counts.events) += 1;
      write(c);
    }
  }

  exchange::RepeatCounter notes;
  platform::KeyedFile& notebook = files.notebook;
  notebook.set_start(data::NoteKey::KEY_DATE);
  while (true) {
    notebook.next();
    if (notebook.error_code() == platform::err::EndOfFile) break;
    check(notebook);
    if (data::text(files.NTE.NOTE_TYPE) != "A") continue;
    const std::string base = exchange::journal_uid(files.NTE);
    const std::string uid = exchange::numbered_uid(base, notes.next(files.NTE.DATE, base));
    write(exchange::journal_component(files.NTE, uid));
    ++counts.notes;
  }
  return counts;
}

std::string counts_text(const CalendarCounts& c) {
  auto n = [](size_t k, const char* one, const char* many) {
    return std::to_string(k) + " " + (k == 1 ? one : many);
  };
  return n(c.events, "appointment", "appointments") + ", " + n(c.todos, "to-do", "to-dos") +
         " and " + n(c.notes, "day note", "day notes");
}

[[noreturn]] void usage_error(const std::string& why) {
  throw Failure(2, "corvprt: " + why + "\nrun corvprt --help for the verbs and their arguments");
}

}  // namespace

CalendarCounts export_ical(const fs::path& dir, const std::function<std::ostream&()>& open_out) {
  std::ostream* out = nullptr;
  auto failed = [] { throw Failure(1, "corvprt: writing the calendar failed"); };
  const CalendarCounts counts = each_component(
      dir,
      [&] {
        out = &open_out();
        *out << exchange::calendar_head();
      },
      [&](const exchange::CalendarComponent& c) {
        *out << c.text;
        if (!*out) failed();
      });
  *out << exchange::calendar_tail();
  out->flush();
  if (!*out) failed();
  return counts;
}

CalendarCounts export_ical_vdir(const fs::path& dir, const fs::path& target) {
  std::error_code ec;
  const std::string suffix = ".tmp" + std::to_string(::getpid());
  const auto make_target = [&] {
    fs::create_directories(target, ec);
    if (ec || !fs::is_directory(target))
      throw Failure(1, "corvprt: cannot create " + target.string() + ": " + ec.message());
  };
  return each_component(dir, make_target, [&](const exchange::CalendarComponent& c) {
    const fs::path final_path = target / (c.uid + ".ics");
    // Hidden, so a sync tool reading the directory meanwhile never takes it for an item.
    const fs::path temp_path = target / ("." + c.uid + ".ics" + suffix);
    {
      std::ofstream f(temp_path, std::ios::binary | std::ios::trunc);
      f << exchange::calendar_head() << c.text << exchange::calendar_tail();
      f.flush();
      if (!f) {
        fs::remove(temp_path, ec);
        throw Failure(1, "corvprt: cannot write " + temp_path.string());
      }
    }
    fs::rename(temp_path, final_path, ec);
    if (ec) {
      std::error_code ignored;
      fs::remove(temp_path, ignored);
      throw Failure(1, "corvprt: cannot write " + final_path.string() + ": " + ec.message());
    }
  });
}

int export_calendar_verb(Args args) {
  if (args.size() != 2 || (args[0] != "--ical" && args[0] != "--ical-vdir"))
    usage_error("export takes --ical FILE or --ical-vdir DIR");
  const std::string target(args[1]);
  if (target.empty()) usage_error("export needs a file or directory name");
  CalendarCounts counts;
  if (args[0] == "--ical-vdir") {
    counts = export_ical_vdir(".", target);
  } else if (target == "-") {
    counts = export_ical(".", []() -> std::ostream& { return std::cout; });
  } else {
    if (is_data_file(".", target))
      throw Failure(1, "corvprt: " + target + " is a data file; export to another name");
    std::ofstream out;
    counts = export_ical(".", [&]() -> std::ostream& {
      out.open(target, std::ios::binary | std::ios::trunc);
      if (!out) throw Failure(1, "corvprt: cannot write " + target);
      return out;
    });
    out.close();
    if (!out) throw Failure(1, "corvprt: writing " + target + " failed");
  }
  std::cerr << "corvprt: " << counts_text(counts) << " exported to "
            << (target == "-" ? std::string("standard output") : target) << '\n';
  return 0;
}

}  // namespace corvane::corvprt
