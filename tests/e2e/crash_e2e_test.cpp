// The program killed in a real terminal: SIGKILL at random moments while keys add, change
// and delete contacts and notes, store days and reorganise the files; SIGTERM and a closed
// terminal in the middle of a form. After every death the next start must reach the main
// menu as a clean start does, every save whose list came back on the screen must be on disk,
// nothing else may be there but whole saves in the order they were typed, and every file
// must pass SQLite's integrity check with keys that agree with their records. The data
// directory is in memory (TempDir): a killed process leaves its writes in the page cache,
// which is what the next start reads, on a disk or not.
//
// CORVANE_CRASH_KILLS (default 100; 25 in the sanitizer build, where a kill finds no memory
// fault the normal build's would not and each start is slow) and CORVANE_CRASH_SEED (default
// 1) set the number of kills and the random sequence; scripts/crash_soak.sh runs many more.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "data/records.h"
#include "platform/files/storage.h"
#include "../sound_files.h"
#include "program.h"

namespace corvane::e2e {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Lines = std::vector<std::string>;

constexpr const char* kMainTitle = "Corvane - Personal Contact Organizer";
constexpr const char* kContactList = "Contact Record by Name";
constexpr const char* kNoteList = "Get Notes by Description";

int env_int(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != 0 ? std::atoi(v) : fallback;
}

bool shows(const Lines& lines, const std::string& text) {
  for (const auto& l : lines)
    if (l.find(text) != std::string::npos) return true;
  return false;
}

Lines trimmed(Lines lines) {
  for (auto& l : lines) l.erase(l.find_last_not_of(' ') + 1);
  return lines;
}

std::string joined(const Lines& lines) {
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    char num[24];
    std::snprintf(num, sizeof num, "%2d|", static_cast<int>(i + 1));
    out += num + lines[i] + "\n";
  }
  return out;
}

// ---------------------------------------------------------------- what the files hold

// What a person stored, as rows of text, each file's rows sorted: reorganising renumbers
// records, so record numbers are no part of it.
struct State {
  std::vector<std::string> contacts, notes, days;
  bool operator==(const State&) const = default;
};

std::string describe(const State& s) {
  std::string out;
  auto list = [&](const char* what, const std::vector<std::string>& rows) {
    out += std::string(what) + ":";
    for (const auto& r : rows) out += " [" + r + "]";
    out += "\n";
  };
  list("contacts", s.contacts);
  list("notes", s.notes);
  list("days", s.days);
  return out;
}

// Runs a query on a database opened read-only; each row as its columns joined by '|'.
// Sets error to what went wrong, if anything.
std::vector<std::string> query(const fs::path& file, const std::string& sql, std::string& error) {
  std::vector<std::string> rows;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    error += file.filename().string() + ": cannot open: " + sqlite3_errmsg(db) + "\n";
    sqlite3_close(db);
    return rows;
  }
  sqlite3_stmt* st = nullptr;
  int rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
  while (rc != SQLITE_ERROR && st != nullptr && (rc = sqlite3_step(st)) == SQLITE_ROW) {
    std::string row;
    for (int c = 0; c < sqlite3_column_count(st); ++c) {
      const unsigned char* t = sqlite3_column_text(st, c);
      row += (c ? "|" : "") + std::string(t ? reinterpret_cast<const char*>(t) : "NULL");
    }
    rows.push_back(row);
  }
  if (rc != SQLITE_DONE)
    error += file.filename().string() + ": " + sql + ": " + sqlite3_errmsg(db) + "\n";
  sqlite3_finalize(st);
  sqlite3_close(db);
  return rows;
}

State read_state(const fs::path& dir, std::string& error) {
  State s;
  s.contacts = query(dir / "CONTACT.DAT", "SELECT NAME, COMPANY, CITY FROM records", error);
  s.notes = query(dir / "NOTEBOOK.DAT", "SELECT DESCRIPTION, NAME, NOTES FROM records", error);
  s.days = query(dir / "APPOINT.DAT", "SELECT DAILY_1, DAILY_2 FROM records", error);
  for (auto* rows : {&s.contacts, &s.notes, &s.days}) std::sort(rows->begin(), rows->end());
  return s;
}

// Whether the files are sound: "" when they are, else what is wrong (sound_files.h). The
// directory is only read, beside the program that holds it.
std::string soundness(const fs::path& dir) {
  return corvane::testing::unsound_files(
      dir, {&data::kContactSpec, &data::kNotebookSpec, &data::kAppointSpec, &data::kControlSpec});
}

// ---------------------------------------------------------------- the model

struct Contact {
  std::string name, company, city;
};
struct Note {
  std::string description, name, text;
};

// What should be stored, kept beside the program as the keys go in.
struct Model {
  std::map<int, Contact> contacts;
  std::map<int, Note> notes;
  std::map<int, std::pair<std::string, std::string>> days;  // by days after today

  State state() const {
    State s;
    for (const auto& [id, c] : contacts)
      s.contacts.push_back(c.name + "|" + c.company + "|" + c.city);
    for (const auto& [id, n] : notes)
      s.notes.push_back(n.description + "|" + n.name + "|" + n.text);
    for (const auto& [d, slots] : days) s.days.push_back(slots.first + "|" + slots.second);
    for (auto* rows : {&s.contacts, &s.notes, &s.days}) std::sort(rows->begin(), rows->end());
    return s;
  }
};

// One step of a burst: keys sent in one go, what it stores once its form returns, and the
// text whose showing on the list proves that it did.
struct Op {
  std::vector<std::string> keys;      // tmux key names
  std::function<void(Model&)> apply;  // null: stores nothing
  std::string list, evidence;         // the list's title and the text; empty: no proof
};

// Text as tmux key names, one character each.
void type(std::vector<std::string>& keys, const std::string& text) {
  for (char c : text) keys.push_back(c == ' ' ? "Space" : std::string(1, c));
}
void press(std::vector<std::string>& keys, std::initializer_list<const char*> names) {
  keys.insert(keys.end(), names.begin(), names.end());
}

std::string numbered(const char* prefix, int n) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%s%03d", prefix, n);
  return buf;
}

// Makes the random bursts, keeping the model's idea of where the program will be.
class Script {
 public:
  explicit Script(unsigned seed) : rng_(seed) {}

  // The ops of one burst, the first of them the way from the main menu.
  std::vector<Op> burst(const Model& m) {
    const int area = pick(100);
    if (area < 35) return contacts(m);
    if (area < 65) return notes(m);
    if (area < 85) return days();
    return reorganise();
  }
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

 private:
  // Adds, changes and deletes on the name list; an empty file opens the form at once.
  std::vector<Op> contacts(const Model& m) {
    std::vector<Op> ops(1);
    press(ops[0].keys, {"Enter", "r", "Enter"});
    std::vector<int> ids;
    for (const auto& [id, c] : m.contacts) ids.push_back(id);
    const int count = 1 + pick(4);
    for (int i = 0; i < count; ++i) {
      const int what = ids.empty() ? 0 : ids.size() >= 10 ? 1 + pick(2) : pick(3);
      Op op;
      op.list = kContactList;
      const int n = ++serial_;
      if (what == 0) {
        const int id = ++last_id_;
        const Contact c{numbered("K", id) + ", Ann", numbered("Co", n), numbered("Town", n)};
        if (!ids.empty() || i > 0) press(op.keys, {"IC"});
        press(op.keys, {"Enter", "Enter"});
        type(op.keys, c.name);
        press(op.keys, {"Enter"});
        type(op.keys, c.company);
        press(op.keys, {"Enter", "Enter", "Enter"});
        type(op.keys, c.city);
        press(op.keys, {"F10"});
        op.apply = [id, c](Model& model) { model.contacts[id] = c; };
        op.evidence = c.name;
        ids.push_back(id);
      } else {
        const int id = ids[static_cast<size_t>(pick(static_cast<int>(ids.size())))];
        const std::string name = numbered("K", id) + ", Ann";
        type(op.keys, name);  // the locator puts the bar on it
        if (what == 1) {
          const std::string company = numbered("Co", n), city = numbered("Town", n);
          press(op.keys, {"Enter", "Enter", "Enter", "Enter", "C-Home"});
          type(op.keys, company);
          press(op.keys, {"Enter", "Enter", "Enter", "C-Home"});
          type(op.keys, city);
          press(op.keys, {"F10"});
          op.apply = [id, company, city](Model& model) {
            model.contacts[id].company = company;
            model.contacts[id].city = city;
          };
          op.evidence = company;
        } else {
          press(op.keys, {"DC", "Enter"});
          op.apply = [id](Model& model) { model.contacts.erase(id); };
          ids.erase(std::find(ids.begin(), ids.end(), id));
        }
      }
      ops.push_back(std::move(op));
      if (ids.empty()) break;  // the list of an emptied file leaves by itself
    }
    return ops;
  }

  // General notes on the description list.
  std::vector<Op> notes(const Model& m) {
    std::vector<Op> ops(1);
    press(ops[0].keys, {"n", "Enter", "Down", "Down", "Down", "Enter"});
    std::map<int, std::string> descriptions;
    for (const auto& [id, note] : m.notes) descriptions[id] = note.description;
    const int count = 1 + pick(3);
    for (int i = 0; i < count; ++i) {
      const int what = descriptions.empty() ? 0 : descriptions.size() >= 8 ? 1 + pick(2) : pick(3);
      Op op;
      op.list = kNoteList;
      const int n = ++serial_;
      if (what == 0) {
        const int id = ++last_id_;
        const Note note{numbered("N", id) + " " + numbered("v", n), numbered("Who", n),
                        numbered("First", n) + "\nsecond line\n"};
        if (!descriptions.empty() || i > 0) press(op.keys, {"IC"});
        type(op.keys, "0304270930");  // the date and the time, each complete when full
        type(op.keys, note.description);
        press(op.keys, {"Enter"});
        type(op.keys, note.name);
        press(op.keys, {"Enter", "Enter"});
        type(op.keys, numbered("First", n));
        press(op.keys, {"Enter"});
        type(op.keys, "second line");
        press(op.keys, {"F10"});
        op.apply = [id, note](Model& model) { model.notes[id] = note; };
        op.evidence = note.description;
        descriptions[id] = note.description;
      } else {
        auto it = descriptions.begin();
        std::advance(it, pick(static_cast<int>(descriptions.size())));
        const int id = it->first;
        type(op.keys, it->second);
        if (what == 1) {
          const std::string description = numbered("N", id) + " " + numbered("v", n),
                            name = numbered("Who", n), first = numbered("Line", n);
          press(op.keys, {"Enter", "Enter", "Enter", "C-Home"});
          type(op.keys, description);
          press(op.keys, {"Enter", "C-Home"});
          type(op.keys, name);
          press(op.keys, {"Enter", "Enter", "C-Home"});
          type(op.keys, first);
          press(op.keys, {"F10"});
          op.apply = [id, description, name, first](Model& model) {
            Note& note = model.notes[id];
            note.description = description;
            note.name = name;
            note.text = first + note.text.substr(note.text.find('\n'));
          };
          op.evidence = description;
          it->second = description;
        } else {
          press(op.keys, {"DC", "Enter"});
          op.apply = [id](Model& model) { model.notes.erase(id); };
          descriptions.erase(it);
        }
      }
      ops.push_back(std::move(op));
      if (descriptions.empty()) break;
    }
    return ops;
  }

  // The first two quarter hours of one of the next five days; the calendar opens on today.
  std::vector<Op> days() {
    std::vector<Op> ops(1);
    press(ops[0].keys, {"t", "Enter"});
    int at = 0;
    const int count = 1 + pick(3);
    for (int i = 0; i < count; ++i) {
      Op op;
      const int day = pick(5), n = ++serial_;
      for (; at < day; ++at) press(op.keys, {"Right"});
      for (; at > day; --at) press(op.keys, {"Left"});
      const std::string first = "D" + std::to_string(day) + numbered(" v", n),
                        second = "D" + std::to_string(day) + numbered(" w", n);
      press(op.keys, {"Enter", "C-Home"});
      type(op.keys, first);
      press(op.keys, {"Enter", "C-Home"});
      type(op.keys, second);
      press(op.keys, {"F10"});
      op.apply = [day, first, second](Model& model) { model.days[day] = {first, second}; };
      ops.push_back(std::move(op));
    }
    return ops;
  }

  // Reorganising stores nothing new: every outcome must hold the same records.
  std::vector<Op> reorganise() {
    std::vector<Op> ops(1);
    press(ops[0].keys, {"o", "Enter"});
    const int count = 1 + pick(3);
    for (int i = 0; i < count; ++i) {
      Op op;
      press(op.keys, {"r", "Enter"});
      ops.push_back(std::move(op));
    }
    return ops;
  }

  std::mt19937 rng_;
  int last_id_ = 0, serial_ = 0;
};

// ---------------------------------------------------------------- starts and deaths

// Waits until the screen stands still with the main menu on it; the screen.
std::optional<Lines> settled_main_menu(TmuxSession& t) {
  Lines last;
  const bool ok = t.wait_until([&](const Lines& lines) {
    const bool menu = shows(lines, kMainTitle) && shows(lines, "Other Options");
    const bool same = lines == last;
    last = lines;
    return menu && same;
  });
  if (!ok) return std::nullopt;
  return trimmed(last);
}

// The next start must show the main menu exactly as a clean start does: a stop box, a fatal
// report or a menu left open would differ.
::testing::AssertionResult starts_clean(TmuxSession& t, const Lines& main_menu) {
  Lines last;
  if (t.wait_until([&](const Lines& lines) {
        last = trimmed(lines);
        return last == main_menu;
      }))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the start did not reach a clean main menu\n"
                                       << joined(last);
}

// Whether a process is gone (a zombie counts: nothing of it runs).
bool gone(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  const size_t close = line.rfind(')');
  return close == std::string::npos || line.substr(close + 2, 1) == "Z";
}

bool wait_gone(int pid, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  const auto deadline = Clock::now() + timeout;
  while (!gone(pid)) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

std::vector<int> children(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  std::vector<int> out;
  int child;
  while (in >> child) out.push_back(child);
  return out;
}

// The rollback journals in the directory, each with its size and time. A journal that
// outlives its transaction without being hot stays until the next write, so a kill
// interrupted a write only where this list changed across it.
std::vector<std::string> journals(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (name.find("-journal") == std::string::npos && name.find("-mj") == std::string::npos)
      continue;
    std::error_code ec;
    const auto size = fs::file_size(e.path(), ec);
    const auto time = fs::last_write_time(e.path(), ec).time_since_epoch().count();
    out.push_back(name + " " + std::to_string(size) + " " + std::to_string(time));
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Figures of one run of kills, printed at the end.
struct Figures {
  int kills = 0;
  int mid_write = 0;  // kills that left a journal of their own: a write was under way
  int proven = 0;     // kills after which the screen proved at least one save
  int partial = 0;    // kills before the whole burst was stored
  int key_presses = 0;
  std::map<std::string, int> areas;
};

TEST(CrashE2E, RandomKillsLoseNoSavedRecordAndLeaveSoundFiles) {
  SKIP_WITHOUT_TMUX();
  const int kDefaultKills = corvane::testing::sanitized() ? 25 : 100;
  const int kills = env_int("CORVANE_CRASH_KILLS", kDefaultKills);
  const unsigned seed = static_cast<unsigned>(env_int("CORVANE_CRASH_SEED", 1));
  const int max_delay_ms = env_int("CORVANE_CRASH_MAX_DELAY_MS", 300);
  SCOPED_TRACE("CORVANE_CRASH_SEED=" + std::to_string(seed));
  DataDir dir;
  Script script(seed);
  Model model;
  Figures fig;
  auto t = std::make_unique<TmuxSession>(corvane_in(dir.path()));
  const auto first = settled_main_menu(*t);
  ASSERT_TRUE(first) << t->dump();
  const Lines main_menu = *first;
  const auto started = Clock::now();
  for (int kill_no = 1; kill_no <= kills; ++kill_no) {
    SCOPED_TRACE("kill " + std::to_string(kill_no));
    const int pid = t->pane_pid();
    const std::vector<Op> ops = script.burst(model);
    fig.areas[ops[0].keys[0]]++;
    const auto journals_before = journals(dir.path());
    const auto kill_at = Clock::now() + std::chrono::milliseconds(script.pick(max_delay_ms + 1));
    size_t sent = 0;
    for (; sent < ops.size() && Clock::now() < kill_at; ++sent) {
      t->send_keys(ops[sent].keys);
      fig.key_presses += static_cast<int>(ops[sent].keys.size());
    }
    std::this_thread::sleep_until(kill_at);
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    // tmux gives no status for a death by signal: the pane's end is what counts.
    ASSERT_TRUE(wait_gone(pid));
    ASSERT_TRUE(t->wait_for_exit().has_value()) << t->dump();
    const Lines last = t->lines();
    ++fig.kills;
    const auto journals_after = journals(dir.path());
    fig.mid_write += !journals_after.empty() && journals_after != journals_before;

    // The saves the last screen proves: a list showing what only a returned form stores.
    size_t proven = 0;
    for (size_t i = 0; i < sent; ++i)
      if (!ops[i].evidence.empty() && shows(last, ops[i].list) && !shows(last, "Record will be") &&
          shows(last, ops[i].evidence))
        proven = i + 1;
    fig.proven += proven > 0;

    // The next start finds the model after some prefix of the sent ops, no shorter than
    // what the screen proved, and sound files.
    t.reset();
    t = std::make_unique<TmuxSession>(corvane_in(dir.path()));
    ASSERT_TRUE(starts_clean(*t, main_menu)) << "the screen at the kill:\n" << joined(last);
    ASSERT_EQ(soundness(dir.path()), "") << "the screen at the kill:\n" << joined(last);
    std::string error;
    const State found = read_state(dir.path(), error);
    ASSERT_EQ(error, "");
    std::vector<Model> after{model};
    for (size_t i = 0; i < sent; ++i) {
      after.push_back(after.back());
      if (ops[i].apply) ops[i].apply(after.back());
    }
    std::optional<size_t> match;
    for (size_t p = sent + 1; p-- > proven;)
      if (after[p].state() == found) match = p;
    if (!match) {
      std::string expected;
      for (size_t p = proven; p <= sent; ++p)
        expected += "after " + std::to_string(p) + " ops:\n" + describe(after[p].state());
      FAIL() << "the files hold no prefix of the " << sent << " ops sent (" << proven
             << " proven by the screen)\nfound:\n"
             << describe(found) << expected << "the screen at the kill:\n"
             << joined(last);
    }
    fig.partial += *match < ops.size();
    model = after[*match];
  }
  t->send_keys({"F12"});
  EXPECT_EQ(t->wait_for_exit(), 0) << t->dump();
  const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
  std::printf(
      "[ figures ] %d kills in %.1f s (seed %u): %d mid-write (a new journal left), %d with a save "
      "proven on screen, %d before the whole burst was stored, %d keys sent; bursts by first "
      "key:",
      fig.kills, seconds, seed, fig.mid_write, fig.proven, fig.partial, fig.key_presses);
  for (const auto& [k, n] : fig.areas) std::printf(" %s=%d", k.c_str(), n);
  std::printf("\n");
}

// The terminal's modes as `stty -a` lists them, for the settings a shell needs back.
std::string modes_not_restored(const std::string& stty) {
  std::vector<std::string> words;
  std::string word;
  for (char c : stty + " ") {
    if (c == ' ' || c == '\n' || c == ';') {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  std::string wrong;
  for (const char* mode : {"icanon", "echo", "isig", "icrnl", "opost", "onlcr"})
    if (std::find(words.begin(), words.end(), mode) == words.end())
      wrong += std::string(" -") + mode;
  return wrong;
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// SIGTERM, or the terminal closed under it (SIGHUP), while a contact is being changed on its
// form: before the save key, or at moments after it while the save may be under way.
TEST(CrashE2E, SigtermAndAClosedTerminalMidFormStoreTheRecordWholeOrNotAtAll) {
  SKIP_WITHOUT_TMUX();
  struct Case {
    const char* name;
    int signal;
    bool save;
    int delay_ms;  // after the last key
  } cases[] = {
      {"SIGTERM while typing", SIGTERM, false, 30},
      {"SIGTERM at the save key", SIGTERM, true, 0},
      {"SIGTERM 3 ms after saving", SIGTERM, true, 3},
      {"SIGTERM 15 ms after saving", SIGTERM, true, 15},
      {"terminal closed while typing", SIGHUP, false, 30},
      {"terminal closed at the save key", SIGHUP, true, 0},
      {"terminal closed 5 ms after saving", SIGHUP, true, 5},
  };
  const std::string before = "Smith, Ann|Acme|Boston", after = "Smith, Ann|Acme Two|Paris";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DataDir dir;
    corvane::testing::TempDir out;
    TmuxSession::Options o = corvane_in(dir.path());
    // The shell reports how the program ended and the modes it left the terminal in.
    o.command = "'" + kProgram + "'; echo $? >'" + (out.path / "rc").string() + "'; stty -a >'" +
                (out.path / "stty").string() + "'";
    auto t = std::make_unique<TmuxSession>(o);
    const auto main_menu = settled_main_menu(*t);
    ASSERT_TRUE(main_menu) << t->dump();
    const auto runner = children(t->pane_pid());
    ASSERT_EQ(runner.size(), 1u);
    const int pid = runner[0];

    std::vector<std::string> keys;
    press(keys, {"Enter", "r", "Enter", "Enter", "Enter"});
    type(keys, "Smith, Ann");
    press(keys, {"Enter"});
    type(keys, "Acme");
    press(keys, {"Enter", "Enter", "Enter"});
    type(keys, "Boston");
    press(keys, {"F10"});
    t->send_keys(keys);
    ASSERT_TRUE(t->wait_until([](const Lines& l) {
      return shows(l, kContactList) && shows(l, "Smith, Ann") && !shows(l, "Record will be");
    })) << t->dump();
    t->send_keys({"Enter"});
    ASSERT_TRUE(t->wait_for_text("Record will be Changed")) << t->dump();
    keys.clear();
    press(keys, {"Enter", "Enter", "Enter", "C-Home"});
    type(keys, "Acme Two");
    press(keys, {"Enter", "Enter", "Enter", "C-Home"});
    type(keys, "Paris");
    if (c.save) press(keys, {"F10"});
    t->send_keys(keys);
    std::this_thread::sleep_for(std::chrono::milliseconds(c.delay_ms));
    if (c.signal == SIGTERM) {
      ASSERT_EQ(::kill(pid, SIGTERM), 0);
      ASSERT_TRUE(t->wait_for_exit().has_value()) << t->dump();
      EXPECT_EQ(read_file(out.path / "rc"), "143\n");
      EXPECT_EQ(modes_not_restored(read_file(out.path / "stty")), "")
          << read_file(out.path / "stty");
      t.reset();
    } else {
      t.reset();  // the server goes, and the pane's terminal with it
    }
    ASSERT_TRUE(wait_gone(pid));

    t = std::make_unique<TmuxSession>(corvane_in(dir.path()));
    ASSERT_TRUE(starts_clean(*t, *main_menu));
    EXPECT_EQ(soundness(dir.path()), "");
    std::string error;
    const State found = read_state(dir.path(), error);
    EXPECT_EQ(error, "");
    if (c.save)
      EXPECT_TRUE(found.contacts == std::vector<std::string>{before} ||
                  found.contacts == std::vector<std::string>{after})
          << describe(found);
    else
      EXPECT_EQ(found.contacts, std::vector<std::string>{before});
    t->send_keys({"F12"});
    EXPECT_EQ(t->wait_for_exit(), 0) << t->dump();
  }
}

}  // namespace
}  // namespace corvane::e2e
