// Every write the screens make, run against a failing disk: the 1st, 2nd, 3rd ... write,
// sync, delete or open of the files fails (an I/O error or a full disk, once or from then on)
// until a run gets through without a failure. Each failed run must end in the screen's own
// error path, and the files read afterwards the plain way must open, pass SQLite's integrity
// check, have keys that agree with their records, and hold the old state or the new one.
#include <gtest/gtest.h>

#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "../fault_sweep.h"
#include "fault_fixture.h"
#include "platform/files/errors.h"
#include "platform/io/keys.h"

namespace corvane::testing {
namespace {

namespace key = platform::key;
namespace fault_vfs = platform::fault_vfs;

// A few records of each kind, with a deleted one in each keyed file (so that reorganising
// renumbers): contacts, a general, a contact and a day note with their text, two days.
void make_template(const fs::path& dir) {
  fs::copy_file(delivered_control(), dir / "CONTROL.DAT");
  data::Files f(dir);
  auto ok = [](const platform::KeyedFile& file) {
    ASSERT_EQ(file.error_code(), 0) << file.display_name() << ": " << file.error_text();
  };
  for (platform::KeyedFile* file : {&f.contact, &f.notebook, &f.appoint}) {
    file->create();
    ok(*file);
  }
  f.control.open();
  ok(f.control);
  const char* names[][2] = {{"Adams, Amy", "Acme"},
                            {"Baker, Bob", "Bolt Ltd"},
                            {"Carter, Cy", "Cogs Inc"},
                            {"Dunn, Di", "Dials"}};
  for (auto& n : names) {
    f.contact.clear();
    data::put(f.CON.NAME, n[0]);
    data::put(f.CON.COMPANY, n[1]);
    f.CON.NEXT_CALLD = platform::make_date(12, 21, 2026);
    f.contact.add();
    ok(f.contact);
  }
  f.contact.get(3);
  f.contact.erase();
  ok(f.contact);
  const int32_t today = platform::make_date(12, 21, 2026);
  struct N {
    const char* type;
    const char* name;
    const char* company;
    const char* desc;
    int32_t date;
  };
  N notes[] = {{"G", "", "", "Plan the trip", today - 3},
               {"C", "Adams, Amy", "Acme", "Called", today - 2},
               {"A", "", "", "Day note", today},
               {"G", "", "", "Gone", today - 1}};
  for (auto& n : notes) {
    f.notebook.clear();
    data::put(f.NTE.NOTE_TYPE, n.type);
    data::put(f.NTE.NAME, n.name);
    data::put(f.NTE.COMPANY, n.company);
    data::put(f.NTE.DESCRIPTION, n.desc);
    f.NTE.DATE = n.date;
    data::put(f.NTE.NOTES, "First line");
    f.notebook.add();
    ok(f.notebook);
  }
  f.notebook.get(4);
  f.notebook.erase();
  ok(f.notebook);
  for (int32_t d : {today - 1, today}) {
    f.appoint.clear();
    f.APP.DATE = d;
    data::put(f.APP.DAILY[5], "Dentist");
    data::put(f.APP.PR_1[1], "A1");
    data::put(f.APP.PDTL[1], "Buy stamps");
    f.appoint.add();
    ok(f.appoint);
  }
  f.appoint.get(1);
  f.appoint.erase();
  ok(f.appoint);
}

// Keys as a script reads: key codes, and texts typed a character at a time.
struct Typed {
  std::vector<int> codes;
  Typed(int k) : codes{k} {}  // NOLINT: a key stands for itself
  Typed(const char* text) {   // NOLINT: so does a text
    for (const char* c = text; *c; ++c) codes.push_back(static_cast<uint8_t>(*c));
  }
};
std::vector<int> keys(std::initializer_list<Typed> parts) {
  std::vector<int> out;
  for (const Typed& p : parts) out.insert(out.end(), p.codes.begin(), p.codes.end());
  return out;
}

// One write path: the keys that lead up to the write, what the screen shows then, and the
// keys that make it.
struct WritePath {
  const char* id;  // the test's name
  const char* name;
  std::vector<int> approach;
  const char* ready;  // a text on the screen just before the write
  std::vector<int> write;
  // The program writes several files, one after another: each holds its old state or its
  // new one on its own. Otherwise the whole directory is old or new.
  bool files_apart = false;
  // Removed from the template before the run; the failures are planned from the start.
  const char* missing_key = nullptr;
};

const std::vector<WritePath>& write_paths() {
  using key::CtrlEnter, key::Enter, key::Ins, key::Del, key::Down, key::CtrlN, key::CtrlT,
      key::CtrlHome;
  static const std::vector<WritePath> paths = {
      {"ContactAdd", "contact add (UPD_CONTACT)",
       keys({Enter, "r", Enter, Ins, Enter, Enter, "Evans, Eve", Enter, "Elms"}),
       "Record will be Added", keys({CtrlEnter})},
      {"ContactChange", "contact change (UPD_CONTACT)",
       keys({Enter, "r", Enter, Enter, Enter, Enter, Enter, CtrlHome, "Acme Widgets"}),
       "Record will be Changed", keys({CtrlEnter})},
      {"ContactDelete", "contact delete (UPD_CONTACT)", keys({Enter, "r", Enter, Down, Del}),
       "Press Enter to Delete", keys({Enter})},
      {"GeneralNote", "general note (ADD_NB)",
       keys({"n", Enter, Enter, Ins, "030427", "0930", "Trip plan", Enter, "Gus Green", Enter,
             Enter, "First line", Enter, "Second line"}),
       "Record will be Added", keys({CtrlEnter})},
      {"ContactNote", "contact note (ADD_NOTE)",
       keys({Enter, "r", Enter, Enter, CtrlN, Down, Enter, Ins, "Phoned", Enter, "Wants more",
             Enter, "by May"}),
       "Record will be Added", keys({CtrlEnter})},
      {"DayNote", "day note (APNB_ADD)",
       keys({"t", Enter, Enter, CtrlN, Enter, Ins, "Memo", Enter, "A line of the day"}),
       "Record will be Added", keys({CtrlEnter})},
      {"DayScreen", "day screen (GET_APPOINTS)",
       keys({"t", Enter, Enter, "Lunch", Enter, Enter, "Gym"}),
       "Appointments For:", keys({CtrlEnter})},
      {"TodoList", "to-do list (TODO_PROC)",
       keys({"t", Enter, Enter, CtrlT, Enter, Enter, Enter, "B1", Enter, "Call Joe", Enter}),
       "Prioritized", keys({CtrlEnter})},
      {"UserFields", "user field descriptions (USF_TAB)", keys({"o", Enter, Enter, "Birthday"}),
       "Descri", keys({CtrlEnter})},
      {"WordProcessor", "word processor (SET_WP)", keys({"o", Enter, Down, Down, Enter, "nano"}),
       "Enter Word Pro", keys({CtrlEnter})},
      {"Reorganisation", "reorganisation (REORG_FILES)", keys({"o", Enter, Down}),
       "Reorganize Files", keys({Enter}), true},
      {"KeyRebuildAtStart",
       "key rebuild at start (G_OPENFILES)",
       {},
       nullptr,
       {},
       true,
       "NOTEBOOK.KEY"},
  };
  return paths;
}

struct Variant {
  const char* name;
  fault_vfs::Plan plan;  // `at` set per run
  bool unsanitized_only = false;  // left out under the sanitizers
};
// The kinds of failure each write path runs through. A full disk stays full: its "once"
// form is left to the test of saving again, where the user has made room.
const Variant kVariants[] = {
    {"I/O error once", {.ops = fault_vfs::op::All, .fault = fault_vfs::Fault::IoError}},
    {"I/O error from then on",
     {.sticky = true, .ops = fault_vfs::op::All, .fault = fault_vfs::Fault::IoError}},
    // Its points are some of the I/O error's, failing with another code: under the
    // sanitizers, whose runs are many times slower, the I/O errors stand for them.
    {"disk full from then on",
     {.sticky = true, .ops = fault_vfs::op::Write, .fault = fault_vfs::Fault::DiskFull},
     true},
};
const Variant kDiskFullOnce = {"disk full once",
                               {.ops = fault_vfs::op::Write, .fault = fault_vfs::Fault::DiskFull}};

// More than any path needs; a path that still fails there never completes.
constexpr long kMostPoints = 400;

// What one run showed and left.
struct Outcome {
  Snapshot screen;       // the first wait after the write (or after the start)
  Snapshot next_screen;  // the wait after the stop box was answered
  bool failed = false;
  std::optional<int> exit_code;
};

// Copies the template for the path into dir.
void prepare(const fs::path& from, const fs::path& dir, const WritePath& path) {
  copy_files(from, dir);
  if (path.missing_key) fs::remove(dir / path.missing_key);
}

// Runs the path in dir with the failure `plan` (at = 0: none).
Outcome run_path(const fs::path& dir, const WritePath& path, const fault_vfs::Plan& plan) {
  Outcome out;
  {
    FaultRun run(dir, fault_vfs::install());
    fault_vfs::reset();
    if (path.missing_key) fault_vfs::fail(plan);
    bool armed = path.missing_key != nullptr, answered = false;
    run.at_idle = [&](const Snapshot& s) -> std::vector<int> {
      if (!armed) {
        armed = true;
        EXPECT_TRUE(s.contains(path.ready)) << path.name << ": not where the write is made";
        fault_vfs::reset();
        fault_vfs::fail(plan);
        return path.write;
      }
      if (!answered) {
        out.screen = s;
        answered = true;
        // The program goes on from its stop box to whatever screen comes next, and must
        // not fall over on the way, however the disk still fails.
        if (s.contains("Program Stop")) return {key::Enter};
        return {};
      }
      out.next_screen = s;
      return {};
    };
    for (int k : path.approach) run.keys().push(k);
    out.exit_code = run.run();
  }  // the program's files close here, the failure still planned, as when the disk is gone
  out.failed = fault_vfs::failed();
  fault_vfs::reset();
  return out;
}

// The screen shows the run time's error in a stop box or the fatal-error report.
bool shows_error(const Snapshot& s) {
  if (!s.contains("Program Stop") && !s.contains("Program Halt")) return false;
  for (int code : {platform::err::CriticalErrorAbort, platform::err::AccessDenied,
                   platform::err::InsufficientMemory, platform::err::FileLocked,
                   platform::err::InvalidDataFile, platform::err::InvalidKeyFile})
    if (s.contains(std::string(platform::error_text(code)).substr(0, 20))) return true;
  return false;
}

std::string dump(const Snapshot& s) {
  std::string out;
  for (int r = 1; r <= 25; ++r) out += s.row(r) + "\n";
  return out;
}

class WriteFaults : public ::testing::TestWithParam<size_t> {
 protected:
  static void SetUpTestSuite() {
    base_ = new ScratchDir;
    make_template(base_->path);
  }
  static void TearDownTestSuite() {
    std::cout << "fault points tried over the paths run: " << total_ << "\n";
    delete base_;
    base_ = nullptr;
  }
  void TearDown() override { fault_vfs::reset(); }
  static ScratchDir* base_;
  static long total_;
};
ScratchDir* WriteFaults::base_ = nullptr;
long WriteFaults::total_ = 0;

// The path runs once without a failure (the new state), then once per fault point and kind
// of failure until a run gets through without one.
TEST_P(WriteFaults, EndsInItsErrorPathWithTheFilesOldOrNew) {
  const WritePath& path = write_paths()[GetParam()];
  DirImage before, after;
  // The files as the path starts from, kept to tell the files a run left alone.
  ScratchDir start;
  prepare(base_->path, start.path, path);
  {
    ScratchDir d;
    prepare(base_->path, d.path, path);
    before = read_and_check(d.path, std::string(path.name) + ", before");
  }
  {
    ScratchDir d;
    prepare(base_->path, d.path, path);
    const Outcome clean = run_path(d.path, path, {});
    ASSERT_FALSE(clean.failed);
    EXPECT_FALSE(shows_error(clean.screen)) << dump(clean.screen);
    after = read_and_check(d.path, std::string(path.name) + ", after");
  }
  ASSERT_NE(before, after) << "the path writes nothing";

  std::ostringstream figures;
  figures << path.name << ":";
  for (const Variant& v : kVariants) {
    if (v.unsanitized_only && corvane::testing::sanitized()) continue;
    long points = 0, late = 0;
    FaultSweep sweep(kMostPoints);
    while (const long n = sweep.next()) {
      const std::string where =
          std::string(path.name) + ", " + v.name + ", failing at " + std::to_string(n);
      ScratchDir d;
      prepare(base_->path, d.path, path);
      fault_vfs::Plan plan = v.plan;
      plan.at = n;
      const Outcome o = run_path(d.path, path, plan);
      sweep.fired(o.failed);
      const DirImage now = read_and_check(d.path, where, &start.path, &before);
      if (!o.failed) {
        EXPECT_EQ(now, after) << where << ": the run without a failure";
        continue;
      }
      ++points;
      EXPECT_TRUE(!o.exit_code || *o.exit_code == 255) << where << ": ended with " << *o.exit_code;
      if (!shows_error(o.screen)) {
        // A failure after the write was made durable (a journal left behind) changes
        // nothing the user stored: then the new state is there, and no error is due.
        ++late;
        EXPECT_EQ(now, after) << where << ": no error shown, yet the write is not there\n"
                              << dump(o.screen);
        continue;
      }
      if (path.files_apart) {
        for (int i = 0; i < 4; ++i)
          EXPECT_TRUE(now.files[i] == before.files[i] || now.files[i] == after.files[i])
              << where << ": " << kSpecs[i]->stem << " is neither old nor new";
      } else {
        EXPECT_TRUE(now == before || now == after) << where << ": neither old nor new";
      }
    }
    EXPECT_TRUE(sweep.completed()) << path.name << ", " << v.name << ": no run got through";
    figures << "  " << v.name << " " << points;
    if (late) figures << " (" << late << " after the commit)";
    total_ += points;
  }
  std::cout << figures.str() << "\n";
}

INSTANTIATE_TEST_SUITE_P(Paths, WriteFaults, ::testing::Range<size_t>(0, write_paths().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                           return std::string(write_paths()[info.param].id);
                         });

// ---------------------------------------------------------------- trying again

// After a write the disk refused once, the user saves again: the file must then hold the
// write exactly once (no second record from an add, the rewrite or delete made), whether or
// not a browse held its key cache at the time.
TEST(WriteFaultsRetry, SavingAgainAfterAFailedWriteMakesItOnce) {
  enum class Op { Add, Rewrite, Erase };
  const struct {
    const char* name;
    Op op;
  } ops[] = {{"add", Op::Add}, {"rewrite", Op::Rewrite}, {"erase", Op::Erase}};
  const Variant* once[] = {&kVariants[0], &kDiskFullOnce};

  ScratchDir base;
  {
    data::ContactRecord rec{};
    platform::KeyedFile f(data::kContactSpec, base.path, &rec);
    f.create();
    ASSERT_EQ(f.error_code(), 0) << f.error_text();
    for (const char* name : {"Adams, Amy", "Baker, Bob", "Dunn, Di"}) {
      f.clear();
      data::put(rec.NAME, name);
      data::put(rec.COMPANY, "Acme");
      f.add();
      ASSERT_EQ(f.error_code(), 0);
    }
  }
  // The operation on an open file: the second record changed or deleted, or a new one added.
  auto operate = [](platform::KeyedFile& f, data::ContactRecord& rec, Op op) {
    if (op == Op::Add) {
      f.clear();
      data::put(rec.NAME, "Evans, Eve");
      data::put(rec.USER1, "new");
      f.add();
    } else if (op == Op::Rewrite) {
      data::put(rec.NAME, "Baker, Robert");
      data::put(rec.COMPANY, "Bolt Ltd");
      f.rewrite();
    } else {
      f.erase();
    }
  };
  auto position = [](platform::KeyedFile& f, Op op) {
    if (op != Op::Add) f.get(2);
    ASSERT_EQ(f.error_code(), 0);
  };

  long tried = 0;
  for (const auto& o : ops) {
    FileImage after;
    {
      ScratchDir d;
      copy_files(base.path, d.path);
      data::ContactRecord rec{};
      {
        platform::KeyedFile f(data::kContactSpec, d.path, &rec);
        f.open();
        position(f, o.op);
        operate(f, rec, o.op);
        ASSERT_EQ(f.error_code(), 0) << o.name;
      }
      after = read_and_check(d.path, data::kContactSpec, o.name);
    }
    for (const Variant* v : once) {
      for (bool cached : {false, true}) {
        FaultSweep sweep(kMostPoints);
        while (const long n = sweep.next()) {
          bool completed = false;  // the run got through without a failure
          const std::string where = std::string(o.name) + ", " + v->name +
                                    (cached ? ", key cached" : "") + ", failing at " +
                                    std::to_string(n);
          ScratchDir d;
          copy_files(base.path, d.path);
          data::ContactRecord rec{};
          {
            platform::KeyedFile f(data::kContactSpec, d.path, &rec);
            f.use_vfs(fault_vfs::install());
            f.open();
            ASSERT_EQ(f.error_code(), 0) << where;
            std::optional<platform::KeyCache> cache;
            if (cached) cache.emplace(f, data::ContactKey::KEY_NAME);
            position(f, o.op);
            fault_vfs::reset();
            fault_vfs::Plan plan = v->plan;
            plan.at = n;
            fault_vfs::fail(plan);
            operate(f, rec, o.op);
            const int first = f.error_code();
            completed = !fault_vfs::failed();
            sweep.fired(!completed);
            fault_vfs::reset();
            if (first != 0) {
              EXPECT_FALSE(completed) << where << ": an error without a failure";
              operate(f, rec, o.op);  // the same again, as the user types it once more
              EXPECT_EQ(f.error_code(), 0) << where << ": saving again: " << f.error_text();
            }
            // A browse reads on after the write, in its key, through its cache.
            f.set_start(data::ContactKey::KEY_NAME);
            f.next();
            EXPECT_EQ(f.error_code(), 0) << where << ": reading on: " << f.error_text();
          }
          if (!completed) ++tried;
          EXPECT_EQ(read_and_check(d.path, data::kContactSpec, where), after) << where;
        }
        EXPECT_TRUE(sweep.completed()) << o.name << ", " << v->name;
      }
    }
  }
  std::cout << "failed writes saved again: " << tried << "\n";
}

}  // namespace
}  // namespace corvane::testing
