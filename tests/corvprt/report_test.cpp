// The reports against a small data directory made through the keyed files: each report's
// text compared whole, the CSV form, the call sequence a sink sees, the printer through a
// stand-in lpr, and `corvprt report` run as the built program.
#include "corvprt/report.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "corvprt/data_dir.h"
#include "corvprt_fixture.h"
#include "platform/io/cp437.h"
#include "platform/ui/datetime.h"

namespace corvane::testing {
namespace {

namespace fs = std::filesystem;
using corvprt::ContactOrder;
using corvprt::NotesWhich;
using corvprt::ReportKind;
using corvprt::ReportRequest;
using platform::Date;
using platform::make_date;
using platform::make_time;

// Fixes month and year so the tables can give a bare day: dec(21) is Monday, 12/21/26. The
// weekdays in the expected texts depend on that year, so changing it means redoing the headings
// and both calendar grids.
Date dec(int day) {
  return make_date(12, day, 2026);
}

// ---- the fixture ----

struct Contact {
  // The defaults let a designated initializer name only the fields a case is about. An empty
  // string or a zero stands for a blank field: Carl Cole has no numbers, and no phone line is
  // expected under him.
  std::string name = {}, company = {}, addr1 = {}, addr2 = {}, city = {}, state = {};
  // The zip is a number, so leading zeros are the report's work: 501 is expected as 00501 on
  // labels and in the CSV.
  int32_t zip = 0;
  // Phone numbers need 64 bits: ten digits go up to 9999999999, past the 4294967295 an unsigned
  // 32-bit value can hold, and one test stores thirteen digits.
  int64_t home = 0, work = 0, fax = 0;
  // A date of 0 means no next call. The time is independent of it: Carl Cole has a time of 10:00
  // without a date, which the contact lists show alone and the call schedules leave out.
  Date next = 0;
  platform::Time time = 0;
  // Holds at most eight texts, taken in order as user fields 1 to 8. The constructor indexes an
  // array of eight by position, so a ninth would run past its end. Fewer is fine; the remaining
  // fields stay blank.
  std::vector<std::string> user = {};
};

// A directory of the four data files, made as corvane makes them and filled through the
// keyed files. User fields 1 and 3 have descriptions; the others fall back to numbers.
struct DataDir {
  // Has to stand before path, which is a reference into it and is bound next: members are
  // initialised in the order they are declared.
  TempDir tmp;
  const fs::path& path = tmp.path;

  // The files are created and described first, then filled, then closed, so that a report can open
  // the finished directory for itself. The arguments are only read here, which is why Fixture can
  // pass temporaries.
  DataDir(const std::vector<Contact>& contacts, const std::vector<Day>& days,
          const std::vector<Note>& notes) {
    data::Files files(path);
    create_data_files(files);
    // These descriptions become CSV column headings. Field 2 has none and is expected as "User 2",
    // while "Spouse, Kids" contains a comma and so also exercises the quoting of a heading.
    describe_user_fields(files, {{1, "Birthday"}, {3, "Spouse, Kids"}});
    for (const Contact& c : contacts) {
      // The loop further down writes only as many user fields as the contact gives, so the record
      // buffer must be emptied first. Otherwise Ann Archer's third field, Bob, would turn up again
      // in bob baker's row.
      files.contact.clear();
      data::ContactRecord& r = files.CON;
      data::put(r.NAME, c.name);
      data::put(r.COMPANY, c.company);
      data::put(r.ADDR_1, c.addr1);
      data::put(r.ADDR_2, c.addr2);
      data::put(r.CITY, c.city);
      data::put(r.STATE, c.state);
      r.ZIP = c.zip;
      r.H_PHONE = c.home;
      r.W_PHONE = c.work;
      r.F_PHONE = c.fax;
      r.NEXT_CALLD = c.next;
      r.NEXT_CALLT = c.time;
      // Pointers to whole arrays, not to characters: dereferencing one gives put a char[25] whose
      // length is still part of its type. The longest fixture contact fills its eight fields with
      // 25 letters, leaving no room for a terminator.
      char(*users[])[25] = {&r.USER1, &r.USER2, &r.USER3, &r.USER4,
                            &r.USER5, &r.USER6, &r.USER7, &r.USER8};
      for (size_t i = 0; i < c.user.size(); ++i) data::put(*users[i], c.user[i]);
      files.contact.add();
      // A failed add has to be seen here, or it would show only as a missing line in some report.
      // It is an EXPECT because the fatal ASSERT macros return from the function and cannot be
      // used in a constructor.
      EXPECT_EQ(files.contact.error_code(), 0);
    }
    // Records go in as listed, and the order matters for a date given twice: the first record for
    // the 21st has to be added before the ghost record of the same date, since the reports are
    // expected to use the earlier one.
    for (const Day& d : days) add_day(files, d);
    for (const Note& n : notes) add_note(files, n);
    // Everything is closed before the constructor ends, because the tests then read the same files
    // through generate_report or through the separate corvprt process.
    files.close_all();
  }
};

// CP437 letters and box characters as the records hold them.
const std::string kZoe = "Zo\x89 \x9Anal";                         // Zoë Ünal
// A hex escape runs on as long as hex digits follow. Here a blank ends \x82, and in the name above
// an n ends \x9A. Where a letter from a to f comes next, as in Montréal in the contacts, the
// literal has to be split in two.
const std::string kCafe = "Caf\x82 \xC9\xCD\xBB";                  // Café ╔═╗
// Fills the 30-character name column exactly, so the list shows it whole with one blank before the
// company. On a label of three across it is cut after 25 characters, to "Maximilian Bartholomew
// Wo".
const std::string kLongName = "Maximilian Bartholomew Worthin";    // 30
// One short of the column, so that the fixture's added X brings the company to exactly 30
// characters. An X lost at the end would show that the last place is being dropped.
const std::string kLongCompany = "International Widget Holdings";  // 29

// The contacts are stored out of order, so each list has to sort them. The lower-case bob baker is
// expected between Ann and Carl, so case doesn't count. A blank name or company goes last in its
// own order. By next call, Carl's time without a date comes before the dated calls, and the
// contacts with neither date nor time come last.
std::vector<Contact> fixture_contacts() {
  return {
      {.name = "Ann Archer",
       .company = "Zeta Corp",
       .addr1 = "12 Elm St",
       .city = "Springfield",
       .state = "IL",
       .zip = 62704,
       .home = 2125551234,
       .work = 2125550000,
       .next = dec(21),
       .time = make_time(9, 30),
       .user = {"1970-01-01", "", "Bob"}},
      {.name = "bob baker", .company = "Acme", .work = 3125559999, .next = dec(22)},
      {.name = kZoe,
       .company = kCafe,
       .addr1 = "R\x82sidence \xB3 3",
       .city = "Montr\x82"
               "al",
       .state = "QC",
       .next = dec(21),
       .time = make_time(8, 0)},
      {.name = kLongName,
       .company = kLongCompany + "X",
       .addr1 = std::string(30, 'A'),
       .addr2 = std::string(30, 'B'),
       .city = "Lower Saint Jacques1",
       .state = "NY",
       .zip = 501,
       .home = 9999999999,
       .work = 1,
       .fax = 5551212,
       .next = dec(31),
       .time = make_time(18, 45),
       .user = std::vector<std::string>(8, std::string(25, 'u'))},
      {.company = "Nameless Inc", .addr1 = "PO Box 7"},
      {.name = "Carl Cole", .time = make_time(10, 0)},
      {.name = "Dana Dole", .city = "Reno", .zip = 89501},
  };
}

// A slot number stands for a quarter of an hour counted from 07:00: slot 1 is 0700, slot 10 is 9
// quarters later at 0915, and slot 48 is 47 quarters later at 1845. A task is priority, status and
// text. Only a blank status counts as open: X and P tasks show in the day agenda but not in the
// to-do list, and C1, which has no text, shows nowhere.
std::vector<Day> fixture_days() {
  return {
      {dec(21),
       {{1, "Staff meeting"}, {10, "Dentist " + std::string("\xC4\xC4")}, {48, "Last slot"}},
       {{"A1", "", "Call Bob"},
        {"B2", "X", "Done task"},
        {"C1", "", ""},
        {"", "", "No priority"},
        {"C3", "P", "In process"}}},
      {dec(23), {}, {{"A1", "X", "All done"}}},
      {dec(24), {{5, "Lunch"}}},
      // A second record of a date the screens never see: only the first counts.
      {dec(21), {{2, "Ghost slot"}}, {{"A1", "", "Ghost task"}}},
      {make_date(11, 30, 2026), {}, {{"B1", "", "Before the range"}}},
  };
}

// Type G feeds the general notes, A the notes of a day, and C the notes of a contact. The near
// misses matter as much as the hits: a G note on the 21st must stay out of that day's notes, "ann
// archer" must not match "Ann Archer", and "Other Co" must drop out once a company is asked for.
// The undated note is expected last.
std::vector<Note> fixture_notes() {
  return {
      {.type = "G",
       .date = dec(20),
       .time = make_time(10, 0),
       .description = "Minutes",
       .memo = memo_of({"First line", "", "Third \xC9\xCD\xBB line"})},
      {.type = "G", .description = "Undated", .memo = memo_of({"No date at all"})},
      {.type = "A",
       .date = dec(21),
       .time = make_time(14, 0),
       .description = "Lunch",
       .name = "Ann Archer",
       .memo = memo_of({"Bring the plans"})},
      {.type = "A", .date = dec(21), .time = make_time(8, 15), .description = "Early"},
      {.type = "G", .date = dec(21), .time = make_time(9, 0), .description = "General, same day"},
      {.type = "C",
       .date = dec(19),
       .description = "Call notes",
       .name = "Ann Archer",
       .company = "Zeta Corp",
       .memo = memo_of({"Wants a \"quote\", soon"})},
      {.type = "C",
       .date = dec(18),
       .description = "Old firm",
       .name = "Ann Archer",
       .company = "Other Co"},
      {.type = "C",
       .date = dec(17),
       .description = "Not hers",
       .name = "ann archer",
       .company = "Zeta Corp"},
  };
}

// Each test constructs its own, so a test that deletes a data file, as the one on failures does,
// cannot disturb another.
struct Fixture : DataDir {
  Fixture() : DataDir(fixture_contacts(), fixture_days(), fixture_notes()) {}
};

// The report as the text sink writes it.
std::string text_of(const fs::path& dir, const ReportRequest& rq) {
  // Declared before the sink that writes to it, so it is destroyed after the sink. The records
  // hold CP437 while the returned text is UTF-8, so expected strings can show letters and box
  // characters as they are.
  std::ostringstream out;
  const auto sink = corvprt::make_text_sink(out);
  corvprt::generate_report(dir, rq, *sink);
  return out.str();
}

// Uses the default CSV sink, which puts an apostrophe before a cell that a spreadsheet would take
// for a formula. The unchanged form comes from make_raw_csv_sink, which its one test calls
// directly.
std::string csv_of(const fs::path& dir, const ReportRequest& rq) {
  std::ostringstream out;
  const auto sink = corvprt::make_csv_sink(out);
  corvprt::generate_report(dir, rq, *sink);
  return out.str();
}

// ---- each report's text, whole ----

struct TextCase {
  // Goes into SCOPED_TRACE, so a mismatch among the many cases says which report it belongs to.
  const char* what;
  ReportRequest request;
  // Compared byte for byte, including blank lines and the newline at the end. Lines are expected
  // without trailing blanks, even where the last columns are empty.
  std::string expected;
};

// Each raw string begins with the title directly after the parenthesis, since a line break there
// would count as text. A label takes six lines whatever it holds, so Ann's four are followed by
// two blank ones. Columns start every 40 characters for two across and every 26 for three, where
// 25 are usable. The city gives way so that state and zip survive: "Lower Saint Jac, NY 00501" is
// 15 + 10 characters.
std::vector<TextCase> text_cases() {
  return {
      {"contacts by name",
       {.kind = ReportKind::ContactList},
       R"txt(Contact List by Name
Name                           Company                        Next Call
────────────────────────────── ────────────────────────────── ──────────────
Ann Archer                     Zeta Corp                      12/21/26 09:30
    Work (212) 555-0000   Home (212) 555-1234
bob baker                      Acme                           12/22/26
    Work (312) 555-9999
Carl Cole                                                              10:00
Dana Dole
Maximilian Bartholomew Worthin International Widget HoldingsX 12/31/26 18:45
    Work (000) 000-0001   Home (999) 999-9999   FAX  (000) 555-1212
Zoë Ünal                       Café ╔═╗                       12/21/26 08:00
                               Nameless Inc
)txt"},
      {"contacts by company",
       {.kind = ReportKind::ContactList, .order = ContactOrder::Company},
       R"txt(Contact List by Company
Name                           Company                        Next Call
────────────────────────────── ────────────────────────────── ──────────────
bob baker                      Acme                           12/22/26
    Work (312) 555-9999
Zoë Ünal                       Café ╔═╗                       12/21/26 08:00
Maximilian Bartholomew Worthin International Widget HoldingsX 12/31/26 18:45
    Work (000) 000-0001   Home (999) 999-9999   FAX  (000) 555-1212
                               Nameless Inc
Ann Archer                     Zeta Corp                      12/21/26 09:30
    Work (212) 555-0000   Home (212) 555-1234
Carl Cole                                                              10:00
Dana Dole
)txt"},
      {"contacts by next call",
       {.kind = ReportKind::ContactList, .order = ContactOrder::NextCall},
       R"txt(Contact List by Next Call
Name                           Company                        Next Call
────────────────────────────── ────────────────────────────── ──────────────
Carl Cole                                                              10:00
Zoë Ünal                       Café ╔═╗                       12/21/26 08:00
Ann Archer                     Zeta Corp                      12/21/26 09:30
    Work (212) 555-0000   Home (212) 555-1234
bob baker                      Acme                           12/22/26
    Work (312) 555-9999
Maximilian Bartholomew Worthin International Widget HoldingsX 12/31/26 18:45
    Work (000) 000-0001   Home (999) 999-9999   FAX  (000) 555-1212
                               Nameless Inc
Dana Dole
)txt"},
      {"phones by name",
       {.kind = ReportKind::PhoneDirectory},
       R"txt(Phone Directory by Name
Name                           Work            Home            FAX
────────────────────────────── ──────────────  ──────────────  ──────────────
Ann Archer                     (212) 555-0000  (212) 555-1234
bob baker                      (312) 555-9999
Carl Cole
Dana Dole
Maximilian Bartholomew Worthin (000) 000-0001  (999) 999-9999  (000) 555-1212
Zoë Ünal
(no name)
)txt"},
      {"phones by company, grouped",
       {.kind = ReportKind::PhoneDirectory, .order = ContactOrder::Company},
       R"txt(Phone Directory by Company
Name                           Work            Home            FAX
────────────────────────────── ──────────────  ──────────────  ──────────────
Acme
bob baker                      (312) 555-9999

Café ╔═╗
Zoë Ünal

International Widget HoldingsX
Maximilian Bartholomew Worthin (000) 000-0001  (999) 999-9999  (000) 555-1212

Nameless Inc
(no name)

Zeta Corp
Ann Archer                     (212) 555-0000  (212) 555-1234

(no company)
Carl Cole
Dana Dole
)txt"},
      {"labels 1 across",
       {.kind = ReportKind::Labels, .across = 1},
       R"txt(Mailing Labels, 1 Across, by Name

Ann Archer
Zeta Corp
12 Elm St
Springfield, IL 62704


bob baker
Acme




Carl Cole





Dana Dole
Reno 89501




Maximilian Bartholomew Worthin
International Widget HoldingsX
AAAAAAAAAAAAAAAAAAAAAAAAAAAAAA
BBBBBBBBBBBBBBBBBBBBBBBBBBBBBB
Lower Saint Jacques1, NY 00501

Zoë Ünal
Café ╔═╗
Résidence │ 3
Montréal, QC


Nameless Inc
PO Box 7




)txt"},
      {"labels 2 across",
       {.kind = ReportKind::Labels, .across = 2},
       R"txt(Mailing Labels, 2 Across, by Name

Ann Archer                              bob baker
Zeta Corp                               Acme
12 Elm St
Springfield, IL 62704


Carl Cole                               Dana Dole
                                        Reno 89501




Maximilian Bartholomew Worthin          Zoë Ünal
International Widget HoldingsX          Café ╔═╗
AAAAAAAAAAAAAAAAAAAAAAAAAAAAAA          Résidence │ 3
BBBBBBBBBBBBBBBBBBBBBBBBBBBBBB          Montréal, QC
Lower Saint Jacques1, NY 00501

Nameless Inc
PO Box 7




)txt"},
      {"labels 3 across by company",
       {.kind = ReportKind::Labels, .order = ContactOrder::Company, .across = 3},
       R"txt(Mailing Labels, 3 Across, by Company

bob baker                 Zoë Ünal                  Maximilian Bartholomew Wo
Acme                      Café ╔═╗                  International Widget Hold
                          Résidence │ 3             AAAAAAAAAAAAAAAAAAAAAAAAA
                          Montréal, QC              BBBBBBBBBBBBBBBBBBBBBBBBB
                                                    Lower Saint Jac, NY 00501

Nameless Inc              Ann Archer                Carl Cole
PO Box 7                  Zeta Corp
                          12 Elm St
                          Springfield, IL 62704


Dana Dole
Reno 89501




)txt"},
      {"calls in two days",
       {.kind = ReportKind::CallSchedule, .from = dec(21), .to = dec(22)},
       R"txt(Call Schedule, 12/21/26 to 12/22/26
Time   Name                            Company
─────  ──────────────────────────────  ──────────────────────────────
Monday, 12/21/26
08:00  Zoë Ünal                        Café ╔═╗
09:30  Ann Archer                      Zeta Corp
       Work (212) 555-0000   Home (212) 555-1234

Tuesday, 12/22/26
       bob baker                       Acme
       Work (312) 555-9999
)txt"},
      {"calls from a day on",
       {.kind = ReportKind::CallSchedule, .from = dec(22)},
       R"txt(Call Schedule, from 12/22/26
Time   Name                            Company
─────  ──────────────────────────────  ──────────────────────────────
Tuesday, 12/22/26
       bob baker                       Acme
       Work (312) 555-9999

Thursday, 12/31/26
18:45  Maximilian Bartholomew Worthin  International Widget HoldingsX
       Work (000) 000-0001   Home (999) 999-9999   FAX  (000) 555-1212
)txt"},
      {"calls up to a day",
       {.kind = ReportKind::CallSchedule, .to = dec(21)},
       R"txt(Call Schedule, to 12/21/26
Time   Name                            Company
─────  ──────────────────────────────  ──────────────────────────────
Monday, 12/21/26
08:00  Zoë Ünal                        Café ╔═╗
09:30  Ann Archer                      Zeta Corp
       Work (212) 555-0000   Home (212) 555-1234
)txt"},
      {"calls in a range without any",
       {.kind = ReportKind::CallSchedule, .from = dec(23), .to = dec(30)},
       R"txt(Call Schedule, 12/23/26 to 12/30/26
Time   Name                            Company
─────  ──────────────────────────────  ──────────────────────────────
No calls are planned for these days.
)txt"},
      {"day agenda",
       {.kind = ReportKind::DayAgenda, .from = dec(21)},
       R"txt(Day Agenda, Monday, 12/21/26

Appointments
  0700  Staff meeting
  0915  Dentist ──
  1845  Last slot

To-do
  Pr C Task
  A1   Call Bob
  B2 X Done task
       No priority
  C3 P In process

Notes
  08:15  Early

  14:00  Lunch                 Ann Archer
      Bring the plans
)txt"},
      {"day agenda of an empty day",
       {.kind = ReportKind::DayAgenda, .from = dec(22)},
       R"txt(Day Agenda, Tuesday, 12/22/26

Nothing is planned for this day.
)txt"},
      // One page: calls due, filled slots, open tasks and the notes' descriptions of each
      // day; a day without any of them in one line.
      {"week agenda",
       {.kind = ReportKind::WeekAgenda, .from = dec(21)},
       R"txt(Week Agenda, 12/21/26 to 12/27/26

Monday, 12/21/26
────────────────
Calls due
  12/21/26 08:00  Zoë Ünal, Café ╔═╗
  12/21/26 09:30  Ann Archer, Zeta Corp, (212) 555-0000
Appointments
  0700  Staff meeting
  0915  Dentist ──
  1845  Last slot
Open tasks
  A1  Call Bob
      No priority
Notes
  08:15  Early
  14:00  Lunch

Tuesday, 12/22/26
─────────────────
Calls due
  12/22/26        bob baker, Acme, (312) 555-9999

Wednesday, 12/23/26: nothing planned

Thursday, 12/24/26
──────────────────
Appointments
  0800  Lunch

Friday, 12/25/26: nothing planned
Saturday, 12/26/26: nothing planned
Sunday, 12/27/26: nothing planned
)txt"},
      {"to-do list, all days",
       {.kind = ReportKind::TodoList},
       R"txt(To-Do List
  Pr  Task
  ──  ────────────────────
Monday, 11/30/26
  B1  Before the range

Monday, 12/21/26
  A1  Call Bob
      No priority
)txt"},
      {"to-do list of December",
       {.kind = ReportKind::TodoList, .from = dec(1), .to = dec(31)},
       R"txt(To-Do List, 12/01/26 to 12/31/26
  Pr  Task
  ──  ────────────────────
Monday, 12/21/26
  A1  Call Bob
      No priority
)txt"},
      {"to-do list with only done tasks",
       {.kind = ReportKind::TodoList, .from = dec(22), .to = dec(24)},
       R"txt(To-Do List, 12/22/26 to 12/24/26
  Pr  Task
  ──  ────────────────────
There are no open tasks for these days.
)txt"},
      {"general notes",
       {.kind = ReportKind::Notes},
       R"txt(General Notes
Date      Time   Description           Name, Company
────────  ─────  ────────────────────  ──────────────────────────────
12/20/26  10:00  Minutes
    First line

    Third ╔═╗ line

12/21/26  09:00  General, same day

                 Undated
    No date at all
)txt"},
      {"general notes of one day",
       {.kind = ReportKind::Notes, .from = dec(21), .to = dec(21)},
       R"txt(General Notes, 12/21/26 to 12/21/26
Date      Time   Description           Name, Company
────────  ─────  ────────────────────  ──────────────────────────────
12/21/26  09:00  General, same day
)txt"},
      {"notes of a contact by name",
       {.kind = ReportKind::Notes, .notes = NotesWhich::Contact, .contact_name = "Ann Archer"},
       R"txt(Notes of Ann Archer
Date      Time   Description           Name, Company
────────  ─────  ────────────────────  ──────────────────────────────
12/18/26         Old firm              Ann Archer, Other Co

12/19/26         Call notes            Ann Archer, Zeta Corp
    Wants a "quote", soon
)txt"},
      {"notes of a contact and company",
       {.kind = ReportKind::Notes,
        .notes = NotesWhich::Contact,
        .contact_name = "Ann Archer",
        .contact_company = "Zeta Corp"},
       R"txt(Notes of Ann Archer, Zeta Corp
Date      Time   Description           Name, Company
────────  ─────  ────────────────────  ──────────────────────────────
12/19/26         Call notes            Ann Archer, Zeta Corp
    Wants a "quote", soon
)txt"},
      {"notes of a day",
       {.kind = ReportKind::Notes, .from = dec(21), .notes = NotesWhich::Day},
       R"txt(Day Notes, Monday, 12/21/26
Date      Time   Description           Name, Company
────────  ─────  ────────────────────  ──────────────────────────────
12/21/26  08:15  Early

12/21/26  14:00  Lunch                 Ann Archer
    Bring the plans
)txt"},
      {"month calendar",
       {.kind = ReportKind::MonthCalendar, .from = dec(21)},
       R"txt(Calendar, DECEMBER 2026

┌──────────┬──────────┬──────────┬──────────┬──────────┬──────────┬──────────┐
│  SUNDAY  │  MONDAY  │ TUESDAY  │WEDNESDAY │ THURSDAY │  FRIDAY  │ SATURDAY │
├──────────┼──────────┼──────────┼──────────┼──────────┼──────────┼──────────┤
│          │          │ 1        │ 2        │ 3        │ 4        │ 5        │
│          │          │          │          │          │          │          │
│          │          │          │          │          │          │          │
│          │          │          │          │          │          │          │
│          │          │          │          │          │          │          │
├──────────┼──────────┼──────────┼──────────┼──────────┼──────────┼──────────┤
│ 6        │ 7        │ 8        │ 9        │10        │11        │12        │
│          │          │          │          │          │          │          │
│          │          │          │          │          │          │          │
│          │          │          │          │          │          │          │
│          │          │          │          │          │          │          │
├──────────┼──────────┼──────────┼──────────┼──────────┼──────────┼──────────┤
│13        │14        │15        │16        │17        │18        │19        │
│          │          │          │          │          │          │          │
│          │          │          │          │          │          │          │
│          │          │          │          │          │          │          │
│          │          │          │          │          │          │          │
├──────────┼──────────┼──────────┼──────────┼──────────┼──────────┼──────────┤
│20        │21        │22        │23        │24        │25        │26        │
│          │APPT TODO │          │          │APPT      │          │          │
│          │0700 Staff│          │          │0800 Lunch│          │          │
│          │0915 Denti│          │          │          │          │          │
│          │+3 more   │          │          │          │          │          │
├──────────┼──────────┼──────────┼──────────┼──────────┼──────────┼──────────┤
│27        │28        │29        │30        │31        │          │          │
│          │          │          │          │          │          │          │
│          │          │          │          │          │          │          │
│          │          │          │          │          │          │          │
│          │          │          │          │          │          │          │
└──────────┴──────────┴──────────┴──────────┴──────────┴──────────┴──────────┘
)txt"},
      {"month calendar of an empty month",
       {.kind = ReportKind::MonthCalendar, .from = make_date(2, 10, 2026)},
       R"txt(Calendar, FEBRUARY 2026

┌──────────┬──────────┬──────────┬──────────┬──────────┬──────────┬──────────┐
│  SUNDAY  │  MONDAY  │ TUESDAY  │WEDNESDAY │ THURSDAY │  FRIDAY  │ SATURDAY │
├──────────┼──────────┼──────────┼──────────┼──────────┼──────────┼──────────┤
│ 1        │ 2        │ 3        │ 4        │ 5        │ 6        │ 7        │
│          │          │          │          │          │          │          │
│          │          │          │          │          │          │          │
│          │          │          │          │          │          │          │
│          │          │          │          │          │          │          │
├──────────┼──────────┼──────────┼──────────┼──────────┼──────────┼──────────┤
│ 8        │ 9        │10        │11        │12        │13        │14        │
│          │          │          │          │          │          │          │
│          │          │          │          │          │          │          │
│          │          │          │          │          │          │          │
│          │          │          │          │          │          │          │
├──────────┼──────────┼──────────┼──────────┼──────────┼──────────┼──────────┤
│15        │16        │17        │18        │19        │20        │21        │
│          │          │          │          │          │          │          │
│          │          │          │          │          │          │          │
│          │          │          │          │          │          │          │
│          │          │          │          │          │          │          │
├──────────┼──────────┼──────────┼──────────┼──────────┼──────────┼──────────┤
│22        │23        │24        │25        │26        │27        │28        │
│          │          │          │          │          │          │          │
│          │          │          │          │          │          │          │
│          │          │          │          │          │          │          │
│          │          │          │          │          │          │          │
└──────────┴──────────┴──────────┴──────────┴──────────┴──────────┴──────────┘
Nothing is planned for this month.
)txt"},
  };
}

// One directory serves all the cases, as the reports only read it. A mismatch is an EXPECT, so the
// remaining reports are still compared in the same run.
TEST(ReportText, EachReportWhole) {
  Fixture f;
  for (const TextCase& c : text_cases()) {
    SCOPED_TRACE(c.what);
    const std::string got = text_of(f.path, c.request);
    // With this variable set to anything, even an empty value, the actual texts are printed
    // between markers before they are compared. That gives the full new text to check and copy
    // when a layout is changed on purpose.
    if (std::getenv("REPORT_TEST_DUMP"))
      std::cout << "<<<REPORT " << c.what << ">>>\n" << got << "<<<END>>>\n";
    EXPECT_EQ(got, c.expected);
  }
}

// ---- labels are addressed as people write them ----

TEST(ReportText, LabelNamesAreTurnedRound) {
  // The name is turned at its first comma only, so "Smith, John, Jr." keeps the second one and
  // becomes "John Smith, Jr.". Blanks around both parts go. With nothing on one side of the comma
  // the other side stands alone, and without a comma the name stays as it is. The result is still
  // CP437, as the Zoë case shows.
  const struct {
    std::string stored, addressed;
  } names[] = {
      {"Anderson, Karen", "Karen Anderson"},
      {"Anderson,Karen", "Karen Anderson"},
      {"  de la Cruz ,  Ana Maria ", "Ana Maria de la Cruz"},
      {"Smith, John, Jr.", "John Smith, Jr."},
      {"Karen Anderson", "Karen Anderson"},
      {"Acme Rockets,", "Acme Rockets"},
      {", Cher", "Cher"},
      {"\x9Anal, Zo\x89", "Zo\x89 \x9Anal"},
      {"", ""},
  };
  for (const auto& n : names) EXPECT_EQ(corvprt::addressed_name(n.stored), n.addressed) << n.stored;

  // The two names also settle what the labels are sorted by: as stored, Anderson comes before
  // Baker, while sorted as addressed Bob Baker would come first.
  DataDir d({{.name = "Anderson, Karen",
              .company = "Acme Rockets",
              .addr1 = "12 Elm St",
              .city = "Springfield",
              .state = "IL",
              .zip = 62704},
             {.name = "Baker, Bob"}},
            {}, {});
  // The second column starts at character 40: "Karen Anderson" is 14 long and 26 blanks follow.
  // Below the first line the right-hand label is empty, so the lines end with the left-hand text.
  // The last two newlines are the blank fifth and sixth lines.
  EXPECT_EQ(text_of(d.path, {.kind = ReportKind::Labels, .across = 2}),
            "Mailing Labels, 2 Across, by Name\n\n"
            "Karen Anderson                          Bob Baker\n"
            "Acme Rockets\n"
            "12 Elm St\n"
            "Springfield, IL 62704\n\n\n");
  // The CSV keeps the name as stored, for a mail merge to turn as it likes.
  EXPECT_NE(
      csv_of(d.path, {.kind = ReportKind::Labels}).find("\r\n\"Anderson, Karen\",Acme Rockets,"),
      std::string::npos);
}

// ---- CSV cells a spreadsheet would run ----

// A next call as CSV gives it: YYYY-MM-DD, at either end of the calendar too.
TEST(ReportCsv, NextCallDatesAtTheEndsOfTheCalendar) {
  // Besides the two ends of the calendar, February 29, 2000 is here: a century year that is a leap
  // year, which a plain rule of skipping centuries would get wrong.
  const struct {
    Date stored;
    const char* written;
  } dates[] = {{platform::kFirstDate, "1801-01-01"},
               {platform::kLastDate, "2099-12-31"},
               {platform::make_date(2, 29, 2000), "2000-02-29"}};
  std::vector<Contact> contacts;
  // The contact is named after the date text expected for it, so the loops below can look for a
  // row and its date by the same string.
  for (const auto& d : dates) contacts.push_back({.name = d.written, .next = d.stored});
  DataDir dir(contacts, {}, {});
  const std::string csv = csv_of(dir.path, {.kind = ReportKind::ContactList});
  // This finds the row by its name and checks that the cells after it are empty up to the Next
  // Call column.
  for (const auto& d : dates)
    EXPECT_NE(csv.find(std::string(d.written) + ",,,,,,,,,,"), std::string::npos) << d.written;
  // A name stands at the start of its row, after a line break, so it cannot match behind three
  // commas. A hit here is therefore the Next Call cell itself.
  for (const auto& d : dates)
    EXPECT_NE(csv.find(",,," + std::string(d.written) + ","), std::string::npos) << csv;
}

TEST(ReportCsv, FormulaCellsAreNeutralisedUnlessRawIsAsked) {
  // Only the first character decides: "a=b" goes out unchanged. The apostrophe goes in before the
  // quoting, so the HYPERLINK cell has it inside the quotes, and its own quotes are doubled
  // because of CSV, not because it is a formula.
  const struct {
    std::string stored, neutralised;
  } cells[] = {
      {"=HYPERLINK(\"http://x\")", "\"'=HYPERLINK(\"\"http://x\"\")\""},
      {"+1 555 0100", "'+1 555 0100"},
      {"-2+3", "'-2+3"},
      {"@SUM(A1)", "'@SUM(A1)"},
      // A tab or a return in a record goes out as its CP437 glyph, which nothing runs.
      {"\tTabbed", "\u25CBTabbed"},
      {"\rReturn", "\u266AReturn"},
      {"a=b", "a=b"},
      {"Plain, Name", "\"Plain, Name\""},
  };
  // Each text becomes the name of a contact that has nothing else, which puts it in the first cell
  // of its row with empty cells behind it. The searches below rely on both.
  std::vector<Contact> contacts;
  for (const auto& c : cells) contacts.push_back({.name = c.stored});
  DataDir d(contacts, {}, {});
  const std::string safe = csv_of(d.path, {.kind = ReportKind::PhoneDirectory});
  std::ostringstream raw;
  // The sink is a temporary, which lives until the end of this whole statement and so through the
  // entire report.
  corvprt::generate_report(d.path, {.kind = ReportKind::PhoneDirectory},
                           *corvprt::make_raw_csv_sink(raw));
  for (const auto& c : cells) {
    SCOPED_TRACE(c.stored);
    EXPECT_NE(safe.find("\r\n" + c.neutralised + ",,"), std::string::npos) << safe;
    // Only a comma or a quote makes a cell of this table need quoting; a leading sign alone does
    // not.
    const bool quoted = c.stored.find_first_of(",\"") != std::string::npos;
    std::string as_stored = platform::cp437_to_utf8(c.stored);
    // The quoted form is built again from the stored bytes, doubling each quote, and replaces the
    // converted text. That holds as long as the cells with a comma or quote are plain ASCII, as
    // they are here; one with CP437 letters would need converting as well.
    if (quoted) {
      as_stored.clear();
      for (char ch : c.stored) as_stored += ch == '"' ? std::string("\"\"") : std::string(1, ch);
      as_stored = "\"" + as_stored + "\"";
    }
    EXPECT_NE(raw.str().find("\r\n" + as_stored + ",,"), std::string::npos) << raw.str();
  }
  // The command line: neutralised by default, as stored with --csv-raw.
  const CommandRun plain = corvprt(d.path, {"report", "phones", "--format", "csv"});
  // The program's whole output is compared with the in-process text, so the default is shown to be
  // the neutralised form without any option given.
  EXPECT_EQ(plain.out, safe);
  const CommandRun as_is = corvprt(d.path, {"report", "phones", "--format", "csv", "--csv-raw"});
  EXPECT_EQ(as_is.out, raw.str());
  EXPECT_EQ(as_is.code, 0) << as_is.err;
}

// ---- empty files: the heading and one line that says there is nothing ----

TEST(ReportText, EmptyFilesSayThereIsNothing) {
  // The data files exist here and merely hold no records, which is a successful report. A file
  // that is absent is a different case and makes generate_report throw.
  DataDir empty({}, {}, {});
  const struct {
    ReportRequest request;
    std::vector<std::string> last;  // the lines after the heading lines
  } cases[] = {
      {{.kind = ReportKind::ContactList}, {"There are no contacts."}},
      {{.kind = ReportKind::PhoneDirectory, .order = ContactOrder::Company},
       {"There are no contacts."}},
      {{.kind = ReportKind::Labels, .across = 3}, {"", "There are no contacts to label."}},
      {{.kind = ReportKind::CallSchedule}, {"No calls are planned for these days."}},
      {{.kind = ReportKind::DayAgenda, .from = dec(21)}, {"", "Nothing is planned for this day."}},
      {{.kind = ReportKind::TodoList}, {"There are no open tasks for these days."}},
      {{.kind = ReportKind::Notes}, {"There are no notes."}},
      {{.kind = ReportKind::Notes, .notes = NotesWhich::Contact, .contact_name = "Ann"},
       {"There are no notes."}},
      {{.kind = ReportKind::Notes, .from = dec(21), .notes = NotesWhich::Day},
       {"There are no notes."}},
  };
  // The title comes from report_title rather than from the table, so these cases check what
  // follows it; the exact titles are pinned by the whole texts above.
  for (const auto& c : cases) {
    const std::string title = corvprt::report_title(c.request);
    SCOPED_TRACE(title);
    const std::string got = text_of(empty.path, c.request);
    // Taking one character more than the title, the newline, makes sure that the title is the
    // entire first line. It is an ASSERT because the checks below make no sense for some other
    // text.
    ASSERT_EQ(got.substr(0, title.size() + 1), title + "\n");
    std::string want;
    for (const auto& l : c.last) want += l + "\n";
    // Compares only the tail, as the column headings between differ from report to report. For
    // labels and the day agenda the tail includes the blank line under the title.
    EXPECT_EQ(got.substr(got.size() - want.size()), want);
    // Only the heading lines come before it: the title, and a column heading and its rule.
    EXPECT_LE(std::count(got.begin(), got.end(), '\n'), static_cast<long>(c.last.size()) + 3);
  }
  // A week of empty days: a line each, on one page.
  const std::string week = text_of(empty.path, {.kind = ReportKind::WeekAgenda, .from = dec(21)});
  // Empty days follow one another with no blank line between them. Compare the filled week, where
  // a day with entries is set off by one.
  EXPECT_EQ(week,
            "Week Agenda, 12/21/26 to 12/27/26\n\n"
            "Monday, 12/21/26: nothing planned\n"
            "Tuesday, 12/22/26: nothing planned\n"
            "Wednesday, 12/23/26: nothing planned\n"
            "Thursday, 12/24/26: nothing planned\n"
            "Friday, 12/25/26: nothing planned\n"
            "Saturday, 12/26/26: nothing planned\n"
            "Sunday, 12/27/26: nothing planned\n");
  const std::string month =
      text_of(empty.path, {.kind = ReportKind::MonthCalendar, .from = dec(1)});
  // The calendar grid is still drawn for a month with nothing in it, so only the end is looked at.
  // The leading newline makes the sentence a line of its own.
  EXPECT_TRUE(month.ends_with("\nNothing is planned for this month.\n")) << month;
}

// ---- the longest memo ----

TEST(ReportText, WholeMemoUpToItsLastLine) {
  // 411 lines of 39: every line full but one blank in the middle, box characters in the last.
  std::vector<std::string> lines;
  for (int i = 1; i <= 411; ++i) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%03d%036d", i, i);
    lines.push_back(buf);
  }
  // Index 199 is row 200. It splits the memo into 199 full rows before it and 211 after it, the
  // two stretches that are joined below.
  lines[199] = "";
  // 35 letters and 4 box characters make 39 again, so the last byte of the memo is a box character
  // and a memo cut one byte short would be noticed.
  lines[410] = std::string(35, 'x') + "\xC9\xCD\xCD\xBB";
  // 411 rows of 39 are 16,029 characters, which is the size of the field. If the row length or the
  // field size changed, the memo would no longer reach the end and the test would lose its point,
  // so it stops here.
  ASSERT_EQ(memo_of(lines).size(), data::kMemoSize);
  // And a note whose memo ends in blank lines, which are left out.
  std::vector<std::string> short_memo(411, "");
  // Only the third row has text. The two blank rows before it have to be kept and the 408 after it
  // dropped.
  short_memo[2] = "third";
  DataDir dir({}, {},
              {{.type = "A",
                .date = dec(21),
                .time = make_time(9, 0),
                .description = "Full",
                .memo = memo_of(lines)},
               {.type = "A",
                .date = dec(21),
                .time = make_time(10, 0),
                .description = "Short",
                .memo = memo_of(short_memo)}});
  const std::string got =
      text_of(dir.path, {.kind = ReportKind::Notes, .from = dec(21), .notes = NotesWhich::Day});
  // Full rows run on into one line on each side of the blank row; with no blank to wrap at,
  // each is cut at the page's width, nothing left out.
  std::string before, after;
  // 199 rows of 39 join to 7,761 characters, which fill 102 lines of 76 and leave 9 for another.
  // The second stretch of 8,229 fills 108 and leaves 21.
  for (size_t i = 0; i < 199; ++i) before += lines[i];
  for (size_t i = 200; i < lines.size(); ++i) after += lines[i];
  std::string want = "12/21/26  09:00  Full\n";
  for (const std::string* l : {&before, &after}) {
    // 76 characters and an indent of 4 make the 80 columns of the page. The cut is made in CP437,
    // where a character is one byte, and converted afterwards; cutting the UTF-8 could split a box
    // character, which takes three bytes there.
    for (size_t at = 0; at < l->size(); at += 76)
      want += "    " + platform::cp437_to_utf8(l->substr(at, 76)) + "\n";
    // The blank row appears once, between the two stretches. Comparing the pointers tells the
    // first pass from the second.
    if (l == &before) want += "\n";
  }
  // One newline separates the two notes, and the two blank lines after the heading are the empty
  // rows before "third".
  want += "\n12/21/26  10:00  Short\n\n\n    third\n";
  // The text is some 16,000 characters long, so a failure shows only its last 300. The min keeps
  // the subtraction from wrapping round when the text is shorter than that.
  EXPECT_TRUE(got.ends_with(want)) << got.substr(got.size() - std::min(got.size(), size_t{300}));

  // The CSV cell holds all 16,029 characters but the trailing blanks of each line, one line
  // as typed to a line.
  std::ostringstream csv;
  const auto sink = corvprt::make_csv_sink(csv);
  corvprt::generate_report(
      dir.path, {.kind = ReportKind::Notes, .from = dec(21), .notes = NotesWhich::Day}, *sink);
  // Full rows are joined without a break here too, but nothing is wrapped: the first newline ends
  // the first stretch, and the second ends the blank row.
  const std::string cell =
      platform::cp437_to_utf8(before) + "\n\n" + platform::cp437_to_utf8(after);
  // The cell is in quotes because it contains newlines. It follows the type column and closes its
  // row, so the pattern covers the cell from end to end.
  EXPECT_NE(csv.str().find(",A,\"" + cell + "\"\r\n"), std::string::npos);
  EXPECT_TRUE(csv.str().ends_with(",A,\"\n\nthird\"\r\n"))
      << csv.str().substr(csv.str().size() - 40);
}

// ---- a memo typed on over the rows' ends ----

// The text area wrapped the typing inside "units", "invoice", "shipment" and "price": the
// reports show the words whole, wrapped at blanks to their own width.
TEST(ReportText, TypedOnMemoShowsItsWordsWhole) {
  // 164 characters, so typing them on fills four rows of 39 and leaves 8, "ce list.", for a fifth.
  // None of the row ends may show up in the text reports.
  const std::string typed =
      "Ordered from our supplier: over 10000 units; delivery on Monday, the invoice after. "
      "Call Ann about the second shipment before Friday and ask for the new price list.";
  // The 80 signs are longer than a report line, so this one word has to be cut, while the words
  // around it wrap at blanks. The two blanks in front are an indent and must survive.
  const std::string rule80(80, '='), ps = "  P.S. Send the " + rule80 + " rule.";
  std::vector<std::string> rows;
  // Cuts the text every 39 characters without regard to words, which leaves every row full except
  // perhaps the last. A full row is what tells the reports that the text runs on into the next
  // one.
  const auto type_on = [&](const std::string& text) {
    for (size_t at = 0; at < text.size(); at += data::kMemoLine)
      rows.push_back(text.substr(at, data::kMemoLine));
  };
  type_on(typed);
  // Makes sure that the sample still breaks inside a word: "Ordered from our supplier: over 10000
  // " is 38 characters, so the 39th is the first letter of "units". A reworded sample could break
  // at a blank and prove nothing.
  ASSERT_EQ(rows[0].back(), 'u');
  // Keeps the postscript a paragraph of its own. The blank row comes out as an empty line in both
  // text reports and as an empty line inside the CSV cell.
  rows.push_back("");
  type_on(ps);
  // The same memo is stored under two types, because the general notes show only G and the day
  // agenda only A. That gives one text at two different widths.
  DataDir dir({}, {},
              {{.type = "G",
                .date = dec(20),
                .time = make_time(10, 0),
                .description = "Order",
                .memo = memo_of(rows)},
               {.type = "A",
                .date = dec(21),
                .time = make_time(9, 0),
                .description = "Order",
                .memo = memo_of(rows)}});
  // The notes indent by 4 and wrap at 76, the agenda by 6 and wraps at 74. The first line up to
  // "invoice" is exactly 76 long, so it fits in the notes and the word moves down in the agenda.
  // The 80 signs are cut the same way: 76 and 4, or 74 and 6.
  const struct {
    ReportRequest request;
    std::string want;
  } cases[] = {
      {{.kind = ReportKind::Notes},
       "12/20/26  10:00  Order\n"
       "    Ordered from our supplier: over 10000 units; delivery on Monday, the invoice\n"
       "    after. Call Ann about the second shipment before Friday and ask for the new\n"
       "    price list.\n"
       "\n"
       "      P.S. Send the\n"
       "    " +
           rule80.substr(0, 76) +
           "\n"
           "    ==== rule.\n"},
      {{.kind = ReportKind::DayAgenda, .from = dec(21)},
       "Notes\n"
       "  09:00  Order\n"
       "      Ordered from our supplier: over 10000 units; delivery on Monday, the\n"
       "      invoice after. Call Ann about the second shipment before Friday and ask\n"
       "      for the new price list.\n"
       "\n"
       "        P.S. Send the\n"
       "      " +
           rule80.substr(0, 74) +
           "\n"
           "      ====== rule.\n"},
  };
  for (const auto& c : cases) {
    const std::string got = text_of(dir.path, c.request);
    EXPECT_TRUE(got.ends_with(c.want)) << got;
  }
  // CSV: the lines as typed, unwrapped.
  EXPECT_NE(
      csv_of(dir.path, {.kind = ReportKind::Notes}).find(",G,\"" + typed + "\n\n" + ps + "\"\r\n"),
      std::string::npos);
}

// ---- CSV ----

TEST(ReportCsv, ListsWhole) {
  Fixture f;
  // Every row has the full 20 columns, 12 fixed and 8 user fields, so empty ones still cost a
  // comma: Carl Cole's row has 19. Rows end in a carriage return and newline. The contact without
  // a name comes last, as in the text list, and starts with an empty cell.
  EXPECT_EQ(
      csv_of(f.path, {.kind = ReportKind::ContactList}),
      "Name,Company,Address 1,Address 2,City,State,Zip,Home,Work,FAX,Next Call,"
      "Next Call Time,Birthday,User 2,\"Spouse, Kids\",User 4,User 5,User 6,User 7,User 8\r\n"
      "Ann Archer,Zeta Corp,12 Elm St,,Springfield,IL,62704,(212) 555-1234,"
      "(212) 555-0000,,2026-12-21,09:30,1970-01-01,,Bob,,,,,\r\n"
      "bob baker,Acme,,,,,,,(312) 555-9999,,2026-12-22,,,,,,,,,\r\n"
      "Carl Cole,,,,,,,,,,,10:00,,,,,,,,\r\n"
      "Dana Dole,,,,Reno,,89501,,,,,,,,,,,,,\r\n"
      "Maximilian Bartholomew Worthin,International Widget HoldingsX,"
      "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAA,BBBBBBBBBBBBBBBBBBBBBBBBBBBBBB,Lower Saint Jacques1,"
      "NY,00501,(999) 999-9999,(000) 000-0001,(000) 555-1212,2026-12-31,18:45," +
          [] {
            // Joins eight cells of 25 letters with commas between them and none in front of the
            // first. The row's line end is added outside.
            std::string u;
            for (int i = 0; i < 8; ++i) u += (i ? "," : "") + std::string(25, 'u');
            return u;
          }() +
          "\r\n"
          "Zoë Ünal,Café ╔═╗,Résidence │ 3,,Montréal,QC,,,,,2026-12-21,08:00,,,,,,,,\r\n"
          ",Nameless Inc,PO Box 7,,,,,,,,,,,,,,,,,\r\n");
  // The comma in the memo makes the cell quoted, and the quotes inside it are doubled. A note
  // without a memo still gets its last cell, left empty after the comma.
  EXPECT_EQ(csv_of(f.path, {.kind = ReportKind::Notes,
                            .notes = NotesWhich::Contact,
                            .contact_name = "Ann Archer"}),
            "Date,Time,Description,Name,Company,Type,Text\r\n"
            "2026-12-18,,Old firm,Ann Archer,Other Co,C,\r\n"
            "2026-12-19,,Call notes,Ann Archer,Zeta Corp,C,\"Wants a \"\"quote\"\", soon\"\r\n");
  // Only open tasks make rows, and the one without a priority keeps its place with an empty cell.
  EXPECT_EQ(csv_of(f.path, {.kind = ReportKind::TodoList}),
            "Date,Priority,Task\r\n"
            "2026-11-30,B1,Before the range\r\n"
            "2026-12-21,A1,Call Bob\r\n"
            "2026-12-21,,No priority\r\n");
  // Calls and labels give a row per contact, with the contact columns.
  const std::string calls =
      csv_of(f.path, {.kind = ReportKind::CallSchedule, .from = dec(22), .to = dec(22)});
  // Skips the heading row: the search finds its line end, and 2 steps over the two characters of
  // it. The rest has to be one row, as only bob baker has a call on the 22nd.
  EXPECT_EQ(calls.substr(calls.find("\r\n") + 2),
            "bob baker,Acme,,,,,,,(312) 555-9999,,2026-12-22,,,,,,,,,\r\n");
  const std::string labels = csv_of(f.path, {.kind = ReportKind::Labels, .across = 2});
  // One heading and seven contacts. The number across shapes only the printed text and groups
  // nothing here. Counting newlines works because none of these cells contains one.
  EXPECT_EQ(std::count(labels.begin(), labels.end(), '\n'), 1 + 7);
}

// A number too wide for its picture (placed by another program) goes out whole, digit for
// digit, in every list and on the labels: the stars of the screen would lose it.
TEST(ReportCsv, NumbersTooWideForTheirPictureGoOutWhole) {
  // The zip has six digits where the usual form has five, and the phone number thirteen where
  // "(212) 555-0000" has ten.
  DataDir d({{.name = "Wide Numbers", .city = "Berlin", .zip = 123456, .work = 4930123456789}}, {},
            {});
  const std::string csv = csv_of(d.path, {.kind = ReportKind::ContactList});
  // The empty cells pin the columns: company and both address lines before the city, the state
  // before the zip, and the home number before the work number.
  EXPECT_NE(csv.find("Wide Numbers,,,,Berlin,,123456,,4930123456789,"), std::string::npos) << csv;
  const std::string text = text_of(d.path, {.kind = ReportKind::ContactList});
  EXPECT_NE(text.find("4930123456789"), std::string::npos) << text;
  // Looks for any star at all, so a number shown in part with stars would fail as well as one
  // replaced by them.
  EXPECT_EQ(text.find('*'), std::string::npos) << text;
  const std::string labels = text_of(d.path, {.kind = ReportKind::Labels});
  EXPECT_NE(labels.find("Berlin 123456"), std::string::npos) << labels;
}

// The kinds are those that fill a page instead of listing records. report_gives_rows and
// generate_report have to agree on them, and both are asked here.
TEST(ReportCsv, RefusesReportsWithoutRowsBeforeWriting) {
  Fixture f;
  for (ReportKind k : {ReportKind::DayAgenda, ReportKind::WeekAgenda, ReportKind::MonthCalendar}) {
    EXPECT_FALSE(corvprt::report_gives_rows(k));
    std::ostringstream out;
    const auto sink = corvprt::make_csv_sink(out);
    try {
      corvprt::generate_report(f.path, {.kind = k, .from = dec(21)}, *sink);
      // Reached only if no exception came. Without it a report that was wrongly accepted could
      // pass the catch block by.
      ADD_FAILURE() << "no failure";
    } catch (const corvprt::Failure& e) {
      EXPECT_EQ(e.code, 2);
    }
    // Not even a heading row may have gone out, so a caller that writes straight to a file or a
    // pipe is left with nothing half done.
    EXPECT_EQ(out.str(), "");
  }
}

// ---- what a sink is given ----

struct Call {
  // The sink below also records "sheet", "label", "table", "table row", "group", "part end" and
  // "one page".
  std::string what;  // "begin", "line", "row", "page", "month", "end"
  std::string text;  // the line; the title for begin; the cells joined with | for a row
};

// Copies what it is given into strings, as spans and views are only borrowed for the call. Text
// arrives still in CP437, before the conversion that the text and CSV sinks make, so expected
// values are compared as bytes.
struct RecordingSink : corvprt::ReportSink {
  std::vector<Call> calls;
  std::vector<corvprt::CalendarMonth> months;
  // Whether the report names columns is folded into the text, so that one comparison checks both
  // the title and the presence of columns.
  void begin(std::string_view title, std::span<const std::string> columns) override {
    calls.push_back({"begin", std::string(title) + (columns.empty() ? "" : " with columns")});
  }
  void line(std::string_view l) override {
    // Runs for every line of each report recorded here. In CP437 a byte is one column, so the size
    // is the width on the page; the same limit on UTF-8 text would reject lines with box
    // characters.
    EXPECT_LE(l.size(), 80u) << l;
    // One call is one line: line ends and page breaks belong to the sink, and a stray one inside
    // the text would upset its count of lines.
    EXPECT_EQ(l.find_first_of("\r\n\f"), std::string_view::npos) << l;
    calls.push_back({"line", std::string(l)});
  }
  void row(std::span<const std::string> cells) override {
    std::string j;
    for (const auto& c : cells) j += (j.empty() ? "" : "|") + c;
    calls.push_back({"row", j});
  }
  void page_break() override { calls.push_back({"page", ""}); }
  void month(const corvprt::CalendarMonth& m) override {
    calls.push_back({"month", ""});
    // Keeps a copy of the whole month, so that its days and entries can be examined after the
    // report has finished.
    months.push_back(m);
  }
  void end() override { calls.push_back({"end", ""}); }
  void label_sheet(const corvprt::LabelSheet* sheet, int start) override {
    calls.push_back(
        {"sheet", (sheet ? std::string(sheet->name) : "") + " " + std::to_string(start)});
  }
  void label(std::span<const std::string> lines) override {
    std::string j;
    for (const auto& l : lines) j += (j.empty() ? "" : "|") + l;
    calls.push_back({"label", j});
  }
  void table(std::span<const corvprt::TableColumn> columns, bool may_turn) override {
    std::string j;
    for (const auto& c : columns) j += (j.empty() ? "" : "|") + c.heading;
    calls.push_back({"table", j + (may_turn ? " may turn" : "")});
  }
  void table_row(std::span<const std::string> cells) override {
    std::string j;
    for (const auto& c : cells) j += (j.empty() ? "" : "|") + c;
    calls.push_back({"table row", j});
  }
  void table_group(std::string_view heading) override {
    calls.push_back({"group", std::string(heading)});
  }
  void part_end() override { calls.push_back({"part end", ""}); }
  void one_page() override { calls.push_back({"one page", ""}); }
  // Compares the whole word, so "row" does not count "table row" and "page" does not count "one
  // page".
  size_t count(std::string_view what) const {
    return static_cast<size_t>(
        std::count_if(calls.begin(), calls.end(), [&](const Call& c) { return c.what == what; }));
  }
};

TEST(ReportSinkCalls, OrderOfTheCalls) {
  Fixture f;
  // One request for each kind used in this file, with a day only where the kind needs one. A new
  // kind belongs in this list too, or the order of its calls goes unchecked.
  const ReportRequest every[] = {
      {.kind = ReportKind::ContactList},
      {.kind = ReportKind::PhoneDirectory, .order = ContactOrder::Company},
      {.kind = ReportKind::Labels, .order = ContactOrder::NextCall, .across = 3},
      {.kind = ReportKind::CallSchedule},
      {.kind = ReportKind::DayAgenda, .from = dec(21)},
      {.kind = ReportKind::WeekAgenda, .from = dec(21)},
      {.kind = ReportKind::TodoList},
      {.kind = ReportKind::Notes},
      {.kind = ReportKind::MonthCalendar, .from = dec(21)},
  };
  for (const ReportRequest& rq : every) {
    SCOPED_TRACE(corvprt::report_title(rq));
    RecordingSink sink;
    corvprt::generate_report(f.path, rq, sink);
    // Begin, at least one line and end. The checks below take the front and back of the list,
    // which must not be empty.
    ASSERT_GE(sink.calls.size(), 3u);
    EXPECT_EQ(sink.calls.front().what, "begin");
    // The columns in begin have to agree with report_gives_rows: a CSV sink writes its heading
    // from them, and a report without rows must not announce any.
    EXPECT_EQ(
        sink.calls.front().text,
        corvprt::report_title(rq) + (corvprt::report_gives_rows(rq.kind) ? " with columns" : ""));
    EXPECT_EQ(sink.calls.back().what, "end");
    EXPECT_EQ(sink.count("begin"), 1u);
    EXPECT_EQ(sink.count("end"), 1u);
    // The first line is the heading.
    const auto first_line = std::find_if(sink.calls.begin(), sink.calls.end(),
                                         [](const Call& c) { return c.what == "line"; });
    EXPECT_EQ(first_line->text, corvprt::report_title(rq));
    if (!corvprt::report_gives_rows(rq.kind)) {
      EXPECT_EQ(sink.count("row"), 0u);
    }
  }
  // Every contact is a row of each contact list, however ordered, blank key or not.
  for (ContactOrder order : {ContactOrder::Name, ContactOrder::Company, ContactOrder::NextCall}) {
    RecordingSink sink;
    corvprt::generate_report(f.path, {.kind = ReportKind::ContactList, .order = order}, sink);
    // Seven is the number of fixture contacts. Some of them lack the name, the company or the date
    // being sorted by, so walking an index that leaves out blank keys would come up short.
    EXPECT_EQ(sink.count("row"), 7u);
  }
}

TEST(ReportSinkCalls, WeekIsOnePage) {
  Fixture f;
  RecordingSink sink;
  corvprt::generate_report(f.path, {.kind = ReportKind::WeekAgenda, .from = dec(21)}, sink);
  EXPECT_EQ(sink.count("page"), 0u);
  ASSERT_GE(sink.calls.size(), 2u);
  // Has to come straight after begin: a sink that fits the week to a page needs to know it before
  // the first line arrives.
  EXPECT_EQ(sink.calls[1].what, "one page");
  EXPECT_EQ(sink.count("one page"), 1u);
}

TEST(ReportSinkCalls, MonthComesFirstWithItsMarks) {
  Fixture f;
  RecordingSink sink;
  // The 5th is an ordinary day in the middle of the month. The report has to take the month from
  // it and still start at the 1st.
  corvprt::generate_report(f.path, {.kind = ReportKind::MonthCalendar, .from = dec(5)}, sink);
  ASSERT_GE(sink.calls.size(), 2u);
  // The month is handed over as data before the lines that draw it, so a sink can choose its own
  // form of calendar.
  EXPECT_EQ(sink.calls[1].what, "month");
  ASSERT_EQ(sink.months.size(), 1u);
  const corvprt::CalendarMonth& m = sink.months[0];
  EXPECT_EQ(m.year, 2026);
  EXPECT_EQ(m.month, 12);
  // Stops the test if the month is not complete, since the checks below index up to day 24.
  ASSERT_EQ(m.days.size(), 31u);
  for (size_t i = 0; i < m.days.size(); ++i) {
    const corvprt::CalendarDay& d = m.days[i];
    SCOPED_TRACE(i + 1);
    // Days are counted from 1 and the vector from 0, so the 21st is at index 20.
    EXPECT_EQ(d.date, dec(static_cast<int>(i) + 1));
    // The 21st: slots and an open task (its second record is never looked at); the 23rd only
    // a done task; the 24th one slot.
    EXPECT_EQ(d.appointments, i + 1 == 21 || i + 1 == 24);
    EXPECT_EQ(d.open_tasks, i + 1 == 21);
  }
  // Entries are passed whole and unconverted. The printed calendar cuts them to its cells of ten
  // characters: on the 21st it has room for "0700 Staff" and "0915 Denti" and then says "+3 more",
  // the rest of these five.
  EXPECT_EQ(m.days[20].entries,
            (std::vector<std::string>{"0700 Staff meeting", "0915 Dentist \xC4\xC4",
                                      "1845 Last slot", "A1 Call Bob", "No priority"}));
  EXPECT_EQ(m.days[23].entries, (std::vector<std::string>{"0800 Lunch"}));
  EXPECT_TRUE(m.days[22].entries.empty());
  // Every entry of a day: the slots, then the open tasks (done ones left out).
  DataDir dir({},
              {{dec(3),
                {{40, "Gym"}},
                {{"A1", "", "Pay rent"}, {"B1", "X", "Done"}, {"", "", "Post"}, {"", "", "Late"}}}},
              {});
  RecordingSink s2;
  corvprt::generate_report(dir.path, {.kind = ReportKind::MonthCalendar, .from = dec(3)}, s2);
  // Slot 40 is 39 quarters after 07:00, so 1645. A task without a priority has neither a gap nor a
  // mark in front, and two of them keep the order they were entered in. The at(0) throws if no
  // month was recorded, where plain indexing would be undefined.
  EXPECT_EQ(s2.months.at(0).days[2].entries,
            (std::vector<std::string>{"1645 Gym", "A1 Pay rent", "Post", "Late"}));
}

// ---- what a report refuses ----

TEST(ReportErrors, FailuresNameTheirCause) {
  Fixture f;
  // Code 2 stands for a request that makes no sense whatever the data, and code 1, further down,
  // for trouble with the data directory. The built program exits with the same numbers.
  const struct {
    ReportRequest request;
    int code;
    std::string message;
  } cases[] = {
      {{.kind = ReportKind::DayAgenda}, 2, "corvprt: this report needs a day (--from DATE)"},
      {{.kind = ReportKind::MonthCalendar}, 2, "corvprt: this report needs a day (--from DATE)"},
      {{.kind = ReportKind::Notes, .notes = NotesWhich::Day},
       2,
       "corvprt: this report needs a day (--from DATE)"},
      {{.kind = ReportKind::TodoList, .from = dec(22), .to = dec(21)},
       2,
       "corvprt: the last day comes before the first"},
      {{.kind = ReportKind::Labels, .across = 4}, 2, "corvprt: labels are 1, 2 or 3 across, not 4"},
      {{.kind = ReportKind::Notes, .notes = NotesWhich::Contact},
       2,
       "corvprt: the notes of a contact need the contact's name (--contact NAME)"},
  };
  for (const auto& c : cases) {
    RecordingSink sink;
    try {
      corvprt::generate_report(f.path, c.request, sink);
      // Reports the message that was expected, which tells the cases apart when no exception
      // comes.
      ADD_FAILURE() << c.message;
    } catch (const corvprt::Failure& e) {
      EXPECT_EQ(e.code, c.code);
      EXPECT_EQ(std::string(e.what()), c.message);
    }
    // The refusal has to come before begin, so a sink that opens something on begin has nothing to
    // undo.
    EXPECT_TRUE(sink.calls.empty());
  }
  // A missing data file: named, and nothing given to the sink.
  fs::remove(f.path / "NOTEBOOK.DAT");
  RecordingSink sink;
  try {
    // The request itself is fine this time, so the failure can only come from the missing file,
    // which is where the notes are kept.
    corvprt::generate_report(f.path, {.kind = ReportKind::Notes}, sink);
    ADD_FAILURE();
  } catch (const corvprt::Failure& e) {
    EXPECT_EQ(e.code, 1);
    EXPECT_NE(std::string(e.what()).find("NOTEBOOK.DAT not found"), std::string::npos) << e.what();
  }
  EXPECT_TRUE(sink.calls.empty());
}

// ---- corvprt report, the built program ----

TEST(ReportCommand, WritesWhatTheSinksWrite) {
  Fixture f;
  // Taken before the first run and compared at the very end, to show that the program leaves the
  // data directory as it was after all these reports.
  const auto before = snapshot(f.path);
  // The expected text is made in this process from the matching request, so the cases test how
  // options become a request and not the layout again. They also show that a date may be typed as
  // 2026-12-21 or 12/21/26, that "-" means standard output, and that --contact alone selects the
  // notes of a contact.
  const struct {
    std::vector<std::string> args;
    std::string expected;
  } cases[] = {
      {{"report", "contacts", "--order", "company"},
       text_of(f.path, {.kind = ReportKind::ContactList, .order = ContactOrder::Company})},
      {{"report", "labels", "--across", "2", "--order", "next-call"},
       text_of(f.path, {.kind = ReportKind::Labels, .order = ContactOrder::NextCall, .across = 2})},
      {{"report", "calls", "--from", "2026-12-21", "--to", "12/22/26"},
       text_of(f.path, {.kind = ReportKind::CallSchedule, .from = dec(21), .to = dec(22)})},
      {{"report", "week", "--from", "2026-12-21", "--output", "-"},
       text_of(f.path, {.kind = ReportKind::WeekAgenda, .from = dec(21)})},
      {{"report", "notes", "--contact", "Ann Archer", "--company", "Zeta Corp"},
       text_of(f.path, {.kind = ReportKind::Notes,
                        .notes = NotesWhich::Contact,
                        .contact_name = "Ann Archer",
                        .contact_company = "Zeta Corp"})},
      // The command line is UTF-8, the records CP437.
      {{"report", "notes", "--notes", "day", "--from", "2026-12-21"},
       text_of(f.path, {.kind = ReportKind::Notes, .from = dec(21), .notes = NotesWhich::Day})},
      {{"report", "phones", "--format", "csv"},
       csv_of(f.path, {.kind = ReportKind::PhoneDirectory})},
      {{"report", "phones", "--with-address"},
       text_of(f.path, {.kind = ReportKind::PhoneDirectory, .with_address = true})},
      {{"report", "month", "--from", "2026-12-01"},
       text_of(f.path, {.kind = ReportKind::MonthCalendar, .from = dec(1)})},
  };
  for (const auto& c : cases) {
    // The second argument is the kind of report, enough to tell which command failed.
    SCOPED_TRACE(c.args[1]);
    const CommandRun r = corvprt(f.path, c.args);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, c.expected);
    EXPECT_EQ(r.err, "");
  }
  // A contact's name typed in UTF-8 finds the CP437 record.
  DataDir dir({}, {}, {{.type = "C", .date = dec(2), .description = "Hello", .name = kZoe}});
  // The argument has to be converted to CP437 before it is compared with the record. As plain
  // bytes the two differ, since ë is one byte in the record and two in UTF-8.
  const CommandRun zoe = corvprt(dir.path, {"report", "notes", "--contact", "Zoë Ünal"});
  EXPECT_EQ(zoe.code, 0) << zoe.err;
  EXPECT_NE(zoe.out.find("12/02/26         Hello                 Zoë Ünal\n"), std::string::npos)
      << zoe.out;
  EXPECT_EQ(snapshot(f.path), before);
}

TEST(ReportCommand, OutputFile) {
  Fixture f;
  const auto before = snapshot(f.path);
  // The output goes to a directory of its own. The data directory can then be compared whole at
  // the end, and whatever a failed run leaves behind is easy to count.
  TempDir out;
  const fs::path file = out.path / "list.csv";
  CommandRun r = corvprt(f.path, {"report", "todo", "--format", "csv", "--output", file.string()});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "");
  // The file holds the same bytes as the sink, carriage returns included, and standard output
  // stays empty.
  EXPECT_EQ(read_all(file), csv_of(f.path, {.kind = ReportKind::TodoList}));

  // A report that fails keeps the file as it was, and leaves nothing beside it.
  DataDir broken({}, {}, {});
  fs::remove(broken.path / "NOTEBOOK.DAT");
  // Writes to the same path as before, so the CSV from the first run is what a careless failure
  // would destroy.
  r = corvprt(broken.path, {"report", "notes", "--output", file.string()});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("NOTEBOOK.DAT not found"), std::string::npos) << r.err;
  // Still the earlier CSV. The new report would have been text, so a partly written one could not
  // be mistaken for it.
  EXPECT_EQ(read_all(file), csv_of(f.path, {.kind = ReportKind::TodoList}));
  // Counts the entries of the directory: only the list itself, and no temporary file next to it.
  EXPECT_EQ(std::distance(fs::directory_iterator(out.path), fs::directory_iterator()), 1);
  // And a data file is never written over.
  for (const char* name : {"CONTACT.DAT", "NOTEBOOK.KEY"}) {
    // The refusal covers key files as well as data files, and it comes with code 1, not as a usage
    // error.
    r = corvprt(f.path, {"report", "contacts", "--output", name});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, std::string("corvprt: ") + name +
                         " is a data file; write the report to another name\n");
  }
  EXPECT_EQ(snapshot(f.path), before);
}

TEST(ReportCommand, UsageErrors) {
  Fixture f;
  // The cases cover unknown values, options that don't fit the kind or the format, and options
  // that exclude each other. Several show defaults too: without --sheet the start position is
  // checked against L7160, which has 21 labels, while a 5163 sheet has 10. Sheet names may be
  // typed in lower case and are repeated in capitals.
  const struct {
    std::vector<std::string> args;
    std::string first_line;
  } cases[] = {
      {{"report"}, "corvprt: report needs a KIND"},
      {{"report", "everything"}, "corvprt: unknown report: everything"},
      {{"report", "contacts", "--order", "zip"},
       "corvprt: --order is name, company or next-call, not zip"},
      {{"report", "day", "--order", "name"}, "corvprt: --order is for contacts, phones and labels"},
      {{"report", "labels", "--across", "4"}, "corvprt: --across is 1, 2 or 3, not 4"},
      {{"report", "contacts", "--across", "2"}, "corvprt: --across is for labels"},
      {{"report", "todo", "--from"}, "corvprt: --from needs a value"},
      {{"report", "todo", "--from", "2026-02-30"}, "corvprt: not a date: 2026-02-30"},
      {{"report", "todo", "--from", "2026-12-22", "--to", "2026-12-21"},
       "corvprt: --to comes before --from"},
      {{"report", "contacts", "--from", "2026-12-22"},
       "corvprt: --from and --to are not for this report"},
      {{"report", "day", "--to", "2026-12-22"},
       "corvprt: --to is not for this report; it takes --from"},
      {{"report", "notes", "--notes", "contact"}, "corvprt: contact notes need --contact NAME"},
      {{"report", "notes", "--notes", "weekly"},
       "corvprt: --notes is general, contact or day, not weekly"},
      {{"report", "notes", "--company", "Acme"},
       "corvprt: --contact and --company are for the notes of a contact"},
      {{"report", "calls", "--contact", "Ann"},
       "corvprt: --notes, --contact and --company are for the notes report"},
      {{"report", "day", "--format", "csv"}, "corvprt: this report is no list and has no CSV form"},
      {{"report", "contacts", "--format", "pdf"}, "corvprt: --format pdf needs --output FILE"},
      {{"report", "contacts", "--format", "pdf", "--output", "-"},
       "corvprt: --format pdf needs --output FILE"},
      {{"report", "contacts", "--paper", "a4"}, "corvprt: --paper is for --format pdf"},
      {{"report", "contacts", "--paper", "a3", "--format", "pdf"},
       "corvprt: --paper is a4 or letter, not a3"},
      {{"report", "contacts", "--print", "--output", "x"},
       "corvprt: --print takes neither --output nor --format"},
      {{"report", "contacts", "--colour"}, "corvprt: unknown option: --colour"},
      {{"report", "contacts", "--sheet", "5160"}, "corvprt: --sheet and --start are for labels"},
      {{"report", "labels", "--start", "2"}, "corvprt: --sheet and --start are for --format pdf"},
      {{"report", "labels", "--format", "pdf", "--output", "x.pdf", "--sheet", "5161"},
       "corvprt: --sheet is 5160, 5163, L7160 or L7163, not 5161"},
      {{"report", "labels", "--format", "pdf", "--output", "x.pdf", "--sheet", "l7160", "--paper",
        "letter"},
       "corvprt: --sheet L7160 is on A4 paper, not Letter"},
      {{"report", "labels", "--format", "pdf", "--output", "x.pdf", "--sheet", "5163", "--start",
        "11"},
       "corvprt: --start is 1 to 10 on a 5163 sheet, not 11"},
      {{"report", "labels", "--format", "pdf", "--output", "x.pdf", "--start", "0"},
       "corvprt: --start is 1 to 21 on a L7160 sheet, not 0"},
      {{"report", "labels", "--format", "pdf", "--output", "x.pdf", "--start", "2x"},
       "corvprt: --start is 1 to 21 on a L7160 sheet, not 2x"},
      {{"report", "labels", "--with-address"},
       "corvprt: --with-address is for contacts and phones"},
      {{"report", "contacts", "--csv-raw"}, "corvprt: --csv-raw is for --format csv"},
  };
  const auto before = snapshot(f.path);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first_line);
    const CommandRun r = corvprt(f.path, c.args);
    EXPECT_EQ(r.code, 2);
    // Usage errors go to standard error alone, so a redirected report never receives the message
    // or the usage text.
    EXPECT_EQ(r.out, "");
    // The message has to be the first line by itself; the usage text comes after it and is only
    // looked for, so its wording can change freely.
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.first_line);
    EXPECT_NE(r.err.find("usage: corvprt report KIND [OPTIONS]"), std::string::npos);
  }
  EXPECT_EQ(snapshot(f.path), before);
  // The usage text lists the verb.
  const CommandRun help = corvprt(f.path, {"--help"});
  // Help that was asked for goes to standard output, unlike the usage text after an error.
  EXPECT_NE(help.out.find("  report KIND [OPTIONS]"), std::string::npos) << help.out;
}

// ---- the printer ----

// A directory of programs to put on PATH: a stand-in lpr that copies its input to a file
// (or fails), and the few programs the shell around corvprt needs.
struct FakeBin {
  TempDir tmp;
  // An empty script makes a directory without an lpr, which is how a system without a printer
  // command is imitated.
  explicit FakeBin(const std::string& lpr_script) {
    if (!lpr_script.empty()) {
      write_file(tmp.path / "lpr", lpr_script);
      // A written file is not executable by itself, and without this the script could not be
      // started as a program.
      fs::permissions(tmp.path / "lpr", fs::perms::owner_all);
    }
  }
  // A variable assignment to put in front of the shell command, which is why it ends in a blank.
  // It replaces PATH altogether, so a real lpr on the machine cannot be reached, and the scripts
  // have to call /bin/cat by its full path.
  std::string path_env() const { return "PATH=" + shell_quoted(tmp.path.string()) + " "; }
};

TEST(ReportPrint, NoLprIsAClearMessageAndNothingElse) {
  Fixture f;
  // An lpr in the data directory is not the printer command, though PATH names "." and "".
  const fs::path marker = f.path / "printed";
  // A decoy that leaves a file behind if it is ever run, so the test can tell that it was not.
  write_file(f.path / "lpr", "#!/bin/sh\ncat > " + shell_quoted(marker.string()) + "\n");
  fs::permissions(f.path / "lpr", fs::perms::owner_all);
  FakeBin bin("");
  // The list has four entries: the empty program directory, ".", an empty one and "relative". By
  // the usual rule an empty entry means the current directory, so it has to be passed over just as
  // the dot is.
  const CommandRun r =
      corvprt(f.path, {"report", "contacts", "--print"},
              "PATH=" + shell_quoted(bin.tmp.path.string() + ":.::relative") + " ");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(r.err.starts_with("corvprt: no printer command (lpr) is installed;")) << r.err;
  EXPECT_FALSE(fs::exists(marker));

  // In-process: refused before a data file is opened (there are none here).
  TempDir nothing;
  // The environment belongs to the whole test process, so the old value is saved and put back
  // after the catch block; otherwise later tests would run without a usable PATH.
  const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", bin.tmp.path.c_str(), 1);
  try {
    // Both the printer and the data files are missing here. A message about lpr therefore shows
    // which of the two is checked first.
    corvprt::print_report(nothing.path, {.kind = ReportKind::ContactList});
    ADD_FAILURE();
  } catch (const corvprt::Failure& e) {
    EXPECT_EQ(e.code, 1);
    EXPECT_NE(std::string(e.what()).find("(lpr)"), std::string::npos);
  }
  ::setenv("PATH", old_path.c_str(), 1);
}

TEST(ReportPrint, LprGetsTheTextAndItsStatusCounts) {
  Fixture f;
  TempDir out;
  const fs::path printed = out.path / "printed";
  // Passes its input on to a file unchanged, so what the printer would receive can be compared
  // with the text report.
  FakeBin good("#!/bin/sh\n/bin/cat > " + shell_quoted(printed.string()) + "\n");
  CommandRun r =
      corvprt(f.path, {"report", "week", "--from", "2026-12-21", "--print"}, good.path_env());
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(read_all(printed), text_of(f.path, {.kind = ReportKind::WeekAgenda, .from = dec(21)}));

  // Reads all of its input before it fails, so the error comes from the exit status and not from a
  // broken pipe.
  FakeBin bad("#!/bin/sh\n/bin/cat > /dev/null\nexit 3\n");
  r = corvprt(f.path, {"report", "contacts", "--print"}, bad.path_env());
  EXPECT_EQ(r.code, 1);
  // The message names the program by its full path, which shows where on PATH it was found.
  EXPECT_EQ(r.err,
            "corvprt: printing failed: " + (bad.tmp.path / "lpr").string() + ": exit status 3\n");

  // An lpr that quits without reading a report longer than a pipe holds: a failure, not
  // the end of corvprt by SIGPIPE.
  std::vector<Note> long_notes(6, Note{.type = "G",
                                       .date = dec(1),
                                       .description = "Long",
                                       .memo = std::string(data::kMemoSize, 'm')});
  DataDir big({}, {}, long_notes);
  // Exits with 0 on purpose: the status alone looks like success, so the failure has to be noticed
  // from the write that could not finish.
  FakeBin quits("#!/bin/sh\nexit 0\n");
  r = corvprt(big.path, {"report", "notes", "--print"}, quits.path_env());
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "corvprt: printing failed: " + (quits.tmp.path / "lpr").string() +
                       " stopped reading the report\n");

  // No data files: lpr is not started at all.
  fs::remove(printed);
  TempDir empty;
  // The lpr used here works, so the lookup succeeds and the missing contact file is what stops the
  // run.
  r = corvprt(empty.path, {"report", "contacts", "--print"}, good.path_env());
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("CONTACT.DAT not found"), std::string::npos) << r.err;
  // The output of the earlier successful print was removed first, so a file here could only come
  // from lpr being started in this run.
  EXPECT_FALSE(fs::exists(printed));
}

}  // namespace
}  // namespace corvane::testing
