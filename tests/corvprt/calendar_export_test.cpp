// corvprt export --ical and --ical-vdir, run as the built program in a temporary data
// directory made through the keyed files: the calendar text whole, the vdir file by file,
// what is refused, and the data files byte for byte the same afterwards.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "corvprt_fixture.h"
#include "exchange/ical.h"
#include "platform/ui/datetime.h"

namespace corvane::testing {
namespace {

namespace fs = std::filesystem;
using platform::make_date;
using platform::make_time;

// A data directory as corvane makes it, filled through the keyed files.
struct DataDir {
  TempDir tmp;
  // Refers into tmp, so tmp must stay declared first. A copied DataDir would still refer to the
  // source's directory, which goes away with the source.
  const fs::path& path = tmp.path;

  // Days and notes are added in the order given, which sets the record order. The files are closed
  // before the constructor returns, because corvprt reads them from a process of its own.
  DataDir(const std::vector<Day>& days = {}, const std::vector<Note>& notes = {}) {
    data::Files files(path);
    create_data_files(files);
    for (const Day& d : days) add_day(files, d);
    for (const Note& n : notes) add_note(files, n);
    files.close_all();
  }
};

// The expected text spells this date out as 20261221, and its neighbours as 20261220 and 20261222,
// so changing it here means changing the text too.
platform::Date fixture_day() {
  return make_date(12, 21, 2026);
}

// Two days (the second held twice, as the key allows), a record of date 0 and a day note of
// no date (as an import makes them of entries without a date: no entry in the date key, so
// they go out last, the to-do without DUE and the note without DTSTART; the slot of date 0
// has no time and stays out), and notes of every kind, of which only the day notes go out.
DataDir fixture() {
  // Day + 1 is added before day, and the 09:30 note before the 08:00 one, so output in the right
  // order shows that the export sorts and does not follow the records.
  const platform::Date day = fixture_day();
  // Returned straight from the constructor call, so the object is built in the caller's variable
  // and no copy is made; a named local would need a copy or move and upset the path reference.
  // What should go out: appointments 3 on day and 2 on day + 1, to-dos 3 + 1 + 1 undated, and four
  // notes of type A, 14 components in all.
  return DataDir({{day + 1, {{10, "Tomorrow"}}, {}},
                  {day,
                   {{1, "Breakfast"},
                    {2, "Breakfast"},
                    {5, "Dentist \x84"},
                    {6, "Dentist \x84"},
                    {48, "\xcd\xcd Last \xcd\xcd"}},
                   {{"A1", "", "Call the bank"},
                    {"B2", "X", "Done already"},
                    {"C1", "", ""},
                    {"", "C", "Canceled"}}},
                  {day + 1, {{10, "Twice"}}, {{"", "P", "In process"}}},
                  {0, {{3, "Nowhere"}}, {{"F", "", "Someday"}}}},
                 {{"A", day, make_time(9, 30), "Minutes", "Dolittle, Jim", "ABC Industries",
                   memo_of({"First line", "  second, indented"})},
                  {"A", day, make_time(8, 0), "MINUTES", "", "", {}},
                  {"G", day, make_time(8, 0), "General", "", "", memo_of({"not a day note"})},
                  {"C", day, make_time(8, 0), "Contact", "", "", memo_of({"not a day note"})},
                  {"A", day - 1, 0, "Yesterday", "", "", memo_of({"", "after an empty line"})},
                  {"A", 0, 0, "Undated", "", "", memo_of({"no day of its own"})}});
}

const char* const kExpected =
    "BEGIN:VCALENDAR\r\n"
    "VERSION:2.0\r\n"
    "PRODID:-//Corvane//corvprt 1.5//EN\r\n"
    "BEGIN:VEVENT\r\n"
    "UID:corvane-20261221T0700\r\n"
    "DTSTAMP:20261221T000000Z\r\n"
    "DTSTART:20261221T070000\r\n"
    "DTEND:20261221T073000\r\n"
    "SUMMARY:Breakfast\r\n"
    "X-CORVANE-SLOT:Breakfast\r\n"
    "X-CORVANE-SLOT:Breakfast\r\n"
    "END:VEVENT\r\n"
    "BEGIN:VEVENT\r\n"
    "UID:corvane-20261221T0800\r\n"
    "DTSTAMP:20261221T000000Z\r\n"
    "DTSTART:20261221T080000\r\n"
    "DTEND:20261221T083000\r\n"
    "SUMMARY:Dentist ä\r\n"
    "X-CORVANE-SLOT:Dentist ä\r\n"
    "X-CORVANE-SLOT:Dentist ä\r\n"
    "END:VEVENT\r\n"
    "BEGIN:VEVENT\r\n"
    "UID:corvane-20261221T1845\r\n"
    "DTSTAMP:20261221T000000Z\r\n"
    "DTSTART:20261221T184500\r\n"
    "DTEND:20261221T190000\r\n"
    "SUMMARY:══ Last ══\r\n"
    "X-CORVANE-SLOT:══ Last ══\r\n"
    "END:VEVENT\r\n"
    "BEGIN:VTODO\r\n"
    "UID:corvane-20261221-todo01\r\n"
    "DTSTAMP:20261221T000000Z\r\n"
    "DUE;VALUE=DATE:20261221\r\n"
    "SUMMARY:Call the bank\r\n"
    "PRIORITY:1\r\n"
    "STATUS:NEEDS-ACTION\r\n"
    "X-CORVANE-PRIORITY:A1\r\n"
    "X-CORVANE-ROW:1\r\n"
    "END:VTODO\r\n"
    "BEGIN:VTODO\r\n"
    "UID:corvane-20261221-todo02\r\n"
    "DTSTAMP:20261221T000000Z\r\n"
    "DUE;VALUE=DATE:20261221\r\n"
    "SUMMARY:Done already\r\n"
    "PRIORITY:5\r\n"
    "STATUS:COMPLETED\r\n"
    "X-CORVANE-PRIORITY:B2\r\n"
    "X-CORVANE-CODE:X\r\n"
    "X-CORVANE-ROW:2\r\n"
    "END:VTODO\r\n"
    "BEGIN:VTODO\r\n"
    "UID:corvane-20261221-todo04\r\n"
    "DTSTAMP:20261221T000000Z\r\n"
    "DUE;VALUE=DATE:20261221\r\n"
    "SUMMARY:Canceled\r\n"
    "PRIORITY:0\r\n"
    "STATUS:CANCELLED\r\n"
    "X-CORVANE-CODE:C\r\n"
    "X-CORVANE-ROW:4\r\n"
    "END:VTODO\r\n"
    "BEGIN:VEVENT\r\n"
    "UID:corvane-20261222T0915\r\n"
    "DTSTAMP:20261222T000000Z\r\n"
    "DTSTART:20261222T091500\r\n"
    "DTEND:20261222T093000\r\n"
    "SUMMARY:Tomorrow\r\n"
    "X-CORVANE-SLOT:Tomorrow\r\n"
    "END:VEVENT\r\n"
    "BEGIN:VEVENT\r\n"
    "UID:corvane-20261222T0915-2\r\n"
    "DTSTAMP:20261222T000000Z\r\n"
    "DTSTART:20261222T091500\r\n"
    "DTEND:20261222T093000\r\n"
    "SUMMARY:Twice\r\n"
    "X-CORVANE-SLOT:Twice\r\n"
    "END:VEVENT\r\n"
    "BEGIN:VTODO\r\n"
    "UID:corvane-20261222-todo01-2\r\n"
    "DTSTAMP:20261222T000000Z\r\n"
    "DUE;VALUE=DATE:20261222\r\n"
    "SUMMARY:In process\r\n"
    "PRIORITY:0\r\n"
    "STATUS:IN-PROCESS\r\n"
    "X-CORVANE-CODE:P\r\n"
    "X-CORVANE-ROW:1\r\n"
    "END:VTODO\r\n";

TEST(CorvprtCalendarExport, OneFileWhole) {
  DataDir dir = fixture();
  const auto before = snapshot(dir.path);
  // With "-" the calendar takes standard output for itself and the summary goes to the error
  // stream, so the two can be checked apart.
  const CommandRun r = corvprt(dir.path, {"export", "--ical", "-"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err,
            "corvprt: 5 appointments, 5 to-dos and 4 day notes exported to standard output\n");
  const platform::Date day = fixture_day();
  // Only date and description are set, and these must be enough to give the exported UIDs: time,
  // names and memo may not affect them, since the real notes have values there that these records
  // lack.
  data::NoteRecord yesterday{}, minutes{}, undated{};
  data::put(undated.DESCRIPTION, "Undated");
  yesterday.DATE = day - 1;
  data::put(yesterday.DESCRIPTION, "Yesterday");
  minutes.DATE = day;
  data::put(minutes.DESCRIPTION, "Minutes");
  // The one UID m serves both the 08:00 note "MINUTES" and the 09:30 note "Minutes": letter case
  // does not tell them apart, so the later one gets "-2".
  const std::string y = exchange::journal_uid(yesterday), m = exchange::journal_uid(minutes),
                    u = exchange::journal_uid(undated);
  // The notes follow all dated appointments and to-dos. A time of 0 gives a DTSTART with a date
  // only, as for Yesterday. The padding of memo lines is dropped but their indent is kept, an
  // empty first line stays as a leading \n, and an empty memo gives no DESCRIPTION. The comma is
  // escaped in DESCRIPTION but not in the X-CORVANE lines. Undated entries take 19700101 for the
  // DTSTAMP.
  const std::string expected = std::string(kExpected) +
                               "BEGIN:VJOURNAL\r\n"
                               "UID:" +
                               y +
                               "\r\n"
                               "DTSTAMP:20261220T000000Z\r\n"
                               "DTSTART;VALUE=DATE:20261220\r\n"
                               "SUMMARY:Yesterday\r\n"
                               "DESCRIPTION:\\nafter an empty line\r\n"
                               "END:VJOURNAL\r\n"
                               "BEGIN:VJOURNAL\r\n"
                               "UID:" +
                               m +
                               "\r\n"
                               "DTSTAMP:20261221T000000Z\r\n"
                               "DTSTART:20261221T080000\r\n"
                               "SUMMARY:MINUTES\r\n"
                               "END:VJOURNAL\r\n"
                               "BEGIN:VJOURNAL\r\n"
                               "UID:" +
                               m +
                               "-2\r\n"
                               "DTSTAMP:20261221T000000Z\r\n"
                               "DTSTART:20261221T093000\r\n"
                               "SUMMARY:Minutes\r\n"
                               "DESCRIPTION:First line\\n  second\\, indented\r\n"
                               "X-CORVANE-NAME:Dolittle, Jim\r\n"
                               "X-CORVANE-COMPANY:ABC Industries\r\n"
                               "END:VJOURNAL\r\n"
                               // The undated ones, last.
                               "BEGIN:VTODO\r\n"
                               "UID:corvane-0-todo01\r\n"
                               "DTSTAMP:19700101T000000Z\r\n"
                               "SUMMARY:Someday\r\n"
                               "PRIORITY:0\r\n"
                               "STATUS:NEEDS-ACTION\r\n"
                               "X-CORVANE-PRIORITY:F\r\n"
                               "X-CORVANE-ROW:1\r\n"
                               "END:VTODO\r\n"
                               "BEGIN:VJOURNAL\r\n"
                               "UID:" +
                               u +
                               "\r\n"
                               "DTSTAMP:19700101T000000Z\r\n"
                               "SUMMARY:Undated\r\n"
                               "DESCRIPTION:no day of its own\r\n"
                               "END:VJOURNAL\r\n"
                               "END:VCALENDAR\r\n";
  EXPECT_EQ(r.out, expected);

  // To a file: the same bytes.
  TempDir out;
  const fs::path file = out.path / "cal.ics";
  const CommandRun f = corvprt(dir.path, {"export", "--ical", file.string()});
  ASSERT_EQ(f.code, 0) << f.err;
  EXPECT_EQ(f.err, "corvprt: 5 appointments, 5 to-dos and 4 day notes exported to " +
                       file.string() + "\n");
  // Read in binary, so the CR LF line ends are compared as well.
  EXPECT_EQ(read_all(file), expected);
  EXPECT_EQ(snapshot(dir.path), before) << "the data files are only read";

  // And read back without a note or an error.
  const auto parsed = exchange::parse_calendar(expected);
  // 5 appointments + 5 to-dos + 4 day notes.
  EXPECT_EQ(parsed.items.size(), 14u);
  EXPECT_TRUE(parsed.errors.empty());
  // The message is evaluated only when the check fails, so notes[0] is never read from an empty
  // list.
  for (const auto& it : parsed.items) EXPECT_TRUE(it.notes.empty()) << it.uid << it.notes[0];
}

TEST(CorvprtCalendarExport, VdirOneFilePerComponent) {
  DataDir dir = fixture();
  const auto before = snapshot(dir.path);
  TempDir out;
  // Neither level of this path exists yet; the export has to make both.
  const fs::path target = out.path / "cal" / "corvane";
  const CommandRun r = corvprt(dir.path, {"export", "--ical-vdir", target.string()});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "corvprt: 5 appointments, 5 to-dos and 4 day notes exported to " +
                       target.string() + "\n");
  // The single-file export is the reference here: it gives the UIDs to look for and the text each
  // component must have.
  const CommandRun whole = corvprt(dir.path, {"export", "--ical", "-"});
  const auto parsed = exchange::parse_calendar(whole.out);
  ASSERT_EQ(parsed.items.size(), 14u);

  auto files = snapshot(target);
  // Taken out first, so that the count below is of components alone and a leftover temporary file
  // would be the fifteenth.
  EXPECT_EQ(files.erase(".corvane"), 1u) << "the list of the files written";
  EXPECT_EQ(files.size(), 14u) << "no temporary file left behind";
  for (const auto& item : parsed.items) {
    // A component's file is named after its UID, "-2" endings included, so two entries sharing a
    // UID would overwrite each other and the count of 14 would fail.
    const auto f = files.find(item.uid + ".ics");
    // Must be an ASSERT: the lines below read through f, which is not allowed at the end of the
    // map.
    ASSERT_NE(f, files.end()) << item.uid;
    const auto one = exchange::parse_calendar(f->second);
    ASSERT_EQ(one.items.size(), 1u) << f->first;
    EXPECT_TRUE(one.errors.empty()) << f->first;
    EXPECT_EQ(one.items[0].uid, item.uid);
    EXPECT_TRUE(f->second.starts_with(exchange::calendar_head())) << f->first;
    EXPECT_TRUE(f->second.ends_with("END:VCALENDAR\r\n")) << f->first;
    // Each file's component is the one the single file holds.
    const size_t at = f->second.find("BEGIN:V", exchange::calendar_head().size() - 1);
    // What is left between head and tail. The search for "BEGIN:V" starts at the last character of
    // the head because BEGIN:VCALENDAR, at the very front, would match too.
    const std::string comp =
        f->second.substr(at, f->second.size() - at - exchange::calendar_tail().size());
    EXPECT_NE(whole.out.find(comp), std::string::npos) << f->first;
  }

  // A second export over the first gives the same files: a sync sees nothing to do.
  const CommandRun again = corvprt(dir.path, {"export", "--ical-vdir", target.string()});
  ASSERT_EQ(again.code, 0) << again.err;
  auto files_again = snapshot(target);
  // Dropped here as it was from the first snapshot, so only the component files are compared, by
  // name and bytes; their times are not looked at.
  files_again.erase(".corvane");
  EXPECT_EQ(files_again, files);
  // Covers the three exports run so far, two to the vdir and one to standard output.
  EXPECT_EQ(snapshot(dir.path), before);
}

TEST(CorvprtCalendarExport, EmptyFilesGiveAnEmptyCalendar) {
  // The data files exist but hold no records. This is not the same as having no data files, which
  // is refused with an error.
  DataDir dir;
  const CommandRun r = corvprt(dir.path, {"export", "--ical", "-"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, exchange::calendar_head() + exchange::calendar_tail());
  EXPECT_EQ(r.err,
            "corvprt: 0 appointments, 0 to-dos and 0 day notes exported to standard output\n");
  TempDir out;
  const CommandRun v = corvprt(dir.path, {"export", "--ical-vdir", (out.path / "v").string()});
  ASSERT_EQ(v.code, 0) << v.err;
  // The directory is made even with nothing to put in it.
  EXPECT_TRUE(fs::is_directory(out.path / "v"));
  EXPECT_EQ(snapshot(out.path / "v").size(), 1u) << "only the list of the files written, empty";
}

TEST(CorvprtCalendarExport, RefusalsAndFailures) {
  DataDir dir = fixture();
  const auto before = snapshot(dir.path);
  struct Case {
    const char* what;
    std::vector<std::string> args;
    // 1 for a target that is refused or cannot be written, 2 for arguments that make no valid
    // call.
    int code;
    // Only the start of the message is compared, so what follows it, such as a reason or more
    // usage text, is free to change.
    std::string err_start;
  };
  // Relative names are taken from the data directory, where the command runs, so "./NOTEBOOK.KEY"
  // names the real key file: comparing the names as typed would miss it. Messages repeat the path
  // as it was given. The last case shows that --ical does not make missing directories, as
  // --ical-vdir does.
  const std::vector<Case> cases = {
      {"over a data file",
       {"export", "--ical", "APPOINT.DAT"},
       1,
       "corvprt: APPOINT.DAT is a data file; export to another name"},
      {"over a key file by another path",
       {"export", "--ical", "./NOTEBOOK.KEY"},
       1,
       "corvprt: ./NOTEBOOK.KEY is a data file"},
      {"no target", {"export", "--ical"}, 2, "corvprt: export takes --ical FILE"},
      {"an empty target", {"export", "--ical-vdir", ""}, 2, "corvprt: export needs a file"},
      {"too many arguments", {"export", "--ical", "a", "b"}, 2, "corvprt: export takes"},
      {"a file that cannot be made",
       {"export", "--ical", "/nonexistent/dir/cal.ics"},
       1,
       "corvprt: cannot write /nonexistent/dir/cal.ics"},
  };
  for (const Case& c : cases) {
    const CommandRun r = corvprt(dir.path, c.args);
    EXPECT_EQ(r.code, c.code) << c.what << "\n" << r.err;
    EXPECT_TRUE(r.err.starts_with(c.err_start)) << c.what << "\n" << r.err;
    // Besides changed data this catches new files: had the call with too many arguments written
    // "a", it would turn up in the snapshot.
    EXPECT_EQ(snapshot(dir.path), before) << c.what;
  }

  // Run where there are no data files: a message, and no empty export left behind.
  TempDir elsewhere;
  // The target could be written, so the error can only come from the data side, and the export
  // must find its data files before it creates the target.
  const fs::path file = elsewhere.path / "cal.ics";
  const CommandRun r = corvprt(elsewhere.path, {"export", "--ical", file.string()});
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(r.err.starts_with("corvprt: APPOINT.DAT not found")) << r.err;
  EXPECT_FALSE(fs::exists(file));
  // The relative name lands in elsewhere.path, where the check below looks for it.
  const CommandRun v = corvprt(elsewhere.path, {"export", "--ical-vdir", "vdir"});
  EXPECT_EQ(v.code, 1);
  EXPECT_FALSE(fs::exists(elsewhere.path / "vdir"));
}

TEST(CorvprtCalendarExport, HelpListsTheVerbs) {
  DataDir dir;
  const CommandRun r = corvprt(dir.path, {"--help"});
  // Only these two phrases are tied down; the help text around them can change.
  EXPECT_NE(r.out.find("export --ical FILE"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("export --ical-vdir DIR"), std::string::npos) << r.out;
}

// Takes a bare name, looked up on the PATH, or a full path. The text goes into the shell command
// unquoted, so pass plain literals only.
bool installed(const std::string& program) {
  return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

// What an import makes of entries without a date (a to-do of no day, a day note of no date)
// goes out, and the programs that read the calendar take the file as it is: python3-vobject
// finds the VTODO without DUE and the VJOURNAL without DTSTART, calcurse imports the to-dos,
// and khal reads the file without a word.
TEST(CorvprtCalendarExport, UndatedEntriesAreReadBackByOtherPrograms) {
  // Slot 4 gives the one dated entry, 07:45 to 08:00, so each program also has something ordinary
  // to read beside the undated ones.
  const platform::Date day = fixture_day();
  DataDir dir({{day, {{4, "Dentist"}}, {}}, {0, {}, {{"A1", "", "Someday"}, {"", "X", "Done"}}}},
              {{"A", 0, 0, "Undated", "", "", memo_of({"no day of its own"})}});
  TempDir out;
  const fs::path ics = out.path / "cal.ics";
  const CommandRun r = corvprt(dir.path, {"export", "--ical", ics.string()});
  ASSERT_EQ(r.code, 0) << r.err;
  // A count of one takes the singular, "1 appointment" and "1 day note".
  EXPECT_NE(r.err.find("1 appointment, 2 to-dos and 1 day note"), std::string::npos) << r.err;

  // The full path makes sure that the interpreter asked about vobject is the one that runs the
  // script below.
  if (!installed("/usr/bin/python3") ||
      std::system("/usr/bin/python3 -c 'import vobject' 2>/dev/null") != 0) {
    // A printed line, not GTEST_SKIP, which would leave the whole test and pass over the programs
    // that follow.
    std::printf("skipped python3-vobject: not installed\n");
  } else {
    // The script stands in the shell's single quotes, so it must contain none itself; the
    // calendar's path comes in as an argument. It prints whether "due" and "dtstart" are present
    // at all, not their values.
    const CommandRun py = run_in(out.path,
                                 "/usr/bin/python3 -c 'import sys, vobject\n"
                                 "cal = vobject.readOne(open(sys.argv[1], encoding=\"utf-8\").read())\n"
                                 "for c in cal.components():\n"
                                 "    print(c.name, c.summary.value, \"due\" in c.contents,"
                                 " \"dtstart\" in c.contents)' " +
                                     shell_quoted(ics.string()));
    ASSERT_EQ(py.code, 0) << py.err;
    // Both to-dos lack DUE and the note lacks DTSTART. The event shows False for "due" simply
    // because events carry a DTSTART instead.
    EXPECT_EQ(py.out,
              "VEVENT Dentist False True\n"
              "VTODO Someday False False\n"
              "VTODO Done False False\n"
              "VJOURNAL Undated False False\n");
  }

  if (!installed("calcurse")) {
    std::printf("skipped calcurse: not installed\n");
  } else {
    const std::string calcurse = "calcurse -D " + shell_quoted((out.path / "calcurse").string());
    // Made before the import below, which is the first run to use it.
    fs::create_directories(out.path / "calcurse");
    const CommandRun imported = run_in(out.path, calcurse + " -i " + shell_quoted(ics.string()));
    ASSERT_EQ(imported.code, 0) << imported.out << imported.err;
    EXPECT_NE(imported.out.find("1 app / 0 events / 2 todos / 0 skipped"), std::string::npos)
        << imported.out;
    const CommandRun todo = run_in(out.path, calcurse + " -t --format-todo '%p %m\\n'");
    // -t lists open to-dos only, so Done is missing although it was imported. Someday's 1 comes
    // from its priority A1.
    EXPECT_EQ(todo.out, "to do:\n1 Someday\n") << todo.err;
  }

  if (!installed("khal")) {
    std::printf("skipped khal: not installed\n");
  } else {
    fs::create_directories(out.path / "khal");
    // Date and time formats and both time zones are fixed, so the text looked for below does not
    // depend on the machine's locale or zone.
    write_file(out.path / "khal.conf",
               "[calendars]\n[[corvane]]\npath = " + (out.path / "khal").string() +
                   "\n[locale]\ntimeformat = %H:%M\ndateformat = %Y-%m-%d\n"
                   "longdateformat = %Y-%m-%d\ndatetimeformat = %Y-%m-%d %H:%M\n"
                   "longdatetimeformat = %Y-%m-%d %H:%M\ndefault_timezone = UTC\n"
                   "local_timezone = UTC\n");
    // HOME points into the temporary directory to keep khal away from the user's own settings and
    // files. The bare khal.conf is found because run_in changes to out.path first.
    const CommandRun khal = run_in(out.path, "HOME=" + shell_quoted(out.path.string()) +
                                                 " khal -c khal.conf printics " +
                                                 shell_quoted(ics.string()));
    EXPECT_EQ(khal.code, 0) << khal.err;
    // An exit code of 0 is not enough: a warning about an entry it could not read would show only
    // here.
    EXPECT_EQ(khal.err, "");
    // 07:00 + 3 * 15 minutes = 07:45, and one slot later 08:00.
    EXPECT_NE(khal.out.find("07:45-2026-12-21 08:00 Dentist"), std::string::npos) << khal.out;
  }
}

}  // namespace
}  // namespace corvane::testing
