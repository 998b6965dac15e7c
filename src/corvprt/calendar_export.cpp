#include "corvprt/calendar_export.h"

#include <iostream>
#include <string>

#include "corvprt/data_dir.h"
#include "corvprt/files_out.h"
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
// in date key order, then the day notes in date key order, then the undated ones. Nothing is made outside before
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
  auto day = [&] {
    const int occurrence = days.next(files.APP.DATE, "");
    for (const exchange::CalendarComponent& c : exchange::day_components(files.APP, occurrence)) {
      (c.kind == exchange::CalendarItem::Kind::Todo ? counts.todos : counts.events) += 1;
      write(c);
    }
  };
  // The notes of date 0 come both first in the key (those with a time) and at the end: their
  // count goes on from one to the other, so that no two share a UID.
  exchange::RepeatCounter notes, notes_of_no_date;
  auto note = [&] {
    if (data::text(files.NTE.NOTE_TYPE) != "A") return;
    const std::string base = exchange::journal_uid(files.NTE);
    exchange::RepeatCounter& counter = files.NTE.DATE == 0 ? notes_of_no_date : notes;
    const std::string uid = exchange::numbered_uid(base, counter.next(files.NTE.DATE, base));
    write(exchange::journal_component(files.NTE, uid));
    ++counts.notes;
  };

  platform::KeyedFile& appoint = files.appoint;
  appoint.set_start(data::AppointKey::KEY_DATE);
  while (read_next(appoint)) day();
  platform::KeyedFile& notebook = files.notebook;
  notebook.set_start(data::NoteKey::KEY_DATE);
  while (read_next(notebook)) note();

  // Then what the date keys leave out, in record order: the to-dos of no day (a record of
  // date 0) and the day notes of no date and no time, both of which an import makes from
  // entries without a date. The selections spare reading the dated records.
  {
    const platform::KeySelection undated(appoint, platform::RecordOrder,
                                         {{.field = "DATE", .is_number = true}});
    appoint.set_start(platform::RecordOrder);
    while (read_next(appoint))
      if (files.APP.DATE == 0) day();
  }
  {
    const platform::KeySelection undated(notebook, platform::RecordOrder,
                                         {{.field = "NOTE_TYPE", .text = "A"},
                                          {.field = "DATE", .is_number = true},
                                          {.field = "TIME", .is_number = true}});
    notebook.set_start(platform::RecordOrder);
    while (read_next(notebook))
      if (files.NTE.DATE == 0 && files.NTE.TIME == 0) note();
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
  VdirWriter vdir(target, ".ics");
  vdir.check_target();
  const CalendarCounts counts = each_component(
      dir, [&] { vdir.make_directory(); },
      [&](const exchange::CalendarComponent& c) {
        vdir.write(c.uid, {exchange::calendar_head(), c.text, exchange::calendar_tail()});
      });
  vdir.finish();
  return counts;
}

int export_calendar_verb(Args args) {
  if (args.size() != 2 || (args[0] != "--ical" && args[0] != "--ical-vdir"))
    usage_error("export takes --ical FILE or --ical-vdir DIR");
  const std::string target(args[1]);
  if (target.empty()) usage_error("export needs a file or directory name");
  CalendarCounts counts;
  if (args[0] == "--ical-vdir")
    counts = export_ical_vdir(".", target);
  else
    export_to(target, [&](const OpenOut& open_out) { counts = export_ical(".", open_out); });
  std::cerr << "corvprt: " << counts_text(counts) << " exported to "
            << (target == "-" ? std::string("standard output") : target) << '\n';
  return 0;
}

}  // namespace corvane::corvprt
