// corvprt sync --contacts, run as the built program on a data directory and a vdir: each
// rule (changed, new, deleted on either side, changed on both) from one synced start, both
// sides then holding the same people and a second sync changing nothing; another program's
// card keeping every byte Corvane does not hold through a phone changed here; a renamed or
// renumbered contact keeping its card; the lock, and a vdir that went empty, refused.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <thread>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../kill_at.h"
#include "corvprt_fixture.h"
#include "sync_kills.h"
#include "exchange/vcard.h"

namespace corvane::testing {
namespace {

namespace fs = std::filesystem;

// Expects f.contact to be open for writing. The record is cleared first, so that fields of a
// contact read earlier into f.CON don't end up in the new one. A failed assertion returns from
// this helper only, not from the test that called it.
void add_person(data::Files& f, const std::string& name, int64_t work) {
  f.contact.clear();
  data::put(f.CON.NAME, name);
  data::put(f.CON.COMPANY, "Acme");
  f.CON.W_PHONE = work;
  f.contact.add();
  ASSERT_EQ(f.contact.error_code(), 0);
}

// Opens the contact and notebook files for writing and runs change on them.
void change_contacts(const fs::path& dir, const std::function<void(data::Files&)>& change) {
  // Both files are opened before change runs. If either cannot be opened, the assertion returns
  // from here and change isn't run at all.
  data::Files files(dir);
  for (platform::KeyedFile* f : {&files.contact, &files.notebook}) {
    f->open();
    ASSERT_EQ(f->error_code(), 0) << f->display_name();
  }
  change(files);
  // An open contact file holds the directory lock, and a sync is refused while it is held, so the
  // files are closed before the caller can start corvprt. An assertion that fails inside change
  // leaves only that function, so this line is still reached.
  files.close_all();
}

// Reads the contact of this name into f.CON; false when there is none.
bool find_person(data::Files& f, const std::string& name) {
  // first_record_with gives 0 for no match; record numbers start at 1, so 0 cannot be mistaken for
  // a contact.
  const int32_t at = f.contact.first_record_with({{"NAME", name}});
  if (!at) return false;
  // Besides filling f.CON, this makes the record the current one, which a following rewrite() or
  // erase() then acts on.
  f.contact.get(at);
  return f.contact.error_code() == 0;
}

// Changes the work number in place: the record is read whole, one field is set and the record is
// rewritten, so name, company and record number stay as they were.
void set_phone(const fs::path& dir, const std::string& name, int64_t work) {
  change_contacts(dir, [&](data::Files& f) {
    ASSERT_TRUE(find_person(f, name)) << name;
    f.CON.W_PHONE = work;
    f.contact.rewrite();
    ASSERT_EQ(f.contact.error_code(), 0);
  });
}

void erase_person(const fs::path& dir, const std::string& name) {
  change_contacts(dir, [&](data::Files& f) {
    ASSERT_TRUE(find_person(f, name)) << name;
    f.contact.erase();
    ASSERT_EQ(f.contact.error_code(), 0);
  });
}

// The .vcf files of a vdir with their bytes.
std::map<std::string, std::string> cards_in(const fs::path& vdir) {
  // Keyed by file name with the whole text as value, so comparing two such maps shows a renamed,
  // added, removed or rewritten card alike.
  std::map<std::string, std::string> cards;
  for (const auto& [name, text] : snapshot(vdir))
    if (name.ends_with(".vcf")) cards[name] = text;
  return cards;
}

// The card file of the person of this name, or "".
std::string card_file_of(const fs::path& vdir, const std::string& name) {
  // Looks inside the cards, since the file name need not tell the person. A file that doesn't
  // parse to exactly one card is passed over, and with two cards of the same name the first in
  // file name order is returned.
  for (const auto& [file, text] : cards_in(vdir)) {
    const auto parsed = exchange::parse_vcards(text);
    if (parsed.cards.size() == 1 && data::text(parsed.cards[0].record.NAME) == name) return file;
  }
  return "";
}

// Edits the card as text, as another program would, and leaves the other bytes alone. `from` must
// be written as the card has it: "(212) 555-0102" in a card Corvane wrote, "+1 202 555 0199" in
// the foreign one.
void replace_in_card(const fs::path& vdir, const std::string& name, const std::string& from,
                     const std::string& to) {
  const std::string file = card_file_of(vdir, name);
  ASSERT_FALSE(file.empty()) << name;
  std::string text = read_all(vdir / file);
  const size_t at = text.find(from);
  // Without this check a mistyped number would leave the card unchanged, and the case would then
  // test nothing.
  ASSERT_NE(at, std::string::npos) << from << " in\n" << text;
  text.replace(at, from.size(), to);
  write_file(vdir / file, text);
}

// "NAME work-phone" per contact, sorted: what both sides must agree on.
std::string people_of(const data::ContactRecord& con) {
  return std::string(data::text(con.NAME)) + " " + std::to_string(con.W_PHONE);
}

std::string people_in_contacts(const fs::path& dir) {
  // A multiset and not a set, so that a contact doubled by a sync shows as two lines and the
  // comparison fails.
  std::multiset<std::string> people;
  data::Files files(dir);
  files.contact.open_read_only();
  EXPECT_EQ(files.contact.error_code(), 0);
  files.contact.set_start(platform::RecordOrder);
  // The loop ends on the first non-zero code, be it the end of the file or a read error; an error
  // halfway would therefore show as people missing from the result.
  for (files.contact.next(); files.contact.error_code() == 0; files.contact.next())
    people.insert(people_of(files.CON));
  std::string out;
  for (const auto& p : people) out += p + "\n";
  return out;
}

std::string people_in_vdir(const fs::path& vdir) {
  std::multiset<std::string> people;
  for (const auto& [file, text] : cards_in(vdir)) {
    const auto parsed = exchange::parse_vcards(text);
    // A file with no card or several is reported here, but its cards are still counted below, so
    // the comparison of people shows what it held.
    EXPECT_EQ(parsed.cards.size(), 1u) << file;
    for (const auto& c : parsed.cards) people.insert(people_of(c.record));
  }
  std::string out;
  for (const auto& p : people) out += p + "\n";
  return out;
}

// "DESCRIPTION: memo" of each contact note, sorted, memo rows joined with '|'.
std::vector<std::string> notes_in(const fs::path& dir) {
  std::vector<std::string> notes;
  data::Files files(dir);
  files.notebook.open_read_only();
  EXPECT_EQ(files.notebook.error_code(), 0);
  files.notebook.set_start(platform::RecordOrder);
  for (files.notebook.next(); files.notebook.error_code() == 0; files.notebook.next()) {
    std::string memo;
    // A '|' follows each row, the last one too: the rows "ab" and "cd" give "ab|cd|". A text that
    // runs over a row's end is thus split by a '|' and cannot be found whole.
    for (std::string_view l : data::memo_lines(files.NTE)) (memo += l) += '|';
    notes.push_back(std::string(data::text(files.NTE.DESCRIPTION)) + ": " + memo);
  }
  std::sort(notes.begin(), notes.end());
  return notes;
}

// One contacts directory and one vdir, each in a temporary directory of its own. The vdir is not
// created here: the first sync makes it. io must be declared before vdir, whose initial value is
// built from io.path.
struct SyncDirs {
  TempDir data, io;
  fs::path vdir = io.path / "contacts";

  CommandRun sync(std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"sync", "--contacts", vdir.string()};
    // The extra options come after the vdir, so a case can add "--prefer" "vdir" or
    // "--force-delete" to the same basic command.
    args.insert(args.end(), extra.begin(), extra.end());
    return corvprt(data.path, args);
  }
  // Everything either side holds, for "nothing changed".
  std::string everything() {
    // Contacts, notes and cards in one string, compared before and after a run. The sync's own
    // state isn't part of it, so a change there alone doesn't count as a difference.
    std::string all = contacts_of(data.path) + notes_of(data.path);
    for (const auto& [name, text] : cards_in(vdir)) all += name + "\n" + text;
    return all;
  }
};

// The cards show these as "(212) 555-0101", "-0102" and "-0103", the texts that replace_in_card
// looks for.
constexpr int64_t kAlice = 2125550101, kBob = 2125550102, kCarol = 2125550103;

// Alice, Bob and Carol on both sides, synced once.
void start_synced(SyncDirs& d) {
  make_data_dir(d.data.path, [](data::Files& f) {
    add_person(f, "Alice", kAlice);
    add_person(f, "Bob", kBob);
    add_person(f, "Carol", kCarol);
  });
  // This first run also records what both sides held. Later changes are judged against that, which
  // is how a sync can tell a deletion on one side from an addition on the other.
  const CommandRun first = d.sync();
  ASSERT_EQ(first.code, 0) << first.err;
  ASSERT_EQ(cards_in(d.vdir).size(), 3u);
  ASSERT_EQ(people_in_vdir(d.vdir), people_in_contacts(d.data.path));
}

// A card with much that a contact record has no field for: an e-mail, a folded photo, a grouped
// URL with its label and a custom property. Its work number has a country code and spaces, and is
// expected in the record as 2025550199.
const char* const kForeignCard =
    "BEGIN:VCARD\r\n"
    "VERSION:3.0\r\n"
    "PRODID:-//Example Phone//Contacts 9.1//EN\r\n"
    "UID:phone-7f3a-dana\r\n"
    "FN:Dana\r\n"
    "N:Dana;;;;\r\n"
    "ORG:Acme\r\n"
    "EMAIL;TYPE=INTERNET,pref:dana@example.org\r\n"
    "TEL;TYPE=WORK,VOICE:+1 202 555 0199\r\n"
    "TEL;TYPE=CELL:+44 20 7946 0958\r\n"
    "PHOTO;ENCODING=b;TYPE=JPEG:/9j/4AAQSkZJRgABAQAAAQABAAD/2wBDAAMCAgMCAgMDAwMEAwMEBQgFB\r\n"
    " QUFBQoHBwYIDAoMDAsKCwsNDhIQDQ4RDgsLEBYQERMUFRUVDA8XGBYUGBIUFRT/2wBDAQMEBA\r\n"
    "X-ANDROID-CUSTOM:vnd.android.cursor.item/nickname;Dee;1;;;;;;;;;;;;;\r\n"
    "item1.URL:https\\://example.org/dana\r\n"
    "item1.X-ABLabel:_$!<HomePage>!$_\r\n"
    "END:VCARD\r\n";

// One row of the rule table: a change made after start_synced, the options of the sync that
// follows, and the outcome. Only one people string is given because both sides must end up equal
// to it.
struct Case {
  const char* what;
  std::function<void(SyncDirs&)> change;
  std::vector<std::string> options;
  std::string people;               // on both sides afterwards
  std::vector<std::string> lost;    // the conflict notes' descriptions, sorted
  std::string lost_holds = {};      // a text the conflict note's memo must hold
};

TEST(CorvprtSync, EachRuleFromASyncedStartLeavesBothSidesAgreeingAndASecondSyncChangesNothing) {
  // The people strings are sorted by name, as the two people functions return them. Each row
  // starts from its own fresh directories, so rows can be added or moved without affecting one
  // another.
  const std::vector<Case> cases = {
      {"nothing changed", [](SyncDirs&) {}, {}, "Alice 2125550101\nBob 2125550102\nCarol 2125550103\n", {}},
      {"phone changed here", [](SyncDirs& d) { set_phone(d.data.path, "Alice", 2125559999); }, {},
       "Alice 2125559999\nBob 2125550102\nCarol 2125550103\n", {}},
      {"phone changed in the vdir",
       [](SyncDirs& d) { replace_in_card(d.vdir, "Bob", "(212) 555-0102", "(212) 555-7777"); }, {},
       "Alice 2125550101\nBob 2125557777\nCarol 2125550103\n", {}},
      {"new here",
       [](SyncDirs& d) {
         change_contacts(d.data.path, [](data::Files& f) { add_person(f, "Dave", 3125550104); });
       },
       {}, "Alice 2125550101\nBob 2125550102\nCarol 2125550103\nDave 3125550104\n", {}},
      {"new in the vdir", [](SyncDirs& d) { write_file(d.vdir / "phone-7f3a-dana.vcf", kForeignCard); },
       {}, "Alice 2125550101\nBob 2125550102\nCarol 2125550103\nDana 2025550199\n", {}},
      {"deleted here", [](SyncDirs& d) { erase_person(d.data.path, "Carol"); }, {},
       "Alice 2125550101\nBob 2125550102\n", {}},
      {"deleted in the vdir", [](SyncDirs& d) { fs::remove(d.vdir / card_file_of(d.vdir, "Carol")); },
       {}, "Alice 2125550101\nBob 2125550102\n", {}},
      {"changed on both sides: Corvane wins",
       [](SyncDirs& d) {
         // Both edits start from the same synced number, 2125550102, so neither side is simply
         // older. The record's 2125551111 stays, and the card's 2125557777 must survive in a note.
         set_phone(d.data.path, "Bob", 2125551111);
         replace_in_card(d.vdir, "Bob", "(212) 555-0102", "(212) 555-7777");
       },
       {}, "Alice 2125550101\nBob 2125551111\nCarol 2125550103\n", {"Sync: card lost"},
       "(212) 555-7777"},
      {"changed on both sides, --prefer vdir: the card wins",
       [](SyncDirs& d) {
         // The same two edits as in the row above, with the winner turned round: now the record's
         // number is the one that goes to the note, as "(212) 555-1111".
         set_phone(d.data.path, "Bob", 2125551111);
         replace_in_card(d.vdir, "Bob", "(212) 555-0102", "(212) 555-7777");
       },
       {"--prefer", "vdir"}, "Alice 2125550101\nBob 2125557777\nCarol 2125550103\n",
       {"Sync: record lost"}, "(212) 555-1111"},
      {"changed on both sides to the same",
       [](SyncDirs& d) {
         // Both sides changed, but to the same number, so nothing is lost and no conflict note may
         // appear.
         set_phone(d.data.path, "Bob", 2125557777);
         replace_in_card(d.vdir, "Bob", "(212) 555-0102", "(212) 555-7777");
       },
       {}, "Alice 2125550101\nBob 2125557777\nCarol 2125550103\n", {}},
      {"deleted here, changed in the vdir: the change comes back",
       [](SyncDirs& d) {
         // A change beats a deletion: the edited card makes Carol a contact again with the new
         // number, and no conflict note is written. The next row checks the same with the sides
         // swapped.
         replace_in_card(d.vdir, "Carol", "(212) 555-0103", "(212) 555-3333");
         erase_person(d.data.path, "Carol");
       },
       {}, "Alice 2125550101\nBob 2125550102\nCarol 2125553333\n", {}},
      {"deleted in the vdir, changed here: the card comes back",
       [](SyncDirs& d) {
         fs::remove(d.vdir / card_file_of(d.vdir, "Carol"));
         set_phone(d.data.path, "Carol", 2125553333);
       },
       {}, "Alice 2125550101\nBob 2125550102\nCarol 2125553333\n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SyncDirs d;
    start_synced(d);
    c.change(d);
    const CommandRun r = d.sync(c.options);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(people_in_contacts(d.data.path), c.people) << r.err;
    EXPECT_EQ(people_in_vdir(d.vdir), c.people) << r.err;
    std::vector<std::string> lost;
    for (const std::string& n : notes_in(d.data.path)) {
      // Notes of other kinds are skipped, such as the "Imported details" note that the foreign
      // card brings in the row "new in the vdir".
      if (!n.starts_with("Sync: ")) continue;
      // The search starts at 6, the length of "Sync: ", to pass the colon inside the description.
      // "Sync: card lost: memo" thus gives "Sync: card lost".
      lost.push_back(n.substr(0, n.find(':', 6)));
      EXPECT_NE(n.find(c.lost_holds), std::string::npos) << n;
    }
    // An exact comparison, so it also fails when a row that expects no conflict leaves a note.
    EXPECT_EQ(lost, c.lost);

    // Running again with the same options must find nothing to do. The contents are compared
    // first; the counts in the report are checked too, because a card rewritten with the same
    // bytes would not show in the contents.
    const std::string after = d.everything();
    const CommandRun again = d.sync(c.options);
    ASSERT_EQ(again.code, 0) << again.err;
    EXPECT_EQ(d.everything(), after) << again.err;
    EXPECT_NE(again.err.find("to the vdir 0 new, 0 changed, 0 deleted; to the contacts 0 new, "
                             "0 changed, 0 deleted\n"),
              std::string::npos)
        << again.err;
  }
}

// The lines of a card text, unfolded.
std::multiset<std::string> unfolded_lines(const std::string& text) {
  // Joins folded lines, so that two cards can be compared however each was folded. A line that
  // starts with a space or tab is added to the one before without that character; another line
  // ends the collected one and starts anew. The result ignores the order of lines, the line
  // endings and blank lines, but counts repeated lines.
  std::multiset<std::string> lines;
  std::istringstream in(text);
  std::string line, logical;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && (line[0] == ' ' || line[0] == '\t')) {
      logical += line.substr(1);
      continue;
    }
    if (!logical.empty()) lines.insert(logical);
    logical = line;
  }
  if (!logical.empty()) lines.insert(logical);
  return lines;
}

TEST(CorvprtSync, AnotherProgramsCardKeepsEveryOtherByteWhenItsPhoneChangesHere) {
  SyncDirs d;
  start_synced(d);
  write_file(d.vdir / "phone-7f3a-dana.vcf", kForeignCard);
  ASSERT_EQ(d.sync().code, 0);
  // The foreign card keeps the file name the other program gave it; sync must not put a copy under
  // a name of its own.
  ASSERT_EQ(card_file_of(d.vdir, "Dana"), "phone-7f3a-dana.vcf");
  // What no field takes is readable here too.
  const auto notes = notes_in(d.data.path);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_TRUE(notes[0].starts_with("Imported details: ")) << notes[0];
  EXPECT_NE(notes[0].find("dana@example.org"), std::string::npos) << notes[0];

  set_phone(d.data.path, "Dana", 2025550100);
  const CommandRun r = d.sync();
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string now = read_all(d.vdir / "phone-7f3a-dana.vcf");
  std::multiset<std::string> before = unfolded_lines(kForeignCard), after = unfolded_lines(now);
  // The work number alone changed, its parameters kept; every other line as it was.
  EXPECT_EQ(before.erase("TEL;TYPE=WORK,VOICE:+1 202 555 0199"), 1u);
  // The new number is in Corvane's own style, "(202) 555-0100", while the TYPE parameters in front
  // of it are the other program's.
  EXPECT_EQ(after.erase("TEL;TYPE=WORK,VOICE:(202) 555-0100"), 1u) << now;
  EXPECT_EQ(after, before) << now;
  // Three cards from the start and Dana's. A fifth would mean the change was written as a new
  // card.
  EXPECT_EQ(cards_in(d.vdir).size(), 4u);
}

TEST(CorvprtSync, ARenamedOrRenumberedContactKeepsItsCardFileAndUid) {
  SyncDirs d;
  start_synced(d);
  const auto cards = cards_in(d.vdir);
  const std::string bob = card_file_of(d.vdir, "Bob"), carol = card_file_of(d.vdir, "Carol");

  // Renamed.
  change_contacts(d.data.path, [](data::Files& f) {
    // The rewrite keeps the record number, so here only the name differs from what the last sync
    // saw.
    ASSERT_TRUE(find_person(f, "Bob"));
    data::put(f.CON.NAME, "Robert");
    f.contact.rewrite();
    ASSERT_EQ(f.contact.error_code(), 0);
  });
  CommandRun r = d.sync();
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(card_file_of(d.vdir, "Robert"), bob);
  const auto renamed = exchange::parse_vcards(read_all(d.vdir / bob));
  ASSERT_EQ(renamed.cards.size(), 1u);
  // A card that Corvane made is named after its UID; taking the four characters of ".vcf" off the
  // file name must give the UID, also after the rename.
  EXPECT_EQ(renamed.cards[0].uid, bob.substr(0, bob.size() - 4));
  EXPECT_EQ(cards_in(d.vdir).size(), 3u);

  // Renumbered: Alice deleted and the file reorganised, so that Robert and Carol move down.
  erase_person(d.data.path, "Alice");
  {
    // The inner block ends the life of files before the next sync, which needs the directory lock.
    // compact() closes the gap left by Alice, so Robert goes from record 2 to 1 and Carol from 3
    // to 2.
    data::Files files(d.data.path);
    files.contact.open();
    ASSERT_EQ(files.contact.error_code(), 0);
    files.contact.compact();
    ASSERT_EQ(files.contact.error_code(), 0);
    ASSERT_TRUE(find_person(files, "Carol"));
    // Makes sure that the numbers really moved; otherwise the checks below would pass without
    // testing a renumbering.
    ASSERT_EQ(files.contact.current(), 2);  // it was 3
    files.close_all();
  }
  // Read before the sync, to compare with afterwards: a new record number alone is no change, so
  // both cards must keep their bytes.
  const std::string robert_text = read_all(d.vdir / bob);
  r = d.sync();
  ASSERT_EQ(r.code, 0) << r.err;
  auto now = cards_in(d.vdir);
  ASSERT_EQ(now.size(), 2u) << r.err;
  EXPECT_EQ(now.at(bob), robert_text);
  EXPECT_EQ(now.at(carol), cards.at(carol));
  EXPECT_EQ(people_in_contacts(d.data.path), "Carol 2125550103\nRobert 2125550102\n");

  // Renumbered and changed at once: Robert deleted, the file reorganised, Carol's phone
  // changed.
  erase_person(d.data.path, "Robert");
  {
    // Now Carol has a new number, 1 instead of 2, and a new phone as well. Only her name still
    // ties the record to its card.
    data::Files files(d.data.path);
    files.contact.open();
    ASSERT_EQ(files.contact.error_code(), 0);
    files.contact.compact();
    ASSERT_TRUE(find_person(files, "Carol"));
    ASSERT_EQ(files.contact.current(), 1);
    files.CON.W_PHONE = 2125553333;
    files.contact.rewrite();
    ASSERT_EQ(files.contact.error_code(), 0);
    files.close_all();
  }
  r = d.sync();
  ASSERT_EQ(r.code, 0) << r.err;
  now = cards_in(d.vdir);
  ASSERT_EQ(now.size(), 1u) << r.err;
  // The same file as at the very start, after two renumberings and a change of phone.
  EXPECT_EQ(card_file_of(d.vdir, "Carol"), carol);
  EXPECT_EQ(people_in_vdir(d.vdir), "Carol 2125553333\n");
  const std::string after = d.everything();
  ASSERT_EQ(d.sync().code, 0);
  EXPECT_EQ(d.everything(), after);
}

// Renamed and renumbered before one sync: the contacts around it, renumbered in the same order,
// tell which record it is now.
TEST(CorvprtSync, AContactRenamedAndRenumberedAtOnceIsOneCardChanged) {
  // The five get the same phone and company, so these can't tell them apart. After the edit
  // Carol's record differs from the last sync in name, phone and number, and only her place
  // between Bob and Dave is left to go by.
  SyncDirs d;
  make_data_dir(d.data.path, [](data::Files& f) {
    for (const char* who : {"Alice", "Bob", "Carol", "Dave", "Erin"}) add_person(f, who, kAlice);
  });
  ASSERT_EQ(d.sync().code, 0);
  const std::string carol = card_file_of(d.vdir, "Carol");
  erase_person(d.data.path, "Alice");
  {
    data::Files files(d.data.path);
    files.contact.open();
    ASSERT_EQ(files.contact.error_code(), 0);
    files.contact.compact();
    ASSERT_TRUE(find_person(files, "Carol"));
    ASSERT_EQ(files.contact.current(), 2);  // it was 3
    data::put(files.CON.NAME, "Cecilia");
    files.CON.W_PHONE = 2125553333;
    files.contact.rewrite();
    ASSERT_EQ(files.contact.error_code(), 0);
    files.close_all();
  }
  const CommandRun r = d.sync();
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(card_file_of(d.vdir, "Cecilia"), carol);
  EXPECT_EQ(cards_in(d.vdir).size(), 4u);
  // The deleted card is Alice's and the changed one is Carol's, now Cecilia's. Had the link been
  // lost, Cecilia would count as new and Carol as a second deletion.
  EXPECT_NE(r.err.find("to the vdir 0 new, 1 changed, 1 deleted"), std::string::npos) << r.err;
  EXPECT_EQ(people_in_vdir(d.vdir), people_in_contacts(d.data.path));
}

// A card's photo longer than a note's memo: kept over several imported-details notes, which a
// second sync leaves alone, a photo changed in the vdir rewrites and a photo taken out there
// leaves as one note; the card written back on a change here carries the vdir's photo whole.
TEST(CorvprtSync, APhotoLongerThanANoteIsKeptOverSeveralNotesAndFollowsTheCard) {
  SyncDirs d;
  start_synced(d);
  const auto photo_of = [](char c) {
    std::string folded = "PHOTO;ENCODING=b;TYPE=JPEG:" + std::string(40'000, c);
    std::string lines;
    // Cuts the line into pieces of 74 characters, with a space in front of each but the first, so
    // no line is longer than 75. The 27 characters of the property's start and the 40,000 of the
    // photo make 540 full pieces and one of 67.
    for (size_t at = 0; at < folded.size(); at += 74)
      lines += (at == 0 ? "" : " ") + folded.substr(at, 74) + "\r\n";
    return lines;
  };
  const auto card_with = [](const std::string& photo) {
    // The photo text brings its own line ends, so it is put in as it is, and an empty one gives
    // the same card without a photo.
    return "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:phone-erin\r\nFN:Erin\r\nN:Erin;;;;\r\n"
           "TEL;TYPE=WORK:+1 202 555 0150\r\n" +
           photo + "EMAIL:erin@example.org\r\nEND:VCARD\r\n";
  };
  const auto details = [&] {
    size_t n = 0;
    for (const std::string& note : notes_in(d.data.path))
      if (note.starts_with("Imported details: ")) ++n;
    return n;
  };
  write_file(d.vdir / "phone-erin.vcf", card_with(photo_of('A')));
  ASSERT_EQ(d.sync().code, 0);
  EXPECT_EQ(details(), 3u);
  const std::string synced = d.everything();
  // With the photo spread over three notes, an unchanged card must not cause them to be written
  // again or added to.
  ASSERT_EQ(d.sync().code, 0);
  EXPECT_EQ(d.everything(), synced);

  // A change here: the card goes back with its photo, every byte of it.
  set_phone(d.data.path, "Erin", 2025550151);
  ASSERT_EQ(d.sync().code, 0);
  std::multiset<std::string> lines = unfolded_lines(read_all(d.vdir / "phone-erin.vcf"));
  // Compared unfolded, because the card may be folded differently when written back. The full
  // 40,000 characters must be there as one property, so it can't have been rebuilt from a
  // shortened note.
  EXPECT_EQ(lines.count("PHOTO;ENCODING=b;TYPE=JPEG:" + std::string(40'000, 'A')), 1u);

  // This text also puts the work number back to 0150, so photo and phone both change, but only in
  // the vdir. Contacts and card agreed after the last sync, so it is no conflict.
  write_file(d.vdir / "phone-erin.vcf", card_with(photo_of('B')));
  ASSERT_EQ(d.sync().code, 0);
  EXPECT_EQ(details(), 3u);
  std::string memos;
  for (const std::string& note : notes_in(d.data.path)) memos += note;
  // The count of three would be the same with the old notes left in place, so the memos are
  // searched as well: nothing of the first photo may remain.
  EXPECT_EQ(memos.find("AAAA"), std::string::npos);
  EXPECT_NE(memos.find("BBBB"), std::string::npos);

  write_file(d.vdir / "phone-erin.vcf", card_with(""));
  ASSERT_EQ(d.sync().code, 0);
  // The e-mail still has no field, so one note stays to hold it, and the two that the photo needed
  // are gone.
  EXPECT_EQ(details(), 1u);
  ASSERT_EQ(d.sync().code, 0);
  EXPECT_EQ(details(), 1u);
}

TEST(CorvprtSync, AFirstSyncIntoAnExportedVdirOrBesideImportedCardsDoublesNothing) {
  SyncDirs d;
  make_data_dir(d.data.path, [](data::Files& f) {
    add_person(f, "Alice", kAlice);
    add_person(f, "Bob", kBob);
  });
  // The export fills the vdir without any sync having run, so the sync below has no earlier state
  // and must match cards and contacts by what they hold.
  ASSERT_EQ(corvprt(d.data.path, {"export", "--vdir", d.vdir.string()}).code, 0);
  // And another program's card that was imported earlier, under its own UID.
  write_file(d.vdir / "phone-7f3a-dana.vcf", kForeignCard);
  ASSERT_EQ(corvprt(d.data.path, {"import", (d.vdir / "phone-7f3a-dana.vcf").string()}).code, 0);
  const auto before = cards_in(d.vdir);
  const CommandRun r = d.sync();
  ASSERT_EQ(r.code, 0) << r.err;
  // Names and bytes are compared, so this fails on a second card for someone and also on a card
  // that was merely rewritten.
  EXPECT_EQ(cards_in(d.vdir), before) << r.err;
  EXPECT_EQ(people_in_contacts(d.data.path), "Alice 2125550101\nBob 2125550102\nDana 2025550199\n");
}

TEST(CorvprtSync, RefusedWhileCorvaneHoldsTheFilesAndWhenOneSideWentEmpty) {
  SyncDirs d;
  start_synced(d);
  const std::string before = d.everything();
  {
    // The lock is held by this test's own process while corvprt runs as another, hence getpid() in
    // the expected message. The block must end before the later syncs, which are to be judged on
    // the empty vdir and not on the lock.
    data::Files files(d.data.path);
    files.contact.open();  // holds the directory lock, as a running corvane does
    ASSERT_EQ(files.contact.error_code(), 0);
    const CommandRun r = d.sync();
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("the data files are in use by corvane (process " +
                         std::to_string(::getpid()) + "); leave it and sync again"),
              std::string::npos)
        << r.err;
  }
  // A vdir that went empty (a disk not there, the wrong directory) deletes nothing here.
  for (const auto& [name, text] : cards_in(d.vdir)) fs::remove(d.vdir / name);
  CommandRun r = d.sync();
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("holds no cards since the last sync; sync --force-delete"), std::string::npos)
      << r.err;
  // The refused run must not have deleted some of the contacts before it stopped.
  EXPECT_EQ(people_in_contacts(d.data.path), "Alice 2125550101\nBob 2125550102\nCarol 2125550103\n");
  // The same state again, with the option that the message names: now the missing cards count as
  // deletions and all three contacts go.
  r = d.sync({"--force-delete"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(people_in_contacts(d.data.path), "");
  (void)before;
}

TEST(CorvprtSync, BadArgumentsAndDamagedCardsAreToldAndChangeNothing) {
  SyncDirs d;
  start_synced(d);
  struct Bad {
    std::vector<std::string> args;
    int code;
    std::string says;
  };
  // Wrong arguments end with code 2, whereas a sync that is refused or meets a damaged card ends
  // with 1. The vdir is given in the last two rows so that the argument after it is the only thing
  // wrong.
  const std::vector<Bad> bad = {
      {{"sync"}, 2, "sync needs --contacts DIR"},
      {{"sync", "--contacts"}, 2, "--contacts needs a value"},
      {{"sync", "--contacts", d.vdir.string(), "--prefer", "phone"}, 2, "--prefer takes corvane or vdir"},
      {{"sync", "--contacts", d.vdir.string(), "--bogus\x1b]0;x\x07"}, 2, "unknown argument"},
  };
  const std::string before = d.everything();
  for (const Bad& b : bad) {
    const CommandRun r = corvprt(d.data.path, b.args);
    EXPECT_EQ(r.code, b.code) << b.args.back();
    EXPECT_NE(r.err.find(b.says), std::string::npos) << r.err;
    // The last row's argument contains an escape sequence. The message may quote the argument, but
    // not with the raw escape character, which a terminal would act on.
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;
  }
  EXPECT_EQ(d.everything(), before);

  // A card file damaged by another program is left alone, and its contact too.
  const std::string carol = card_file_of(d.vdir, "Carol");
  // The card has no end line, as if it had been written only in part. It must not be taken for a
  // deleted card, or Carol would be deleted from the contacts as well.
  write_file(d.vdir / carol, "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Carol\r\n");
  const CommandRun r = d.sync();
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find(carol), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("left alone"), std::string::npos) << r.err;
  EXPECT_EQ(people_in_contacts(d.data.path), "Alice 2125550101\nBob 2125550102\nCarol 2125550103\n");
}


TEST(CorvprtSync, KilledAtEachPointThenSyncedAgainEveryItemIsThereOnceAndNothingIsLost) {
  SyncDirs d;
  make_data_dir(d.data.path, [](data::Files& f) {
    for (const auto& [name, phone] : std::vector<std::pair<std::string, int64_t>>{
             {"Alice", kAlice}, {"Bob", kBob}, {"Carol", kCarol}, {"Frank", 2125550106}})
      add_person(f, name, phone);
  });
  // Made by hand because the foreign card is put in before the first sync, which would otherwise
  // create the directory.
  fs::create_directories(d.vdir);
  write_file(d.vdir / "phone-7f3a-dana.vcf", kForeignCard);
  ASSERT_EQ(d.sync().code, 0);
  // Every rule at once: changed, new and deleted on each side, and changed on both.
  set_phone(d.data.path, "Alice", 2125559999);
  change_contacts(d.data.path, [](data::Files& f) { add_person(f, "Dave", 3125550104); });
  erase_person(d.data.path, "Carol");
  // Dana is the one changed on both sides. The record's 2025551111 wins, and the card's 0122
  // accounts for the single "Sync: card lost" note expected below.
  set_phone(d.data.path, "Dana", 2025551111);
  replace_in_card(d.vdir, "Dana", "+1 202 555 0199", "+1 202 555 0122");
  replace_in_card(d.vdir, "Bob", "(212) 555-0102", "(212) 555-7777");
  fs::remove(d.vdir / card_file_of(d.vdir, "Frank"));
  // Eve is the foreign card with UID, name and number replaced wherever they occur. The inner loop
  // ends because no replacement contains the text it replaces. The lower-case "dana" in the e-mail
  // address and URL stays.
  std::string eve = kForeignCard;
  for (auto [from, to] : std::vector<std::pair<std::string, std::string>>{
           {"phone-7f3a-dana", "phone-eve"}, {"Dana", "Eve"}, {"0199", "0177"}})
    for (size_t at; (at = eve.find(from)) != std::string::npos;) eve.replace(at, from.size(), to);
  write_file(d.vdir / "phone-eve.vcf", eve);

  // The template is taken after the edits and before they are synced, so each run that is killed
  // has all of this work still to do.
  TempDir image;
  restore(d.data.path, image.path / "data");
  restore(d.vdir, image.path / "vdir");
  const std::string people =
      "Alice 2125559999\nBob 2125557777\nDana 2025551111\nDave 3125550104\nEve 2025550177\n";
  const int killed = corvane::testing::kill_at_each_call(
      [&](const std::string& killed_at) {
        // Both sides go back to the template at their old paths; the earlier kill and the check
        // after it have changed them, and each kill must start from the same state.
        restore(image.path / "data", d.data.path);
        restore(image.path / "vdir", d.vdir);
        return corvprt(d.data.path, {"sync", "--contacts", d.vdir.string()}, killed_at);
      },
      [&] {
        // One plain sync has to finish whatever the killed one left, with no option and no repair
        // step in between.
        const CommandRun r = d.sync();
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(people_in_contacts(d.data.path), people) << r.err;
        EXPECT_EQ(people_in_vdir(d.vdir), people) << r.err;
        const auto notes = notes_in(d.data.path);
        // Exactly one: the note must not be missing when the kill came early, nor be written twice
        // when the second run repeats the work.
        EXPECT_EQ(std::count_if(notes.begin(), notes.end(),
                                [](const std::string& n) { return n.starts_with("Sync: card lost"); }),
                  1);
        // One for Dana and one for Eve, the two cards with details that no field takes.
        EXPECT_EQ(std::count_if(notes.begin(), notes.end(),
                                [](const std::string& n) { return n.starts_with("Imported details"); }),
                  2);
        // Uses snapshot and not cards_in, which would leave out these names because they don't end
        // in ".vcf".
        for (const auto& [name, text] : snapshot(d.vdir))
          EXPECT_FALSE(name.ends_with(".sync-part")) << name;
        const std::string after = d.everything();
        ASSERT_EQ(d.sync().code, 0);
        EXPECT_EQ(d.everything(), after);
      });
  // At least once before each of the two commits, the three cards put in place and the one
  // removed.
  EXPECT_GE(killed, 6);
  std::cerr << "killed at " << killed << " calls\n";
}



// ./test: 20 kills of a sync of 300 contacts; scripts/sync_kills.sh: 100 and more of larger.
TEST(CorvprtSync, KilledAtRandomMomentsThenSyncedAgainBothSidesAgreeWithTheModel) {
  const size_t kills = env_or("CORVANE_SYNC_KILLS", 20), count = env_or("CORVANE_SYNC_CARDS", 300);
  const unsigned seed = static_cast<unsigned>(env_or("CORVANE_SYNC_SEED", std::random_device{}()));
  // The seed is shown with a failure, so the same moments can be drawn again by setting
  // CORVANE_SYNC_SEED, though the timing of the process itself still varies.
  SCOPED_TRACE("CORVANE_SYNC_SEED=" + std::to_string(seed));
  std::mt19937 random(seed);
  SyncDirs d;
  auto name = [](size_t i) { return "Person " + std::to_string(10000 + i); };
  make_data_dir(d.data.path, [&](data::Files& f) {
    for (size_t i = 0; i < count; ++i) add_person(f, name(i), 2125550000 + static_cast<int64_t>(i));
  });
  ASSERT_EQ(d.sync().code, 0);

  // The model: who has which phone once both sides agree.
  std::map<std::string, int64_t> model;
  // Filled while both sides still agree, so that the vdir edits below can find each person's card
  // without parsing all of them again.
  std::map<std::string, std::string> file_of;
  for (const auto& [file, text] : cards_in(d.vdir))
    file_of[std::string(data::text(exchange::parse_vcards(text).cards.at(0).record.NAME))] = file;
  size_t lost = 0;
  change_contacts(d.data.path, [&](data::Files& f) {
    for (size_t i = 0; i < count; ++i) {
      const std::string who = name(i);
      const int64_t phone = 2125550000 + static_cast<int64_t>(i);
      model[who] = phone;
      ASSERT_TRUE(find_person(f, who));
      // The last digit of i picks the change. Digits 0, 1, 2 and 5 change the contacts and 1, 3, 4
      // and 7 the vdir; 1 is in both and makes the conflicts, while 6, 8 and 9 stay untouched.
      // With 300 contacts there are 30 of each.
      switch (i % 10) {
        case 0:  // changed here
        case 1:  // changed on both sides: ours wins
          f.CON.W_PHONE = model[who] = 3125550000 + static_cast<int64_t>(i);
          f.contact.rewrite();
          break;
        case 5:
          f.contact.erase();
          model.erase(who);
          break;
        case 2:
          // add_person clears and refills f.CON, which held the person just found; that record
          // isn't rewritten, so it stays as it was.
          add_person(f, "New here " + std::to_string(i), 4125550000 + static_cast<int64_t>(i));
          model["New here " + std::to_string(i)] = 4125550000 + static_cast<int64_t>(i);
          break;
      }
      ASSERT_EQ(f.contact.error_code(), 0);
    }
  });
  for (size_t i = 0; i < count; ++i) {
    const std::string who = name(i), file = file_of.at(who);
    auto set_card_phone = [&](int64_t phone) {
      std::string text = read_all(d.vdir / file);
      char old_phone[32], new_phone[32];
      // The card still has the starting number, since the edits above touched only the contacts.
      // 2125550007 splits into 212, 555 and 7, and the zero padding gives "(212) 555-0007", as the
      // card has it.
      const int64_t was = 2125550000 + static_cast<int64_t>(i);
      std::snprintf(old_phone, sizeof old_phone, "(%03d) %03d-%04d", static_cast<int>(was / 10000000),
                    static_cast<int>(was / 10000 % 1000), static_cast<int>(was % 10000));
      std::snprintf(new_phone, sizeof new_phone, "(%03d) %03d-%04d", static_cast<int>(phone / 10000000),
                    static_cast<int>(phone / 10000 % 1000), static_cast<int>(phone % 10000));
      const size_t at = text.find(old_phone);
      ASSERT_NE(at, std::string::npos) << text;
      text.replace(at, std::strlen(old_phone), new_phone);
      write_file(d.vdir / file, text);
    };
    switch (i % 10) {
      case 1:
        // The model isn't updated here: it already has the record's 3125550000 + i, which wins.
        // The card's number is counted in lost, as one note to be found.
        set_card_phone(5125550000 + static_cast<int64_t>(i));
        ++lost;
        break;
      case 3:
        set_card_phone(model[who] = 5125550000 + static_cast<int64_t>(i));
        break;
      case 7:
        fs::remove(d.vdir / file);
        model.erase(who);
        break;
      case 4: {
        // The number's last part is kept at four digits: i = 4 writes "+1 612 555 1004", which the
        // model holds as 6125551004.
        const std::string uid = "phone-" + std::to_string(i);
        write_file(d.vdir / (uid + ".vcf"),
                   "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:" + uid + "\r\nFN:New there " +
                       std::to_string(i) + "\r\nN:New there " + std::to_string(i) +
                       ";;;;\r\nTEL;TYPE=WORK:+1 612 555 " + std::to_string(1000 + i % 9000) +
                       "\r\nEND:VCARD\r\n");
        model["New there " + std::to_string(i)] = 6125550000 + static_cast<int64_t>(1000 + i % 9000);
        break;
      }
    }
  }
  // The model is sorted by name and the people functions sort whole lines, yet the order is the
  // same, because a space sorts before the digits: "New here 12 ..." comes before "New here 122
  // ..." either way.
  std::string people;
  for (const auto& [who, phone] : model) people += who + " " + std::to_string(phone) + "\n";

  // Must be saved before the timed run below, which carries out the pending changes and so uses
  // them up.
  TempDir image;
  restore(d.data.path, image.path / "data");
  restore(d.vdir, image.path / "vdir");
  const std::vector<std::string> args = {"sync", "--contacts", d.vdir.string()};
  // How long a whole run takes, for the moments to kill at.
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(d.sync().code, 0);
  const auto whole = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - start);
  // A run left to finish must reach the model first; otherwise a failure after a kill could come
  // from the model and not from the kill.
  ASSERT_EQ(people_in_contacts(d.data.path), people);
  const size_t cut = kill_at_random_moments(kills, random, whole, image.path, d.data.path, d.vdir,
                                            args, [&] {
    const CommandRun r = d.sync();
    // These are fatal assertions on purpose: kill_at_random_moments looks for a fatal failure
    // after each check and stops there, which leaves the directories as the failing run left them
    // for the trace to describe.
    ASSERT_EQ(r.code, 0) << r.err;
    ASSERT_EQ(people_in_contacts(d.data.path), people) << r.err;
    ASSERT_EQ(people_in_vdir(d.vdir), people) << r.err;
    const auto notes = notes_in(d.data.path);
    // One note for each conflict, 30 with 300 contacts, however far the killed run had come.
    ASSERT_EQ(static_cast<size_t>(std::count_if(notes.begin(), notes.end(), [](const std::string& n) {
                return n.starts_with("Sync: card lost");
              })),
              lost);
    const std::string after = d.everything();
    ASSERT_EQ(d.sync().code, 0);
    ASSERT_EQ(d.everything(), after);
  });
  // The number cut short is printed but not checked, since it depends on timing: a moment drawn
  // near the end of the range may come after the run has finished.
  std::printf("%zu of %zu runs killed before they finished (a run takes %lld us)\n", cut, kills,
              static_cast<long long>(whole.count()));
}

}  // namespace
}  // namespace corvane::testing
