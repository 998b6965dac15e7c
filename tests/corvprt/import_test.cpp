// corvprt import, run as the built program: exports read back into an empty directory give
// the same records field for field, a second import adds nothing, hand-written cards and
// calendars land where the rules say, and a file that cannot be read whole is refused with
// its line named and the data files left byte for byte as they were.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "../kill_at.h"
#include "corvprt_fixture.h"
#include "exchange/vcard.h"
#include "platform/ui/datetime.h"

namespace corvane::testing {
namespace {

namespace fs = std::filesystem;
using platform::make_date;
using platform::make_time;

// The data files only: the lock file holds the pid of whoever had the directory last.
std::map<std::string, std::string> data_files(const fs::path& dir) {
  auto files = snapshot(dir);
  files.erase(data::kLockFileName);
  return files;
}

void add_contact(data::Files& f, const char* name, const char* company, int64_t work,
                 int64_t home = 0) {
  f.contact.clear();
  data::put(f.CON.NAME, name);
  data::put(f.CON.COMPANY, company);
  f.CON.W_PHONE = work;
  f.CON.H_PHONE = home;
  f.contact.add();
  ASSERT_EQ(f.contact.error_code(), 0);
}

// Contacts with every field filled, CP437 letters and box characters, the longest texts,
// two of the same name and company, and one of no name (a company alone), which the name key
// leaves out.
void fill_contacts(data::Files& f) {
  f.contact.clear();
  data::put(f.CON.NAME, "Smith, John");
  data::put(f.CON.COMPANY, "Acme Corp");
  data::put(f.CON.ADDR_1, "12 Main Street");
  data::put(f.CON.ADDR_2, "Suite 4");
  data::put(f.CON.CITY, "Springfield");
  data::put(f.CON.STATE, "IL");
  f.CON.ZIP = 62704;
  f.CON.W_PHONE = 2175550100;
  f.CON.H_PHONE = 2175550199;
  f.CON.F_PHONE = 2175550101;
  f.CON.NEXT_CALLD = make_date(12, 22, 2026);
  f.CON.NEXT_CALLT = make_time(9, 30);
  data::put(f.CON.USER1, "1970-01-01");
  data::put(f.CON.USER8, "\xC9\xCD\xBB box \xB3");
  f.contact.add();
  ASSERT_EQ(f.contact.error_code(), 0);
  add_contact(f, "M\x81ller, J\x81rgen", "Caf\x82 \x9B\xE1", 4915550123);
  add_contact(f, "Abcdefghijklmnopqrstuvwxyz, AB", "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123", 9999999999);
  add_contact(f, "Twin, Tom", "Same Co", 1115550001);
  add_contact(f, "", "Nameless Widgets", 3125550000);
  add_contact(f, "Twin, Tom", "Same Co", 1115550002);
}

// Worked out when asked: the date tables of the run time may not be set up yet while this
// file's statics are.
platform::Date day1() {
  return make_date(12, 21, 2026);
}
platform::Date day2() {
  return make_date(1, 5, 2027);
}

// Day records with runs of slots (one of mixed texts), to-do rows with gaps and codes, and
// day notes: one with a full 16,029-character memo, two of the same day and description.
void fill_calendar(data::Files& f) {
  f.appoint.clear();
  f.APP.DATE = day1();
  data::put(f.APP.DAILY[1], "Staff meeting");
  data::put(f.APP.DAILY[2], "Staff meeting");
  data::put(f.APP.DAILY[10], "Lunch \x81 Caf\x82");
  data::put(f.APP.DAILY[11], "with Jo");
  data::put(f.APP.DAILY[48], "Last slot");
  data::put(f.APP.PR_1[1], "A1");
  data::put(f.APP.PDTL[1], "Call the bank");
  data::put(f.APP.PR_1[3], "B2");
  data::put(f.APP.CC_1[3], "X");
  data::put(f.APP.PDTL[3], "Send the invoice");
  f.APP.TODO_DATE = day1();
  f.appoint.add();
  ASSERT_EQ(f.appoint.error_code(), 0);
  f.appoint.clear();
  f.APP.DATE = day2();
  data::put(f.APP.DAILY[5], "Dentist");
  data::put(f.APP.PR_1[16], "C9");
  data::put(f.APP.CC_1[16], "F");
  data::put(f.APP.PDTL[16], "Renew passport");
  f.APP.TODO_DATE = day2();
  f.appoint.add();
  ASSERT_EQ(f.appoint.error_code(), 0);

  auto note = [&](platform::Date date, platform::Time time, const char* desc,
                  const std::string& memo) {
    f.notebook.clear();
    f.NTE.DATE = date;
    f.NTE.TIME = time;
    data::put(f.NTE.DESCRIPTION, desc);
    data::put(f.NTE.NOTE_TYPE, "A");
    data::put(f.NTE.NAME, "Smith, John");
    data::put(f.NTE.COMPANY, "Acme Corp");
    data::put(f.NTE.NOTES, memo);
    f.notebook.add();
    ASSERT_EQ(f.notebook.error_code(), 0);
  };
  std::string full;
  for (size_t i = 0; i < data::kMemoSize; ++i) full += static_cast<char>('a' + i % 26);
  note(day1(), make_time(10, 15), "Planning", full);
  note(day1(), make_time(11, 0), "Follow-up", "First line                             Second \x81");
  note(day1(), make_time(14, 0), "Follow-up", "Another follow-up of the same day");
  note(day2(), 0, "Dentist notes", "");
  note(0, make_time(8, 0), "Someday", "An appointment note of no day");
}

struct Fixture {
  TempDir from, to, io;
  Fixture() {
    make_data_dir(from.path, [](data::Files& f) {
      fill_contacts(f);
      fill_calendar(f);
    });
    make_data_dir(to.path);
  }
  fs::path out(const char* name) const { return io.path / name; }
};

// ---- round trips ----

TEST(CorvprtImport, ExportedCardsAndCalendarsImportIntoAnEmptyDirectoryFieldForField) {
  for (const bool vdir : {false, true}) {
    const char* what = vdir ? "a vdir of each" : "one vCard file and one iCalendar file";
    Fixture fx;
    const fs::path cards = fx.out(vdir ? "cards" : "all.vcf");
    const fs::path cal = fx.out(vdir ? "calendar" : "all.ics");
    ASSERT_EQ(corvprt(fx.from.path, {"export", vdir ? "--vdir" : "--vcard", cards}).code, 0);
    const CommandRun e = corvprt(fx.from.path, {"export", vdir ? "--ical-vdir" : "--ical", cal});
    ASSERT_EQ(e.code, 0) << e.err;

    const CommandRun r = corvprt(fx.to.path, {"import", cards, cal});
    EXPECT_EQ(r.code, 0) << what << "\n" << r.err;
    EXPECT_EQ(r.err, "corvprt: " + cards.string() + ": 6 contacts added\n" +
                         "corvprt: " + cal.string() +
                         ": 4 appointments added; 3 to-dos added; 5 day notes added\n")
        << what;
    EXPECT_EQ(contacts_of(fx.to.path), contacts_of(fx.from.path)) << what;
    EXPECT_EQ(days_of(fx.to.path), days_of(fx.from.path)) << what;
    EXPECT_EQ(notes_of(fx.to.path), notes_of(fx.from.path)) << what;

    // Again: everything is there already, and not a byte of the files changes.
    const auto before = data_files(fx.to.path);
    const CommandRun again = corvprt(fx.to.path, {"import", cards, cal});
    EXPECT_EQ(again.code, 0) << again.err;
    EXPECT_EQ(again.err, "corvprt: " + cards.string() + ": 0 contacts added, 6 already there\n" +
                             "corvprt: " + cal.string() +
                             ": 0 appointments added, 4 already there; 0 to-dos added, 3 "
                             "already there; 0 day notes added, 5 already there\n")
        << what;
    EXPECT_EQ(data_files(fx.to.path), before) << what;

    // And into the directory they came from: nothing is added there either.
    const CommandRun home = corvprt(fx.from.path, {"import", cards, cal});
    EXPECT_EQ(home.code, 0);
    EXPECT_NE(home.err.find("0 contacts added, 6 already there"), std::string::npos) << home.err;
    EXPECT_NE(home.err.find("0 day notes added, 5 already there"), std::string::npos) << home.err;
  }
}

// ---- what lands where ----

// A day prepared with some slots and to-do rows taken, then one hand-written calendar.
TEST(CorvprtImport, CalendarEntriesFillOnlyWhatIsFreeAndNeverOverwrite) {
  TempDir dir, io;
  make_data_dir(dir.path, [](data::Files& f) {
    f.appoint.clear();
    f.APP.DATE = day1();
    data::put(f.APP.DAILY[1], "Standup");  // 07:00
    data::put(f.APP.DAILY[9], "Dentist");  // 09:00
    for (int i = 1; i <= 4; ++i) data::put(f.APP.PDTL[i], "Task " + std::to_string(i));
    data::put(f.APP.PR_1[2], "A1");
    f.appoint.add();
    f.appoint.clear();
    f.APP.DATE = day2();
    for (int i = 1; i <= 16; ++i) data::put(f.APP.PDTL[i], "Full " + std::to_string(i));
    f.appoint.add();
  });
  const std::string ics =
      "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//hand//EN\r\n"
      // 07:00-07:15 "Standup": already there.
      "BEGIN:VEVENT\r\nUID:e1\r\nDTSTART:20261221T070000\r\nDTEND:20261221T071500\r\n"
      "SUMMARY:Standup\r\nEND:VEVENT\r\n"
      // 08:45-09:15 over the dentist: other text there, dropped.
      "BEGIN:VEVENT\r\nUID:e2\r\nDTSTART:20261221T084500\r\nDTEND:20261221T091500\r\n"
      "SUMMARY:Clash\r\nEND:VEVENT\r\n"
      // 10:00-10:30 free: two slots filled.
      "BEGIN:VEVENT\r\nUID:e3\r\nDTSTART:20261221T100000\r\nDTEND:20261221T103000\r\n"
      "SUMMARY:Review\r\nLOCATION:Room 2\r\nEND:VEVENT\r\n"
      // A new day: its record is made.
      "BEGIN:VEVENT\r\nUID:e4\r\nDTSTART:20270301T120000\r\nDTEND:20270301T121500\r\n"
      "SUMMARY:New day\r\nEND:VEVENT\r\n"
      // Row 3 is taken (by "Task 3"): the first free row, 5.
      "BEGIN:VTODO\r\nUID:t1\r\nDUE;VALUE=DATE:20261221\r\nSUMMARY:Pay rent\r\n"
      "X-CORVANE-PRIORITY:B1\r\nX-CORVANE-ROW:3\r\nEND:VTODO\r\n"
      // Row 9 is free: row 9; STATUS COMPLETED is the code X.
      "BEGIN:VTODO\r\nUID:t2\r\nDUE;VALUE=DATE:20261221\r\nSUMMARY:Water plants\r\n"
      "STATUS:COMPLETED\r\nX-CORVANE-ROW:9\r\nEND:VTODO\r\n"
      // The same as row 2: already there.
      "BEGIN:VTODO\r\nUID:t3\r\nDUE;VALUE=DATE:20261221\r\nSUMMARY:Task 2\r\n"
      "X-CORVANE-PRIORITY:A1\r\nEND:VTODO\r\n"
      // A full list: dropped.
      "BEGIN:VTODO\r\nUID:t4\r\nDUE;VALUE=DATE:20270105\r\nSUMMARY:No room\r\nEND:VTODO\r\n"
      "BEGIN:VJOURNAL\r\nUID:j1\r\nDTSTART:20261221T160000\r\nSUMMARY:Thoughts\r\n"
      "DESCRIPTION:One\\nTwo\r\nEND:VJOURNAL\r\n"
      "END:VCALENDAR\r\n";
  write_file(io.path / "hand.ics", ics);
  const auto before = snapshot(dir.path);

  const CommandRun dry =
      corvprt(dir.path, {"import", "--dry-run", (io.path / "hand.ics").string()});
  EXPECT_EQ(dry.code, 0) << dry.err;
  EXPECT_EQ(snapshot(dir.path), before) << "a dry run writes nothing, the lock file included";
  for (const char* expected :
       {"line 4: appointment on 2026-12-21 07:00 already there",
        "line 10: appointment on 2026-12-21 08:45: its slots hold other text; dropped",
        "line 16: appointment on 2026-12-21 10:00 \"Review\" would be added", "LOCATION dropped",
        "line 23: appointment on 2027-03-01 12:00 \"New day\" would be added",
        "to-do \"Pay rent\" of 2026-12-21 would be added in row 5",
        "to-do \"Water plants\" of 2026-12-21 would be added in row 9",
        "to-do \"Task 2\" of 2026-12-21 already there",
        "to-do \"No room\" of 2027-01-05: the day's to-do list is full; dropped",
        "day note \"Thoughts\" of 2026-12-21 would be added"})
    EXPECT_NE(dry.out.find(expected), std::string::npos) << expected << "\n" << dry.out;
  const std::string summary =
      ": 2 appointments would be added, 1 already there, 1 dropped; "
      "2 to-dos would be added, 1 already there, 1 dropped; 1 day note "
      "would be added\n";
  EXPECT_NE(dry.err.find(summary), std::string::npos) << dry.err;

  const CommandRun r = corvprt(dir.path, {"import", (io.path / "hand.ics").string()});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find(": 2 appointments added, 1 already there, 1 dropped; 2 to-dos added, 1 "
                       "already there, 1 dropped; 1 day note added\n"),
            std::string::npos)
      << r.err;
  // What is dropped is told without a dry run too.
  EXPECT_NE(r.err.find("its slots hold other text; dropped"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("to-do list is full; dropped"), std::string::npos) << r.err;

  const std::string d1 = std::to_string(day1()), d2 = std::to_string(day2()),
                    d3 = std::to_string(make_date(3, 1, 2027));
  EXPECT_EQ(
      days_of(dir.path),
      "DATE=" + d1 + " TODO_DATE=" + d1 +
          " DAILY_1=Standup DAILY_9=Dentist DAILY_13=Review DAILY_14=Review PR_1_2=A1 "
          "PR_1_5=B1 CC_1_9=X PDTL_1=Task 1 PDTL_2=Task 2 PDTL_3=Task 3 PDTL_4=Task 4 "
          "PDTL_5=Pay rent PDTL_9=Water plants \n"
          "DATE=" +
          d2 + " " +
          [] {
            std::string s;
            for (int i = 1; i <= 16; ++i)
              s += "PDTL_" + std::to_string(i) + "=Full " + std::to_string(i) + " ";
            return s;
          }() +
          "\n" + "DATE=" + d3 + " DAILY_21=New day \n");
  EXPECT_EQ(notes_of(dir.path), "DATE=" + d1 + " TIME=" + std::to_string(make_time(16, 0)) +
                                    " DESCRIPTION=Thoughts NOTE_TYPE=A NOTES=One" +
                                    std::string(36, ' ') + "Two \n");
  const CommandRun again = corvprt(dir.path, {"import", (io.path / "hand.ics").string()});
  EXPECT_NE(again.err.find(": 0 appointments added, 3 already there, 1 dropped; 0 to-dos added, "
                           "3 already there, 1 dropped; 0 day notes added, 1 already there\n"),
            std::string::npos)
      << again.err;
}

// The to-do list and appointment notes of no day (date 0), which no key lists.
TEST(CorvprtImport, EntriesOfNoDayGoToTheRecordOfDateZeroOnce) {
  TempDir dir, io;
  make_data_dir(dir.path, [](data::Files& f) {
    f.appoint.clear();
    data::put(f.APP.PDTL[1], "Someday task");
    f.appoint.add();
  });
  write_file(io.path / "no-day.ics",
             "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//hand//EN\r\n"
             "BEGIN:VTODO\r\nUID:corvane-0-todo02\r\nSUMMARY:Another someday\r\n"
             "X-CORVANE-ROW:2\r\nEND:VTODO\r\n"
             "BEGIN:VJOURNAL\r\nUID:x\r\nSUMMARY:Loose note\r\nDESCRIPTION:Text\r\n"
             "END:VJOURNAL\r\nEND:VCALENDAR\r\n");
  const std::string file = (io.path / "no-day.ics").string();
  const CommandRun r = corvprt(dir.path, {"import", file});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err,
            "corvprt: " + file + ": 0 appointments added; 1 to-do added; 1 day note added\n");
  EXPECT_EQ(days_of(dir.path), "PDTL_1=Someday task PDTL_2=Another someday \n");
  EXPECT_EQ(notes_of(dir.path), "DESCRIPTION=Loose note NOTE_TYPE=A NOTES=Text \n");
  const CommandRun again = corvprt(dir.path, {"import", file});
  EXPECT_EQ(again.err, "corvprt: " + file +
                           ": 0 appointments added; 0 to-dos added, 1 already there; 0 day notes "
                           "added, 1 already there\n");
}

// Cards another program wrote: version 3.0, its own UIDs, properties we do not keep.
TEST(CorvprtImport, ForeignCardsMapWhatTheyCanAndMatchByNameTheSecondTime) {
  TempDir dir, io;
  make_data_dir(dir.path, [](data::Files& f) { add_contact(f, "Doe, Jane", "", 5551234567); });
  const std::string vcf =
      "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:abc-123\r\nFN:Ann Lee\r\nN:Lee;Ann;;;\r\n"
      "ORG:Lee & Co\r\nTEL;TYPE=CELL:+1 (312) 555-0000\r\nPHOTO;ENCODING=b:AAAA\r\n"
      "X-UNKNOWN-THING:whatever\r\nEND:VCARD\r\n"
      "BEGIN:VCARD\r\nVERSION:4.0\r\nUID:urn:uuid:1\r\nFN:Jane Doe\r\nN:Doe;Jane;;;\r\n"
      "END:VCARD\r\n";
  write_file(io.path / "theirs.vcf", vcf);
  const std::string file = (io.path / "theirs.vcf").string();

  const CommandRun dry = corvprt(dir.path, {"import", "--dry-run", file});
  EXPECT_EQ(dry.code, 0) << dry.err;
  for (const char* expected :
       {"PHOTO kept in the imported details", "X-UNKNOWN-THING kept in the imported details",
        "line 1: contact \"Lee, Ann\" would be added",
        "line 11: contact \"Doe, Jane\" already there"})
    EXPECT_NE(dry.out.find(expected), std::string::npos) << expected << "\n" << dry.out;
  EXPECT_EQ(dry.err, "corvprt: " + file + ": 1 contact would be added, 1 already there\n");

  const CommandRun r = corvprt(dir.path, {"import", file});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "corvprt: " + file + ": 1 contact added, 1 already there\n");
  EXPECT_EQ(contacts_of(dir.path),
            "NAME=Doe, Jane W_PHONE=5551234567 \n"
            "NAME=Lee, Ann COMPANY=Lee & Co H_PHONE=3125550000 \n");
  // What no field took is a contact note of its own, and goes back out with the contact.
  const std::string notes = notes_of(dir.path);
  EXPECT_NE(notes.find("DESCRIPTION=Imported details NAME=Lee, Ann COMPANY=Lee & Co NOTE_TYPE=C "),
            std::string::npos)
      << notes;
  const CommandRun memo = run_in(dir.path, "sqlite3 NOTEBOOK.DAT .dump");
  EXPECT_NE(memo.out.find("PHOTO:data:application/octet-stream;base64,AAAA"), std::string::npos)
      << memo.out;
  EXPECT_NE(memo.out.find("X-UNKNOWN-THING:whatever"), std::string::npos) << memo.out;
  const std::string out = (io.path / "out.vcf").string();
  ASSERT_EQ(corvprt(dir.path, {"export", "--vcard", out}).code, 0);
  const std::string exported = read_all(out);
  EXPECT_NE(exported.find("\r\nX-UNKNOWN-THING:whatever\r\n"), std::string::npos) << exported;
  const CommandRun again = corvprt(dir.path, {"import", file});
  EXPECT_EQ(again.err, "corvprt: " + file + ": 0 contacts added, 2 already there\n");
}

int count_of(const std::string& text, const std::string& word) {
  int n = 0;
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
  return n;
}

// A phone's contact photo is longer than a note's memo: it goes on over as many imported-
// details notes as it takes, comes back out whole on export (a card python3-vobject reads),
// and a second import adds no note again.
TEST(CorvprtImport, APhotoLongerThanANoteGoesOnOverTheNextNotesAndOutWhole) {
  TempDir dir, io;
  make_data_dir(dir.path, [](data::Files&) {});
  std::string base64;
  for (int i = 0; i < 40'000; ++i)
    base64 += "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"[i * 7 % 64];
  // Folded at 75 octets, as the programs that write cards do.
  std::string folded = "PHOTO;ENCODING=b;TYPE=JPEG:" + base64;
  std::string card = "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ann Lee\r\nN:Lee;Ann;;;\r\n";
  for (size_t at = 0; at < folded.size(); at += 74)
    card += (at == 0 ? "" : " ") + folded.substr(at, 74) + "\r\n";
  card += "EMAIL:ann@example.com\r\nEND:VCARD\r\n";
  write_file(io.path / "phone.vcf", card);
  const std::string file = (io.path / "phone.vcf").string();

  const CommandRun r = corvprt(dir.path, {"import", file});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("its imported details (2 lines) as 3 contact notes added"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("dropped"), std::string::npos) << r.out;
  EXPECT_EQ(count_of(notes_of(dir.path), "DESCRIPTION=Imported details"), 3);

  const std::string out = (io.path / "out.vcf").string();
  ASSERT_EQ(corvprt(dir.path, {"export", "--vcard", out}).code, 0);
  // Unfolded, the photo's line is the card's, in the form a version 4.0 card gives it.
  std::string exported = read_all(out);
  for (size_t at = exported.find("\r\n "); at != std::string::npos;
       at = exported.find("\r\n ", at))
    exported.erase(at, 3);
  EXPECT_NE(exported.find("\r\nPHOTO:data:image/jpeg;base64," + base64 + "\r\n"),
            std::string::npos)
      << exported.substr(0, 400);
  EXPECT_NE(exported.find("\r\nEMAIL:ann@example.com\r\n"), std::string::npos);
  write_file(io.path / "read.py",
             "import sys, vobject\n"
             "print(vobject.readOne(open(sys.argv[1]).read()).email.value)\n");
  const CommandRun read = run_in(io.path, "/usr/bin/python3 read.py out.vcf");
  EXPECT_EQ(read.out, "ann@example.com\n") << read.err;

  const CommandRun again = corvprt(dir.path, {"import", file});
  EXPECT_EQ(again.err, "corvprt: " + file + ": 0 contacts added, 1 already there\n");
  EXPECT_EQ(count_of(notes_of(dir.path), "DESCRIPTION=Imported details"), 3);
}

// A contact of no name is in no name key order, but its UID is known all the same.
TEST(CorvprtImport, ACardWithTheUidOfAContactOfNoNameIsAlreadyThere) {
  TempDir dir, io;
  data::ContactRecord con{};
  make_data_dir(dir.path, [&](data::Files& f) {
    add_contact(f, "", "Only A Company", 0, 3125550000);
    con = f.CON;
  });
  write_file(io.path / "c.vcf", "BEGIN:VCARD\r\nVERSION:4.0\r\nUID:" + exchange::contact_uid(con) +
                                    "\r\nFN:Only A Company\r\nORG:Only A Company\r\nEND:VCARD\r\n");
  const CommandRun r = corvprt(dir.path, {"import", (io.path / "c.vcf").string()});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("0 contacts added, 1 already there"), std::string::npos) << r.err;
}

// One file named twice in one run: the second time, what the first added is there, in a
// dry run as in an import.
TEST(CorvprtImport, WhatOneNameAddedIsThereForTheNext) {
  TempDir dir, io;
  make_data_dir(dir.path);
  write_file(io.path / "a.vcf",
             "BEGIN:VCARD\r\nVERSION:4.0\r\nUID:x-1\r\nFN:Al\r\nEND:VCARD\r\n"
             "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Bo\r\nEND:VCARD\r\n");
  const std::string a = (io.path / "a.vcf").string();
  for (const bool dry : {true, false}) {
    std::vector<std::string> args{"import", a, a};
    if (dry) args.insert(args.begin() + 1, "--dry-run");
    const CommandRun r = corvprt(dir.path, args);
    const std::string added = dry ? " would be added" : " added";
    EXPECT_EQ(r.err, "corvprt: " + a + ": 2 contacts" + added + "\ncorvprt: " + a + ": 0 contacts" +
                         added + ", 2 already there\n")
        << dry;
  }
  EXPECT_EQ(contacts_of(dir.path), "NAME=Al \nNAME=Bo \n");
}

// A vdir is every .vcf and .ics in it, told apart by what they hold; other files and hidden
// ones are left alone, and one bad file is refused without keeping out the rest.
TEST(CorvprtImport, AVdirTakesEveryCardAndCalendarInItAndRefusesOnlyTheBadOnes) {
  TempDir dir, io;
  make_data_dir(dir.path);
  const fs::path v = io.path / "v";
  fs::create_directory(v);
  write_file(v / "a.vcf", "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Al\r\nEND:VCARD\r\n");
  write_file(v / "b.ics",  // a calendar under a card's name: its content decides
             "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VTODO\r\nDUE;VALUE=DATE:20261221\r\n"
             "SUMMARY:Vdir task\r\nEND:VTODO\r\nEND:VCALENDAR\r\n");
  write_file(v / "c.vcf", "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Broken\r\n");
  write_file(v / "d.vcf", "BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n");
  write_file(v / ".hidden.vcf", "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Hidden\r\nEND:VCARD\r\n");
  write_file(v / "notes.txt", "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Text\r\nEND:VCARD\r\n");
  const CommandRun r = corvprt(dir.path, {"import", v.string()});
  EXPECT_EQ(r.code, 1) << r.err;
  EXPECT_NE(r.err.find("corvprt: " + (v / "c.vcf").string() + ": line 1: "), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find((v / "c.vcf").string() + ": refused; nothing imported from it"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("corvprt: " + v.string() +
                       ": 1 contact added; 0 appointments added; 1 "
                       "to-do added\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(contacts_of(dir.path), "NAME=Al \n");
  EXPECT_NE(days_of(dir.path).find("PDTL_1=Vdir task"), std::string::npos);
}

// A calendar as a calendar program exports it: one entry that maps to nothing no longer keeps
// out the rest; each is told by its line, and what fits no slot becomes a day note.
TEST(CorvprtImport, EntriesThatMapToNothingAreSkippedAndTheRestGoIn) {
  TempDir dir, io;
  make_data_dir(dir.path);
  // Lines end in CR CR LF, as some Windows programs write them.
  std::string ics =
      "BEGIN:VCALENDAR\nVERSION:2.0\nPRODID:-//Google Inc//Google Calendar 70.9054//EN\n"
      "BEGIN:VEVENT\nDTSTART:20261221T090000\nDTEND:20261221T100000\nSUMMARY:Morning\n"
      "END:VEVENT\n"
      "BEGIN:VEVENT\nDTSTART:20261221T190000\nDTEND:20261221T200000\nSUMMARY:Dinner\n"
      "END:VEVENT\n"
      "BEGIN:VEVENT\nDTSTART;VALUE=DATE:20261224\nDTEND;VALUE=DATE:20261227\n"
      "SUMMARY:Holidays\nDESCRIPTION:Away\nEND:VEVENT\n"
      "BEGIN:VEVENT\nDTSTART:20261222T090000\nEND:VEVENT\n"
      "BEGIN:VFREEBUSY\nDTSTART:20261221T000000Z\nEND:VFREEBUSY\n"
      "BEGIN:VTODO\nSUMMARY:Someday\nEND:VTODO\n"
      "END:VCALENDAR\n";
  std::string crcrlf;
  for (char c : ics) crcrlf += c == '\n' ? std::string("\r\r\n") : std::string(1, c);
  write_file(io.path / "google.ics", crcrlf);
  // A single event without its VCALENDAR.
  write_file(io.path / "bare.ics",
             "BEGIN:VEVENT\r\nDTSTART:20261221T110000\r\nSUMMARY:Bare\r\nEND:VEVENT\r\n");
  const std::string google = (io.path / "google.ics").string(), bare = (io.path / "bare.ics").string();
  const CommandRun dry = corvprt(dir.path, {"import", "--dry-run", google});
  const CommandRun r = corvprt(dir.path, {"import", google, bare});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(r.err.ends_with("corvprt: " + google +
                              ": 1 appointment added; 2 day notes added; 3 entries skipped\n"
                              "corvprt: " + bare + ": 1 appointment added\n"))
      << r.err;
  for (const char* expected :
       {"line 4: appointment on 2026-12-21 09:00 \"Morning\" added",
        "line 9: an event outside the day's slots (07:00 to 19:00) has no slot to go in; taken as "
        "a day note of 2026-12-21",
        "line 9: day note \"Dinner\" of 2026-12-21 added",
        "line 14: day note \"Holidays\" of 2026-12-24 added"})
    EXPECT_NE(r.out.find(expected), std::string::npos) << expected << "\n" << r.out;
  for (const char* expected :
       {"line 20: a VEVENT without SUMMARY has nothing to put in its slots; skipped",
        "line 23: VFREEBUSY skipped", "line 26: a VTODO without DUE or DTSTART belongs to no day"})
    EXPECT_NE(r.err.find(expected), std::string::npos) << expected << "\n" << r.err;
  // The dry run tells the same, in the same words but for "would be".
  std::string told = r.out.substr(0, r.out.find("corvprt: " + bare));
  for (size_t at = 0; (at = told.find(" added", at)) != std::string::npos; at += 15)
    told.replace(at, 6, " would be added");
  std::istringstream lines(told);
  for (std::string line; std::getline(lines, line);)
    EXPECT_NE(dry.out.find(line), std::string::npos) << line << "\n" << dry.out;
  const std::string d1 = std::to_string(day1());
  EXPECT_EQ(days_of(dir.path), "DATE=" + d1 + " DAILY_9=Morning DAILY_10=Morning DAILY_11=Morning "
                               "DAILY_12=Morning DAILY_17=Bare \n");
  const std::string notes = notes_of(dir.path);
  EXPECT_NE(notes.find("DESCRIPTION=Dinner NOTE_TYPE=A NOTES=2026-12-21 19:00 to 20:00 "),
            std::string::npos)
      << notes;
  EXPECT_NE(notes.find("DESCRIPTION=Holidays NOTE_TYPE=A NOTES=All day 2026-12-24 to 2026-12-26"),
            std::string::npos)
      << notes;
  // --quiet: the totals alone.
  const CommandRun quiet = corvprt(dir.path, {"import", "--quiet", google});
  EXPECT_EQ(quiet.out, "");
  EXPECT_EQ(quiet.err, "corvprt: " + google +
                           ": 0 appointments added, 1 already there; 0 day notes added, 2 already "
                           "there; 3 entries skipped\n");
}

// To-dos of no day where the files hold no record of no day yet: the dry run and the import
// say and do the same.
TEST(CorvprtImport, ADryRunAndTheImportAgreeOnToDosOfNoDay) {
  TempDir dir, io;
  make_data_dir(dir.path);
  write_file(io.path / "undated.ics",
             "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n"
             "BEGIN:VTODO\r\nUID:corvane-0-todo01\r\nSUMMARY:First someday\r\nX-CORVANE-ROW:1\r\n"
             "END:VTODO\r\nBEGIN:VTODO\r\nUID:corvane-0-todo02\r\nSUMMARY:Second someday\r\n"
             "X-CORVANE-ROW:2\r\nEND:VTODO\r\nEND:VCALENDAR\r\n");
  const std::string file = (io.path / "undated.ics").string();
  const CommandRun dry = corvprt(dir.path, {"import", "--dry-run", file});
  const CommandRun r = corvprt(dir.path, {"import", file});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(dry.err, "corvprt: " + file + ": 0 appointments would be added; 2 to-dos would be added\n");
  EXPECT_EQ(r.err, "corvprt: " + file + ": 0 appointments added; 2 to-dos added\n");
  std::string expected = dry.out;
  for (size_t at; (at = expected.find(" would be added")) != std::string::npos;)
    expected.replace(at, 15, " added");
  EXPECT_EQ(r.out, expected);
  EXPECT_EQ(days_of(dir.path), "PDTL_1=First someday PDTL_2=Second someday \n");
}

// A FIFO (or a device) named on the command line is refused at once, before the data
// directory is taken; nothing waits for a writer that never comes.
TEST(CorvprtImport, AFifoOrADeviceIsRefusedBeforeAnythingWaits) {
  TempDir dir, io;
  make_data_dir(dir.path);
  const auto before = data_files(dir.path);
  const fs::path fifo = io.path / "cards.vcf";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& name : {fifo.string(), std::string("/dev/zero")}) {
    const CommandRun r = run_in(dir.path, "timeout 10 " +
                                              shell_quoted(std::string(CORVANE_BINARY_DIR) +
                                                           "/corvprt") +
                                              " import " + shell_quoted(name));
    EXPECT_EQ(r.code, 1) << name << " (124: it hung)";
    EXPECT_NE(r.err.find("corvprt: " + name + ": not a regular file"), std::string::npos) << r.err;
    EXPECT_EQ(data_files(dir.path), before);
  }
  // In a vdir it is passed over, as every file that is not a regular one.
  const fs::path v = io.path / "v";
  fs::create_directory(v);
  ASSERT_EQ(::mkfifo((v / "x.vcf").c_str(), 0600), 0);
  write_file(v / "a.vcf", "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Al\r\nEND:VCARD\r\n");
  const CommandRun r = run_in(dir.path, "timeout 10 " +
                                            shell_quoted(std::string(CORVANE_BINARY_DIR) +
                                                         "/corvprt") +
                                            " import " + shell_quoted(v.string()));
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(contacts_of(dir.path), "NAME=Al \n");
}

// Names out of a file, and file names, reach the terminal as the screen shows them: an
// escape byte as its glyph, never as the start of a control sequence.
TEST(CorvprtImport, NoByteOfAFileReachesTheTerminalAsAControlSequence) {
  TempDir dir, io;
  make_data_dir(dir.path);
  const fs::path v = io.path / "v";
  fs::create_directory(v);
  write_file(v / "evil\x1b]0;owned\x07.ics",
             "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:\x1b[2J\x1b]0;title\x07\r\nEND:\x1b[2J\x1b]0;title\x07\r\n"
             "BEGIN:VEVENT\r\nDTSTART:20261221T100000\r\nSUMMARY:Ok\r\nEND:VEVENT\r\n"
             "END:VCALENDAR\r\n");
  write_file(v / "bad\x1b[31m.vcf", "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:\x1b[2J\r\nEND:VCARD\r\n");
  for (const bool dry : {true, false}) {
    std::vector<std::string> args = {"import", v.string()};
    if (dry) args.insert(args.begin() + 1, "--dry-run");
    const CommandRun r = corvprt(dir.path, args);
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << r.out;
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find('\x07'), std::string::npos) << r.err;
    const std::string all = r.out + r.err;  // a dry run tells of the skipped on stdout
    EXPECT_NE(all.find("evil?]0;owned?.ics"), std::string::npos) << all;
    EXPECT_NE(all.find(" skipped (only VEVENT, VTODO and VJOURNAL are read)"), std::string::npos)
        << all;
  }
  EXPECT_NE(days_of(dir.path).find("DAILY_13=Ok"), std::string::npos);
}

// Killed between the commits of its data files: the next import says so and finishes the
// work, and the files end as one whole import leaves them.
TEST(CorvprtImport, AnImportKilledAtEachPointIsFinishedByTheNextAndNothingIsDoubled) {
  std::string ics = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n";
  for (int i = 0; i < 200; ++i) {
    const std::string day = std::to_string(20261201 + i % 28);
    ics += "BEGIN:VEVENT\r\nUID:e" + std::to_string(i) + "\r\nDTSTART:" + day + "T" +
           (i % 2 ? "09" : "10") + "0000\r\nSUMMARY:Event " + std::to_string(i) +
           "\r\nEND:VEVENT\r\nBEGIN:VJOURNAL\r\nDTSTART;VALUE=DATE:" + day +
           "\r\nSUMMARY:Note " + std::to_string(i) + "\r\nEND:VJOURNAL\r\n";
  }
  ics += "END:VCALENDAR\r\n";
  TempDir whole, empty, io;
  make_data_dir(whole.path);
  make_data_dir(empty.path);
  const fs::path file = io.path / "cal.ics";
  write_file(file, ics);
  ASSERT_EQ(corvprt(whole.path, {"import", file.string()}).code, 0);

  int unfinished_kills = 0;
  TempDir cut;
  const int killed = corvane::testing::kill_at_each_call(
      [&](const std::string& killed_at) {
        fs::remove_all(cut.path);
        fs::copy(empty.path, cut.path, fs::copy_options::recursive);
        return corvprt(cut.path, {"import", file.string()}, killed_at);
      },
      [&] {
        // The list of unfinished inputs stands from before the first commit until after the
        // last, so some of these kills came between the two.
        const bool unfinished = fs::exists(cut.path / "IMPORT.UNFINISHED");
        unfinished_kills += unfinished;
        const CommandRun next = corvprt(cut.path, {"import", "--quiet", file.string()});
        ASSERT_EQ(next.code, 0) << next.err;
        EXPECT_EQ(next.err.find(file.string() +
                                ": an import of it was cut short before it had written all the "
                                "data files; finishing it") != std::string::npos,
                  unfinished)
            << next.err;
        EXPECT_FALSE(fs::exists(cut.path / "IMPORT.UNFINISHED"));
        EXPECT_EQ(days_of(cut.path), days_of(whole.path));
        EXPECT_EQ(notes_of(cut.path), notes_of(whole.path));
      },
      200);
  EXPECT_GT(unfinished_kills, 0) << "no kill came while the import was unfinished";
  std::cerr << "killed at " << killed << " calls, " << unfinished_kills
            << " of them with the import unfinished\n";
}

// ---- refused input ----

std::string many_cards(size_t n, const std::string& last) {
  std::string s;
  s.reserve(n * 64);
  for (size_t i = 0; i < n; ++i)
    s += "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Person " + std::to_string(i) + "\r\nEND:VCARD\r\n";
  return s + last;
}

TEST(CorvprtImport, AFileThatCannotBeReadWholeIsRefusedWithItsLineAndNothingChanges) {
  struct Case {
    const char* what;
    const char* name;
    std::string text;
    std::string message;  // in stderr
  };
  const std::vector<Case> cases = {
      {"a card without its end", "damaged.vcf",
       "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Ok\r\nEND:VCARD\r\nBEGIN:VCARD\r\nVERSION:4.0\r\nFN:"
       "Cut\r\n",
       ": line 5: "},
      {"a control character", "control.vcf",
       "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Ok\r\nEND:VCARD\r\nBEGIN:VCARD\r\nVERSION:4.0\r\nFN:"
       "Bell\x07\r\nEND:VCARD\r\n",
       ": line 7: "},
      {"a calendar with a damaged component", "damaged.ics",
       "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VTODO\r\nDUE;VALUE=DATE:20261221\r\nSUMMARY:Ok"
       "\r\nEND:VTODO\r\nBEGIN:VEVENT\r\nDTSTART:20261221T100000\r\nSUMMARY:No end\r\n"
       "END:VCALENDAR\r\n",
       ": line 10: the VEVENT begun at line 7 has no END:VEVENT"},
      {"a calendar with a control character", "control.ics",
       "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VTODO\r\nDUE;VALUE=DATE:20261221\r\nSUMMARY:A"
       "\x1b[2J\r\nEND:VTODO\r\nEND:VCALENDAR\r\n",
       ": line 5: "},
      {"neither format", "other.vcf", "hello\r\n", ": line 1: not a vCard or iCalendar file"},
      {"100,000 cards, the last one damaged", "many.vcf",
       many_cards(100000, "BEGIN:VCARD\r\nVERSION:4.0\r\nFN\r\nEND:VCARD\r\n"), ": line 400003: "},
  };
  for (const Case& c : cases) {
    TempDir dir, io;
    make_data_dir(dir.path, [](data::Files& f) { add_contact(f, "Kept, Karl", "", 0); });
    const auto before = data_files(dir.path);
    write_file(io.path / c.name, c.text);
    write_file(io.path / "good.vcf", "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Good One\r\nEND:VCARD\r\n");
    const std::string bad = (io.path / c.name).string();

    // Alone: refused, the files byte for byte as they were.
    const CommandRun r = corvprt(dir.path, {"import", bad});
    EXPECT_EQ(r.code, 1) << c.what;
    EXPECT_NE(r.err.find("corvprt: " + bad + c.message), std::string::npos) << c.what << "\n"
                                                                            << r.err;
    EXPECT_NE(r.err.find(bad + ": refused; nothing imported from it"), std::string::npos)
        << c.what << "\n"
        << r.err;
    EXPECT_EQ(data_files(dir.path), before) << c.what;

    // Beside a good file: that one still goes.
    const CommandRun both = corvprt(dir.path, {"import", bad, (io.path / "good.vcf").string()});
    EXPECT_EQ(both.code, 1) << c.what;
    EXPECT_EQ(contacts_of(dir.path), "NAME=Good One \nNAME=Kept, Karl \n") << c.what;
  }
}

// Whether process pid has file open or mapped: it is reading it.
bool reading(pid_t pid, const fs::path& file) {
  const fs::path proc = "/proc/" + std::to_string(pid);
  std::error_code ec;
  for (const auto& fd : fs::directory_iterator(proc / "fd", ec)) {
    std::error_code lec;
    if (fs::read_symlink(fd.path(), lec) == file) return true;
  }
  std::ifstream maps(proc / "maps");
  for (std::string line; std::getline(maps, line);)
    if (line.ends_with(" " + file.string())) return true;
  return false;
}

// Another program shortens the file while the import reads it (truncate, or one that saves
// over it): the import ends with a message, a status of 1, and the data files as they were,
// whether it was checking the file or already writing what it read, and also when what is
// left is whole cards that would read without a fault.
TEST(CorvprtImport, AFileShortenedWhileItIsReadIsRefusedAndNothingChanges) {
  const std::string cards = many_cards(100000, "");
  struct Case {
    const char* when;
    bool writing;  // cut once the import has begun to write (its journal is there)
    size_t left;   // bytes
  } cases[] = {{"while it is checked", false, 0},
               {"while it is written", true, 0},
               {"to its first 1000 cards", false, many_cards(1000, "").size()}};
  for (const Case& c : cases) {
    TempDir dir, io;
    make_data_dir(dir.path, [](data::Files& f) { add_contact(f, "Kept, Karl", "", 0); });
    const auto before = data_files(dir.path);
    const fs::path input = io.path / "cards.vcf";
    write_file(input, cards);
    const pid_t pid = start_corvprt(dir.path, {"import", input.string()}, io.path);
    ASSERT_GT(pid, 0);
    const fs::path journal = dir.path / "CONTACT.DAT-journal";
    bool cut = false;
    int status = 0;
    while (!cut && ::waitpid(pid, &status, WNOHANG) != pid) {
      if (reading(pid, input) && (!c.writing || fs::exists(journal))) {
        fs::resize_file(input, c.left);
        cut = true;
        ::waitpid(pid, &status, 0);
      } else {
        std::this_thread::yield();
      }
    }
    EXPECT_TRUE(cut) << c.when << ": the import ended before the file was cut";
    EXPECT_TRUE(WIFEXITED(status)) << c.when << ": ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 1) << c.when;
    const std::string err = read_all(io.path / "err");
    EXPECT_NE(err.find(input.string() + ": cannot read: it changed while it was being read (" +
                       std::to_string(cards.size()) + " bytes at first, now " +
                       std::to_string(c.left) + ")"),
              std::string::npos)
        << c.when << "\n"
        << err;
    EXPECT_NE(err.find(input.string() + ": refused; nothing imported from it"), std::string::npos)
        << c.when << "\n"
        << err;
    EXPECT_TRUE(data_files(dir.path) == before) << c.when << ": the data files changed";
  }
}

TEST(CorvprtImport, RefusedWhileCorvaneHoldsTheDirectoryButADryRunStillReads) {
  TempDir dir, io;
  make_data_dir(dir.path);
  write_file(io.path / "a.vcf", "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Al\r\nEND:VCARD\r\n");
  const auto before = data_files(dir.path);
  platform::DirectoryLock lock(dir.path, data::kLockFileName);
  ASSERT_EQ(lock.acquire(), 0);
  const CommandRun r = corvprt(dir.path, {"import", (io.path / "a.vcf").string()});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "corvprt: the data files are in use by corvane (process " +
                       std::to_string(::getpid()) + "); leave it and import again\n");
  EXPECT_EQ(data_files(dir.path), before);
  const CommandRun dry = corvprt(dir.path, {"import", "--dry-run", (io.path / "a.vcf").string()});
  EXPECT_EQ(dry.code, 0) << dry.err;
  EXPECT_NE(dry.out.find("contact \"Al\" would be added"), std::string::npos) << dry.out;
  lock.release();
  EXPECT_EQ(corvprt(dir.path, {"import", (io.path / "a.vcf").string()}).code, 0);
  EXPECT_EQ(contacts_of(dir.path), "NAME=Al \n");
}

TEST(CorvprtImport, CommandLine) {
  TempDir dir;
  make_data_dir(dir.path);
  struct Case {
    std::vector<std::string> args;
    int code;
    const char* in_err;
  };
  const Case cases[] = {
      {{"import"}, 2, "import needs a file or directory"},
      {{"import", "--dry-run"}, 2, "import needs a file or directory"},
      {{"import", "--merge", "a.vcf"}, 2, "unknown option --merge"},
      {{"import", "missing.vcf"}, 1, "corvprt: missing.vcf: not found"},
  };
  for (const Case& c : cases) {
    const CommandRun r = corvprt(dir.path, c.args);
    EXPECT_EQ(r.code, c.code) << c.args.back();
    EXPECT_NE(r.err.find(c.in_err), std::string::npos) << r.err;
  }
  EXPECT_NE(corvprt(dir.path, {"--help"}).out.find("import [--dry-run] [--quiet] FILE|DIR..."),
            std::string::npos);
  // CommandRun where there are no data files: told so, nothing made.
  TempDir empty;
  write_file(empty.path / "a.vcf", "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Al\r\nEND:VCARD\r\n");
  const CommandRun r = corvprt(empty.path, {"import", "a.vcf"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("CONTACT.DAT not found"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace corvane::testing
