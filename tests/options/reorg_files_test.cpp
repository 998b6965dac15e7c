// File reorganisation, chosen from the options menu as a user would: the progress line in the
// menu's window, what the three files hold afterwards (renumbered records, every key read in
// order against a model built from the records), and a compaction that fails on the disk.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "../shell/scenario.h"
#include "../fault_sweep.h"
#include "../sound_files.h"
#include "../temp_dir.h"
#include "data/records.h"
#include "options/options.h"
#include "platform/files/storage_vfs.h"
#include "platform/io/keys.h"
#include "platform/ui/screen.h"
#include "shell/shell.h"

namespace corvane::testing {
namespace {

namespace c = platform::colour;
namespace key = platform::key;

constexpr int kLineRow = 16, kLineCol = 10, kLineWidth = 30;
const uint8_t kMenuBase = c::attr(c::BrightWhite, c::Blue);

// One of the three files that are reorganised, seen through raw record bytes so that one
// model serves all three layouts.
struct Target {
  const char* name;
  platform::KeyedFile& file;
  void* buffer;
  size_t size;
};

struct Stored {
  int32_t record;
  std::string bytes;
  friend bool operator==(const Stored&, const Stored&) = default;
};

std::vector<Stored> read_in_order(const Target& t, platform::Key k) {
  std::vector<Stored> out;
  t.file.set_start(k);
  while (!t.file.eof()) {
    t.file.next();
    if (t.file.error_code() != 0) break;
    out.push_back({t.file.current(), std::string(static_cast<const char*>(t.buffer), t.size)});
  }
  return out;
}

// Every key of the file agrees with its records (sound_files.h).
void expect_keys_agree(const Target& t, const std::string& when) {
  corvane::testing::expect_keys_agree(t.file, t.buffer, std::string(t.name) + " " + when);
}

// Record i of each file: keys with duplicates and with blanks, so that every key leaves
// some records out and orders equal values by record number.
void fill_contact(data::ContactRecord& r, int i) {
  data::put(r.NAME, std::string(1, static_cast<char>('A' + (i * 7) % 5)) + "name");
  data::put(r.COMPANY, i % 3 == 0 ? "" : (i % 2 ? "acme" : "Zeta"));
  r.NEXT_CALLD = i % 4 == 0 ? 0 : 80000 + (i * 13) % 6;
  data::put(r.USER1, i % 2 ? "u" + std::to_string(i % 3) : "");
  data::put(r.USER2, "v" + std::to_string(9 - i % 4));
  r.H_PHONE = 5550000 + i;
}
void fill_note(data::NoteRecord& r, int i) {
  data::put(r.DESCRIPTION, "desc " + std::to_string(i % 3));
  data::put(r.NAME, i % 2 ? "Ann" : "bob");
  data::put(r.COMPANY, i % 3 ? "Acme" : "");
  data::put(r.NOTE_TYPE, i % 2 ? "C" : "G");
  r.DATE = 80000 + (i * 5) % 7;
  // A memo of several lines that differs per record, to show each memo moves with its record.
  for (int line = 0; line < 3 + i % 4; ++line) {
    const std::string text = "note " + std::to_string(i) + " line " + std::to_string(line);
    std::memcpy(r.NOTES + line * data::kMemoLine, text.data(), text.size());
  }
}
void fill_day(data::AppointRecord& r, int i) {
  r.DATE = 80000 + (i * 11) % 9;
  data::put(r.DAILY[1 + i % 48], "meeting " + std::to_string(i));
  data::put(r.PDTL[1 + i % 16], "task " + std::to_string(i));
  data::put(r.CC_1[1 + i % 16], "X");
}

// The progress line's text as the screen shows it.
std::string line_of(const Snapshot& s) {
  return s.text(kLineRow, kLineCol, kLineWidth);
}
std::string centred_message(const std::string& m) {
  const size_t lead = (kLineWidth - m.size()) / 2;
  return std::string(lead, ' ') + m + std::string(kLineWidth - lead - m.size(), ' ');
}

// A fresh run in a directory of its own: the four files opened as at start-up.
class Session {
 public:
  // In a temporary directory of its own, or in `where` (CONTROL copied there when missing).
  explicit Session(const fs::path* where = nullptr) : path(where ? *where : own.path), p(path) {
    fs::copy_file(delivered_control(), path / "CONTROL.DAT", fs::copy_options::skip_existing);
    shell::G_OPENFILES(p.app());
  }

  Target contact() { return {"CONTACT", files().contact, &files().CON, sizeof files().CON}; }
  Target notebook() { return {"NOTEBOOK", files().notebook, &files().NTE, sizeof files().NTE}; }
  Target appoint() { return {"APPOINT", files().appoint, &files().APP, sizeof files().APP}; }
  data::Files& files() { return p.app().files; }

  // Adds n records to the file, record i made by fill, then deletes the records numbered in
  // `gone`. Returns the records that are left, in record order.
  template <class Record>
  std::vector<Stored> populate(const Target& t, Record& buffer, void (*fill)(Record&, int), int n,
                               const std::set<int32_t>& gone) {
    for (int i = 1; i <= n; ++i) {
      t.file.clear();
      fill(buffer, i);
      t.file.add();
      EXPECT_EQ(t.file.error_code(), 0) << t.name << " " << t.file.error_text();
    }
    for (int32_t r : gone) {
      t.file.get(r);
      t.file.erase();
      EXPECT_EQ(t.file.error_code(), 0) << t.name << " " << t.file.error_text();
    }
    return read_in_order(t, platform::RecordOrder);
  }

  // Opens the options menu, chooses "Reorganize Files", and leaves the menu with Esc once it
  // has control back. True when the menu returned.
  bool reorganise_from_menu() {
    p.keys().push({key::Down, key::Enter, key::Esc});
    first_present = p.presents().size();
    first_wait = p.waits().size();
    try {
      options::SET_OPT(p.app());
    } catch (const platform::ScriptExhausted&) {
      return false;
    }
    return true;
  }

  TempDir own;
  fs::path path;
  Program p;
  size_t first_present = 0, first_wait = 0;
};

class ReorgFiles : public ::testing::Test, public Session {};

// ---------------------------------------------------------------- what the user sees

TEST_F(ReorgFiles, ShowsEachFileInTurnInTheMenusColoursThenBlanksTheLine) {
  ASSERT_TRUE(reorganise_from_menu());
  // The menu waited on its first item, after Down, and again once the reorganisation was done.
  ASSERT_EQ(p.waits().size() - first_wait, 3u);
  const Snapshot& opened = p.waits()[first_wait];
  const Snapshot& chosen = p.waits()[first_wait + 1];
  const Snapshot& back = p.waits()[first_wait + 2];

  // Every screen presented in between is the menu's, with only the line changed.
  std::vector<std::string> lines;
  for (size_t i = first_present; i < p.presents().size(); ++i) {
    const Snapshot& s = p.presents()[i];
    for (int r = 1; r <= 25; ++r)
      for (int col = 1; col <= 80; ++col) {
        const bool on_line = r == kLineRow && col >= kLineCol && col < kLineCol + kLineWidth;
        if (on_line) {
          EXPECT_EQ(+s.at(r, col).attr, +kMenuBase) << "present " << i << " column " << col;
        } else if (s.at(r, col) != chosen.at(r, col)) {
          // Only the menu's own bar moves (Down); nothing else ever shows.
          EXPECT_EQ(s.at(r, col), opened.at(r, col))
              << "present " << i << " at " << r << "," << col;
        }
      }
    if (lines.empty() || lines.back() != line_of(s)) lines.push_back(line_of(s));
  }
  const std::string blank(kLineWidth, ' ');
  const std::vector<std::string> expected = {
      line_of(chosen),  // as the menu had it: blank
      centred_message("REORGANIZING CONTACT FILE"),
      centred_message("REORGANIZING NOTEBOOK FILE"),
      centred_message("REORGANIZING APPOINT FILE"),
      blank,
  };
  EXPECT_EQ(line_of(chosen), blank);
  EXPECT_EQ(lines, expected);
  EXPECT_EQ(line_of(back), blank);
  EXPECT_EQ(+back.at(kLineRow, kLineCol).attr, +kMenuBase);
  // The empty files are still empty, open and usable.
  for (const Target& t : {contact(), notebook(), appoint()}) {
    EXPECT_TRUE(t.file.is_open()) << t.name;
    EXPECT_TRUE(read_in_order(t, platform::RecordOrder).empty()) << t.name;
  }
  EXPECT_FALSE(fs::exists(path / "CONTACT.DAT.new"));
}

// ---------------------------------------------------------------- what the files hold

TEST_F(ReorgFiles, RenumbersWhatFollowedADeletedRecordAndEveryKeyStillListsAll) {
  const struct {
    int contacts;
    std::set<int32_t> contacts_gone;
    int notes;
    std::set<int32_t> notes_gone;
    int days;
    std::set<int32_t> days_gone;
  } cases[] = {
      {7, {2, 5}, 6, {}, 5, {1}},              // a file without deletions keeps its records
      {4, {}, 8, {1, 8}, 3, {}},               // the first and the last record gone
      {3, {1, 2, 3}, 0, {}, 6, {2, 3, 4, 5}},  // a file left empty, one never filled
  };
  int n = 0;
  for (const auto& cs : cases) {
    const std::string at = "case " + std::to_string(++n);
    Session run;
    data::Files& f = run.files();
    const Target targets[] = {run.contact(), run.notebook(), run.appoint()};
    const std::vector<Stored> live[] = {
        run.populate(targets[0], f.CON, fill_contact, cs.contacts, cs.contacts_gone),
        run.populate(targets[1], f.NTE, fill_note, cs.notes, cs.notes_gone),
        run.populate(targets[2], f.APP, fill_day, cs.days, cs.days_gone),
    };
    ASSERT_TRUE(run.reorganise_from_menu()) << at;
    for (int i = 0; i < 3; ++i) {
      const Target& t = targets[i];
      ASSERT_TRUE(t.file.is_open()) << t.name << " " << at;
      // The records left, in their old order, numbered from 1 without gaps.
      std::vector<Stored> renumbered = live[i];
      for (size_t k = 0; k < renumbered.size(); ++k) renumbered[k].record = int32_t(k + 1);
      EXPECT_EQ(read_in_order(t, platform::RecordOrder), renumbered) << t.name << " " << at;
      expect_keys_agree(t, at);
      // The next record added follows the last one kept.
      t.file.clear();
      t.file.add();
      EXPECT_EQ(t.file.current(), int32_t(live[i].size() + 1)) << t.name << " " << at;
    }
  }
}

// ---------------------------------------------------------------- a failing compaction

// The nth write or sync while NOTEBOOK is compacted fails (sticky: every one after it too, as
// when the disk is gone). The run ends in the halt report with 255; CONTACT is compacted,
// NOTEBOOK holds either all its old records or all its new ones, APPOINT is untouched.
TEST(ReorgFilesFailing, EndsInTheHaltReportWithEachFileFullyOldOrFullyNew) {
  const char* vfs = platform::fault_vfs::install();
  // The files before the compaction, made once; each run starts from a copy.
  TempDir made;
  std::vector<Stored> live[3];
  {
    Session run(&made.path);
    data::Files& f = run.files();
    const Target targets[] = {run.contact(), run.notebook(), run.appoint()};
    live[0] = run.populate(targets[0], f.CON, fill_contact, 5, {2});
    live[1] = run.populate(targets[1], f.NTE, fill_note, 6, {1, 4});
    live[2] = run.populate(targets[2], f.APP, fill_day, 4, {3});
  }
  for (bool sticky : {true, false}) {
    FaultSweep sweep(400);
    int olds = 0, news = 0;
    while (const long n = sweep.next()) {
      bool completed = false;
      const std::string at = "failure at " + std::to_string(n) + (sticky ? " sticky" : "");
      std::optional<int> exit_code;
      TempDir dir;
      fs::copy(made.path, dir.path, fs::copy_options::recursive);
      {
        Session run(&dir.path);
        run.files().notebook.use_vfs(vfs);
        platform::fault_vfs::reset();
        platform::fault_vfs::fail_at(n, sticky);
        try {
          // The Esc that leaves the menu afterwards answers the halt report when it comes.
          completed = run.reorganise_from_menu();
        } catch (const platform::ProgramExit& e) {
          exit_code = e.code;
        }
        const bool fired = platform::fault_vfs::failed();
        sweep.fired(fired);
        platform::fault_vfs::reset();
        if (completed) {
          EXPECT_FALSE(fired) << at;
          continue;
        }
        ASSERT_EQ(exit_code, 255) << at;
        bool named = false;
        for (int r = 1; r <= 25; ++r)
          named |= run.p.waits().back().row(r).find("ERROR IN PACK") != std::string::npos;
        EXPECT_TRUE(named) << at << ": the report names the operation";
        EXPECT_TRUE(run.p.waits().back().contains("Program Halt")) << at;
      }
      {
        // What the disk holds, read by a fresh start of the program (which rebuilds keys
        // that are out of step with their records).
        Session fresh(&dir.path);
        const Target targets[] = {fresh.contact(), fresh.notebook(), fresh.appoint()};
        auto renumbered = [](std::vector<Stored> v) {
          for (size_t k = 0; k < v.size(); ++k) v[k].record = int32_t(k + 1);
          return v;
        };
        EXPECT_EQ(read_in_order(targets[0], platform::RecordOrder), renumbered(live[0])) << at;
        const std::vector<Stored> notes = read_in_order(targets[1], platform::RecordOrder);
        if (notes == live[1])
          ++olds;
        else if (notes == renumbered(live[1]))
          ++news;
        else
          ADD_FAILURE() << at << ": NOTEBOOK is neither its old nor its new self";
        EXPECT_EQ(read_in_order(targets[2], platform::RecordOrder), live[2]) << at;
        for (const Target& t : targets) expect_keys_agree(t, at);
      }
    }
    EXPECT_TRUE(sweep.completed()) << "some failure point lies past the end of the compaction";
    EXPECT_GT(olds, 0);
    std::printf("%s: %d runs ended with the old NOTEBOOK, %d with the new one\n",
                sticky ? "sticky" : "single", olds, news);
  }
}

// The temporary directory fills up while NOTEBOOK's keys are sorted (in a few kilobytes, so
// that a small file's sort goes through temporary files too): the halt report stays as it
// is, and the line after it says that the temporary directory is full, where it is, that
// TMPDIR chooses it and what to do, besides the operation and the file.
TEST(ReorgFilesFailing, AFullTemporaryDirectoryIsNamedInTheLineAfterTheHalt) {
  const char* vfs = platform::fault_vfs::install();
  TempDir dir;
  Session run(&dir.path);
  data::Files& f = run.files();
  f.notebook.use_vfs(vfs);
  f.notebook.use_sort_memory(1024);
  run.populate(run.notebook(), f.NTE, fill_note, 40, {3});
  platform::fault_vfs::reset();
  platform::fault_vfs::fail({.at = 1,
                             .sticky = true,
                             .fault = platform::fault_vfs::Fault::DiskFull,
                             .files = platform::fault_vfs::Plan::Files::Temporary});
  std::optional<int> exit_code;
  try {
    run.reorganise_from_menu();
  } catch (const platform::ProgramExit& e) {
    exit_code = e.code;
  }
  const bool failed = platform::fault_vfs::failed();
  platform::fault_vfs::reset();
  ASSERT_TRUE(failed);
  EXPECT_EQ(exit_code, 255);
  EXPECT_TRUE(run.p.waits().back().contains("Program Halt"));
  EXPECT_TRUE(run.p.waits().back().contains("ERROR IN PACK"));
  const std::string& note = run.p.rt().exit_note();
  EXPECT_EQ(note.rfind("ERROR IN PACK on NOTEBOOK.DAT: CRITICAL ERROR ABORT (error 71): no room is "
                       "left for temporary files in ",
                       0),
            0u)
      << note;
  EXPECT_NE(note.find("TMPDIR"), std::string::npos) << note;
  EXPECT_NE(note.find("set TMPDIR to a directory with room"), std::string::npos) << note;
}

}  // namespace
}  // namespace corvane::testing
