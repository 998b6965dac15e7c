// Random key sequences typed into the whole program from the main menu, in a directory that
// holds a few records of every kind. After each sequence the program must back out to the
// main menu exactly as it stood at start (the same cells, no window left open), and the files
// must be sound: SQLite finds nothing wrong in them, no transaction is left half done, and
// every key holds exactly the entries its records call for, in key order.
//
// The run here is short and bounded in sequences and seconds. The same test makes the long
// run (scripts/key_fuzz.sh) from these variables:
//   CORVANE_KEY_FUZZ_SECONDS  run rounds until this many seconds have passed
//   CORVANE_KEY_FUZZ_SEED     the seed (a failing sequence prints it)
//   CORVANE_KEY_FUZZ_ROUND    the first round, to replay a failing round on its own
//   CORVANE_KEY_FUZZ_KEYS     one sequence, key codes separated by commas, typed once into a
//                             fresh directory (to replay or shorten a failing sequence)
//   CORVANE_KEY_FUZZ_LOG      a file that holds the sequence being typed, so that a crash
//                             that takes the process with it still leaves its keys behind
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "../shell/scenario.h"
#include "../sound_files.h"
#include "data/records.h"
#include "platform/io/keys.h"
#include "platform/ui/datetime.h"
#include "shell/shell.h"

namespace corvane::testing {
namespace {

namespace key = platform::key;
using platform::Cell;
using platform::Key;
using platform::KeyedFile;
using platform::make_date;
using platform::make_time;

// ---------------------------------------------------------------- the keys

// The keys the screens test, named the way a test would write them, so that a failing
// sequence prints in a form that can be pasted back into a test.
struct NamedKey {
  int code;
  const char* name;
};
constexpr NamedKey kNamed[] = {
    {key::None, "key::None"},
    {key::Esc, "key::Esc"},
    {key::Enter, "key::Enter"},
    {key::Backspace, "key::Backspace"},
    {key::Tab, "key::Tab"},
    {key::Home, "key::Home"},
    {key::Up, "key::Up"},
    {key::PgUp, "key::PgUp"},
    {key::Left, "key::Left"},
    {key::Right, "key::Right"},
    {key::End, "key::End"},
    {key::Down, "key::Down"},
    {key::PgDn, "key::PgDn"},
    {key::Ins, "key::Ins"},
    {key::Del, "key::Del"},
    {key::ShiftTab, "key::ShiftTab"},
    {key::CtrlEsc, "key::CtrlEsc"},
    {key::CtrlEnter, "key::CtrlEnter"},
    {key::CtrlHome, "key::CtrlHome"},
    {key::CtrlPgUp, "key::CtrlPgUp"},
    {key::CtrlLeft, "key::CtrlLeft"},
    {key::CtrlRight, "key::CtrlRight"},
    {key::CtrlEnd, "key::CtrlEnd"},
    {key::CtrlPgDn, "key::CtrlPgDn"},
};

std::string key_name(int code) {
  for (const NamedKey& k : kNamed)
    if (k.code == code) return k.name;
  if (code >= 32 && code <= 126 && code != '\'' && code != '\\')
    return std::string("'") + static_cast<char>(code) + "'";
  if (code >= key::CtrlBase + 'A' && code <= key::CtrlBase + 'Z')
    return std::string("key::ctrl('") + static_cast<char>(code - key::CtrlBase) + "')";
  if (code >= key::AltBase + 'A' && code <= key::AltBase + 'Z')
    return std::string("key::alt('") + static_cast<char>(code - key::AltBase) + "')";
  if (code >= key::f(1) && code <= key::f(12)) return "key::f(" + std::to_string(code - 2048) + ")";
  if (code >= key::ShiftF1 && code < key::ShiftF1 + 12)
    return "key::ShiftF1 + " + std::to_string(code - key::ShiftF1);
  return std::to_string(code);
}

std::string readable(const std::vector<int>& keys) {
  std::string s;
  for (size_t i = 0; i < keys.size(); ++i) s += (i ? ", " : "") + key_name(keys[i]);
  return s;
}

std::string codes(const std::vector<int>& keys) {
  std::string s;
  for (size_t i = 0; i < keys.size(); ++i) s += (i ? "," : "") + std::to_string(keys[i]);
  return s;
}

// What one draw from the key mix yields: a single key, or a burst of typing.
enum class Draw : uint8_t { Single, Word, Printable, Cp437 };
struct Weighted {
  int weight;
  Draw draw;
  int code = 0;
};

// Weighted toward what moves through the screens (Enter, the arrows, Esc) and what fills
// their fields (typed words), with every other key the terminal can send mixed in. Ctrl-Esc
// is kept light: on the main menu it ends the run, and a sequence should get somewhere.
std::vector<Weighted> key_mix() {
  std::vector<Weighted> mix = {
      {60, Draw::Single, key::Enter},
      {24, Draw::Single, key::Esc},
      {20, Draw::Single, key::Up},
      {30, Draw::Single, key::Down},
      {8, Draw::Single, key::Left},
      {8, Draw::Single, key::Right},
      {4, Draw::Single, key::Home},
      {4, Draw::Single, key::End},
      {7, Draw::Single, key::PgUp},
      {7, Draw::Single, key::PgDn},
      {8, Draw::Single, key::Tab},
      {4, Draw::Single, key::ShiftTab},
      {2, Draw::Single, key::CtrlHome},
      {2, Draw::Single, key::CtrlEnd},
      {3, Draw::Single, key::CtrlPgUp},
      {3, Draw::Single, key::CtrlPgDn},
      {2, Draw::Single, key::CtrlLeft},
      {2, Draw::Single, key::CtrlRight},
      {6, Draw::Single, key::Backspace},
      {5, Draw::Single, key::Ins},
      {6, Draw::Single, key::Del},
      {14, Draw::Single, key::CtrlEnter},
      {5, Draw::Single, key::CtrlEsc},
      {4, Draw::Single, key::F1},
      {4, Draw::Single, key::CtrlN},
      {3, Draw::Single, key::CtrlC},
      {3, Draw::Single, key::CtrlT},
      {1, Draw::Single, key::AltN},
      {1, Draw::Single, key::None},
      {50, Draw::Word},
      {12, Draw::Printable},
      {8, Draw::Cp437},
  };
  // The alternates a terminal sends for Ctrl-Enter and Ctrl-Esc, the other function keys,
  // and Ctrl or Alt with any letter, each rare on its own.
  for (int n = 2; n <= 12; ++n) mix.push_back({1, Draw::Single, key::f(n)});
  for (int n = 0; n < 12; ++n) mix.push_back({n == 0 ? 1 : 0, Draw::Single, key::ShiftF1 + n});
  for (char c = 'A'; c <= 'Z'; ++c) {
    mix.push_back({1, Draw::Single, key::ctrl(c)});
    mix.push_back({c % 3 == 0 ? 1 : 0, Draw::Single, key::alt(c)});
  }
  std::erase_if(mix, [](const Weighted& w) { return w.weight == 0; });
  return mix;
}

class KeyGenerator {
 public:
  explicit KeyGenerator(uint64_t seed) : rng_(seed), mix_(key_mix()) {
    std::vector<int> weights;
    for (const Weighted& w : mix_) weights.push_back(w.weight);
    pick_ = std::discrete_distribution<size_t>(weights.begin(), weights.end());
  }

  // One sequence of 1 to 120 draws.
  std::vector<int> sequence() {
    std::vector<int> keys;
    const int draws = std::uniform_int_distribution<int>(1, 120)(rng_);
    for (int i = 0; i < draws; ++i) draw(keys);
    return keys;
  }

 private:
  int between(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

  void draw(std::vector<int>& keys) {
    const Weighted& w = mix_[pick_(rng_)];
    switch (w.draw) {
      case Draw::Single:
        keys.push_back(w.code);
        break;
      case Draw::Word: {  // a name, a number, a date or a time, as a person types them
        static constexpr std::string_view kChars =
            "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 /:-.";
        const int n = between(1, 12);
        for (int i = 0; i < n; ++i) keys.push_back(kChars[between(0, kChars.size() - 1)]);
        break;
      }
      case Draw::Printable:
        keys.push_back(between(32, 126));
        break;
      case Draw::Cp437:  // the letters and signs of code page 437, and 255 beyond them
        keys.push_back(between(127, 255));
        break;
    }
  }

  std::mt19937_64 rng_;
  std::vector<Weighted> mix_;
  std::discrete_distribution<size_t> pick_;
};

// ---------------------------------------------------------------- the directory

// The delivered control file and help file, the files the program creates at its first
// start, then a few contacts, notes of every kind and two days of appointments, so that the
// browses, the calendar and the notebooks have something to show.
void prepare_directory(const fs::path& dir) {
  fs::copy_file(delivered_control(), dir / "CONTROL.DAT");
  {
    Program p(dir);
    p.keys().push(key::CtrlEsc);
    ASSERT_EQ(p.run(), 0);
  }
  data::Files files(dir);
  ASSERT_TRUE(files.open_all());
  const struct {
    const char *name, *company, *city;
    int month, day;
  } people[] = {
      {"Adams, Ann", "Acme Tools", "Boston", 12, 21},
      {"Baker, Bob", "Bay Freight", "Salem", 12, 22},
      {"Chen, Carla", "Acme Tools", "Boston", 1, 5},
      {"Diaz, Dan", "", "Lowell", 12, 21},
      {"Evans, Eve", "Evans & Co", "", 0, 0},
      {"adams, al", "Zenith", "Quincy", 11, 30},
  };
  for (const auto& who : people) {
    files.contact.clear();
    data::put(files.CON.NAME, who.name);
    data::put(files.CON.COMPANY, who.company);
    data::put(files.CON.CITY, who.city);
    data::put(files.CON.STATE, "MA");
    data::put(files.CON.USER1, std::string("u1 ") + who.city);
    data::put(files.CON.USER2, std::string("u2 ") + who.company);
    files.CON.ZIP = 2134;
    files.CON.W_PHONE = 6175550123;
    if (who.month != 0) {
      files.CON.NEXT_CALLD = make_date(who.month, who.day, who.month == 1 ? 2027 : 2026);
      files.CON.NEXT_CALLT = make_time(9, 30);
    }
    files.contact.add();
    ASSERT_EQ(files.contact.error_code(), 0) << files.contact.error_text();
  }
  // More than a page of contacts and of general notes, so that the lists scroll.
  for (int i = 1; i <= 16; ++i) {
    files.contact.clear();
    data::put(files.CON.NAME, "Person " + std::to_string(100 + i));
    data::put(files.CON.COMPANY, i % 4 == 0 ? "" : "Firm " + std::to_string(i % 5));
    files.CON.NEXT_CALLD = make_date(12, 1 + i, 2026);
    files.contact.add();
    ASSERT_EQ(files.contact.error_code(), 0) << files.contact.error_text();
    files.notebook.clear();
    files.NTE.NOTE_TYPE[0] = 'G';
    data::put(files.NTE.DESCRIPTION, "Note " + std::to_string(100 + i));
    data::put(files.NTE.COMPANY, i % 3 == 0 ? "" : "Firm " + std::to_string(i % 5));
    files.NTE.DATE = make_date(11, i, 2026);
    files.notebook.add();
    ASSERT_EQ(files.notebook.error_code(), 0) << files.notebook.error_text();
  }
  const struct {
    char type;
    const char *description, *name, *company;
    int day;
    const char* text;
  } notes[] = {
      {'G', "Shopping list", "", "", 20, "milk\nbread\nstamps"},
      {'G', "Ideas", "Adams, Ann", "Acme Tools", 19,
       "a long line of text that runs past the "
       "width of one line of the note area"},
      {'C', "First call", "Adams, Ann", "Acme Tools", 21, "talked about the order"},
      {'C', "Follow up", "Adams, Ann", "Acme Tools", 22, ""},
      {'C', "Quote", "Baker, Bob", "Bay Freight", 18, "send the quote\n\nby Friday"},
      {'A', "Day notes", "", "", 21, "bring the slides"},
  };
  for (const auto& n : notes) {
    files.notebook.clear();
    files.NTE.NOTE_TYPE[0] = n.type;
    data::put(files.NTE.DESCRIPTION, n.description);
    data::put(files.NTE.NAME, n.name);
    data::put(files.NTE.COMPANY, n.company);
    files.NTE.DATE = make_date(12, n.day, 2026);
    files.NTE.TIME = make_time(10, 15);
    // The memo holds lines of 39 characters one after the other.
    std::string_view text = n.text;
    for (size_t line = 0; !text.empty(); ++line) {
      const size_t end = std::min(text.find('\n'), std::min<size_t>(text.size(), data::kMemoLine));
      std::memcpy(files.NTE.NOTES + line * data::kMemoLine, text.data(), end);
      text.remove_prefix(std::min(text.size(), end + (end < text.size() && text[end] == '\n')));
    }
    files.notebook.add();
    ASSERT_EQ(files.notebook.error_code(), 0) << files.notebook.error_text();
  }
  for (int day : {21, 24}) {
    files.appoint.clear();
    files.APP.DATE = make_date(12, day, 2026);
    files.APP.TODO_DATE = files.APP.DATE;
    data::put(files.APP.DAILY[1], "Stand-up");
    data::put(files.APP.DAILY[13], "Lunch with Ann");
    data::put(files.APP.PR_1[1], "A1");
    data::put(files.APP.PDTL[1], "Call Bob");
    data::put(files.APP.PR_1[2], "B2");
    data::put(files.APP.CC_1[2], "X");
    data::put(files.APP.PDTL[2], "Pay rent");
    files.appoint.add();
    ASSERT_EQ(files.appoint.error_code(), 0) << files.appoint.error_text();
  }
}

// ---------------------------------------------------------------- the main menu

// What the program shows while it waits on the main menu, for each place of its bar.
struct MenuState {
  std::vector<Cell> cells;
  size_t windows;
  bool operator==(const MenuState&) const = default;
};

MenuState state_of(const platform::Screen& s) {
  return {s.cells(), s.window_depth()};
}

std::string screen_text(const platform::Screen& s) {
  std::string out;
  for (int r = 1; r <= 25; ++r) out += "  |" + s.row_text(r) + "|\n";
  return out;
}

// Starts the program and moves the bar over every item of the main menu.
std::vector<MenuState> main_menu_states(const fs::path& dir) {
  Program p(dir);
  std::vector<MenuState> states;
  p.keys().on_present([](const platform::ScreenCells&) {});
  p.keys().on_wait([&](const platform::ScreenCells&) {
    const MenuState now = state_of(p.screen());
    if (std::find(states.begin(), states.end(), now) == states.end()) states.push_back(now);
  });
  for (int i = 0; i < 8; ++i) p.keys().push(key::Down);
  EXPECT_EQ(p.run(), std::nullopt);
  return states;
}

// ---------------------------------------------------------------- the checks

// What is wrong with the files after a run that ended cleanly: no journal left behind, and
// every file sound.
std::string check_files(const fs::path& dir) {
  std::string problems;
  for (const auto& entry : fs::directory_iterator(dir))
    if (entry.path().filename().string().ends_with("-journal"))
      problems += "  " + entry.path().filename().string() + " left behind\n";
  return problems + unsound_files(dir, {&data::kContactSpec, &data::kNotebookSpec,
                                        &data::kAppointSpec, &data::kControlSpec});
}

// ---------------------------------------------------------------- one sequence

struct Outcome {
  bool exited = false;   // the program ended (Quit, Ctrl-Esc on the main menu, a stop box)
  int backout_keys = 0;  // what it took to get back to the main menu
  std::string failure;   // empty when every invariant held
};

// Backing out: Ctrl-Esc leaves a screen at once; Esc closes the help window and the lists
// that do not take Ctrl-Esc; Enter gets past a stop box and a question. A key that changed
// nothing gives way to the next one.
constexpr int kBackout[] = {key::CtrlEsc, key::Esc, key::Enter};
constexpr int kMaxBackoutKeys = 40;

// Ends the run, saying what was being typed, when the program stops asking for keys for
// longer than any sequence takes: a loop that never waits would otherwise hold the test
// until ctest's timeout with nothing to replay.
class Watchdog {
 public:
  explicit Watchdog(std::chrono::seconds limit) : thread_([this, limit] { watch(limit); }) {}
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      done_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

  void typing(std::string what) {
    std::lock_guard<std::mutex> hold(mutex_);
    what_ = std::move(what);
    beats_.fetch_add(1);
  }
  void beat() { beats_.fetch_add(1, std::memory_order_relaxed); }

 private:
  void watch(std::chrono::seconds limit) {
    std::unique_lock<std::mutex> hold(mutex_);
    uint64_t seen = beats_.load();
    while (!wake_.wait_for(hold, limit, [&] { return done_; })) {
      const uint64_t now = beats_.load();
      if (now == seen) {
        std::cerr << "key fuzz: no key asked for in " << limit.count() << " s while typing\n"
                  << what_ << std::endl;
        std::abort();
      }
      seen = now;
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::atomic<uint64_t> beats_{0};
  std::string what_;
  bool done_ = false;
  std::thread thread_;  // last: it starts once the rest is ready
};

// Types the keys into a fresh program on the directory, backs out to the main menu when
// they run out, then checks the files once the program is gone.
Outcome run_sequence(const fs::path& dir, const std::vector<int>& keys,
                     const std::vector<MenuState>& menu, Watchdog* watchdog = nullptr) {
  Outcome out;
  {
    Program p(dir);
    platform::ScriptedTerminal& terminal = p.keys();
    for (int k : keys) terminal.push(k);
    bool at_menu = false;
    int unchanged = 0;
    std::vector<Cell> before;
    terminal.on_present([](const platform::ScreenCells&) {});
    // Called as the program is about to wait for a key: once the sequence is used up, this
    // is where the next key to back out with is chosen. Leaving the queue empty on the
    // main menu ends the run there.
    terminal.on_wait([&](const platform::ScreenCells& s) {
      if (watchdog != nullptr) watchdog->beat();
      if (terminal.keys_left() > 0) return;
      if (std::find(menu.begin(), menu.end(), state_of(p.screen())) != menu.end()) {
        at_menu = true;
        return;
      }
      if (out.backout_keys >= kMaxBackoutKeys) return;
      unchanged = out.backout_keys > 0 && s.cells() == before ? unchanged + 1 : 0;
      before = s.cells();
      terminal.push(kBackout[unchanged % 3]);
      ++out.backout_keys;
    });
    std::optional<int> code;
    try {
      code = shell::run(p.app(), {CORVANE_BINARY_DIR});
    } catch (const platform::ScriptExhausted&) {
    } catch (const std::exception& e) {
      out.failure = std::string("exception: ") + e.what() + "\n" + screen_text(p.screen());
    } catch (...) {
      out.failure = "an exception that is not a std::exception\n" + screen_text(p.screen());
    }
    if (out.failure.empty()) {
      if (code) {
        out.exited = true;
        if (*code != 0)
          out.failure = "exit code " + std::to_string(*code) + " (" + p.rt().exit_note() + ")\n" +
                        screen_text(p.screen());
      } else if (!at_menu) {
        out.failure = "not back on the main menu after " + std::to_string(out.backout_keys) +
                      " keys to back out; the screen:\n" + screen_text(p.screen());
      }
    }
    if (out.failure.empty() && p.screen().window_depth() != 0)
      out.failure = std::to_string(p.screen().window_depth()) + " windows still open at the end";
  }
  if (out.failure.empty()) {
    const std::string files = check_files(dir);
    if (!files.empty()) out.failure = "the files after the sequence:\n" + files;
  }
  return out;
}

// ---------------------------------------------------------------- the runs

std::optional<uint64_t> number_from_env(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return std::nullopt;
  return std::strtoull(v, nullptr, 10);
}

// A round's own seed, well mixed, so that neighbouring rounds share nothing.
uint64_t round_seed(uint64_t seed, uint64_t round) {
  uint64_t z = seed + 0x9E3779B97F4A7C15ull * (round + 1);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

struct Totals {
  uint64_t rounds = 0, sequences = 0, keys = 0, backout_keys = 0, exits = 0;
};

// Notes the sequence about to be typed where a crash cannot take it away.
void log_sequence(const std::string& header, const std::vector<int>& keys) {
  const char* path = std::getenv("CORVANE_KEY_FUZZ_LOG");
  if (path == nullptr || *path == '\0') return;
  std::ofstream log(path, std::ios::trunc);
  log << header << "\nkeys: " << readable(keys) << "\nCORVANE_KEY_FUZZ_KEYS=" << codes(keys)
      << "\n";
}

std::string failure_report(const std::string& where, const std::vector<int>& keys,
                           const Outcome& out) {
  std::ostringstream s;
  s << where << "\n"
    << out.failure << "keys (" << keys.size() << "): " << readable(keys)
    << "\nreplay this sequence in a fresh directory: CORVANE_KEY_FUZZ_KEYS=" << codes(keys) << "\n";
  return s.str();
}

// One round: a fresh directory, then sequences until the count or the deadline.
bool run_round(uint64_t seed, uint64_t round, int sequences,
               std::chrono::steady_clock::time_point deadline, Totals& totals, Watchdog& watchdog) {
  TempDir dir;
  prepare_directory(dir.path);
  if (::testing::Test::HasFatalFailure()) return false;
  const std::vector<MenuState> menu = main_menu_states(dir.path);
  EXPECT_EQ(menu.size(), 7u) << "one main menu screen for each of its seven items";
  ++totals.rounds;
  KeyGenerator generator(round_seed(seed, round));
  for (int i = 0; i < sequences && std::chrono::steady_clock::now() < deadline; ++i) {
    const std::vector<int> keys = generator.sequence();
    const std::string where = "seed " + std::to_string(seed) + " round " + std::to_string(round) +
                              " sequence " + std::to_string(i) +
                              " (replay the round: CORVANE_KEY_FUZZ_SEED=" + std::to_string(seed) +
                              " CORVANE_KEY_FUZZ_ROUND=" + std::to_string(round) + ")";
    log_sequence(where, keys);
    watchdog.typing(failure_report(where, keys, Outcome{}));
    const Outcome out = run_sequence(dir.path, keys, menu, &watchdog);
    ++totals.sequences;
    totals.keys += keys.size();
    totals.backout_keys += out.backout_keys;
    totals.exits += out.exited;
    if (!out.failure.empty()) {
      ADD_FAILURE() << failure_report(where, keys, out);
      return false;
    }
  }
  return true;
}

// One sequence given by its key codes, typed once into a fresh directory: for replaying a
// failure and cutting it down to the keys that matter.
void replay(const char* given) {
  std::vector<int> keys;
  for (std::istringstream in(given); in;) {
    int code;
    if (in >> code) keys.push_back(code);
    in.ignore(1);
  }
  TempDir dir;
  prepare_directory(dir.path);
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  const std::vector<MenuState> menu = main_menu_states(dir.path);
  const Outcome out = run_sequence(dir.path, keys, menu);
  EXPECT_EQ(out.failure, "") << failure_report("the given sequence", keys, out);
  std::cout << keys.size()
            << " keys: " << (out.exited ? "the program ended" : "back on the main menu")
            << " after " << out.backout_keys << " keys to back out" << std::endl;
}

TEST(KeyFuzz, RandomKeysLeaveTheMainMenuAndTheFilesSound) {
  if (const char* given = std::getenv("CORVANE_KEY_FUZZ_KEYS"); given != nullptr && *given)
    return replay(given);
  using clock = std::chrono::steady_clock;
  const auto start = clock::now();
  const uint64_t seed = number_from_env("CORVANE_KEY_FUZZ_SEED").value_or(20261221);
  const std::optional<uint64_t> seconds = number_from_env("CORVANE_KEY_FUZZ_SECONDS");
  // The short run: a fixed number of rounds and sequences, with a deadline well beyond what
  // they take so that a slow machine or a sanitizer build still ends in bounded time.
  const uint64_t first_round = number_from_env("CORVANE_KEY_FUZZ_ROUND").value_or(0);
  // Half under the sanitizers, where every key costs more.
  const uint64_t short_rounds = corvane::testing::sanitized() ? 3 : 6;
  const uint64_t rounds = seconds ? UINT64_MAX : short_rounds;
  const int per_round = seconds ? 150 : 50;
  const auto deadline = start + std::chrono::seconds(seconds.value_or(100));

  Totals totals;
  Watchdog watchdog(std::chrono::seconds(90));
  for (uint64_t r = first_round; r - first_round < rounds && clock::now() < deadline; ++r) {
    std::cout << "round " << r << " seed " << seed << std::endl;
    if (!run_round(seed, r, per_round, deadline, totals, watchdog)) break;
  }
  const double took = std::chrono::duration<double>(clock::now() - start).count();
  std::cout << "key fuzz: seed " << seed << ", " << totals.rounds << " rounds, " << totals.sequences
            << " sequences, " << totals.keys << " keys typed, " << totals.backout_keys
            << " keys to back out, " << totals.exits << " ended by the program, " << took << " s"
            << std::endl;
  EXPECT_GT(totals.sequences, 0u);
}

// Sequences the fuzzer found faults with, cut down to the keys that matter, each typed into
// a fresh directory and checked like a fuzzed one. The faults show under the sanitizers.
TEST(KeyFuzz, SequencesThatOnceFailed) {
  const struct {
    const char* what;
    std::vector<int> keys;
  } cases[] = {
      // Diaz has no company: the new note copies the blank company from the contact, and
      // the trimmed text of a blank field has no characters to copy (records.h put).
      {"a contact note for a contact without a company",
       {key::Enter, key::Down, key::Enter, 'D', 'i', 'a', 'z', key::Enter, key::CtrlN, key::Enter,
        key::Ins}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    prepare_directory(dir.path);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    const Outcome out = run_sequence(dir.path, c.keys, main_menu_states(dir.path));
    EXPECT_EQ(out.failure, "") << c.what << "\n" << failure_report(c.what, c.keys, out);
    EXPECT_FALSE(out.exited) << c.what;
  }
}

// The check after each sequence finds a key out of step with the records, whichever way it
// went wrong: otherwise the run above would prove nothing about the keys.
TEST(KeyFuzz, FileCheckFindsKeysOutOfStepWithTheRecords) {
  const struct {
    const char* what;
    const char* file;
    const char* sql;
  } cases[] = {
      {"an entry with a stale value", "CONTACT.KEY",
       "UPDATE KEY_NAME SET value = X'5A5A' WHERE record = 1"},
      {"an entry for no record", "CONTACT.KEY", "INSERT INTO KEY_COMP VALUES (X'41', 99)"},
      {"an entry missing", "NOTEBOOK.KEY", "DELETE FROM KEY_DESC WHERE record = 2"},
      {"an entry on the wrong record", "APPOINT.KEY", "UPDATE KEY_DATE SET record = 7"},
      {"a record changed behind its keys", "CONTACT.DAT",
       "UPDATE records SET NAME = 'Zed' WHERE RECNO = 3"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    prepare_directory(dir.path);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    ASSERT_EQ(check_files(dir.path), "") << c.what;
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((dir.path / c.file).c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, c.sql, nullptr, nullptr, nullptr), SQLITE_OK)
        << c.what << ": " << sqlite3_errmsg(db);
    sqlite3_close(db);
    EXPECT_NE(check_files(dir.path), "") << c.what;
  }
}

}  // namespace
}  // namespace corvane::testing
