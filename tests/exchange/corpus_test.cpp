// Cards and calendars other programs wrote (tests/exchange/corpus, README.md there names
// each file's source), imported as a user would: each lands as the file says, the ones
// damaged as files are refused with the data files untouched, and what the export then
// writes is read back by khard, khal, calcurse and python3-vobject without complaint.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "../corvprt/corvprt_fixture.h"

namespace corvane::testing {
namespace {

namespace fs = std::filesystem;

// The path starts from the source directory the build passes in, so the tests find the corpus from
// whatever directory they are started in.
const fs::path kCorpus = fs::path(CORVANE_SOURCE_DIR) / "tests/exchange/corpus";

// Directory iteration has no defined order, so the sort fixes the order in which the files are
// passed to one import and a failure repeats the same way. Files with other extensions, such as
// the README, are passed over.
std::vector<fs::path> corpus_files() {
  std::vector<fs::path> out;
  // The iterator throws when the directory does not exist, so a wrong source path fails the tests
  // instead of leaving them with no files to check.
  for (const auto& e : fs::directory_iterator(kCorpus))
    if (e.path().extension() == ".vcf" || e.path().extension() == ".ics") out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

// The icalendar test suite's files that are damaged on purpose (a property without ':', a
// folded line after an empty one, END:VCALENDARD).
const std::set<std::string> kDamaged = {"icalendar-multiple.ics", "icalendar-timezone_rdate.ics",
                                        "icalendar-timezone_same_start_and_offset.ics"};

// The shell's own lookup answers with its exit status, 0 when the program is found, and both
// output streams are discarded. The name goes into the command line unquoted, so it must be a
// plain word, as the literals passed below are.
bool has(const char* program) {
  return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

// Each file gets a fresh data directory, so its result cannot depend on what an earlier file left
// behind. Membership in kDamaged decides which of the two outcomes is expected, so a damaged file
// added to the corpus has to be listed there too.
TEST(Corpus, EachFileImportsAsItSaysOrIsRefusedWithNothingChanged) {
  for (const fs::path& file : corpus_files()) {
    const std::string name = file.filename().string();
    TempDir dir;
    make_data_dir(dir.path);
    // The snapshot must come after the data directory is filled and before the import runs, since
    // it is the state that a refused file has to leave in place.
    auto before = snapshot(dir.path);
    // A fixed time zone keeps the outcome the same on machines set to other zones, because zoned
    // and UTC times are turned into local time on import.
    const CommandRun r = corvprt(dir.path, {"import", file.string()}, "TZ=America/New_York ");
    if (kDamaged.count(name)) {
      EXPECT_EQ(r.code, 1) << name << "\n" << r.err;
      EXPECT_NE(r.err.find(file.string() + ": refused; nothing imported from it"),
                std::string::npos)
          << name << "\n" << r.err;
      // The lock file is taken out of both snapshots, since it belongs to running the program and
      // not to the notebook's data; what remains has to match exactly.
      auto after = snapshot(dir.path);
      after.erase(data::kLockFileName);
      before.erase(data::kLockFileName);
      EXPECT_EQ(after, before) << name;
      continue;
    }
    // The exit status and the message are checked separately, so a file that is refused while the
    // program still reports success is caught as well.
    EXPECT_EQ(r.code, 0) << name << "\n" << r.err;
    EXPECT_EQ(r.err.find("refused"), std::string::npos) << name << "\n" << r.err;
  }
}

// Field by field, the contacts the cards describe (read against each card by hand).
TEST(Corpus, CardsLandInTheirFieldsAndTheRestInTheirNotes) {
  TempDir dir;
  make_data_dir(dir.path);
  // The cards go in with a single import call, so the line count further down covers the whole set
  // and would show a contact that was doubled or lost.
  std::vector<std::string> args = {"import"};
  for (const fs::path& f : corpus_files())
    if (f.extension() == ".vcf") args.push_back(f.string());
  const CommandRun r = corvprt(dir.path, args);
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string contacts = contacts_of(dir.path);
  // The expected lines are in code page 437, where \x81 is ü and \xE1 is ß. The literal is split
  // after \xE1 because the following e is a hex digit and would be read into the escape. Each
  // expected text runs up to the newline, so an unexpected field after the last one fails the
  // match: "NAME=Petrov, Ivan \n" allows no phone number behind the name.
  for (const char* line : {
           // Android 2.1: quoted-printable names, the German mobile kept aside, the
           // US home number in its field, BDAY into user field 1 ("Birthday").
           "NAME=M\x81ller, J\x81rgen ADDR_1=Hauptstra\xE1" "e 5 CITY=Berlin ZIP=10115 "
           "H_PHONE=2125550188 USER1=1980-04-15 \n",
           "NAME=Pizza Place W_PHONE=3125550150 \n",
           // iPhone 3.0: grouped properties, typed phones.
           "NAME=Appleseed, Johnny COMPANY=Apple Inc. ADDR_1=1 Infinite Loop CITY=Cupertino "
           "STATE=CA ZIP=95014 H_PHONE=4085550123 W_PHONE=4085550199 USER1=1975-06-21 \n",
           // Outlook 2.1: fax, the London mobile kept aside.
           "NAME=Smith, Ann COMPANY=Contoso Ltd ADDR_1=One Microsoft Way CITY=Redmond STATE=WA "
           "ZIP=98052 W_PHONE=4255550101 F_PHONE=4255550102 \n",
           // Gmail 3.0: a quoted type list; Cyrillic transliterated.
           "NAME=Zhang, Wei COMPANY=Example Corp ADDR_1=1600 Amphitheatre Pkwy CITY=Mountain View "
           "STATE=CA ZIP=94043 W_PHONE=6505550110 \n",
           "NAME=Petrov, Ivan \n",
           // Evolution 3.0, Thunderbird 4.0.
           "NAME=Volution, Eve COMPANY=GNOME ADDR_1=51 Franklin Street CITY=Boston STATE=MA "
           "ZIP=2110 H_PHONE=6175550135 W_PHONE=6175550134 \n",
           "NAME=Bird, Thunder ADDR_1=331 E Evelyn Ave CITY=Mountain View STATE=CA ZIP=94041 "
           "W_PHONE=6505550190 \n"})
    EXPECT_NE(contacts.find(line), std::string::npos) << line << "\n" << contacts;
  EXPECT_EQ(line_count(contacts), 8u) << contacts;
  // Every contact with more than its fields hold has its imported details.
  const CommandRun dump = run_in(dir.path, "sqlite3 NOTEBOOK.DAT .dump");
  for (const char* kept : {"TEL;TYPE=cell:+49 171 1234567", "EMAIL;TYPE=home:juergen@example.de",
                           "item1.EMAIL;TYPE=INTERNET;TYPE=pref:johnny@example.com",
                           "TEL;TYPE=cell,voice:020 7946 0958",
                           "NOTE:Met at the fair\\nSecond line of the note that is long enough "
                           "to be broken softly", "TITLE:Account Manager",
                           "NOTE:Chinese name: \\u{5F20}\\u{4F1F}", "TEL;TYPE=CELL:+7 495 123-45-67",
                           "X-EVOLUTION-MANAGER:Bob", "TEL;TYPE=cell;VALUE=TEXT:+44 7700 900123"})
    EXPECT_NE(dump.out.find(kept), std::string::npos) << kept << "\n" << dump.out;
}

// A Google Calendar export: a zoned event, one late at night in UTC (18:00 in New York), an
// all-day one over two days and a weekly one.
TEST(Corpus, AGoogleCalendarExportLandsInSlotsAndDayNotes) {
  TempDir dir;
  make_data_dir(dir.path);
  const CommandRun r = corvprt(dir.path, {"import", (kCorpus / "google-calendar.ics").string()},
                               "TZ=America/New_York ");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find(": 3 appointments added; 1 day note added\n"), std::string::npos) << r.err;
  // Dates are stored as plain numbers; computing them here keeps the expected text free of numbers
  // nobody can read. The month comes first in make_date.
  const std::string d21 = std::to_string(platform::make_date(12, 21, 2026)),
                    d22 = std::to_string(platform::make_date(12, 22, 2026));
  // Slot k begins at 07:00 plus 15 minutes times k - 1, so slots 9 to 12 are 09:00 to 10:00, slots
  // 45 to 48 are 18:00 to 19:00 and slots 29 to 32 are 14:00 to 15:00. The whole output is
  // compared, so a second occurrence of the weekly event on another day would fail here.
  EXPECT_EQ(days_of(dir.path),
            "DATE=" + d21 +
                " DAILY_9=Standup DAILY_10=Standup DAILY_11=Standup DAILY_12=Standup DAILY_45=Late "
                "call with Tokyo DAILY_46=Late call with Tokyo DAILY_47=Late call with Tokyo "
                "DAILY_48=Late call with Tokyo \n"
            "DATE=" + d22 + " DAILY_29=Weekly review DAILY_30=Weekly review DAILY_31=Weekly review "
            "DAILY_32=Weekly review \n");
  // An all-day event has no slot and becomes a day note whose text names the last day inclusively.
  const std::string notes = notes_of(dir.path);
  EXPECT_NE(notes.find("DESCRIPTION=Christmas NOTE_TYPE=A NOTES=All day 2026-12-24 to 2026-12-25"),
            std::string::npos)
      << notes;
}

TEST(Corpus, WhatTheExportWritesIsReadByKhardKhalCalcurseAndVobject) {
  TempDir dir, io;
  make_data_dir(dir.path);
  std::vector<std::string> args = {"import"};
  // Damaged files are left out because a single refusal makes the import exit with 1, which would
  // end this test before anything is exported.
  for (const fs::path& f : corpus_files())
    if (!kDamaged.count(f.filename().string())) args.push_back(f.string());
  ASSERT_EQ(corvprt(dir.path, args, "TZ=America/New_York ").code, 0);
  const fs::path vcf = io.path / "all.vcf", ics = io.path / "all.ics", vdir = io.path / "book";
  // The exports need no TZ, as appointments are written as local times without a zone. They go to
  // a directory apart from the data directory.
  ASSERT_EQ(corvprt(dir.path, {"export", "--vcard", vcf.string()}).code, 0);
  ASSERT_EQ(corvprt(dir.path, {"export", "--vdir", vdir.string()}).code, 0);
  ASSERT_EQ(corvprt(dir.path, {"export", "--ical", ics.string()}).code, 0);

  if (fs::exists("/usr/bin/python3")) {
    // With validate=True vobject raises an exception on a component that breaks the rules, which
    // ends the script with a nonzero status. For each file the script prints its name and the
    // number of components read, so the eight contacts show up as the path followed by 8.
    const CommandRun v = run_in(
        io.path, "/usr/bin/python3 -c \"import sys, vobject\n"
                 "for f in sys.argv[1:]:\n"
                 "  n = 0\n"
                 "  for c in vobject.readComponents(open(f, encoding='utf-8').read(), validate=True):\n"
                 "    n += 1\n"
                 "  print(f, n)\" " +
                     shell_quoted(vcf.string()) + " " + shell_quoted(ics.string()));
    EXPECT_EQ(v.code, 0) << v.err;
    EXPECT_NE(v.out.find(vcf.string() + " 8\n"), std::string::npos) << v.out << v.err;
  }
  // A reader that is not installed is passed over, and the others still run.
  if (has("khard")) {
    TempDir home;
    // skip_unparsable is off so that khard does not quietly leave out a card it cannot parse. HOME
    // points to the temporary directory, which keeps the user's own settings out of the run.
    write_file(home.path / "khard.conf", "[addressbooks]\n[[corvane]]\npath = " + vdir.string() +
                                             "/\n[general]\neditor = /bin/false\nmerge_editor = "
                                             "/bin/false\n[vcard]\nskip_unparsable = no\n");
    const CommandRun k =
        run_in(home.path, "HOME=" + shell_quoted(home.path.string()) + " khard -c " +
                              shell_quoted((home.path / "khard.conf").string()) +
                              " list -p -F formatted_name,emails");
    EXPECT_EQ(k.code, 0) << k.err;
    // The parsable listing has one line per contact, so the count has to equal the number of
    // imported cards.
    EXPECT_EQ(line_count(k.out), 8u) << k.out << k.err;
    EXPECT_NE(k.out.find("johnny@example.com"), std::string::npos) << k.out;
    // The bytes are the Cyrillic first name in UTF-8. The contact's own field holds only the
    // transliterated "Ivan", so the export must take this spelling from the imported details kept
    // with it.
    EXPECT_NE(k.out.find("\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD"), std::string::npos)
        << "the original Cyrillic name goes back out\n" << k.out;
  }
  if (has("calcurse")) {
    const fs::path cal = io.path / "calcurse";
    fs::create_directories(cal);
    const CommandRun c = run_in(io.path, "calcurse -D " + shell_quoted(cal.string()) + " -i " +
                                             shell_quoted(ics.string()));
    EXPECT_EQ(c.code, 0) << c.out << c.err;
    // The blank before the 0 matters: without it "10 skipped" would match too.
    EXPECT_NE(c.out.find(" 0 skipped"), std::string::npos) << c.out;
  }
  if (has("khal")) {
    TempDir home;
    const fs::path cals = home.path / "cal";
    // The calendar's directory is made before khal starts, since the configuration refers to it.
    fs::create_directories(cals);
    // The date formats are set explicitly, so the 2026-12-21 given to the list command below is
    // understood whatever the machine's locale.
    write_file(home.path / "khal.conf", "[calendars]\n[[corvane]]\npath = " + cals.string() +
                                            "\n[locale]\ntimeformat = %H:%M\ndateformat = "
                                            "%Y-%m-%d\nlongdateformat = %Y-%m-%d\n"
                                            "datetimeformat = %Y-%m-%d %H:%M\n"
                                            "longdatetimeformat = %Y-%m-%d %H:%M\n");
    const std::string khal = "HOME=" + shell_quoted(home.path.string()) + " khal -c " +
                             shell_quoted((home.path / "khal.conf").string());
    const CommandRun imp = run_in(home.path, khal + " import --batch -a corvane " +
                                                 shell_quoted(ics.string()));
    EXPECT_EQ(imp.code, 0) << imp.out << imp.err;
    // Leaving off the first letter catches both "error" and "Error", in case khal reports a bad
    // event and still exits with 0.
    EXPECT_EQ(imp.err.find("rror"), std::string::npos) << imp.err;
    const CommandRun list = run_in(home.path, khal + " list 2026-12-21 2d");
    EXPECT_EQ(list.code, 0) << list.err;
    EXPECT_NE(list.out.find("Standup"), std::string::npos) << list.out << list.err;
  }
}

}  // namespace
}  // namespace corvane::testing
