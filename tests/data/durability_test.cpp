// What the files hold after things go wrong: injected write and sync failures, compaction,
// a compaction killed half-way, and a writer killed with SIGKILL at random moments.
// The files are in memory (TempDir) like every test's, but for the killed writer's (see
// there): a SIGKILL ends the process, not the machine, so what the files hold afterwards is
// what the page cache holds, on a disk or not; the fault VFS counts the syncs. No test here
// stands for a power cut.
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <random>
#include <set>
#include <sstream>

#include "../fault_sweep.h"
#include "../sound_files.h"
#include "fixture.h"
#include "platform/files/storage_vfs.h"

namespace corvane::data {
namespace {

namespace fs = std::filesystem;
namespace err = platform::err;
using platform::Key;
using platform::KeyedFile;
using testing::in_order;
using testing::TempDir;

// The memo a note with this description carries: long enough to span pages.
std::string memo_for(std::string_view desc, size_t len) {
  std::string m;
  while (m.size() < len) m += std::string(desc) + "/";
  m.resize(std::min(len, kMemoSize));
  return m;
}

void put_note(Files& f, const std::string& desc, size_t memo_len) {
  f.notebook.clear();
  put(f.NTE.DESCRIPTION, desc);
  put(f.NTE.NAME, "N" + desc);
  f.NTE.DATE = static_cast<int32_t>(desc.size() * 7 + (desc.empty() ? 0 : desc.back()));
  put(f.NTE.NOTE_TYPE, "G");
  put(f.NTE.NOTES, memo_for(desc, memo_len));
}

using corvane::testing::expect_keys_agree;

bool integrity_ok(const fs::path& db_path) {
  return corvane::testing::integrity_of(db_path, /*read_write=*/false) == "ok";
}

// The notebook's content: record number -> description, checking each memo on the way.
std::map<int32_t, std::string> notes(Files& f, const std::string& where) {
  std::map<int32_t, std::string> out;
  f.notebook.set_start(platform::RecordOrder);
  while (!f.notebook.eof()) {
    f.notebook.next();
    if (f.notebook.error_code() != 0) {
      ADD_FAILURE() << where << ": " << f.notebook.error_text();
      break;
    }
    std::string desc(text(f.NTE.DESCRIPTION));
    std::string memo(text(f.NTE.NOTES));
    EXPECT_EQ(memo, memo_for(desc, memo.size())) << where << " memo of " << desc;
    out[f.notebook.current()] = desc;
  }
  return out;
}

// ------------------------------------------------------------------ injected faults

// Everything a reader can see of the notebook: records, memo sizes, the order of each key.
std::string state_of(Files& f, const std::string& where) {
  std::ostringstream s;
  for (auto& [rec, desc] : notes(f, where)) {
    f.notebook.get(rec);
    s << rec << '=' << desc << '#' << text(f.NTE.NOTES).size() << ' ';
  }
  for (int k = 0; k < 4; ++k)
    for (int32_t r : in_order(f.notebook, Key{k})) s << r << ',';
  return s.str();
}

struct FaultCase {
  const char* what;
  std::function<void(Files&)> op;
  bool changes = true;
};

TEST(Durability, AFailedWriteOrSyncLeavesTheOldStateOrTheNew) {
  const char* vfs = platform::fault_vfs::install();
  const FaultCase cases[] = {
      {"add",
       [](Files& f) {
         put_note(f, "new", 5000);
         f.notebook.add();
       }},
      {"rewrite moving keys",
       [](Files& f) {
         f.notebook.get(2);
         put_note(f, "moved", 9000);
         f.notebook.rewrite();
       }},
      {"rewrite of the memo alone",
       [](Files& f) {
         f.notebook.get(2);
         put(f.NTE.NOTES, memo_for(text(f.NTE.DESCRIPTION), 12000));
         f.notebook.rewrite();
       }},
      {"delete",
       [](Files& f) {
         f.notebook.get(3);
         f.notebook.erase();
       }},
      {"add while a browse holds the key cache",
       [](Files& f) {
         platform::KeyCache browse(f.notebook, NoteKey::KEY_DESC);
         (void)in_order(f.notebook, NoteKey::KEY_DESC);
         put_note(f, "new", 5000);
         f.notebook.add();
       }},
      {"compact", [](Files& f) { f.notebook.compact(); }},
      {"rebuild keys", [](Files& f) { f.notebook.rebuild_keys(); }, false},
  };
  TempDir base;
  {
    Files f(base.path);
    f.notebook.create();
    for (int i = 0; i < 6; ++i) {
      put_note(f, "note" + std::to_string(i), 3000 + 500 * i);
      f.notebook.add();
    }
    f.notebook.get(5);
    f.notebook.erase();  // so that compaction has work to do
  }
  for (const FaultCase& c : cases) {
    // The state before and after the operation, from a run without faults.
    auto state_after = [&](const fs::path& dir, bool run_op) {
      Files f(dir);
      f.notebook.open();
      EXPECT_EQ(f.notebook.error_code(), 0);
      if (run_op) c.op(f);
      return state_of(f, c.what);
    };
    TempDir probe;
    fs::copy(base.path, probe.path, fs::copy_options::recursive);
    const std::string before = state_after(probe.path, false);
    const std::string after = state_after(probe.path, true);
    if (c.changes) {
      ASSERT_NE(before, after) << c.what;
    }
    int outcomes_new = 0, outcomes_old = 0;
    corvane::testing::FaultSweep sweep;
    while (const long n = sweep.next()) {
      bool fired = true;
      for (bool sticky : {false, true}) {
        TempDir run;
        fs::copy(base.path, run.path, fs::copy_options::recursive);
        bool reported_ok = false;
        {
          Files f(run.path);
          f.notebook.use_vfs(vfs);
          f.notebook.open();
          ASSERT_EQ(f.notebook.error_code(), 0);
          platform::fault_vfs::reset();
          platform::fault_vfs::fail_at(n, sticky);
          c.op(f);
          reported_ok = f.notebook.error_code() == 0;
          if (!platform::fault_vfs::failed()) {
            platform::fault_vfs::reset();
            fired = false;  // the operation needs fewer than n writes and syncs
            break;
          }
          f.notebook.close();
          platform::fault_vfs::reset();
        }
        std::string where =
            std::string(c.what) + " failing at " + std::to_string(n) + (sticky ? " onwards" : "");
        Files f(run.path);
        f.notebook.open();
        if (f.notebook.error_code() == err::KeyFileMustBeRebuilt) f.notebook.rebuild_keys();
        ASSERT_EQ(f.notebook.error_code(), 0) << where << ": " << f.notebook.error_text();
        std::string state = state_of(f, where);
        EXPECT_TRUE(state == before || state == after) << where << ": a third state " << state;
        if (reported_ok) {
          EXPECT_EQ(state, after) << where << ": reported done but not there";
        }
        (state == after ? outcomes_new : outcomes_old)++;
        f.notebook.close();
        EXPECT_TRUE(integrity_ok(run.path / "NOTEBOOK.DAT")) << where;
      }
      sweep.fired(fired);
    }
    EXPECT_GT(outcomes_old + outcomes_new, 1) << c.what << ": no fault was ever seen";
  }
}

// ------------------------------------------------------------------ compaction

TEST(Durability, CompactionRenumbersInOrderAndKeepsMemosAndKeys) {
  TempDir dir;
  Files f(dir.path);
  f.notebook.create();
  for (int i = 0; i < 8; ++i) {
    put_note(f, "n" + std::to_string(8 - i), 100 * i);
    f.notebook.add();
  }
  for (int32_t gone : {1, 4, 8}) {
    f.notebook.get(gone);
    f.notebook.erase();
  }
  std::vector<std::string> live;
  for (auto& [rec, desc] : notes(f, "before")) live.push_back(desc);
  f.notebook.compact();
  ASSERT_EQ(f.notebook.error_code(), 0) << f.notebook.error_text();
  ASSERT_TRUE(f.notebook.is_open());
  std::map<int32_t, std::string> after = notes(f, "after");
  std::vector<std::string> renumbered;
  int32_t expect_rec = 1;
  for (auto& [rec, desc] : after) {
    EXPECT_EQ(rec, expect_rec++);
    renumbered.push_back(desc);
  }
  EXPECT_EQ(renumbered, live);
  expect_keys_agree(f.notebook, &f.NTE, "after compaction");
  EXPECT_FALSE(fs::exists(dir.path / "NOTEBOOK.DAT.new"));
}

TEST(Durability, CompactionWithoutDeletionsChangesNothingAndEmptyFilesAreFine) {
  TempDir dir;
  Files f(dir.path);
  testing::create_all(f);
  for (int i = 0; i < 5; ++i) {
    put_note(f, "k" + std::to_string(i % 3), 50);
    f.notebook.add();
  }
  auto before = notes(f, "before");
  f.notebook.compact();
  ASSERT_EQ(f.notebook.error_code(), 0);
  EXPECT_EQ(notes(f, "after"), before);
  expect_keys_agree(f.notebook, &f.NTE, "unchanged");
  for (KeyedFile* file : {&f.contact, &f.appoint}) {
    file->compact();
    EXPECT_EQ(file->error_code(), 0) << file->display_name();
    EXPECT_TRUE(file->is_open());
  }
  EXPECT_TRUE(in_order(f.contact, ContactKey::KEY_NAME).empty());
}

TEST(Durability, CompactionKilledMidwayLeavesUsableFiles) {
  TempDir dir;
  std::vector<std::string> live;
  {
    Files f(dir.path);
    f.notebook.create();
    for (int i = 0; i < 450; ++i) {
      put_note(f, "c" + std::to_string(i), 3000);
      f.notebook.add();
      if (i % 3 == 0) f.notebook.erase();
    }
    for (auto& [rec, desc] : notes(f, "made")) live.push_back(desc);
  }
  std::mt19937 rng(7);
  int kills = 0, finished = 0;
  for (int round = 0; round < 20; ++round) {
    TempDir run;
    fs::copy(dir.path, run.path, fs::copy_options::recursive);
    pid_t pid = fork();
    if (pid == 0) {
      Files f(run.path);
      f.notebook.compact();
      _exit(f.notebook.error_code() == 0 ? 0 : 1);
    }
    usleep(rng() % 9000);
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    (WIFSIGNALED(status) ? kills : finished)++;
    Files f(run.path);
    f.notebook.open();
    if (f.notebook.error_code() == err::KeyFileMustBeRebuilt) f.notebook.rebuild_keys();
    ASSERT_EQ(f.notebook.error_code(), 0) << "round " << round << ": " << f.notebook.error_text();
    std::vector<std::string> got;
    for (auto& [rec, desc] : notes(f, "killed")) got.push_back(desc);
    EXPECT_EQ(got, live) << "round " << round;
    expect_keys_agree(f.notebook, &f.NTE, "round " + std::to_string(round));
  }
  std::printf("compaction: %d killed, %d finished before the kill\n", kills, finished);
}

// ------------------------------------------------------------------ SIGKILL

// The child's reports, one line each: "I a <desc>" / "I r <rec> <desc>" / "I d <rec>" before
// a write, "D <rec>" once it returned success.
void writer(const fs::path& dir, int out, unsigned seed) {
  Files f(dir);
  f.notebook.open();
  if (f.notebook.error_code() != 0) _exit(3);
  std::vector<int32_t> recs;
  f.notebook.set_start(platform::RecordOrder);
  while (!f.notebook.eof()) {
    f.notebook.next();
    recs.push_back(f.notebook.current());
  }
  std::mt19937 rng(seed);
  auto say = [&](const std::string& s) { (void)!write(out, s.data(), s.size()); };
  for (int i = 0;; ++i) {
    std::string desc = "s" + std::to_string(seed) + "_" + std::to_string(i);
    int op = static_cast<int>(rng() % 10);
    if (op < 5 || recs.size() < 3) {
      say("I a " + desc + "\n");
      put_note(f, desc, rng() % 6000);
      f.notebook.add();
      if (f.notebook.error_code() != 0) _exit(4);
      recs.push_back(f.notebook.current());
      say("D " + std::to_string(f.notebook.current()) + "\n");
    } else {
      size_t at = rng() % recs.size();
      int32_t rec = recs[at];
      f.notebook.get(rec);
      if (f.notebook.error_code() != 0) _exit(5);
      if (op < 8) {
        say("I r " + std::to_string(rec) + " " + desc + "\n");
        put_note(f, desc, rng() % 16029);
        f.notebook.rewrite();
      } else {
        say("I d " + std::to_string(rec) + "\n");
        f.notebook.erase();
        recs.erase(recs.begin() + static_cast<long>(at));
      }
      if (f.notebook.error_code() != 0) _exit(6);
      say("D " + std::to_string(rec) + "\n");
    }
  }
}

TEST(Durability, WriterKilledAtRandomMomentsLosesNothingReported) {
  const int kKills = corvane::testing::sanitized() ? 200 : 240;
  // On the disk: the writer writes until it is killed, and its file grows with every write,
  // so in memory, where a write takes no sync's wait, the file is several times larger after
  // the same kills and checking it after each kill takes the longest of all the tests. At
  // the disk's pace each round writes a few commits, as the kills are spaced for.
  corvane::testing::DiskDir dir;
  {
    Files f(dir.path);
    f.notebook.create();
  }
  std::map<int32_t, std::string> model;
  std::mt19937 rng(99);
  int pending_applied = 0;
  for (int round = 0; round < kKills; ++round) {
    int pipefd[2];
    ASSERT_EQ(pipe(pipefd), 0);
    pid_t pid = fork();
    if (pid == 0) {
      close(pipefd[0]);
      writer(dir.path, pipefd[1], static_cast<unsigned>(round + 1));
      _exit(0);
    }
    close(pipefd[1]);
    usleep(2000 + rng() % 25000);
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status))
        << "round " << round << " child ended by itself: " << WEXITSTATUS(status);
    std::string reports;
    char buf[4096];
    ssize_t n;
    while ((n = read(pipefd[0], buf, sizeof buf)) > 0) reports.append(buf, static_cast<size_t>(n));
    close(pipefd[0]);

    // Apply what was reported done; keep the last unfinished write aside.
    std::istringstream in(reports);
    std::string line, pending;
    while (std::getline(in, line)) {
      if (in.eof() && !reports.empty() && reports.back() != '\n') break;  // cut short by the kill
      if (line[0] == 'I') {
        pending = line;
      } else if (line[0] == 'D') {
        int32_t rec = std::stoi(line.substr(2));
        std::istringstream p(pending);
        std::string tag, kind, a, b;
        p >> tag >> kind >> a >> b;
        if (kind == "a") model[rec] = a;
        if (kind == "r") model[rec] = b;
        if (kind == "d") model.erase(rec);
        pending.clear();
      }
    }
    std::string where = "after kill " + std::to_string(round);
    ASSERT_TRUE(integrity_ok(dir.path / "NOTEBOOK.DAT") ||
                fs::exists(dir.path / "NOTEBOOK.DAT-journal"))
        << where;
    Files f(dir.path);
    f.notebook.open();
    ASSERT_EQ(f.notebook.error_code(), 0) << where << ": " << f.notebook.error_text();
    std::map<int32_t, std::string> got = notes(f, where);
    f.notebook.close();
    EXPECT_TRUE(integrity_ok(dir.path / "NOTEBOOK.DAT")) << where;
    EXPECT_TRUE(integrity_ok(dir.path / "NOTEBOOK.KEY")) << where;
    if (got != model) {
      // Only the write in flight may have landed as well.
      std::map<int32_t, std::string> with = model;
      std::istringstream p(pending);
      std::string tag, kind, a, b;
      p >> tag >> kind >> a >> b;
      if (kind == "a") {
        for (auto& [rec, desc] : got)
          if (!model.count(rec) && desc == a) with[rec] = a;
      }
      if (kind == "r") with[std::stoi(a)] = b;
      if (kind == "d") with.erase(std::stoi(a));
      ASSERT_EQ(got, with) << where << " pending: " << pending;
      model = with;
      ++pending_applied;
    }
    f.notebook.open();
    expect_keys_agree(f.notebook, &f.NTE, where);
    if (::testing::Test::HasFailure()) break;
  }
  std::printf("%d kills, %zu notes at the end, %d writes in flight had landed\n", kKills,
              model.size(), pending_applied);
}

}  // namespace
}  // namespace corvane::data
