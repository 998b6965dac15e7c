// corvprt's command line, run as the built program in a temporary data directory made
// through the keyed files: the agenda text whole, exports read back as cards, exit codes,
// and the data files byte for byte the same afterwards.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "../killed_writer.h"
#include "corvprt/data_dir.h"
#include "corvprt_fixture.h"
#include "exchange/vcard.h"
#include "platform/ui/datetime.h"

namespace corvane::testing {
namespace {

namespace fs = std::filesystem;
using platform::make_date;
using platform::make_time;

// A Monday. Worked out when asked: the date tables of the run time may not be set up yet
// while this file's statics are.
platform::Date fixture_day() {
  return make_date(12, 21, 2026);
}

struct Contact {
  std::string name = {}, company = {};
  platform::Date next_call = 0;
  platform::Time next_time = 0;
  int64_t work_phone = 0;
  std::string user1 = {};
};

// A data directory made the way corvane makes it: all four files created and filled
// through the keyed files. User field 1 is described as "Birthday".
struct DataDir {
  TempDir tmp;
  const fs::path& path = tmp.path;

  DataDir(const std::vector<Contact>& contacts = {}, const std::vector<Day>& days = {}) {
    data::Files files(path);
    create_data_files(files);
    describe_user_fields(files, {{1, "Birthday"}});
    for (const Contact& c : contacts) {
      files.contact.clear();
      data::put(files.CON.NAME, c.name);
      data::put(files.CON.COMPANY, c.company);
      files.CON.NEXT_CALLD = c.next_call;
      files.CON.NEXT_CALLT = c.next_time;
      files.CON.W_PHONE = c.work_phone;
      data::put(files.CON.USER1, c.user1);
      files.contact.add();
      EXPECT_EQ(files.contact.error_code(), 0);
    }
    for (const Day& d : days) add_day(files, d);
    files.close_all();
  }
};

// ---- agenda ----

struct AgendaCase {
  const char* what;
  std::vector<Contact> contacts;
  std::vector<Day> days;
  std::string expected;
};

TEST(CorvprtAgenda, PrintsTheDayWhole) {
  const platform::Date day = fixture_day();
  const std::string head = "Agenda for Monday, 2026-12-21\n";
  const std::vector<AgendaCase> cases = {
      {"nothing due at all", {}, {}, head + "Nothing is due.\n"},
      {"only other days: a call tomorrow, a time without a date, another day's slots",
       {{"Later, Lee", "", day + 1, make_time(9, 0)}, {"Nodate, Ned", "", 0, make_time(8, 0)}},
       {{day + 1, {{1, "Tomorrow"}}, {{"A1", "", "Not today"}}}},
       head + "Nothing is due.\n"},
      {"calls due today and overdue, oldest first; CP437 letters as UTF-8",
       {{"Today, Tom", "Acme", day, make_time(9, 30), 2125550100},
        {"M\x81ller, J\x81rgen",
         "Caf\x82 Stra\xe1"
         "e",
         day - 3, 0},
        {"Early, Eve", "", day, make_time(8, 15)},
        {"Later, Lee", "", day + 1, make_time(9, 0)}},
       {},
       head + "\nCalls due:\n"
              "  2026-12-18        Müller, Jürgen, Café Straße  (overdue)\n"
              "  2026-12-21 08:15  Early, Eve\n"
              "  2026-12-21 09:30  Today, Tom, Acme, (212) 555-0100\n"},
      {"filled slots at their quarter hours, first and last included",
       {},
       {{day, {{1, "Breakfast"}, {11, "Dentist \x84"}, {48, "Last one"}}, {}},
        {day - 1, {{2, "Yesterday"}}, {}}},
       head + "\nAppointments:\n"
              "  07:00  Breakfast\n"
              "  09:30  Dentist ä\n"
              "  18:45  Last one\n"},
      {"open tasks only: done, in process, canceled and textless rows left out",
       {},
       {{day,
         {},
         {{"A1", "", "Call the bank"},
          {"A2", "X", "Done already"},
          {"B1", "P", "In process"},
          {"B2", "C", "Canceled"},
          {"C1", "", ""},
          {"", "", "No priority"}}}},
       head + "\nOpen tasks:\n"
              "  A1  Call the bank\n"
              "      No priority\n"},
      {"all three sections in order",
       {{"Today, Tom", "", day, make_time(10, 0)}},
       {{day, {{5, "Meeting"}}, {{"A1", "", "Report"}}}},
       head + "\nCalls due:\n  2026-12-21 10:00  Today, Tom\n"
              "\nAppointments:\n  08:00  Meeting\n"
              "\nOpen tasks:\n  A1  Report\n"},
  };
  for (const AgendaCase& c : cases) {
    DataDir dir(c.contacts, c.days);
    for (const char* arg : {"2026-12-21", "12/21/26"}) {
      const CommandRun r = corvprt(dir.path, {"agenda", arg});
      EXPECT_EQ(r.code, 0) << c.what << " " << arg << "\n" << r.err;
      EXPECT_EQ(r.out, c.expected) << c.what << " " << arg;
    }
  }
}

TEST(CorvprtAgenda, DefaultsToToday) {
  DataDir dir;
  const CommandRun r = corvprt(dir.path, {"agenda"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("Agenda for "), std::string::npos);
  EXPECT_NE(r.out.find("Nothing is due."), std::string::npos);
}

TEST(CorvprtAgenda, RefusesWhatIsNoDate) {
  DataDir dir;
  for (const char* arg :
       {"2026-02-30", "13/01/26", "2026-1-5", "tomorrow", "12/21/2026", "2200-01-01", ""}) {
    const CommandRun r = corvprt(dir.path, {"agenda", arg});
    EXPECT_EQ(r.code, 2) << arg;
    EXPECT_TRUE(r.out.empty()) << arg;
    EXPECT_NE(r.err.find("usage:"), std::string::npos) << arg;
  }
  EXPECT_EQ(corvprt(dir.path, {"agenda", "2026-12-21", "2026-12-22"}).code, 2);
}

// ---- missing files ----

TEST(CorvprtFiles, MissingDataOrKeyFileIsExitOne) {
  {
    TempDir empty;
    for (const auto& args : std::vector<std::vector<std::string>>{{"agenda", "2026-12-21"},
                                                                  {"export", "--vcard", "-"},
                                                                  {"export", "--vcard", "out.vcf"},
                                                                  {"export", "--vdir", "cards"}}) {
      const CommandRun r = corvprt(empty.path, args);
      EXPECT_EQ(r.code, 1) << args[0];
      EXPECT_NE(r.err.find("CONTACT.DAT not found"), std::string::npos) << r.err;
      EXPECT_TRUE(r.out.empty());
    }
    EXPECT_TRUE(fs::is_empty(empty.path)) << "no lock, no key file, no empty export";
  }
  DataDir dir({{"Some, One"}});
  fs::remove(dir.path / "CONTACT.KEY");
  const auto before = snapshot(dir.path);
  const CommandRun r = corvprt(dir.path, {"agenda", "2026-12-21"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("run corvane once to rebuild the keys of CONTACT.DAT"), std::string::npos)
      << r.err;
  EXPECT_EQ(snapshot(dir.path), before) << "the key file is not rebuilt";
}

// ---- export ----

std::vector<Contact> people() {
  const platform::Date day = fixture_day();
  return {
      {"Zeta, Zoe", "Zoo Ltd", day, make_time(9, 30), 2125550100, "1990-01-01"},
      {"M\x81ller, J\x81rgen", "Caf\x82", 0, 0, 0, ""},
      {"Adams, Ann", "", 0, 0, 3105550199, "x"},
  };
}
// people() in name key order.
const std::vector<size_t> kByName = {2, 1, 0};

void expect_same(const data::ContactRecord& got, const Contact& want, const std::string& where) {
  EXPECT_EQ(std::string(data::text(got.NAME)), want.name) << where;
  EXPECT_EQ(std::string(data::text(got.COMPANY)), want.company) << where;
  EXPECT_EQ(got.NEXT_CALLD, want.next_call) << where;
  EXPECT_EQ(got.NEXT_CALLT, want.next_time) << where;
  EXPECT_EQ(got.W_PHONE, want.work_phone) << where;
  EXPECT_EQ(std::string(data::text(got.USER1)), want.user1) << where;
}

TEST(CorvprtExport, VcardFileParsesBackInNameOrderWithLabels) {
  const auto fixture = people();
  DataDir dir(fixture);
  const CommandRun r = corvprt(dir.path, {"export", "--vcard", "all.vcf"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("3 contacts"), std::string::npos) << r.err;
  EXPECT_TRUE(r.out.empty());
  const std::string text = read_all(dir.path / "all.vcf");
  const exchange::VcardParse parsed = exchange::parse_vcards(text);
  EXPECT_TRUE(parsed.errors.empty());
  ASSERT_EQ(parsed.cards.size(), fixture.size());
  for (size_t i = 0; i < kByName.size(); ++i)
    expect_same(parsed.cards[i].record, fixture[kByName[i]], "card " + std::to_string(i));
  EXPECT_NE(text.find("X-CORVANE-USER1;LABEL=\"Birthday\":1990-01-01"), std::string::npos);
  EXPECT_NE(text.find("VERSION:4.0"), std::string::npos);

  // "-" is standard output, the same bytes.
  const CommandRun to_stdout = corvprt(dir.path, {"export", "--vcard", "-"});
  EXPECT_EQ(to_stdout.code, 0);
  EXPECT_EQ(to_stdout.out, text);
  EXPECT_NE(to_stdout.err.find("3 contacts"), std::string::npos);
}

TEST(CorvprtExport, EmptyFileExportsNoCards) {
  DataDir dir;
  const CommandRun r = corvprt(dir.path, {"export", "--vcard", "-"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(r.out.empty());
  EXPECT_NE(r.err.find("0 contacts"), std::string::npos) << r.err;
}

TEST(CorvprtExport, VdirOneFilePerUidReplacingOldCards) {
  std::vector<Contact> people = corvane::testing::people();
  people.push_back({"Zeta, Zoe", "Zoo Ltd", 0, 0, 0, "second"});  // same name and company
  DataDir dir(people);
  const fs::path vdir = dir.path / "cards" / "sub";  // made with its parent

  // What the UIDs must be: the same assigner over the contacts in name order.
  data::ContactRecord zoe{};
  data::put(zoe.NAME, "Zeta, Zoe");
  data::put(zoe.COMPANY, "Zoo Ltd");
  const std::string zoe_uid = exchange::contact_uid(zoe);
  fs::create_directories(vdir);
  { std::ofstream(vdir / (zoe_uid + ".vcf")) << "stale"; }
  { std::ofstream(vdir / "other.vcf") << "kept"; }

  const CommandRun r = corvprt(dir.path, {"export", "--vdir", "cards/sub"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("4 contacts"), std::string::npos) << r.err;

  std::map<std::string, exchange::ParsedCard> by_file;
  for (const auto& e : fs::directory_iterator(vdir)) {
    const std::string name = e.path().filename().string();
    if (name == "other.vcf" || name == ".corvane") continue;
    auto parsed = exchange::parse_vcards(read_all(e.path()));
    ASSERT_EQ(parsed.cards.size(), 1u) << name;
    EXPECT_EQ(name, parsed.cards[0].uid + ".vcf");
    by_file.emplace(name, std::move(parsed.cards[0]));
  }
  EXPECT_EQ(by_file.size(), 4u) << "one card a contact, no temporary files left";
  EXPECT_EQ(read_all(vdir / "other.vcf"), "kept");
  ASSERT_TRUE(by_file.count(zoe_uid + ".vcf"));
  ASSERT_TRUE(by_file.count(zoe_uid + "-2.vcf"));
  // The first Zoe in record order keeps the plain UID.
  expect_same(by_file.at(zoe_uid + ".vcf").record, people[0], "first Zoe");
  expect_same(by_file.at(zoe_uid + "-2.vcf").record, people[3], "second Zoe");

  // A second run gives the same files, byte for byte.
  const auto first = snapshot(vdir);
  EXPECT_EQ(corvprt(dir.path, {"export", "--vdir", "cards/sub"}).code, 0);
  EXPECT_EQ(snapshot(vdir), first);
}

TEST(CorvprtExport, RefusesToOverwriteADataFile) {
  const auto fixture = people();
  DataDir dir(fixture);
  const auto before = snapshot(dir.path);
  for (const char* target : {"CONTACT.DAT", "./CONTROL.DAT"}) {
    const CommandRun r = corvprt(dir.path, {"export", "--vcard", target});
    EXPECT_EQ(r.code, 1) << target;
    EXPECT_NE(r.err.find("is a data file"), std::string::npos) << r.err;
  }
  EXPECT_EQ(snapshot(dir.path), before);
}

TEST(CorvprtExport, BadArgumentsAreUsage) {
  DataDir dir;
  for (const auto& args : std::vector<std::vector<std::string>>{{"export"},
                                                                {"export", "--vcard"},
                                                                {"export", "--csv", "x"},
                                                                {"export", "--vcard", "a", "b"}}) {
    const CommandRun r = corvprt(dir.path, args);
    EXPECT_EQ(r.code, 2) << args.size();
    EXPECT_NE(r.err.find("usage:"), std::string::npos);
  }
}

// ---- the data files are only read ----

TEST(CorvprtFiles, VerbsLeaveTheDataFilesAsTheyWere) {
  const auto fixture = people();
  DataDir dir(fixture, {{fixture_day(), {{1, "Slot"}}, {{"A1", "", "Task"}}}});
  const auto before = snapshot(dir.path);
  EXPECT_EQ(corvprt(dir.path, {"agenda", "2026-12-21"}).code, 0);
  EXPECT_EQ(corvprt(dir.path, {"export", "--vcard", "-"}).code, 0);
  EXPECT_EQ(corvprt(dir.path, {"export", "--vdir", "cards"}).code, 0);
  fs::remove_all(dir.path / "cards");
  EXPECT_EQ(snapshot(dir.path), before);
}

TEST(CorvprtFiles, DeliveredControlFileLabelsTheExport) {
  const auto fixture = people();
  DataDir dir(fixture);
  fs::copy_file(fs::path(CORVANE_BINARY_DIR) / "CONTROL.DAT", dir.path / "CONTROL.DAT",
                fs::copy_options::overwrite_existing);
  const CommandRun r = corvprt(dir.path, {"export", "--vcard", "-"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(exchange::parse_vcards(r.out).cards.size(), fixture.size());
  // Its descriptions are blank: the field goes out without a label.
  EXPECT_NE(r.out.find("X-CORVANE-USER1:1990-01-01"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("LABEL="), std::string::npos);
}

// ---- beside a writer ----

size_t count_of(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Reports and exports run as their own processes while another process, holding the
// directory as a running corvane does, renames one contact back and forth across the whole
// name order, committing each time. Every report and every export lists each contact once:
// the one being renamed once, under one of its names, never twice or not at all. The writer
// is never refused. CORVANE_TORN_RUNS sets the number of runs (scripts/reader_beside_writer.sh
// runs thousands).
TEST(CorvprtBesideAWriter, EveryReportAndExportListsEachContactOnce) {
  const char* runs_env = std::getenv("CORVANE_TORN_RUNS");
  const int runs = runs_env && *runs_env ? std::atoi(runs_env) : 16;
  constexpr int kOthers = 1500;
  // In memory, so that the writer commits many times during each run.
  TempDir dir;
  int32_t mover = 0;
  make_data_dir(dir.path, [&](data::Files& files) {
    files.contact.begin_batch();
    for (int i = 0; i < kOthers; ++i) {
      files.contact.clear();
      data::put(files.CON.NAME, "Person " + std::to_string(1000 + i));
      files.contact.add();
      if (i == kOthers / 2) {
        files.contact.clear();
        data::put(files.CON.NAME, "AAA Mover");
        files.contact.add();
        mover = files.contact.current();
      }
    }
    files.contact.commit_batch();
    ASSERT_EQ(files.contact.error_code(), 0);
  });

  int ready[2], stop[2], result[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(stop), 0);
  ASSERT_EQ(::pipe(result), 0);
  const pid_t writer = ::fork();
  if (writer == 0) {
    data::Files files(dir.path);
    files.contact.open();
    long renames = files.contact.error_code() == 0 ? 0 : -1;
    (void)!::write(ready[1], "r", 1);
    for (bool front = false; renames >= 0;) {
      pollfd p{stop[0], POLLIN, 0};
      if (::poll(&p, 1, 0) > 0) break;
      files.contact.get(mover);
      data::put(files.CON.NAME, front ? "AAA Mover" : "ZZZ Mover");
      files.contact.rewrite();
      if (files.contact.error_code() != 0) renames = -1 - files.contact.error_code();
      else ++renames, front = !front;
    }
    (void)!::write(result[1], &renames, sizeof renames);
    ::_exit(0);
  }
  char c;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  int torn = 0, failed = 0;
  for (int i = 0; i < runs; ++i) {
    const bool report = i % 2 == 0;
    const CommandRun r = report ? corvprt(dir.path, {"report", "contacts"})
                                : corvprt(dir.path, {"export", "--vcard", "-"});
    if (r.code != 0) {
      ++failed;
      ADD_FAILURE() << r.err;
      continue;
    }
    const size_t movers = count_of(r.out, " Mover"),
                 listed = report ? count_of(r.out, "Person ") : count_of(r.out, "BEGIN:VCARD");
    // A card names its contact in two properties (N and FN).
    const size_t per = report ? 1 : 2;
    if (movers != per || listed != (report ? kOthers : kOthers + 1)) {
      ++torn;
      std::printf("torn %s: %zu of the mover, %zu others\n", report ? "report" : "export", movers,
                  listed);
    }
  }
  (void)!::write(stop[1], "s", 1);
  long renames = 0;
  ASSERT_EQ(::read(result[0], &renames, sizeof renames), static_cast<ssize_t>(sizeof renames));
  ::waitpid(writer, nullptr, 0);
  for (int fd : {ready[0], ready[1], stop[0], stop[1], result[0], result[1]}) ::close(fd);
  std::printf("%d report and export runs beside a writer: %d torn, %d failed; %ld renames\n",
              runs, torn, failed, renames);
  EXPECT_EQ(torn, 0);
  EXPECT_EQ(failed, 0);
  EXPECT_GT(renames, runs) << "the writer went on beside the readers (negative: it failed)";
}

// ---- a write left unfinished ----

// A process that writes the contact file is killed in the middle of its transaction: the
// journal it leaves must be played back before anyone reads. A writer killed after it began
// to write the data file itself (a small page cache makes it spill) leaves the worst of it.
void kill_a_contact_writer_midway_after(const fs::path& dir,
                                        const std::function<void()>& meanwhile = nullptr) {
  kill_a_writer_midway(dir / "CONTACT.DAT", dir / "CONTACT.KEY",
                       "UPDATE records SET CITY = 'Nowhere', ADDR_1 = hex(randomblob(12)); "
                       "UPDATE keys.meta SET value = value + 1; DELETE FROM keys.KEY_NAME;",
                       meanwhile);
}
void kill_a_contact_writer_midway(const fs::path& dir) { kill_a_contact_writer_midway_after(dir); }

// After a writer was killed in the middle of a write, the read-only verbs finish the write
// (roll it back, under the directory lock) when no running copy holds the directory, so a
// scheduled agenda goes on; while one does, they say plainly what is wrong. Either way the
// files hold what they held before the write.
TEST(CorvprtUnfinishedWrite, AnAgendaFinishesTheWriteOrSaysWhyNot) {
  const platform::Date day = fixture_day();
  std::vector<Contact> contacts;
  for (int i = 0; i < 300; ++i)
    contacts.push_back({"Caller " + std::to_string(100 + i), "Firm", day, make_time(9, 0)});
  for (const bool held : {false, true}) {
    SCOPED_TRACE(held ? "a running copy holds the directory" : "the directory is free");
    DataDir dir(contacts);
    const CommandRun clean = corvprt(dir.path, {"agenda", "2026-12-21"});
    ASSERT_EQ(clean.code, 0) << clean.err;
    auto contact_records = [&] {
      data::Files files(dir.path);
      return records_of(dir.path, files.contact);
    };
    const std::string before = contact_records();
    kill_a_contact_writer_midway(dir.path);
    ASSERT_TRUE(fs::exists(dir.path / "CONTACT.DAT-journal"));
    ASSERT_EQ(read_only_read_code(dir.path / "CONTACT.DAT"), SQLITE_READONLY_ROLLBACK)
        << "the kill left a journal only a writer can play back";

    std::optional<platform::DirectoryLock> running;
    if (held) {
      running.emplace(dir.path, data::kLockFileName);
      ASSERT_EQ(running->acquire(), 0);
    }
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"agenda", "2026-12-21"}, {"report", "contacts"}, {"export", "--vcard", "-"}}) {
      const CommandRun r = corvprt(dir.path, args);
      if (held) {
        EXPECT_EQ(r.code, 1) << args[0];
        EXPECT_EQ(r.err,
                  "corvprt: CONTACT.DAT has an unfinished write; start corvane once to finish "
                  "it\n")
            << args[0];
      } else {
        EXPECT_EQ(r.code, 0) << args[0] << ": " << r.err;
        if (args[0] == "agenda") {
          EXPECT_EQ(r.out, clean.out);
        }
      }
    }
    running.reset();
    EXPECT_EQ(fs::exists(dir.path / "CONTACT.DAT-journal"), held);
    EXPECT_EQ(corvprt(dir.path, {"agenda", "2026-12-21"}).code, 0);
    EXPECT_EQ(contact_records(), before);
  }
}

// A writer killed after a report opened the files, while a running copy holds the directory:
// the report's next read cannot finish the write for it, and says so in words, as opening
// would have.
TEST(CorvprtUnfinishedWrite, AReadAfterAWriterDiedBesideARunningCopySaysWhy) {
  std::vector<Contact> contacts;
  for (int i = 0; i < 300; ++i)  // enough that the write spills into the file
    contacts.push_back({"Caller " + std::to_string(100 + i), "Firm", fixture_day(), make_time(9, 0)});
  DataDir dir(contacts);
  data::Files files(dir.path);
  kill_a_contact_writer_midway_after(dir.path, [&] { ::corvane::corvprt::open_for_reading(files.contact); });
  ASSERT_EQ(read_only_read_code(dir.path / "CONTACT.DAT"), SQLITE_READONLY_ROLLBACK)
      << "the kill left a journal only a writer can play back";
  platform::DirectoryLock running(dir.path, data::kLockFileName);
  ASSERT_EQ(running.acquire(), 0);
  files.contact.set_start(platform::RecordOrder);
  try {
    const bool read = ::corvane::corvprt::read_next(files.contact);
    ADD_FAILURE() << "the read went on: " << read << " " << files.contact.error_code();
  } catch (const ::corvane::corvprt::Failure& f) {
    EXPECT_STREQ(f.what(), "corvprt: CONTACT.DAT has an unfinished write; start corvane once to "
                           "finish it");
  }
}

// An import killed at a random moment of its writing, then the agenda as a scheduler would
// run it: the agenda never fails, whatever the kill left (often a journal to play back), and
// the contact file holds the contacts of the imports that ended, whole. CORVANE_IMPORT_KILLS
// sets the number of kills (scripts/import_kills.sh runs a hundred, of larger imports).
TEST(CorvprtUnfinishedWrite, AnAgendaAfterEachKilledImportSucceeds) {
  const char* kills_env = std::getenv("CORVANE_IMPORT_KILLS");
  const int kills = kills_env && *kills_env ? std::atoi(kills_env) : 3;
  // CORVANE_IMPORT_CARDS: the cards of each import. From some 20,000 on, the writing
  // outgrows SQLite's page cache and spills into the key file before the commit, as a large
  // import does: a kill from then on leaves a journal that must be played back before anyone
  // can read (a kill before it leaves one nobody needs).
  const char* cards_env = std::getenv("CORVANE_IMPORT_CARDS");
  const int kCards = cards_env && *cards_env ? std::atoi(cards_env) : 4000;
  DataDir dir({{"Caller, Early", "Firm", fixture_day(), make_time(8, 0)}});
  TempDir input;
  const fs::path cards = input.path / "cards.vcf";
  // Cards of their own for each import, so that each has as much to write as the first.
  auto new_cards = [&](int round) {
    std::ofstream out(cards, std::ios::binary | std::ios::trunc);
    for (int i = 0; i < kCards; ++i)
      out << "BEGIN:VCARD\r\nVERSION:4.0\r\nUID:urn:uuid:kill-" << round << "-" << i
          << "\r\nFN:Imported " << round << "-" << i << "\r\nN:" << round << "-" << i
          << ";Imported;;;\r\nORG:Somewhere " << i % 37 << "\r\nEND:VCARD\r\n";
  };
  const std::string agenda_before = corvprt(dir.path, {"agenda", "2026-12-21"}).out;
  using Clock = std::chrono::steady_clock;
  auto ms_since = [](Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
  };
  // Starts an import in `where`; once its contact file has a journal (it has begun to
  // write), waits `after` ms more, or until it ends when `after` is negative, then kills it.
  // Returns the ms it wrote for, and whether it was still running when killed.
  auto import_until = [&](const fs::path& where, double after, bool& killed) {
    const pid_t pid = start_corvprt(where, {"import", cards.string()});
    const auto t0 = Clock::now();
    int status = 0;
    bool ended = false;
    while (!fs::exists(where / "CONTACT.DAT-journal") && ms_since(t0) < 10000)
      if ((ended = ::waitpid(pid, &status, WNOHANG) == pid)) break;
    const auto writing = Clock::now();
    while (!ended && (after < 0 || ms_since(writing) < after)) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      ended = ::waitpid(pid, &status, WNOHANG) == pid;
    }
    killed = !ended;
    if (killed) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
    }
    return ms_since(writing);
  };
  // How long an import writes, in a copy: the kills fall anywhere in that time.
  double writing_ms = 0;
  {
    TempDir copy;
    for (const auto& e : fs::directory_iterator(dir.path))
      fs::copy_file(e.path(), copy.path / e.path().filename());
    new_cards(-1);
    bool killed = false;
    writing_ms = import_until(copy.path, -1, killed);
  }
  std::mt19937 rng(static_cast<unsigned>(kills));
  int failures = 0, journals = 0, ran_out = 0;
  for (int k = 0; k < kills; ++k) {
    new_cards(k);
    bool killed = false;
    const double wrote =
        import_until(dir.path, std::uniform_real_distribution<double>(0, writing_ms)(rng), killed);
    // One that ended first shows how long writing takes here and now.
    if (!killed) ++ran_out, writing_ms = wrote;
    journals += read_only_read_code(dir.path / "CONTACT.DAT") == SQLITE_READONLY_ROLLBACK ||
                        read_only_read_code(dir.path / "CONTACT.KEY") == SQLITE_READONLY_ROLLBACK
                    ? 1
                    : 0;
    const CommandRun r = corvprt(dir.path, {"agenda", "2026-12-21"});
    if (r.code != 0 || r.out != agenda_before) {
      ++failures;
      ADD_FAILURE() << "after kill " << k + 1 << ": " << r.code << " " << r.err;
    }
  }
  std::printf("%d imports killed while writing (%.0f ms an import writes; %d ended first), "
              "%d left a journal to play back, %d agendas failed\n",
              kills, writing_ms, ran_out, journals, failures);
  EXPECT_EQ(failures, 0);
  // What is in the file is the contact from before and all the cards of each import that
  // ended before its kill, none of the others.
  data::Files files(dir.path);
  files.contact.open();
  ASSERT_EQ(files.contact.error_code(), 0) << files.contact.error_text();
  size_t n = 0;
  files.contact.set_start(platform::RecordOrder);
  while (!files.contact.eof()) {
    files.contact.next();
    ASSERT_EQ(files.contact.error_code(), 0) << files.contact.error_text();
    ++n;
  }
  EXPECT_EQ((n - 1) % static_cast<size_t>(kCards), 0u) << n;
}

// ---- help, version, bad verbs ----

TEST(CorvprtCommandLine, ExitCodesAndTexts) {
  TempDir empty;
  struct Case {
    std::vector<std::string> args;
    int code;
    const char* in_out;  // must appear on stdout (nullptr: stdout empty)
    const char* in_err;  // must appear on stderr (nullptr: stderr empty)
  };
  const std::vector<Case> cases = {
      {{"--help"}, 0, "agenda", nullptr},  {{"--version"}, 0, "corvprt 1.5\n", nullptr},
      {{}, 2, nullptr, "usage:"},          {{"frobnicate"}, 2, nullptr, "usage:"},
      {{"--bogus"}, 2, nullptr, "usage:"},
  };
  for (const Case& c : cases) {
    const CommandRun r = corvprt(empty.path, c.args);
    const std::string what = c.args.empty() ? "(none)" : c.args[0];
    EXPECT_EQ(r.code, c.code) << what;
    if (c.in_out)
      EXPECT_NE(r.out.find(c.in_out), std::string::npos) << what << ": " << r.out;
    else
      EXPECT_TRUE(r.out.empty()) << what;
    if (c.in_err)
      EXPECT_NE(r.err.find(c.in_err), std::string::npos) << what;
    else
      EXPECT_TRUE(r.err.empty()) << what;
  }
  EXPECT_EQ(corvprt(empty.path, {"--version"}).out, "corvprt 1.5\n");
  EXPECT_TRUE(fs::is_empty(empty.path)) << "help and version touch nothing";
}

}  // namespace
}  // namespace corvane::testing
