// Start-up on damaged and hostile files. Each of the seven data and key files, the control
// file and the help file is damaged in many ways (cut short, bytes overwritten, emptied, a
// sound database of another schema, triggers and views, texts with control characters and
// escape sequences, very long texts, values of the wrong type), and the program is started
// on it in-process. Every start must end in one of the ways the program knows: the main
// menu (the keys rebuilt where they were out of step), the stop box naming the file and a
// known error text, or the fatal-error report; never a crash, a hang or a write to the
// damaged file before the user does anything. Every screen seen must reach the terminal as
// glyphs alone.
//
// Each file gets every kind of damage once, its details from a fixed seed, so a failure
// names a variant that repeats. CORVANE_DAMAGED_VARIANTS=N hunts instead: N variants per
// file of kinds and details drawn at random (from a fixed seed too), as a longer run by hand.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../shell/scenario.h"
#include "data/records.h"
#include "platform/files/errors.h"
#include "platform/io/keys.h"
#include "platform/io/terminal_paint.h"
#include "platform/ui/help.h"

namespace corvane::testing {
namespace {

namespace key = platform::key;
using platform::Cell;

// ---------------------------------------------------------------- files

std::string read_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_bytes(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

struct Stamp {
  bool exists = false;
  std::string bytes;
  timespec mtime{};
  bool operator==(const Stamp& o) const {
    return exists == o.exists && bytes == o.bytes && mtime.tv_sec == o.mtime.tv_sec &&
           mtime.tv_nsec == o.mtime.tv_nsec;
  }
};

Stamp stamp(const fs::path& p) {
  Stamp s;
  struct stat st;
  if (::lstat(p.c_str(), &st) != 0) return s;
  s.exists = true;
  s.mtime = st.st_mtim;
  if (S_ISREG(st.st_mode)) s.bytes = read_bytes(p);
  return s;
}

// Runs SQL on a database file with the default VFS; the error text, empty on success.
std::string run_sql(const fs::path& file, const std::string& sql) {
  sqlite3* db = nullptr;
  std::string error;
  if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) {
    error = sqlite3_errmsg(db);
  } else {
    char* msg = nullptr;
    // A scratch copy: no need to wait for the disk.
    const std::string all = "PRAGMA synchronous=OFF; PRAGMA journal_mode=MEMORY;" + sql;
    if (sqlite3_exec(db, all.c_str(), nullptr, nullptr, &msg) != SQLITE_OK)
      error = msg ? msg : "error";
    sqlite3_free(msg);
  }
  sqlite3_close(db);
  return error;
}

// Runs SQL on a database held in memory (the bytes of a file), giving its bytes after.
std::string run_sql_in_memory(const std::string& bytes, const std::string& sql, std::string& out) {
  sqlite3* db = nullptr;
  std::string error;
  sqlite3_open(":memory:", &db);
  auto* buf = static_cast<unsigned char*>(sqlite3_malloc64(bytes.size()));
  std::memcpy(buf, bytes.data(), bytes.size());
  if (sqlite3_deserialize(db, "main", buf, static_cast<sqlite3_int64>(bytes.size()),
                          static_cast<sqlite3_int64>(bytes.size()),
                          SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_RESIZEABLE) !=
      SQLITE_OK) {
    error = sqlite3_errmsg(db);
  } else {
    char* msg = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &msg) != SQLITE_OK)
      error = msg ? msg : "error";
    sqlite3_free(msg);
    sqlite3_int64 size = 0;
    unsigned char* data = sqlite3_serialize(db, "main", &size, 0);
    if (data) out.assign(reinterpret_cast<const char*>(data), static_cast<size_t>(size));
    sqlite3_free(data);
  }
  sqlite3_close(db);
  return error;
}

// The columns of a table (name, declared type), read from a database file.
std::vector<std::pair<std::string, std::string>> columns_of(const fs::path& file,
                                                            const std::string& table) {
  std::vector<std::pair<std::string, std::string>> out;
  sqlite3* db = nullptr;
  sqlite3_open(file.c_str(), &db);
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, ("PRAGMA table_info(\"" + table + "\")").c_str(), -1, &st, nullptr) ==
      SQLITE_OK)
    while (sqlite3_step(st) == SQLITE_ROW)
      out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)),
                       reinterpret_cast<const char*>(sqlite3_column_text(st, 2)));
  sqlite3_finalize(st);
  sqlite3_close(db);
  return out;
}

std::vector<std::string> tables_of(const fs::path& file) {
  std::vector<std::string> out;
  sqlite3* db = nullptr;
  sqlite3_open(file.c_str(), &db);
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT name FROM sqlite_schema WHERE type='table'", -1, &st,
                         nullptr) == SQLITE_OK)
    while (sqlite3_step(st) == SQLITE_ROW)
      out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
  sqlite3_finalize(st);
  sqlite3_close(db);
  return out;
}

// ---------------------------------------------------------------- the terminal's view

// What the painter sends for a screen must be glyphs and the escape sequences of cursor
// moves, colours and the line-drawing set: never a control byte of its own, nor a C1
// control. Returns what is wrong, or nothing.
std::string control_bytes_in(const std::string& out) {
  for (size_t i = 0; i < out.size();) {
    const unsigned char b = static_cast<unsigned char>(out[i]);
    if (b == 0x1b) {
      if (i + 1 < out.size() && out[i + 1] == '[') {
        size_t j = i + 2;
        while (j < out.size() && static_cast<unsigned char>(out[j]) >= 0x20 &&
               static_cast<unsigned char>(out[j]) <= 0x3f)
          ++j;
        if (j >= out.size() || out[j] < 0x40 || out[j] > 0x7e)
          return "broken CSI sequence at " + std::to_string(i);
        i = j + 1;
        continue;
      }
      if (i + 2 < out.size() && (out[i + 1] == '(' || out[i + 1] == ')')) {
        i += 3;
        continue;
      }
      return "a bare ESC at " + std::to_string(i);
    }
    if (b < 0x20 || b == 0x7f) return "control byte " + std::to_string(b);
    if (b == 0xc2 && i + 1 < out.size()) {
      const unsigned char n = static_cast<unsigned char>(out[i + 1]);
      if (n >= 0x80 && n <= 0x9f) return "C1 control " + std::to_string(n);
    }
    ++i;
  }
  return "";
}

std::string paint_problems(const std::vector<Cell>& cells) {
  static const platform::TerminalCodes kCodes[] = {platform::xterm_codes(true),
                                                   platform::xterm_codes(false)};
  for (const platform::TerminalCodes& codes : kCodes) {
    const bool utf8 = codes.utf8;
    platform::Painter painter(codes);
    painter.invalidate();
    std::string out;
    painter.update(cells, true, 1, 1, platform::kScreenRows, platform::kScreenCols, out);
    if (std::string why = control_bytes_in(out); !why.empty())
      return std::string(utf8 ? "utf8: " : "line drawing: ") + why;
  }
  return "";
}

// Control bytes in cells, escape sequences among them, go out as their code page 437 glyphs.
TEST(DamagedTerminal, ThePainterSendsControlBytesAsGlyphs) {
  std::vector<Cell> cells(platform::kScreenRows * platform::kScreenCols);
  for (size_t i = 0; i < cells.size(); ++i) {
    cells[i].ch = static_cast<uint8_t>(i % 256);
    cells[i].attr = static_cast<uint8_t>((i / 256) * 37);
  }
  // An escape sequence as a data file could hold it, cell by cell.
  const std::string seq =
      "\x1b[2J\x1b]0;owned\x07\x1b[31m\r\n\b\x9b"
      "6n";
  for (size_t i = 0; i < seq.size(); ++i) cells[80 * 3 + i].ch = static_cast<uint8_t>(seq[i]);
  EXPECT_EQ(paint_problems(cells), "");

  platform::Painter painter(platform::xterm_codes(true));
  painter.invalidate();
  std::string out;
  painter.update(cells, false, 1, 1, platform::kScreenRows, platform::kScreenCols, out);
  // The escape byte shows as the left arrow of code page 437, the bell as its bullet.
  EXPECT_NE(out.find("\xe2\x86\x90[2J\xe2\x86\x90]0;owned\xe2\x80\xa2"), std::string::npos);
}

// ---------------------------------------------------------------- the fixture

enum class Outcome { MainMenu, StopBox, FatalReport, Help, Unknown };
const char* name_of(Outcome o) {
  switch (o) {
    case Outcome::MainMenu:
      return "main menu";
    case Outcome::StopBox:
      return "stop box";
    case Outcome::FatalReport:
      return "fatal report";
    case Outcome::Help:
      return "help window";
    default:
      return "unknown";
  }
}

// The files of a small sound run, in memory.
struct Pristine {
  std::map<std::string, std::string> bytes;  // file name -> contents
  std::map<std::string, std::vector<std::pair<std::string, std::string>>> records_columns;
  std::map<std::string, std::vector<std::string>> key_tables;
};

const char* const kFiles[] = {"CONTACT.DAT", "CONTACT.KEY", "NOTEBOOK.DAT", "NOTEBOOK.KEY",
                              "APPOINT.DAT", "APPOINT.KEY", "CONTROL.DAT",  "CORVANE.HLP"};

// The display name the stop box gives for a file.
std::string display_name(const std::string& file) {
  return file.substr(0, file.find('.'));
}

// Writes a small sound set of files into dir.
void make_pristine(const fs::path& dir) {
  fs::copy_file(delivered_control(), dir / "CONTROL.DAT");
  fs::copy_file(fs::path(CORVANE_SOURCE_DIR) / "help" / "CORVANE.HLP", dir / "CORVANE.HLP");
  {
    Program p(dir);
    p.keys().push(key::CtrlEsc);
    ASSERT_EQ(p.run(), 0);
  }
  data::Files f(dir);
  ASSERT_TRUE(f.open_all());
  for (const char* name : {"ADAMS", "BAKER"}) {
    f.contact.clear();
    data::put(f.CON.NAME, name);
    data::put(f.CON.COMPANY, "ACME");
    data::put(f.CON.CITY, "Leeds");
    f.CON.NEXT_CALLD = platform::make_date(12, 21, 2026);
    f.contact.add();
    ASSERT_EQ(f.contact.error_code(), 0) << f.contact.error_text();
  }
  f.notebook.clear();
  data::put(f.NTE.DESCRIPTION, "Call back");
  data::put(f.NTE.NAME, "ADAMS");
  data::put(f.NTE.NOTE_TYPE, "G");
  data::put(f.NTE.NOTES, "First line of the note");
  f.NTE.DATE = platform::make_date(12, 21, 2026);
  f.notebook.add();
  ASSERT_EQ(f.notebook.error_code(), 0) << f.notebook.error_text();
  f.appoint.clear();
  f.APP.DATE = platform::make_date(12, 21, 2026);
  data::put(f.APP.DAILY[9], "Dentist");
  f.appoint.add();
  ASSERT_EQ(f.appoint.error_code(), 0) << f.appoint.error_text();
  f.close_all();
}

// The keys that take the program from the main menu to where the damaged file is read.
std::vector<int> keys_for(const std::string& file) {
  if (file.rfind("CONTACT", 0) == 0) return {key::Enter, key::Enter};  // contacts by date
  if (file.rfind("NOTEBOOK", 0) == 0) return {key::Down, key::Down, key::Enter, key::Enter};
  if (file.rfind("APPOINT", 0) == 0) return {key::Down, key::Enter};  // the calendar
  if (file == "CORVANE.HLP") return {key::F1};
  return {};
}

// ---------------------------------------------------------------- the damage

std::string escape_text(std::mt19937& rng) {
  static const char* const kNasty[] = {
      "\x1b[2J\x1b[H",
      "\x1b]0;title\x07",
      "\x1b[31;1mred",
      "\r\n\t\b\f\v",
      "\x1b"
      "c",
      "\x9b"
      "6n",
      "\x07\x07\x07",
      "a\x00"
      "b",
      "\x1bP+q544e\x1b\\",
      "\x7f\x7f",
      "\xc2\x9b"
      "31m",
      "\xe2\x80\xae"
      "rtl",
  };
  std::string t;
  const int parts = static_cast<int>(rng() % 4) + 1;
  for (int i = 0; i < parts; ++i) {
    const char* n = kNasty[rng() % std::size(kNasty)];
    t += std::string(n, n == kNasty[7] ? 3 : std::strlen(n));
  }
  return t;
}

std::string sql_text(const std::string& t) {
  std::string hex = "CAST(x'";
  static const char* digits = "0123456789abcdef";
  for (unsigned char c : t) {
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  return hex + "' AS TEXT)";
}

std::string q(const std::string& name) {
  return "\"" + name + "\"";
}

// Drops STRICT for the SQL in `change`, then puts the table's text back, so that values of
// the wrong type end up in a table that still reads as ours.
std::string without_strict(const std::string& table, const std::string& change) {
  return "CREATE TEMP TABLE saved AS SELECT sql FROM sqlite_schema WHERE name = '" + table +
         "';PRAGMA writable_schema=ON;"
         "UPDATE sqlite_schema SET sql = replace(replace(replace(sql, ', STRICT', ''), "
         "') STRICT', ')'), ' NOT NULL', '') WHERE name = '" +
         table + "';PRAGMA writable_schema=RESET;" + change +
         ";PRAGMA writable_schema=ON;"
         "UPDATE sqlite_schema SET sql = (SELECT sql FROM temp.saved) WHERE name = '" +
         table + "';PRAGMA writable_schema=RESET;";
}

// The kinds of damage to a database file, as SQL on a copy of the sound file: to a data
// file (its records, layout and meta tables) and to a key file.
constexpr int kDataDamageKinds = 17, kKeyDamageKinds = 14;

// Damage of one kind (0 .. the count above less one) to a database file, as SQL.
std::string database_damage(const std::string& file, const Pristine& p, std::mt19937& rng,
                            int kind) {
  const bool is_key = file.size() > 4 && file.substr(file.size() - 4) == ".KEY";
  auto pick = [&](size_t n) { return rng() % n; };
  if (!is_key) {
    const auto& cols = p.records_columns.at(file);
    std::vector<std::string> text_cols, int_cols;
    for (const auto& [name, type] : cols) {
      if (name == "RECNO") continue;
      (type == "TEXT" ? text_cols : int_cols).push_back(name);
    }
    const std::string tc = text_cols.empty() ? "RECNO" : text_cols[pick(text_cols.size())];
    const std::string ic = int_cols.empty() ? tc : int_cols[pick(int_cols.size())];
    const int long_len[] = {200, 20000, 1100000};
    switch (kind) {
      case 0:
        return "CREATE TABLE extra(x)";
      case 1:
        return "DROP TABLE layout";
      case 2:
        return "DROP TABLE meta";
      case 3:
        return "CREATE VIEW v AS SELECT * FROM records";
      case 4:
        return "CREATE TRIGGER t AFTER INSERT ON records BEGIN DELETE FROM records; END";
      case 5:
        return "UPDATE layout SET type = 'LONG' WHERE position = " + std::to_string(1 + pick(3));
      case 6:
        return "DELETE FROM layout WHERE position = (SELECT max(position) FROM layout)";
      case 7:
        return "UPDATE meta SET value = value + " + std::to_string(1 + pick(5));
      case 8:
        return "DELETE FROM meta";
      case 9:
        return "ALTER TABLE records ADD COLUMN extra TEXT NOT NULL DEFAULT ''";
      case 10:
        return "CREATE INDEX junk ON records(RECNO)";
      case 11:
        return "UPDATE records SET " + q(tc) + " = " + sql_text(escape_text(rng));
      case 12:
        return "UPDATE records SET " + q(tc) + " = substr(replace(hex(zeroblob(" +
               std::to_string(long_len[pick(3)]) + ")), '0', 'W'), 1, " +
               std::to_string(long_len[pick(3)]) + ")";
      case 13: {
        const char* wrong[] = {
            "'text'", "x'00ff'", "NULL", "1.5", "9223372036854775807", "-9223372036854775808"};
        return without_strict("records", "UPDATE records SET " + q(pick(2) ? ic : tc) + " = " +
                                             wrong[pick(std::size(wrong))]);
      }
      case 14:
        return "UPDATE records SET " + q(tc) + " = CAST(x'fffe80c0af' AS TEXT)";
      case 15: {
        const char* recno[] = {"0", "-1", "2147483648", "9223372036854775807"};
        return "UPDATE records SET RECNO = " + std::string(recno[pick(4)]) +
               " WHERE RECNO = (SELECT max(RECNO) FROM records)";
      }
      default:
        return "DELETE FROM records WHERE RECNO = 1";
    }
  }
  const auto& tables = p.key_tables.at(file);
  const std::string kt = tables[pick(tables.size())];
  switch (kind) {
    case 0:
      return "DELETE FROM " + q(kt);
    case 1:
      return "INSERT INTO " + q(kt) + " VALUES(randomblob(" + std::to_string(pick(80)) + "), " +
             std::to_string(pick(5)) + ")";
    case 2:
      return "INSERT INTO " + q(kt) + " SELECT value, record + 1000 FROM " + q(kt);
    case 3:
      return "UPDATE meta SET value = value + 1";
    case 4:
      return "DELETE FROM meta";
    case 5:
      return "DROP TABLE key_declarations";
    case 6:
      return "UPDATE key_declarations SET components = 'NAME STRING(3)'";
    case 7:
      return "CREATE TRIGGER t AFTER DELETE ON " + q(kt) + " BEGIN DELETE FROM meta; END";
    case 8:
      return "CREATE VIEW v AS SELECT * FROM meta";
    case 9:
      return "CREATE TABLE extra(x)";
    case 10:
      return "DROP TABLE " + q(kt);
    case 11:
      return without_strict(kt, "UPDATE " + q(kt) + " SET value = " +
                                    (pick(2) ? std::string("'text'") : std::string("1.5")));
    case 12:
      return "UPDATE " + q(kt) + " SET value = zeroblob(" + std::to_string(pick(100000)) + ")";
    default:
      return "UPDATE OR IGNORE " + q(kt) +
             " SET record = " + std::to_string(static_cast<int>(pick(7)) - 3);
  }
}

// Damage at the byte level, of one kind: cut short, emptied, bytes overwritten, the first
// pages overwritten, a run of zeros or 0xff bytes.
constexpr int kByteDamageKinds = 5;
std::string byte_damage(const std::string& good, std::mt19937& rng, int kind) {
  std::string s = good;
  auto pick = [&](size_t n) { return n ? rng() % n : 0; };
  switch (kind) {
    case 0:
      s.resize(pick(good.size()));
      break;
    case 1:
      return "";
    case 2: {
      const int n = 1 + static_cast<int>(pick(16));
      for (int i = 0; i < n && !s.empty(); ++i) s[pick(s.size())] = static_cast<char>(rng());
      break;
    }
    case 3: {  // the header and the first pages matter most
      const size_t at = pick(std::min<size_t>(s.size(), 8192));
      const size_t len = std::min<size_t>(s.size() - at, 1 + pick(64));
      for (size_t i = 0; i < len; ++i) s[at + i] = static_cast<char>(rng());
      break;
    }
    default: {
      const size_t at = pick(s.size());
      const size_t len = std::min<size_t>(s.size() - at, 1 + pick(512));
      const char fill = pick(2) ? '\0' : '\xff';
      for (size_t i = 0; i < len; ++i) s[at + i] = fill;
    }
  }
  return s;
}

// A help file made of hostile lines, of one kind (byte damage aside).
constexpr int kHelpDamageKinds = 4;
std::string help_damage(std::mt19937& rng, int kind) {
  auto pick = [&](size_t n) { return n ? rng() % n : 0; };
  switch (kind) {
    case 0: {  // escape sequences and control characters in the main menu's topic
      std::string t = "[HLP_MAIN]\n";
      for (int i = 0; i < 30; ++i) t += escape_text(rng) + "\n";
      return t;
    }
    case 1: {  // very long lines and words
      std::string t = "[HLP_MAIN]\n" + std::string(1 + pick(200000), 'x') + "\n";
      t += std::string(1 + pick(5000), ' ') + "word\n" + std::string(pick(3000), '\t') + "t\n";
      return t;
    }
    case 2: {  // invalid UTF-8 and stray brackets
      std::string t = "[HLP_MAIN\n[]\n[[HLP_MAIN]]\n[HLP_MAIN]\n";
      for (int i = 0; i < 40; ++i) t += static_cast<char>(0x80 + pick(0x80));
      return t + "\n\xed\xa0\x80\xf4\x90\x80\x80\xc0\xaf\n";
    }
    default: {  // many topics, many lines
      std::string t;
      const int n = 1 + static_cast<int>(pick(3000));
      for (int i = 0; i < n; ++i) t += "[T" + std::to_string(pick(500)) + "]\nline\n";
      t += "[HLP_MAIN]\n";
      for (int i = 0; i < n; ++i) t += "l " + std::to_string(i) + "\n";
      return t;
    }
  }
}

// ---------------------------------------------------------------- running one variant

// Aborts the test run, naming the variant, when a start takes far too long: a hang must
// fail with a name rather than stall the suite.
class Watchdog {
 public:
  explicit Watchdog(std::chrono::seconds limit) : limit_(limit), thread_([this] { watch(); }) {}
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> g(m_);
      done_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  void start(std::string label) {
    std::lock_guard<std::mutex> g(m_);
    label_ = std::move(label);
    ++generation_;
  }

 private:
  // Looks once a second; a start counts as stuck when the same one is seen for `limit`.
  void watch() {
    std::unique_lock<std::mutex> g(m_);
    uint64_t seen = generation_;
    auto since = std::chrono::steady_clock::now();
    while (!cv_.wait_for(g, std::chrono::seconds(1), [&] { return done_; })) {
      const auto now = std::chrono::steady_clock::now();
      if (generation_ != seen) {
        seen = generation_;
        since = now;
      } else if (now - since > limit_) {
        std::cerr << "damaged files: no progress in " << limit_.count() << " s on " << label_
                  << std::endl;
        std::abort();
      }
    }
  }
  std::chrono::seconds limit_;
  std::mutex m_;
  std::condition_variable cv_;
  bool done_ = false;
  uint64_t generation_ = 0;
  std::string label_;
  std::thread thread_;
};

// The stop box the start-up shows for a file that cannot be opened.
bool stop_box_for(const Snapshot& s, const std::string& file, std::string& error_text) {
  if (!s.contains("Program Stop")) return false;
  const std::string lead = "'Cannot Open " + display_name(file) + " - Error: ";
  for (int r = 1; r <= 25; ++r) {
    const std::string row = s.row(r);
    const size_t at = row.find(lead);
    if (at == std::string::npos) continue;
    const size_t end = row.find('\'', at + lead.size());
    if (end == std::string::npos) return false;
    error_text = row.substr(at + lead.size(), end - at - lead.size());
    return true;
  }
  return false;
}

// The stop box cuts a long message to its width: the text shown is the start of one.
bool known_error_text(const std::string& text) {
  for (int code = 1; code < 100; ++code)
    if (!text.empty() && platform::error_text(code).substr(0, text.size()) == text) return true;
  return false;
}

class DamagedFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    make_pristine(source.path);
    if (HasFatalFailure()) return;
    for (const char* f : kFiles) pristine.bytes[f] = read_bytes(source.path / f);
    for (const char* f : {"CONTACT.DAT", "NOTEBOOK.DAT", "APPOINT.DAT", "CONTROL.DAT"})
      pristine.records_columns[f] = columns_of(source.path / f, "records");
    for (const char* f : {"CONTACT.KEY", "NOTEBOOK.KEY", "APPOINT.KEY"}) {
      for (const std::string& t : tables_of(source.path / f))
        if (t != "meta" && t != "key_declarations") pristine.key_tables[f].push_back(t);
    }
    old_cwd = fs::current_path();
    // The help file is looked for in the current directory first.
    fs::current_path(work.path);
    if (const char* n = std::getenv("CORVANE_DAMAGED_VARIANTS"))
      hunt_variants = std::max(1, std::atoi(n));
  }
  void TearDown() override {
    if (!old_cwd.empty()) fs::current_path(old_cwd);
  }

  // Puts the sound files back in the work directory and clears what a run left.
  void restore() {
    for (const auto& entry : fs::directory_iterator(work.path)) {
      const std::string name = entry.path().filename().string();
      if (!pristine.bytes.count(name)) fs::remove_all(entry.path());
    }
    for (const auto& [name, bytes] : pristine.bytes) {
      const fs::path p = work.path / name;
      struct stat st;
      if (::lstat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
          static_cast<size_t>(st.st_size) == bytes.size() && read_bytes(p) == bytes)
        continue;
      std::error_code ec;
      fs::remove_all(p, ec);
      write_bytes(p, bytes);
    }
  }

  // One kind of damage: at the byte level, to the database, or hostile help text.
  struct Damage {
    enum Level { Bytes, Database, HelpText } level;
    int kind;
  };
  static int kinds_at(const std::string& file, Damage::Level level) {
    if (level == Damage::Bytes) return kByteDamageKinds;
    if (level == Damage::HelpText) return kHelpDamageKinds;
    return file.find(".KEY") != std::string::npos ? kKeyDamageKinds : kDataDamageKinds;
  }
  // Every kind of damage that fits `file`, each once.
  static std::vector<Damage> every_damage(const std::string& file) {
    const Damage::Level second = file == "CORVANE.HLP" ? Damage::HelpText : Damage::Database;
    std::vector<Damage> all;
    for (Damage::Level level : {Damage::Bytes, second})
      for (int k = 0; k < kinds_at(file, level); ++k) all.push_back({level, k});
    return all;
  }
  // A kind drawn at random: half of them at the byte level.
  static Damage random_damage(const std::string& file, std::mt19937& rng) {
    const Damage::Level level = rng() % 2 == 0 ? Damage::Bytes
                                : file == "CORVANE.HLP" ? Damage::HelpText
                                                        : Damage::Database;
    return {level, static_cast<int>(rng() % kinds_at(file, level))};
  }

  // The contents of `file` with damage d, its details drawn from rng.
  std::string damaged(const std::string& file, Damage d, std::mt19937& rng, std::string& how) {
    const std::string& good = pristine.bytes.at(file);
    if (d.level == Damage::Bytes) {
      how = "bytes, kind " + std::to_string(d.kind);
      return byte_damage(good, rng, d.kind);
    }
    if (d.level == Damage::HelpText) {
      how = "help text, kind " + std::to_string(d.kind);
      return help_damage(rng, d.kind);
    }
    how = database_damage(file, pristine, rng, d.kind);
    std::string out;
    const std::string error = run_sql_in_memory(good, how, out);
    EXPECT_EQ(error, "") << file << ": the damage itself failed: " << how;
    return out;
  }

  struct Tally {
    std::map<std::string, int> outcomes;  // "outcome: detail" -> count
    int variants = 0;
  };

  // Starts the program on the work directory with `file` as it is now; checks the outcome
  // and that the file was not written.
  void start_and_check(const std::string& file, const std::string& label, Tally& tally) {
    const fs::path path = work.path / file;
    const Stamp before = stamp(path);
    std::map<std::string, Stamp> others;
    for (const char* f : kFiles)
      if (f != file) others[f] = stamp(work.path / f);

    Program p(work.path);
    for (int k : keys_for(file)) p.keys().push(k);
    const std::optional<int> rc = p.run();

    bool rebuilt = false;
    for (const Snapshot& s : p.presents())
      if (s.contains("REBUILDING KEY FILES FOR")) rebuilt = true;
    ASSERT_FALSE(p.waits().empty()) << label << ": the program never waited for a key";
    const Snapshot& last = p.waits().back();
    Outcome outcome = Outcome::Unknown;
    std::string detail;
    bool saw_main_menu = false;
    for (const Snapshot& s : p.waits())
      if (s.contains("Corvane - Personal Contact Organizer")) saw_main_menu = true;
    if (last.contains("Program Halt")) {
      outcome = Outcome::FatalReport;
      for (int r = 10; r <= 16 && detail.empty(); ++r) {
        const std::string row = last.row(r);
        const size_t at = row.find("Error ");
        if (at == std::string::npos) continue;
        detail = row.substr(at, row.find("  ", at) - at);
      }
    } else if (std::string text; stop_box_for(last, file, text)) {
      outcome = Outcome::StopBox;
      detail = text;
      EXPECT_TRUE(known_error_text(text)) << label << ": stop box with \"" << text << "\"";
    } else if (file == "CORVANE.HLP" && last.text(4, 39, 4) == "Help") {
      outcome = Outcome::Help;
    } else if (saw_main_menu) {
      outcome = Outcome::MainMenu;
    }
    EXPECT_NE(outcome, Outcome::Unknown) << label << ": the run ended on\n"
                                         << [&] {
                                              std::string s;
                                              for (int r = 1; r <= 25; ++r) s += last.row(r) + "\n";
                                              return s;
                                            }();
    if (outcome == Outcome::FatalReport) {
      EXPECT_TRUE(!rc || *rc == 255) << label;
    } else {
      EXPECT_FALSE(rc.has_value()) << label << ": ended with " << rc.value_or(-1);
    }
    if (rebuilt) detail += detail.empty() ? "keys rebuilt" : ", keys rebuilt";
    ++tally.outcomes[std::string(name_of(outcome)) + (detail.empty() ? "" : ": " + detail)];
    ++tally.variants;

    // The damaged file is as it was, unless it is a key file that was rebuilt.
    const bool key_file = file.find(".KEY") != std::string::npos;
    if (!(key_file && rebuilt)) {
      EXPECT_TRUE(stamp(path) == before)
          << label << ": the damaged file was written (" << name_of(outcome) << ")";
    }
    for (const auto& [name, s] : others) {
      if (name.find(".KEY") != std::string::npos && rebuilt) continue;
      EXPECT_TRUE(stamp(work.path / name) == s) << label << ": " << name << " was written";
    }
    for (const auto& entry : fs::directory_iterator(work.path)) {
      const std::string n = entry.path().filename().string();
      EXPECT_EQ(n.find(".new"), std::string::npos) << label << ": left behind " << n;
    }
    // Every screen the damage reached ends in the last one waited on.
    const std::string why = paint_problems(last.cells);
    ASSERT_EQ(why, "") << label << ": the terminal would get " << why;
  }

  void run_file(const std::string& file, uint32_t seed) {
    Tally tally;
    Watchdog dog(std::chrono::seconds(60));
    const std::vector<Damage> table = every_damage(file);
    const int runs = hunt_variants > 0 ? hunt_variants : static_cast<int>(table.size());
    for (int i = 0; i < runs && !HasFailure(); ++i) {
      std::mt19937 rng(seed + static_cast<uint32_t>(i) * 7919u);
      const Damage d = hunt_variants > 0 ? random_damage(file, rng) : table[i];
      std::string how;
      const std::string bytes = damaged(file, d, rng, how);
      restore();
      write_bytes(work.path / file, bytes);
      const std::string label = file + " variant " + std::to_string(i) + " (" + how.substr(0, 160) +
                                ", " + std::to_string(bytes.size()) + " bytes)";
      dog.start(label);
      start_and_check(file, label, tally);
    }
    std::cout << file << ": " << tally.variants << " variants\n";
    for (const auto& [what, count] : tally.outcomes)
      std::cout << "  " << count << "  " << what << "\n";
  }

  TempDir source, work;
  Pristine pristine;
  fs::path old_cwd;
  int hunt_variants = 0;  // 0: every kind of damage once
};

// The disk that CONTACT.DAT or NOTEBOOK.DAT links to is not mounted: the stop box says the
// path is not there, the link and the key file stay as they were, and once the disk is back
// the program starts on the user's records.
TEST_F(DamagedFiles, ADanglingLinkStopsAndTheRecordsComeBack) {
  for (const char* stem : {"CONTACT", "NOTEBOOK"}) {
    restore();
    const fs::path disk = source.path / "disk", away = source.path / "away";
    fs::create_directories(disk);
    const std::string dat = std::string(stem) + ".DAT", key = std::string(stem) + ".KEY";
    fs::rename(work.path / dat, disk / dat);
    fs::create_symlink(disk / dat, work.path / dat);
    fs::rename(disk, away);
    const Stamp key_before = stamp(work.path / key);
    {
      Program p(work.path);
      p.keys().push({key::Enter, key::Enter});
      EXPECT_FALSE(p.run()) << stem;
      ASSERT_FALSE(p.waits().empty());
      std::string text;
      EXPECT_TRUE(stop_box_for(p.waits().back(), dat, text)) << stem;
      EXPECT_EQ(text, "PATH NOT FOUND") << stem;
    }
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(work.path / dat))) << stem;
    EXPECT_TRUE(stamp(work.path / key) == key_before) << stem;
    fs::rename(away, disk);
    {
      Program p(work.path);
      p.keys().push(key::CtrlEsc);
      EXPECT_EQ(p.run(), 0) << stem;
    }
    EXPECT_TRUE(read_bytes(disk / dat) == pristine.bytes.at(dat)) << stem;
    fs::remove(work.path / dat);
    fs::remove_all(disk);
  }
}

// A sound data file in UTF-16 is refused with the stop box before any key file is made.
TEST_F(DamagedFiles, AUtf16DataFileStopsBeforeAKeyFileIsMade) {
  restore();
  // The records table of CONTACT.DAT, rebuilt in UTF-16 with the same schema and rows.
  const fs::path u16 = source.path / "u16.db";
  std::string sql = "PRAGMA encoding='UTF-16le';";
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((work.path / "CONTACT.DAT").c_str(), &db), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT sql FROM sqlite_schema WHERE sql IS NOT NULL", -1, &st,
                                 nullptr),
              SQLITE_OK);
    while (sqlite3_step(st) == SQLITE_ROW)
      sql += std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))) + ";";
    sqlite3_finalize(st);
    ASSERT_EQ(sqlite3_prepare_v2(db,
                                 "SELECT 'INSERT INTO layout VALUES(' || position || ',' || "
                                 "quote(field) || ',' || quote(type) || ',' || count || ');' "
                                 "FROM layout UNION ALL SELECT 'INSERT INTO meta VALUES(' || "
                                 "quote(name) || ',' || value || ');' FROM meta",
                                 -1, &st, nullptr),
              SQLITE_OK);
    while (sqlite3_step(st) == SQLITE_ROW)
      sql += reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    sqlite3_finalize(st);
    sqlite3_close(db);
  }
  ASSERT_EQ(run_sql(u16, sql), "");
  fs::rename(u16, work.path / "CONTACT.DAT");
  fs::remove(work.path / "CONTACT.KEY");  // as if it had been lost: the keys would be rebuilt
  const Stamp before = stamp(work.path / "CONTACT.DAT");
  Program p(work.path);
  EXPECT_FALSE(p.run());
  ASSERT_FALSE(p.waits().empty());
  std::string text;
  EXPECT_TRUE(stop_box_for(p.waits().back(), "CONTACT.DAT", text));
  EXPECT_EQ(text, "INVALID DATA FILE");
  EXPECT_TRUE(stamp(work.path / "CONTACT.DAT") == before);
  EXPECT_FALSE(fs::exists(work.path / "CONTACT.KEY"));
  EXPECT_FALSE(fs::exists(work.path / "CONTACT.KEY.new"));
}

// F1 on the main menu with a help file that is a FIFO, a device, a directory or too large:
// at once the window that says the help file was not found.
TEST_F(DamagedFiles, F1WithAHelpFileThatIsNoFileSaysItWasNotFound) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
  } cases[] = {
      {"a FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
      {"a link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }},
      {"a directory", [](const fs::path& p) { fs::create_directory(p); }},
      {"too large",
       [](const fs::path& p) {
         write_bytes(p, "[HLP_MAIN]\nbig\n");
         fs::resize_file(p, static_cast<uintmax_t>(platform::kMaxHelpBytes) + 1);
       }},
  };
  for (const Case& c : cases) {
    restore();
    fs::remove(work.path / "CORVANE.HLP");
    c.make(work.path / "CORVANE.HLP");
    Watchdog dog(std::chrono::seconds(30));
    dog.start(std::string("F1 with ") + c.name);
    Program p(work.path);
    p.keys().push(key::F1);
    EXPECT_FALSE(p.run()) << c.name;
    ASSERT_FALSE(p.waits().empty()) << c.name;
    const Snapshot& last = p.waits().back();
    EXPECT_EQ(last.text(4, 39, 4), "Help") << c.name;
    EXPECT_TRUE(last.contains("No help is available for HLP_MAIN.")) << c.name;
    EXPECT_TRUE(last.contains("The help file CORVANE.HLP was not")) << c.name;
  }
}

// A data file someone switched to write-ahead logging (the sqlite3 shell can), with a change
// still in its log: the start-up puts it back to the rollback journal the key file needs, and
// the change is kept.
TEST_F(DamagedFiles, AWriteAheadLogDataFileKeepsItsLoggedChange) {
  restore();
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((work.path / "CONTACT.DAT").c_str(), &db), SQLITE_OK);
    // Closing must leave the change in the log, as a crash of another program would.
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    ASSERT_EQ(sqlite3_exec(db,
                           "PRAGMA journal_mode=WAL; UPDATE records SET CITY = 'York' "
                           "WHERE RECNO = 1",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
  }
  ASSERT_TRUE(fs::exists(work.path / "CONTACT.DAT-wal"));
  {
    Program p(work.path);
    p.keys().push(key::CtrlEsc);
    EXPECT_EQ(p.run(), 0);
  }
  EXPECT_EQ(read_bytes(work.path / "CONTACT.DAT").substr(18, 2), std::string("\x01\x01", 2));
  EXPECT_FALSE(fs::exists(work.path / "CONTACT.DAT-wal"));
  data::Files f(work.path);
  ASSERT_TRUE(f.open_all());
  f.contact.get(1);
  ASSERT_EQ(f.contact.error_code(), 0) << f.contact.error_text();
  EXPECT_EQ(data::text(f.CON.CITY), "York");
  f.close_all();
}

TEST_F(DamagedFiles, ContactData) {
  run_file("CONTACT.DAT", 101);
}
TEST_F(DamagedFiles, ContactKeys) {
  run_file("CONTACT.KEY", 202);
}
TEST_F(DamagedFiles, NotebookData) {
  run_file("NOTEBOOK.DAT", 303);
}
TEST_F(DamagedFiles, NotebookKeys) {
  run_file("NOTEBOOK.KEY", 404);
}
TEST_F(DamagedFiles, AppointData) {
  run_file("APPOINT.DAT", 505);
}
TEST_F(DamagedFiles, AppointKeys) {
  run_file("APPOINT.KEY", 606);
}
TEST_F(DamagedFiles, ControlData) {
  run_file("CONTROL.DAT", 707);
}
TEST_F(DamagedFiles, HelpFile) {
  run_file("CORVANE.HLP", 808);
}

}  // namespace
}  // namespace corvane::testing
