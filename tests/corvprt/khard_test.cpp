// The exported vdir as khard (the command-line address book) sees it, and khard's own cards
// imported: every contact found with its name, company and phones, both ways.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "corvprt_fixture.h"

namespace corvane::testing {
namespace {

namespace fs = std::filesystem;

// Each test builds throwaway directories, runs this program against an address book there and
// compares its output, or the imported records, with fixed text. One exports a data directory and
// has khard list the result; the other has khard create cards, then imports them twice. Both skip
// when no program exists at this path.
constexpr const char* kKhard = "/usr/bin/khard";

struct Person {
  const char* name;     // CP437, "Last, First"
  const char* company;  // CP437
  // Ten-digit numbers held as integers, with 0 for no phone: 2175550100 is expected back as "(217)
  // 555-0100".
  int64_t work, home;
  const char* shown;         // the formatted name khard shows, UTF-8
  const char* company_utf8;  // as khard shows it
  // A null home_text goes with home == 0 and drops the 'home' entry from the expected row.
  const char *work_text, *home_text;
};

// Work numbers must stay unique: the first one picks who gets USER1, and they alone tell the two
// Twin rows apart. The CP437 bytes 0x81, 0x82 and 0x9B must come back as the UTF-8 for ü, é and ¢.
// The third entry has a name and a company of 30 characters each, to show that neither is cut
// short.
const Person kPeople[] = {
    {"Smith, John", "Acme Corp", 2175550100, 2175550199, "John Smith", "Acme Corp",
     "(217) 555-0100", "(217) 555-0199"},
    {"M\x81ller, J\x81rgen", "Caf\x82 \x9B", 4915550123, 0, "J\xC3\xBCrgen M\xC3\xBCller",
     "Caf\xC3\xA9 \xC2\xA2", "(491) 555-0123", nullptr},
    {"Abcdefghijklmnopqrstuvwxyz, AB", "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123", 9999999999, 0,
     "AB Abcdefghijklmnopqrstuvwxyz", "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123", "(999) 999-9999", nullptr},
    {"Twin, Tom", "Same Co", 1115550001, 0, "Tom Twin", "Same Co", "(111) 555-0001", nullptr},
    {"Twin, Tom", "Same Co", 1115550002, 0, "Tom Twin", "Same Co", "(111) 555-0002", nullptr},
};

// A khard configuration with one address book at `book`, in a home of its own.
struct Khard {
  TempDir home;
  // Built from home.path, so it must stay declared after home.
  fs::path config = home.path / "khard.conf";
  explicit Khard(const fs::path& book) {
    write_file(config, "[addressbooks]\n[[corvane]]\npath = " + book.string() +
                           "/\n[general]\ndefault_action = list\neditor = /bin/false\n"
                           "merge_editor = /bin/false\n[vcard]\npreferred_version = 4.0\n"
                           "skip_unparsable = no\n");
  }
  // HOME points into the temporary directory, which keeps the user's own khard files out of the
  // run. The args go to the shell as they are, so callers quote any paths in them.
  CommandRun run(const std::string& args) const {
    return run_in(home.path, "HOME=" + shell_quoted(home.path.string()) + " " + kKhard + " -c " +
                                 shell_quoted(config.string()) + " " + args);
  }
};

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);)
    if (!l.empty()) out.push_back(l);
  return out;
}

TEST(CorvprtKhard, KhardFindsEveryExportedContactWithNameCompanyAndPhones) {
  if (!fs::exists(kKhard)) GTEST_SKIP() << "khard is not installed";
  TempDir dir, io;
  // The record is cleared for each person, so a field set for one, such as Smith's USER1, does not
  // carry over to the next.
  make_data_dir(dir.path, [](data::Files& f) {
    for (const Person& p : kPeople) {
      f.contact.clear();
      data::put(f.CON.NAME, p.name);
      data::put(f.CON.COMPANY, p.company);
      f.CON.W_PHONE = p.work;
      f.CON.H_PHONE = p.home;
      if (p.work == kPeople[0].work) data::put(f.CON.USER1, "1970-01-01");
      f.contact.add();
      ASSERT_EQ(f.contact.error_code(), 0);
    }
  });
  const fs::path book = io.path / "book";
  const CommandRun e = corvprt(dir.path, {"export", "--vdir", book.string()});
  ASSERT_EQ(e.code, 0) << e.err;
  const Khard khard(book);
  // The field order matters: uid comes first so it can be cut off at the first tab, and the other
  // three must follow in the order that tail joins them.
  const CommandRun r = khard.run("list -p -F uid,formatted_name,organisations,phone_numbers");
  ASSERT_EQ(r.code, 0) << r.err;
  const std::vector<std::string> rows = lines_of(r.out);
  ASSERT_EQ(rows.size(), std::size(kPeople)) << r.out;
  // Each contact is one row: its UID is its file's name, and the row shows the rest.
  for (const Person& p : kPeople) {
    const std::string phones = p.home_text ? "{'work': ['" + std::string(p.work_text) +
                                                 "'], 'home': ['" + p.home_text + "']}"
                                           : "{'work': ['" + std::string(p.work_text) + "']}";
    // For Smith this is a tab, "John Smith", a tab, "[['Acme Corp']]", a tab and "{'work': ['(217)
    // 555-0100'], 'home': ['(217) 555-0199']}". The leading tab makes the whole name match, not
    // just its end.
    const std::string tail =
        std::string("\t") + p.shown + "\t[['" + p.company_utf8 + "']]\t" + phones;
    int found = 0;
    for (const std::string& row : rows) {
      if (!row.ends_with(tail)) continue;
      ++found;
      const std::string uid = row.substr(0, row.find('\t'));
      EXPECT_TRUE(fs::exists(book / (uid + ".vcf"))) << row;
    }
    // Exactly one match, so two Twins merged into one or a contact written twice would both fail.
    EXPECT_EQ(found, 1) << tail << "\n" << r.out;
  }
  // khard keeps what it does not know: the user fields with their labels.
  const CommandRun show = khard.run("show --format vcard Smith");
  EXPECT_EQ(show.code, 0) << show.err;
  EXPECT_NE(show.out.find("X-CORVANE-USER1;LABEL=\"Birthday\":1970-01-01"), std::string::npos)
      << show.out;
}

TEST(CorvprtKhard, CardsKhardWroteImportAsContacts) {
  if (!fs::exists(kKhard)) GTEST_SKIP() << "khard is not installed";
  TempDir dir, io;
  make_data_dir(dir.path);
  const fs::path book = io.path / "book";
  fs::create_directory(book);
  const Khard khard(book);
  struct New {
    const char* yaml;
    const char* expected;  // the record as contacts_of shows it
  };
  // The first card mixes two phone layouts that must both reduce to ten digits, and its ë must
  // become CP437 0x89. The second has only a cell number, which is expected in H_PHONE.
  const New people[] = {
      {"First name : Zo\xC3\xAB\nLast name : Khardy\nOrganisation : Khard Corp\nPhone :\n"
       "    work : (212) 555-0177\n    home : 212 555 0188\nAddress :\n    home :\n"
       "        Street : 1 Elm St\n        Code : 10001\n        City : New York\n"
       "        Region : NY\n",
       "NAME=Khardy, Zo\x89 COMPANY=Khard Corp ADDR_1=1 Elm St CITY=New York STATE=NY ZIP=10001 "
       "H_PHONE=2125550188 W_PHONE=2125550177 "},
      {"First name : Ann\nLast name : Lee\nPhone :\n    cell : 312-555-0000\n",
       "NAME=Lee, Ann H_PHONE=3125550000 "},
  };
  std::string expected;
  for (const New& p : people) {
    // The input file is reused for each person and lies outside book, so the import never reads
    // it.
    write_file(io.path / "new.yaml", p.yaml);
    const CommandRun n =
        khard.run("new -a corvane -i " + shell_quoted((io.path / "new.yaml").string()));
    ASSERT_EQ(n.code, 0) << n.err << n.out;
    expected += std::string(p.expected) + "\n";
  }
  const CommandRun r = corvprt(dir.path, {"import", book.string()});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "corvprt: " + book.string() + ": 2 contacts added\n");
  EXPECT_EQ(contacts_of(dir.path), expected);
  // Importing the same book again must recognise both cards and add nothing.
  const CommandRun again = corvprt(dir.path, {"import", book.string()});
  EXPECT_EQ(again.err, "corvprt: " + book.string() + ": 0 contacts added, 2 already there\n");
}

}  // namespace
}  // namespace corvane::testing
