// The memo on disk and reading without it: a memo is kept as the lines of its text area,
// readable in the sqlite3 shell, and reads back as exactly the grid it was; sequential reads
// can leave it out.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "../temp_dir.h"
#include "platform/files/fixed_text.h"
#include "platform/files/storage.h"
#include "platform/io/cp437.h"

namespace corvane::platform {
namespace {

using corvane::testing::TempDir;

// A text area the size of the notebook's: 411 lines of 39 characters.
constexpr size_t kLine = 39, kLines = 411, kMemo = kLine * kLines;

// A record with a memo and a field after it, so that a read past the memo's end shows.
struct Jotting {
  char NAME[4];
  int32_t WHEN;
  char TEXT[kMemo];
  char TAIL[4];
};
constexpr FieldSpec kJottingFields[] = {
    {"NAME", FieldKind::String, offsetof(Jotting, NAME), 4},
    {"WHEN", FieldKind::Long, offsetof(Jotting, WHEN), 0},
    {"TEXT", FieldKind::Memo, offsetof(Jotting, TEXT), kMemo, 1, kLine},
    {"TAIL", FieldKind::String, offsetof(Jotting, TAIL), 4},
};
constexpr KeySpec kJottingKeys[] = {key_of("KEY_NAME", kJottingFields, {"NAME"})};
const FileSpec kJottings{"JOTS", "JOTS", sizeof(Jotting), kJottingFields, kJottingKeys};
constexpr Key KEY_NAME{0};

std::string cp437(std::string_view utf8) {
  return utf8_to_cp437(utf8);
}

// The memo grid holding these lines (CP437), each padded to 39, the rest blank.
std::string grid(const std::vector<std::string>& lines) {
  std::string g(kMemo, ' ');
  for (size_t i = 0; i < lines.size(); ++i) g.replace(i * kLine, lines[i].size(), lines[i]);
  return g;
}

// The grid shown a line at a time, for a failure message that can be read.
std::string show(std::string_view g) {
  std::string out;
  for (size_t i = 0; i < kLines; ++i) {
    std::string_view l = g.substr(i * kLine, kLine);
    if (l.find_first_not_of(' ') == std::string_view::npos) continue;
    out += std::to_string(i) + ":[" + cp437_to_utf8(l) + "]\n";
  }
  return out;
}

std::string repeat(std::string_view s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

struct Fixture {
  TempDir dir;
  Jotting rec{};
  KeyedFile file{kJottings, dir.path, &rec};
  Fixture() {
    file.create();
    EXPECT_EQ(file.error_code(), 0) << file.error_text();
  }
  void fill(std::string_view name, std::string_view memo, std::string_view tail = "TAIL") {
    file.clear();
    std::memcpy(rec.NAME, name.data(), std::min<size_t>(4, name.size()));
    std::memcpy(rec.TEXT, memo.data(), std::min(kMemo, memo.size()));
    std::memcpy(rec.TAIL, tail.data(), std::min<size_t>(4, tail.size()));
    rec.WHEN = static_cast<int32_t>(name.size());
  }
  int32_t add(std::string_view name, std::string_view memo) {
    fill(name, memo);
    file.add();
    EXPECT_EQ(file.error_code(), 0) << file.error_text();
    return file.current();
  }
  std::string memo() const { return std::string(rec.TEXT, kMemo); }
  std::string tail() const { return std::string(rec.TAIL, 4); }
};

// The memo column as the sqlite3 shell sees it, on a connection of its own.
std::string stored_text(const KeyedFile& file, int32_t record) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(file.data_path().c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "SELECT TEXT, typeof(TEXT) FROM records WHERE RECNO = ?1", -1, &st,
                     nullptr);
  sqlite3_bind_int(st, 1, record);
  std::string out = "<no row>";
  if (sqlite3_step(st) == SQLITE_ROW) {
    out = std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)),
                      static_cast<size_t>(sqlite3_column_bytes(st, 0)));
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)), "text");
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  return out;
}

// Puts a text in the memo column as another program would.
void store_text(const KeyedFile& file, int32_t record, std::string_view text) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.data_path().c_str(), &db), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "UPDATE records SET TEXT = ?1 WHERE RECNO = ?2", -1, &st, nullptr);
  sqlite3_bind_text(st, 1, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  sqlite3_bind_int(st, 2, record);
  EXPECT_EQ(sqlite3_step(st), SQLITE_DONE) << sqlite3_errmsg(db);
  sqlite3_finalize(st);
  sqlite3_close(db);
}

// The full area: 411 lines of 39, each with CP437 letters and box characters.
std::vector<std::string> full_lines() {
  std::vector<std::string> lines;
  for (size_t i = 0; i < kLines; ++i) {
    std::string l = "\xDA\xC4\xC4 caf\x82 " + std::to_string(i) + " ";
    while (l.size() < kLine - 1) l += l.size() % 2 ? "\xC4" : "\x82";
    lines.push_back(l + "\xB3");
  }
  return lines;
}
// Every row of the full area ends in its last column: the whole area is one line.
std::string full_text() {
  std::string t;
  for (const std::string& l : full_lines()) t += cp437_to_utf8(l);
  return t + "\n";
}

// The rows of the text area when text is typed on and on: 39 characters to a row.
std::vector<std::string> typed(std::string_view text) {
  std::vector<std::string> rows;
  for (size_t at = 0; at < text.size(); at += kLine) rows.emplace_back(text.substr(at, kLine));
  return rows;
}

std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// ---------------------------------------------------------------- the memo on disk

// Grid -> stored text -> grid.
TEST(StorageMemo, GridIsStoredAsLinesAndReadsBackExactly) {
  const std::string l39 = "123456789 123456789 123456789 123456789";
  ASSERT_EQ(l39.size(), kLine);
  std::vector<std::string> last_only(kLines - 1, "");
  last_only.push_back("last");
  // Typed on without Enter: the area wraps inside "units" and again inside "after".
  const std::string order =
      "Ordered from our supplier: over 10000 units; delivery on Monday, the invoice after.";
  ASSERT_EQ(typed(order)[0].back(), 'u');
  const std::string l38 = l39.substr(0, kLine - 1) + " ";  // a blank in the last column
  struct Case {
    const char* what;
    std::vector<std::string> lines;  // CP437
    std::string stored;              // UTF-8, as the shell shows it
  } cases[] = {
      {"empty memo", {}, ""},
      {"one line", {"Call back on Monday"}, "Call back on Monday\n"},
      {"a row of all 39 characters runs on into a short one", {l39, "next"}, l39 + "next\n"},
      {"text typed over the rows' ends is one line", typed(order), order + "\n"},
      {"two typed paragraphs", joined(typed(order), typed(order)), order + "\n" + order + "\n"},
      {"a typed paragraph, an empty row and another",
       joined(joined(typed(order), {""}), typed("Second.")),
       order + "\n\nSecond.\n"},
      {"a full row before a blank row ends its line", {l39, "", "next"}, l39 + "\n\nnext\n"},
      {"a full row before blanks ends its line", {l39, "   ", "next"}, l39 + "\n\nnext\n"},
      {"a full row at the end", {"first", l39}, "first\n" + l39 + "\n"},
      {"a full row before a row that starts with blanks", {l39, "  x"}, l39 + "  x\n"},
      {"a row ending in a blank in its last column ends its line", {l38, "x"}, l39.substr(0, 38) + "\nx\n"},
      {"full rows of CP437 letters run on", {std::string(kLine, '\x82'), "\xB3"},
       repeat("é", kLine) + "│\n"},
      {"trailing blanks are dropped, leading kept", {"  indented   ", "x  "}, "  indented\nx\n"},
      {"blank lines in the middle", {"top", "", "   ", "bottom"}, "top\n\n\nbottom\n"},
      {"blank lines at the end are left out", {"only", "", ""}, "only\n"},
      {"a memo that starts with blank lines", {"", "", "third"}, "\n\nthird\n"},
      {"the last line of the area alone", last_only, std::string(kLines - 1, '\n') + "last\n"},
      {"CP437 letters and box characters",
       {"r\x82sum\x82 \xDA\xC4\xC4\xBF", "\xB3 ok \xB3"},
       "résumé ┌──┐\n│ ok │\n"},
      {"the full area", full_lines(), full_text()},
  };

  for (const Case& c : cases) {
    Fixture f;
    const std::string want = grid(c.lines);
    const int32_t r = f.add("memo", want);
    EXPECT_EQ(stored_text(f.file, r), c.stored) << c.what;
    std::memset(f.rec.TEXT, 'X', kMemo);
    f.file.get(r);
    ASSERT_EQ(f.file.error_code(), 0) << c.what;
    EXPECT_EQ(f.memo(), want) << c.what << "\n" << show(f.memo());
    std::memset(f.rec.TEXT, 'X', kMemo);
    f.file.set_start(RecordOrder);
    f.file.next();
    EXPECT_EQ(f.memo(), want) << c.what << " (read in order)";
    EXPECT_EQ(f.tail(), "TAIL") << c.what;
  }
}

// Texts in the column that this program did not write: the old form (the whole area as one
// text), other programs' line ends, and more than the area holds.
TEST(StorageMemo, StoredTextReadsIntoTheGrid) {
  // The old form of a memo: the grid's bytes as one text without its trailing blanks.
  const std::vector<std::string> letter = {"Dear Ann,", "", "  the " + cp437("café") + " at 8",
                                           std::string(kLine, '-'), "Bob"};
  const std::string old_form = cp437_to_utf8(
      std::string_view(grid(letter)).substr(0, grid(letter).find_last_not_of(' ') + 1));
  const std::string x_line(kLine, 'x');
  struct Case {
    const char* what;
    std::string stored;
    std::vector<std::string> lines;
  } cases[] = {
      {"old form: a letter", old_form, letter},
      {"old form: one long text",
       std::string(100, 'a'),
       {std::string(kLine, 'a'), std::string(kLine, 'a'), std::string(22, 'a')}},
      {"old form: the full area", cp437_to_utf8(grid(full_lines())), full_lines()},
      {"a long line runs on, the next starts a line",
       std::string(45, 'x') + "\nb\n",
       {x_line, "xxxxxx", "b"}},
      {"a line of exactly two lines", std::string(2 * kLine, 'x') + "\nb\n", {x_line, x_line, "b"}},
      {"older: a row to a line, a word split over the edge",
       "Ordered from our supplier: over 10000 u\nnits; delivery on Monday.\n",
       {"Ordered from our supplier: over 10000 u", "nits; delivery on Monday."}},
      {"older: a full row before a short one", x_line + "\nb\n", {x_line, "b"}},
      {"no newline after the last line", "a\nb", {"a", "b"}},
      {"\\r\\n line ends", "one\r\ntwo\r\n\r\nfour\r\n", {"one", "two", "", "four"}},
      {"only one \\r before \\n is dropped",
       "a\r\r\nb\rc\n",
       {"a" + cp437("\r"), "b" + cp437("\r") + "c"}},
      {"characters CP437 lacks, as other fields read them", "euro € 漢\n", {cp437("euro € 漢")}},
      {"malformed UTF-8, as other fields read it", "a\xFF\xC3z\n", {cp437("a\xFF\xC3z")}},
      {"more lines than the area", repeat("line\n", kLines + 100),
       std::vector<std::string>(kLines, "line")},
      {"a line longer than the whole area", std::string(kMemo + 1000, 'x') + "\nlost\n",
       std::vector<std::string>(kLines, x_line)},
      {"an overlong line after the first stops at the area's end",
       "first\n" + std::string(kMemo, 'z'),
       [&] {
         std::vector<std::string> l(kLines, std::string(kLine, 'z'));
         l[0] = "first";
         return l;
       }()},
      {"multibyte characters are cut at the area's end, not at its bytes",
       repeat("é", kMemo + 5) + "\n", std::vector<std::string>(kLines, repeat(cp437("é"), kLine))},
      {"a million characters on one line", std::string(1000000, 'y'),
       std::vector<std::string>(kLines, std::string(kLine, 'y'))},
  };
  for (const Case& c : cases) {
    Fixture f;
    const int32_t r = f.add("memo", "");
    store_text(f.file, r, c.stored);
    std::memset(f.rec.TEXT, 'X', kMemo);
    f.file.get(r);
    ASSERT_EQ(f.file.error_code(), 0) << c.what << ": " << f.file.error_text();
    EXPECT_EQ(f.memo(), grid(c.lines)) << c.what << "\n" << show(f.memo());
    EXPECT_EQ(f.tail(), "TAIL") << c.what;
  }
}

// An older memo read back and written again is stored in lines as typed: the whole area as
// one text, and a row to a line with a word split over a row's end.
TEST(StorageMemo, RewritingAnOlderMemoStoresItsLinesAsTyped) {
  const std::string word_split = std::string(kLine - 2, 'a') + " u\nnits; more\n";
  struct Case {
    const char* what;
    std::string older, stored;
  } cases[] = {
      {"the area as one text", std::string(kLine, 'a') + "bb", std::string(kLine, 'a') + "bb\n"},
      {"the area as one text, a short row before",
       "top" + std::string(kLine - 3, ' ') + "bb",
       "top\nbb\n"},
      {"a row to a line", word_split, std::string(kLine - 2, 'a') + " units; more\n"},
  };
  for (const Case& c : cases) {
    Fixture f;
    const int32_t r = f.add("memo", "");
    store_text(f.file, r, c.older);
    f.file.get(r);
    const std::string grid_read = f.memo();
    f.file.rewrite();
    ASSERT_EQ(f.file.error_code(), 0) << f.file.error_text();
    EXPECT_EQ(stored_text(f.file, r), c.stored) << c.what;
    std::memset(f.rec.TEXT, 'X', kMemo);
    f.file.get(r);
    EXPECT_EQ(f.memo(), grid_read) << c.what << "\n" << show(f.memo());
  }
}

// ---------------------------------------------------------------- reading without the memo

struct ThreeJottings : Fixture {
  int32_t ann, bob, cy;
  ThreeJottings() {
    ann = add("ANN", grid({"memo of Ann"}));
    bob = add("BOB", grid({"memo of Bob", "", "second"}));
    cy = add("CY", grid({"memo of Cy"}));
  }
  std::string name() const { return std::string(rec.NAME, 4); }
};

TEST(StorageMemo, ReadsInOrderWithoutTheMemoLeaveTheBuffersMemo) {
  ThreeJottings f;
  const std::string kept = grid({"what the form left here"});
  struct Walk {
    const char* what;
    Key key;
    bool forward;
    std::vector<std::string> names;
  } walks[] = {
      {"by name, forward", KEY_NAME, true, {"ANN ", "BOB ", "CY  "}},
      {"by name, back", KEY_NAME, false, {"CY  ", "BOB ", "ANN "}},
      {"record order", RecordOrder, true, {"ANN ", "BOB ", "CY  "}},
  };
  for (const Walk& w : walks) {
    WithoutMemo guard(f.file);
    std::memcpy(f.rec.TEXT, kept.data(), kMemo);
    f.file.set_start(w.key);
    for (const std::string& name : w.names) {
      std::memcpy(f.rec.TAIL, "????", 4);
      w.forward ? f.file.next() : f.file.previous();
      ASSERT_EQ(f.file.error_code(), 0) << w.what;
      EXPECT_EQ(f.name(), name) << w.what;
      EXPECT_EQ(f.rec.WHEN, static_cast<int32_t>(rtrim(name).size())) << w.what;
      EXPECT_EQ(f.tail(), "TAIL") << w.what << ": the field after the memo is read";
      EXPECT_EQ(f.memo(), kept) << w.what << " at " << name;
    }
  }
  // With the guard gone the memo is read again.
  f.file.set_start(KEY_NAME);
  f.file.next();
  EXPECT_EQ(f.memo(), grid({"memo of Ann"}));
}

TEST(StorageMemo, GetReadsTheMemoWhileReadsInOrderLeaveItOut) {
  ThreeJottings f;
  WithoutMemo guard(f.file);
  f.file.set_start(KEY_NAME);
  f.file.next();
  f.file.next();  // Bob, the memo still Ann's (or whatever was there)
  ASSERT_EQ(f.file.current(), f.bob);
  f.file.get(f.file.current());  // as the browse does before it calls the form
  EXPECT_EQ(f.memo(), grid({"memo of Bob", "", "second"}));
  std::memset(f.rec.TEXT, ' ', kMemo);
  std::memcpy(f.rec.NAME, "CY  ", 4);
  f.file.get_by_key(KEY_NAME);
  ASSERT_EQ(f.file.current(), f.cy);
  EXPECT_EQ(f.memo(), grid({"memo of Cy"}));
}

// A rewrite needs only the old record's keys: under the guard, after get(), the memo and the
// key both change as written.
TEST(StorageMemo, RewriteUnderTheGuardWritesTheMemoAndMovesTheKey) {
  ThreeJottings f;
  WithoutMemo guard(f.file);
  f.file.get(f.bob);
  std::memcpy(f.rec.NAME, "ZED ", 4);
  std::memcpy(f.rec.TEXT, grid({"rewritten"}).data(), kMemo);
  f.file.rewrite();
  ASSERT_EQ(f.file.error_code(), 0) << f.file.error_text();
  EXPECT_EQ(stored_text(f.file, f.bob), "rewritten\n");
  std::vector<int32_t> order;
  f.file.set_start(KEY_NAME);
  while (!f.file.eof()) {
    f.file.next();
    order.push_back(f.file.current());
  }
  EXPECT_EQ(order, (std::vector<int32_t>{f.ann, f.cy, f.bob}));
  f.file.erase();
  EXPECT_EQ(f.file.error_code(), 0);
  f.file.set_start(KEY_NAME);
  f.file.previous();
  EXPECT_EQ(f.file.current(), f.cy);
}

TEST(StorageMemo, GuardsNestAndRestoreTheSettingTheyFound) {
  Fixture f;
  EXPECT_TRUE(f.file.reads_memo());
  {
    WithoutMemo browse(f.file);
    EXPECT_FALSE(f.file.reads_memo());
    {
      WithoutMemo scan(f.file);
      EXPECT_FALSE(f.file.reads_memo());
    }
    EXPECT_FALSE(f.file.reads_memo()) << "the inner guard leaves the browse's setting";
  }
  EXPECT_TRUE(f.file.reads_memo());

  f.file.read_memo(false);
  { WithoutMemo g(f.file); }
  EXPECT_FALSE(f.file.reads_memo()) << "a guard puts back off as it found it";
  f.file.close();
  f.file.open();
  EXPECT_FALSE(f.file.reads_memo()) << "the setting outlives close and open";
  f.file.read_memo(true);
}

}  // namespace
}  // namespace corvane::platform
