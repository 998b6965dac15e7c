// Where corvprt export writes, run as the built program: a file it replaces stays as it was
// when the writing fails (a full disk, a file size limit, a kill), links planted at its
// temporary names are not followed, targets that are no file are refused before anything
// waits on them, and a vdir loses the files of the entries that are gone, nothing else.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "corvprt_fixture.h"
#include "exchange/ical.h"
#include "exchange/vcard.h"
#include "platform/ui/datetime.h"

namespace corvane::testing {
namespace {

namespace fs = std::filesystem;
using platform::make_date;

// Runs the built corvprt against a filled data directory and then looks at what lies on disk: the
// target, its neighbours and the data files. make_many or make_data_dir fills the directory
// through add_contact and add_day, command_of turns arguments into a shell line that a test can
// wrap in limits, and snapshot and names_in take the states to compare. The data must be complete
// before the program runs. The vdir tests export, change the data through the keyed files and
// export again, because only a second run can show which files go.
platform::Date first_day() {
  return make_date(3, 2, 2026);
}

// A contact with every address field filled, so that its card is a few hundred bytes.
void add_contact(data::Files& files, const std::string& name, const std::string& company) {
  // Empties the record buffer first, so that nothing from the contact added before gets into this
  // one.
  files.contact.clear();
  data::put(files.CON.NAME, name);
  data::put(files.CON.COMPANY, company);
  data::put(files.CON.ADDR_1, "1234 Long Street Name Avenue");
  data::put(files.CON.ADDR_2, "Building 7, Floor 3");
  data::put(files.CON.CITY, "Springfield");
  data::put(files.CON.STATE, "IL");
  files.CON.W_PHONE = 2125550100;
  files.contact.add();
  // A failed ASSERT returns from this helper only; the caller goes on with its next contact,
  // though the test already counts as failed.
  ASSERT_EQ(files.contact.error_code(), 0);
}

// Starting at 1000 keeps the number at four digits for i up to 8999, so names sort in the order of
// i: person(3) is "Person 1003, Pat".
std::string person(int i) {
  return "Person " + std::to_string(1000 + i) + ", Pat";
}

// count contacts and as many days, each day with two runs of slots and a to-do.
void make_many(const fs::path& dir, int count) {
  make_data_dir(dir, [&](data::Files& files) {
    for (int i = 0; i < count; ++i) {
      add_contact(files, person(i), "Company " + std::to_string(i));
      // Slots 4 and 5 follow each other with the same text and come out as one entry, slot 20 as a
      // second and the to-do as a third. The tests count on these three entries a day.
      add_day(files, {first_day() + i,
                      {{4, "Meeting about the budget"}, {5, "Meeting about the budget"},
                       {20, "Lunch with a customer"}},
                      {{"A1", "", "Send the report"}}});
    }
  });
}

// Every name in dir, hidden ones included.
std::set<std::string> names_in(const fs::path& dir) {
  // A set, so that comparisons do not depend on the order in which the directory lists its names.
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// Gives one shell line with the program and each argument quoted on its own, so spaces in a path
// do not split it. The tests may put shell text such as a limit or a timeout in front.
std::string command_of(const std::vector<std::string>& args) {
  std::string cmd = shell_quoted(std::string(CORVANE_BINARY_DIR) + "/corvprt");
  for (const auto& a : args) cmd += " " + shell_quoted(a);
  return cmd;
}

// A tmpfs of `kb` kilobytes mounted at path for as long as it lives, when this process may
// mount one (root with the right to mount).
struct SmallDisk {
  fs::path path;
  bool mounted = false;
  SmallDisk(fs::path at, int kb) : path(std::move(at)) {
    fs::create_directories(path);
    const std::string size = "size=" + std::to_string(kb) + "k";
    // A refused mount throws nothing; it leaves mounted false, and the test decides what to do
    // without the disk.
    mounted = ::mount("tmpfs", path.c_str(), "tmpfs", 0, size.c_str()) == 0;
  }
  ~SmallDisk() {
    // Only what was mounted here is unmounted. MNT_DETACH takes the mount out of the tree even
    // while something still has a file open on it, so a busy disk does not stay in the temporary
    // directory.
    if (mounted) ::umount2(path.c_str(), MNT_DETACH);
  }
};

// One way of making an export fail. wrap is a plain function pointer, so the lambdas given for it
// cannot capture anything; they only add shell text around the command.
struct Failing {
  const char* what;
  // Puts the command into the conditions of the failure; dir is where the output goes.
  std::string (*wrap)(const std::string& command);
  bool killed;      // the program dies, so a temporary file may stay behind
  bool full_disk;   // the output goes to a small disk of its own
};

// For each failure and each format, an old file is put in place, the export is made to fail, and
// the old bytes must still be there. Where the limit was only on the command, the same export then
// runs without it, which shows that the limit was what stopped it.
TEST(ExportFiles, AFailedWriteLeavesTheOldFileAsItWas) {
  TempDir data;
  // 300 cards of a few hundred bytes come to far more than the 16 blocks of the file size limit or
  // the 32 kilobytes of the small disk. With only a few contacts the export would fit and nothing
  // would fail.
  make_many(data.path, 300);
  // An ignored signal stays ignored across exec, so after the trap the write returns EFBIG and the
  // program can report it; without the trap SIGXFSZ ends the program. exec puts corvprt in the
  // shell's place, so the limit and the signal meet the program itself.
  const std::vector<Failing> failures = {
      {"a file size limit (the write fails with EFBIG)",
       [](const std::string& c) { return "trap '' XFSZ; ulimit -f 16; exec " + c; }, false,
       false},
      {"killed at the file size limit (SIGXFSZ)",
       [](const std::string& c) { return "ulimit -f 16; exec " + c; }, true, false},
      {"a full disk", [](const std::string& c) { return "exec " + c; }, false, true},
  };
  const std::string old_bytes = "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:The export of last week\r\n";
  for (const Failing& f : failures) {
    for (const char* kind : {"--vcard", "--ical"}) {
      SCOPED_TRACE(std::string(f.what) + ", export " + kind);
      TempDir out;
      std::optional<SmallDisk> disk;
      // Built in place, because a temporary copied in would unmount the disk in its own
      // destructor. Declared after out, it is also unmounted before out is destroyed.
      if (f.full_disk) disk.emplace(out.path / "disk", 32);
      // Without the right to mount, the case is reported on standard output and passed over, not
      // failed.
      if (f.full_disk && !disk->mounted) {
        std::printf("skipped %s: no tmpfs can be mounted here (needs root and CAP_SYS_ADMIN)\n",
                    f.what);
        continue;
      }
      const fs::path at = f.full_disk ? disk->path : out.path;
      const fs::path file = at / "contacts.out";
      write_file(file, old_bytes);
      ::chmod(file.c_str(), 0600);
      const auto before = snapshot(data.path);

      const CommandRun r = run_in(data.path, f.wrap(command_of({"export", kind, file.string()})));
      // Any code but zero will do here, since a program ended by a signal does not choose its own
      // exit code.
      EXPECT_NE(r.code, 0) << r.err;
      EXPECT_EQ(read_all(file), old_bytes) << "the old file, byte for byte";
      EXPECT_EQ(snapshot(data.path), before) << "the data files are only read";
      // A killed program can neither print a message nor remove its temporary file, so both are
      // asked only of the failures it lives through.
      if (!f.killed) {
        EXPECT_NE(r.err.find("writing " + file.string() + " failed"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("the file is as it was"), std::string::npos) << r.err;
        EXPECT_EQ(names_in(at), std::set<std::string>{"contacts.out"}) << "nothing left behind";
      }
      // The small disk is still too small for the export, so a second try there would fail just
      // the same.
      if (f.full_disk) continue;

      // Without the limit the same export replaces it, whole, and it stays private.
      const CommandRun ok = corvprt(data.path, {"export", kind, file.string()});
      ASSERT_EQ(ok.code, 0) << ok.err;
      const std::string text = read_all(file);
      // One card for each of the 300 contacts, or three entries for each of the 300 days, which
      // makes 900.
      if (std::string(kind) == "--vcard")
        EXPECT_EQ(exchange::parse_vcards(text).cards.size(), 300u);
      else
        EXPECT_EQ(exchange::parse_calendar(text).items.size(), 900u);
      struct stat st;
      ASSERT_EQ(::stat(file.c_str(), &st), 0);
      // The old file was set to 0600 before the first run. A replacement that took its mode from
      // the usual defaults would let others read the contacts and show up here.
      EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
  }
}

TEST(ExportFiles, LinksPlantedAtTheTemporaryNamesAreNotFollowed) {
  TempDir data;
  make_data_dir(data.path, [](data::Files& files) { add_contact(files, "Adams, Ann", "Acme"); });
  TempDir out;
  const fs::path victim = out.path / "victim";
  write_file(victim, "not to be written\n");
  const fs::path vdir = out.path / "cards";
  fs::create_directories(vdir);
  // Only name and company are filled in, while the stored contact has an address too. The name
  // planted below fits the real card only if the UID does not depend on those other fields.
  data::ContactRecord ann{};
  data::put(ann.NAME, "Adams, Ann");
  data::put(ann.COMPANY, "Acme");
  const std::string card = exchange::contact_uid(ann) + ".vcf";
  // The first temporary names each destination would try: links to the victim.
  const std::vector<fs::path> planted = {out.path / ".all.vcf.part", out.path / ".all.vcf.part-2",
                                         vdir / ("." + card + ".part"),
                                         vdir / ".corvane.part",
                                         out.path / ".list.txt.part",
                                         out.path / ".list.pdf.part"};
  for (const fs::path& p : planted) fs::create_symlink(victim, p);

  const CommandRun file = corvprt(data.path, {"export", "--vcard", (out.path / "all.vcf").string()});
  // Both .all.vcf.part and .all.vcf.part-2 are taken, so the export has to pass over two names and
  // still succeed.
  ASSERT_EQ(file.code, 0) << file.err;
  const CommandRun dir = corvprt(data.path, {"export", "--vdir", vdir.string()});
  ASSERT_EQ(dir.code, 0) << dir.err;
  // The reports' file destinations make their temporary files the same way.
  const CommandRun text =
      corvprt(data.path, {"report", "contacts", "--output", (out.path / "list.txt").string()});
  ASSERT_EQ(text.code, 0) << text.err;
  const CommandRun pdf = corvprt(data.path, {"report", "contacts", "--format", "pdf", "--output",
                                             (out.path / "list.pdf").string()});
  ASSERT_EQ(pdf.code, 0) << pdf.err;
  EXPECT_NE(read_all(out.path / "list.txt").find("Adams, Ann"), std::string::npos);
  EXPECT_TRUE(read_all(out.path / "list.pdf").starts_with("%PDF"));

  EXPECT_EQ(read_all(victim), "not to be written\n");
  // The victim's text alone would not show a link that was deleted or pointed elsewhere, so each
  // link and where it leads are checked as well.
  for (const fs::path& p : planted) {
    EXPECT_TRUE(fs::is_symlink(p)) << p << " is left alone";
    EXPECT_EQ(fs::read_symlink(p), victim) << p;
  }
  // Renaming a planted link onto the target would leave a link here instead of a file.
  EXPECT_FALSE(fs::is_symlink(out.path / "all.vcf"));
  EXPECT_EQ(exchange::parse_vcards(read_all(out.path / "all.vcf")).cards.size(), 1u);
  EXPECT_EQ(exchange::parse_vcards(read_all(vdir / card)).cards.size(), 1u);
}

TEST(ExportFiles, ALinkedTargetIsReplacedWhereItLeads) {
  TempDir data;
  make_data_dir(data.path, [](data::Files& files) { add_contact(files, "Adams, Ann", "Acme"); });
  TempDir out;
  fs::create_directories(out.path / "real");
  write_file(out.path / "real" / "book.vcf", "old\n");
  fs::create_symlink(out.path / "real" / "book.vcf", out.path / "book.vcf");
  // The new cards must arrive in real/book.vcf. Replacing the name given on the command line would
  // turn the link into a file and leave the old text where it leads.
  const CommandRun r = corvprt(data.path, {"export", "--vcard", (out.path / "book.vcf").string()});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(fs::is_symlink(out.path / "book.vcf")) << "the link stays";
  EXPECT_EQ(exchange::parse_vcards(read_all(out.path / "real" / "book.vcf")).cards.size(), 1u);
  EXPECT_EQ(names_in(out.path / "real"), std::set<std::string>{"book.vcf"});
}

TEST(ExportFiles, TargetsThatAreNoFileAreRefusedAtOnce) {
  TempDir data;
  make_data_dir(data.path, [](data::Files& files) { add_contact(files, "Adams, Ann", "Acme"); });
  TempDir out;
  const fs::path fifo = out.path / "fifo", dir = out.path / "dir", file = out.path / "file",
                 dangling = out.path / "dangling";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_directories(dir);
  write_file(file, "a file\n");
  // The directory not-there does not exist, so the link leads to a place where no file could be
  // made.
  fs::create_symlink(out.path / "not-there" / "x.vcf", dangling);
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"export", "--vcard", fifo.string()}, fifo.string() + " is not a regular file"},
      {{"export", "--ical", fifo.string()}, fifo.string() + " is not a regular file"},
      {{"export", "--vcard", "/dev/zero"}, "/dev/zero is not a regular file"},
      {{"export", "--ical", dir.string()}, dir.string() + " is not a regular file but a directory"},
      {{"export", "--vcard", dangling.string()}, dangling.string() + " is a link to "},
      {{"export", "--vdir", fifo.string()}, fifo.string() + " is not a directory"},
      {{"export", "--ical-vdir", file.string()}, file.string() + " is not a directory"},
      {{"report", "contacts", "--output", fifo.string()}, fifo.string() + " is not a regular file"},
      {{"report", "contacts", "--format", "pdf", "--output", fifo.string()},
       fifo.string() + " is not a regular file"},
      {{"report", "contacts", "--format", "csv", "--output", "/dev/zero"},
       "/dev/zero is not a regular file"},
  };
  const auto data_before = snapshot(data.path);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1] + " " + c.args[2]);
    const auto t0 = std::chrono::steady_clock::now();
    // A program that opened the FIFO would wait there for ever: timeout ends it.
    const CommandRun r = run_in(data.path, "timeout 10 " + command_of(c.args));
    // The bound lies below the ten seconds of timeout, so a program that hangs fails here as well
    // as on its exit code, which would then be that of timeout.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_TRUE(r.err.starts_with("corvprt: " + c.message)) << r.err;
  }
  // A refusal must come before anything is created: no temporary file beside the targets, and no
  // not-there directory for the dangling link.
  EXPECT_EQ(names_in(out.path), (std::set<std::string>{"fifo", "dir", "file", "dangling"}));
  EXPECT_TRUE(fs::is_empty(dir));
  EXPECT_EQ(read_all(file), "a file\n");
  EXPECT_EQ(snapshot(data.path), data_before);
}

// ---- vdirs ----

std::string uid_of(const std::string& name, const std::string& company) {
  data::ContactRecord c{};
  data::put(c.NAME, name);
  data::put(c.COMPANY, company);
  // This is the plain UID. A second contact with the same name and company gets "-2" added in a
  // vdir, so the tests using this keep their contacts distinct.
  return exchange::contact_uid(c);
}

// Renames the contact of that name, or deletes it when to is empty.
void change_contact(const fs::path& dir, const std::string& name, const std::string& to) {
  data::Files files(dir);
  files.contact.open();
  ASSERT_EQ(files.contact.error_code(), 0);
  data::put(files.CON.NAME, name);
  // Looks the contact up by the name just put in the buffer and loads the whole record. The erase
  // or rewrite below then acts on that record, and the company stays as it was.
  files.contact.get_by_key(data::ContactKey::KEY_NAME);
  ASSERT_EQ(files.contact.error_code(), 0) << name;
  if (to.empty()) {
    files.contact.erase();
  } else {
    data::put(files.CON.NAME, to);
    files.contact.rewrite();
  }
  ASSERT_EQ(files.contact.error_code(), 0);
  files.close_all();
}

TEST(VdirExport, TheCardsOfContactsGoneGoAndNothingElse) {
  TempDir data;
  make_data_dir(data.path, [](data::Files& files) {
    for (int i = 0; i < 5; ++i) add_contact(files, person(i), "Acme");
  });
  TempDir out;
  const fs::path vdir = out.path / "cards";
  ASSERT_EQ(corvprt(data.path, {"export", "--vdir", vdir.string()}).code, 0);
  const std::set<std::string> first = names_in(vdir);
  // The list is .corvane, which names the files the export wrote; a later run goes by it when it
  // removes cards.
  ASSERT_EQ(first.size(), 6u) << "five cards and the list";

  // Files that are not the export's: a sync tool's, a card of the same form, and a list
  // tampered with to name files outside, hidden ones and a directory.
  const fs::path outside = out.path / "outside.vcf";
  write_file(outside, "outside\n");
  // Named just as a card of this export would be, but not in the list, so removing by the look of
  // the name would wrongly take it.
  const std::string foreign = uid_of("Stranger, Sam", "Acme") + ".vcf";
  write_file(vdir / foreign, "somebody else's card\n");
  write_file(vdir / "displayname", "Contacts\n");
  fs::create_directories(vdir / "sub.vcf");
  {
    // Appending keeps the five real entries, so the next run still has its own cards to remove
    // beside the added lines. The block closes the stream, so that the text is in the file before
    // corvprt reads it.
    std::ofstream list(vdir / ".corvane", std::ios::app);
    list << "../outside.vcf\n" << outside.string() << "\n.hidden.vcf\nsub.vcf\n";
  }
  write_file(vdir / ".hidden.vcf", "hidden\n");

  // A new name means a new UID: the old card has to go and another has to come. The contact
  // deleted next only loses its card, so five contacts become four.
  change_contact(data.path, person(1), "Renamed, Ray");
  change_contact(data.path, person(3), "");
  const CommandRun r = corvprt(data.path, {"export", "--vdir", vdir.string()});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("4 contacts exported"), std::string::npos) << r.err;

  std::set<std::string> want = {".corvane",   foreign, "displayname", "sub.vcf", ".hidden.vcf",
                                uid_of(person(0), "Acme") + ".vcf",
                                uid_of("Renamed, Ray", "Acme") + ".vcf",
                                uid_of(person(2), "Acme") + ".vcf",
                                uid_of(person(4), "Acme") + ".vcf"};
  EXPECT_EQ(names_in(vdir), want);
  EXPECT_EQ(read_all(outside), "outside\n");
  EXPECT_EQ(read_all(vdir / foreign), "somebody else's card\n");
  size_t cards = 0;
  for (const auto& [name, text] : snapshot(vdir))
    if (name.ends_with(".vcf") && name != foreign && !name.starts_with("."))
      cards += exchange::parse_vcards(text).cards.size();
  EXPECT_EQ(cards, 4u) << "one card a contact";

  // Once more without a change: nothing goes, nothing comes.
  const auto settled = snapshot(vdir);
  ASSERT_EQ(corvprt(data.path, {"export", "--vdir", vdir.string()}).code, 0);
  EXPECT_EQ(snapshot(vdir), settled);
}

TEST(VdirExport, TheCalendarLosesTheEntriesOfADayGone) {
  TempDir data;
  make_many(data.path, 3);
  TempDir out;
  const fs::path vdir = out.path / "cal";
  ASSERT_EQ(corvprt(data.path, {"export", "--ical-vdir", vdir.string()}).code, 0);
  ASSERT_EQ(names_in(vdir).size(), 10u) << "three entries a day, and the list";
  {
    data::Files files(data.path);
    files.appoint.open();
    // The key field is set before the lookup, which finds the middle one of the three days,
    // 2026-03-03.
    files.APP.DATE = first_day() + 1;
    files.appoint.get_by_key(data::AppointKey::KEY_DATE);
    ASSERT_EQ(files.appoint.error_code(), 0);
    // The two runs of slots and the to-do go with this one record, so the ten names become seven:
    // three entries for each of the two days left, and the list.
    files.appoint.erase();
    ASSERT_EQ(files.appoint.error_code(), 0);
    files.close_all();
  }
  ASSERT_EQ(corvprt(data.path, {"export", "--ical-vdir", vdir.string()}).code, 0);
  const std::set<std::string> names = names_in(vdir);
  EXPECT_EQ(names.size(), 7u);
  const auto d = platform::split_date(first_day() + 1);
  char digits[16];
  // For 2026-03-03 this gives "20260303", and the prefix looked for is "corvane-20260303".
  std::snprintf(digits, sizeof digits, "%04d%02d%02d", d.year, d.month, d.day);
  const std::string gone = std::string("corvane-") + digits;
  // The count alone would also fit if another day's entries had gone; the prefix ties the loss to
  // the day erased.
  for (const std::string& n : names) EXPECT_FALSE(n.starts_with(gone)) << n;
}

}  // namespace
}  // namespace corvane::testing
