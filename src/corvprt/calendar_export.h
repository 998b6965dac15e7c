// The appointments, to-dos and day notes out as iCalendar: one file of one VCALENDAR, or a
// vdir (one UID.ics per component, each its own VCALENDAR) that vdirsyncer can sync with a
// CalDAV server. Day records go in date key order, then the day notes in date key order, one
// record at a time from the file to the output, so memory does not grow with the files.
// Reads APPOINT and NOTEBOOK from the directory, read only. What an import made of entries
// without a date (a day record of date 0 with its to-dos, a day note of no date and no time)
// has no entry in the date key; it goes out last, in record order, as a VTODO without DUE
// and a VJOURNAL without DTSTART, which the import takes back as it was. Slots of date 0
// have no time to go out at and are left out.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <ostream>

namespace corvane::corvprt {

struct CalendarCounts {
  size_t events = 0, todos = 0, notes = 0;
  size_t total() const { return events + todos + notes; }
};

// Writes the calendar to the stream open_out gives, asked for once the data files are open.
// Throws Failure when a data file cannot be read or the stream fails.
[[nodiscard]] CalendarCounts export_ical(const std::filesystem::path& dir,
                                         const std::function<std::ostream&()>& open_out);

// Writes every component to target/UID.ics, target created (once the data files are open)
// when missing. Each file is written under a hidden temporary name and renamed over the old
// one. Throws Failure as export_ical does, and when a file cannot be written.
[[nodiscard]] CalendarCounts export_ical_vdir(const std::filesystem::path& dir,
                                              const std::filesystem::path& target);

}  // namespace corvane::corvprt
