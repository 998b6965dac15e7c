// corvprt sync --calendar DIR: the appointments, to-dos and day notes and a vdir of calendar
// files (one .ics per entry, as vdirsyncer keeps a CalDAV calendar) made to agree, by the
// rules of the contacts sync (sync_vdir.h, sync_state.h). An item is a run of filled slots of
// a day, a to-do row of a day, or a day note; SYNC.DB remembers, per item, which one it is
// and what both sides held at the last sync.
#pragma once

#include <string>

namespace corvane::corvprt {

struct CalendarSyncOptions {
  std::string vdir;  // as the user gave it
  bool prefer_vdir = false;
  bool force_delete = false;
};

// Runs one sync in the current directory; the exit code (1 when files were left alone).
// Throws Failure when it cannot go on (the data files held by corvane, a write failing).
[[nodiscard]] int sync_calendar(const CalendarSyncOptions& options);

}  // namespace corvane::corvprt
