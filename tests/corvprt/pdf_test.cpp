// The PDF sink, driven through its methods with made-up lines and months and read back with
// poppler's tools: pdfinfo for the pages and their sizes, pdftotext for the text, page by page.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../command_output.h"
#include "corvprt/data_dir.h"
#include "corvprt/report.h"
#include "corvprt_fixture.h"
#include "platform/io/cp437.h"
#include "platform/ui/datetime.h"

namespace corvane::testing {
namespace {

namespace fs = std::filesystem;
using corvprt::CalendarDay;
using corvprt::CalendarMonth;
using corvprt::Failure;
using corvprt::make_pdf_sink;
using corvprt::Paper;

std::string info(const fs::path& pdf) {
  return output_of("pdfinfo -f 1 -l 9999 " + shell_quoted(pdf.string()) + " 2>&1");
}

// The value pdfinfo gives for key ("Pages", "Page    1 size"), blanks around it dropped.
std::string info_field(const fs::path& pdf, const std::string& key) {
  const std::string text = "\n" + info(pdf);
  const size_t at = text.find("\n" + key + ":");
  if (at == std::string::npos) return "";
  const size_t from = text.find_first_not_of(' ', at + key.size() + 2);
  return text.substr(from, text.find('\n', from) - from);
}

int page_count(const fs::path& pdf) {
  const std::string pages = info_field(pdf, "Pages");
  return pages.empty() ? -1 : std::stoi(pages);
}

// "595 x 842" for page n.
std::string page_size(const fs::path& pdf, int n) {
  char key[32];
  std::snprintf(key, sizeof key, "Page %4d size", n);
  const std::string size = info_field(pdf, key);
  return size.substr(0, size.find(" pts"));
}

std::string trim(std::string s) {
  s.erase(0, s.find_first_not_of(' '));
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

// The text of each page as its lines, laid out as set, with the lines' leading and trailing
// blanks and the empty lines dropped.
std::vector<std::vector<std::string>> pages_of(const fs::path& pdf) {
  const std::string text = output_of("pdftotext -layout " + shell_quoted(pdf.string()) + " - 2>&1");
  std::vector<std::vector<std::string>> pages(1);
  std::string line;
  for (char c : text) {
    if (c == '\f') {
      if (!trim(line).empty()) pages.back().push_back(trim(line));
      line.clear();
      pages.emplace_back();
    } else if (c == '\n') {
      if (!trim(line).empty()) pages.back().push_back(trim(line));
      line.clear();
    } else {
      line += c;
    }
  }
  if (!trim(line).empty()) pages.back().push_back(trim(line));
  while (!pages.empty() && pages.back().empty()) pages.pop_back();
  return pages;
}

// Runs of blanks as one, as a line of columns reads.
std::string squeezed(std::string s) {
  for (size_t at = s.find("  "); at != std::string::npos; at = s.find("  ", at)) s.erase(at, 1);
  return s;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const auto& l : lines) s += l + "\n";
  return s;
}

int count_of(const std::string& text, const std::string& word) {
  int n = 0;
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
  return n;
}

// Gives the sink the lines between begin and end, a page break for every "\f".
void write(const fs::path& pdf, Paper paper, const std::string& title,
           const std::vector<std::string>& lines) {
  auto sink = make_pdf_sink(pdf, paper);
  sink->begin(title, {});
  for (const auto& l : lines) {
    if (l == "\f")
      sink->page_break();
    else
      sink->line(l);
  }
  sink->end();
}

std::vector<std::string> numbered(int count) {
  std::vector<std::string> lines;
  for (int i = 1; i <= count; ++i) lines.push_back("Line " + std::to_string(i));
  return lines;
}

TEST(PdfSink, PaperSizesAndTitle) {
  struct Case {
    Paper paper;
    std::string size;
  };
  for (const Case& c : {Case{Paper::A4, "595 x 842"}, Case{Paper::Letter, "612 x 792"}}) {
    SCOPED_TRACE(c.size);
    TempDir dir;
    const fs::path pdf = dir.path / "out.pdf";
    write(pdf, c.paper, "Contact List by Name", {"Ann Smith", "Bob Jones"});
    EXPECT_EQ(page_count(pdf), 1);
    EXPECT_EQ(page_size(pdf, 1), c.size);
    EXPECT_EQ(info_field(pdf, "Title"), "Contact List by Name");
    const auto pages = pages_of(pdf);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(joined(pages[0]), "Contact List by Name\nAnn Smith\nBob Jones\nPage 1\n");
  }
}

TEST(PdfSink, LinesComeBackAsUnicodeInTheirColumns) {
  // CP437: é (130), ü (129), ñ (164), Ä (142); the double frame ╔ ═ ╗ ║ ╚ ╝ (201 205 187 186
  // 200 188) and single lines │ ─ ┼ (179 196 197); ½ (171) and the block ▒ (177).
  const std::vector<std::string> lines = {
      "Jos\x82 M\x81ller         Espa\xA4"
      "a              \x8E"
      "rger",
      "\xC9\xCD\xCD\xCD\xCD\xBB",
      "\xBA 42 \xBA \xB3 \xC4\xC5\xC4 \xAB \xB1",
      "\xC8\xCD\xCD\xCD\xCD\xBC",
      std::string(80, 'W'),
      "Name                Company             Phone",
      "Ann Smith           Acme                (555) 123-4567",
  };
  TempDir dir;
  const fs::path pdf = dir.path / "out.pdf";
  write(pdf, Paper::A4, "Caf\x82 list", lines);
  const auto pages = pages_of(pdf);
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(joined(pages[0]),
            "Café list\n"
            "José Müller         España              Ärger\n"
            "╔════╗\n"
            "║ 42 ║ │ ─┼─ ½ ▒\n"
            "╚════╝\n" +
                std::string(80, 'W') +
                "\n"
                "Name                Company             Phone\n"
                "Ann Smith           Acme                (555) 123-4567\n"
                "Page 1\n");
}

// Every character of code page 437 but the blanks goes into the file and comes back as its
// Unicode letter, those the strings escape among them ( ( ) \\ and the bytes of CR and LF);
// the file checks whole (qpdf reads its every object through the cross-reference table) and
// carries its faces, as subsets, with their Unicode map.
TEST(PdfSink, EveryCharacterComesBackAndTheFileChecksWhole) {
  std::string all;
  for (int c = 1; c < 255; ++c)
    if (c != ' ') all += static_cast<char>(c);
  std::vector<std::string> lines;
  for (size_t at = 0; at < all.size(); at += 50) lines.push_back(all.substr(at, 50));
  TempDir dir;
  const fs::path pdf = dir.path / "all.pdf";
  write(pdf, Paper::Letter, "Every character", lines);

  // In the order set: the page's title and number, then its lines.
  std::string expected = "Every character\nPage 1\n";
  for (const std::string& l : lines) expected += platform::cp437_to_utf8(l) + "\n";
  expected += "\f";
  EXPECT_EQ(output_of("pdftotext -raw " + shell_quoted(pdf.string()) + " - 2>&1"), expected);

  EXPECT_EQ(output_of("qpdf --check " + shell_quoted(pdf.string()) + " 2>&1; echo \"exit $?\""),
            "checking " + pdf.string() +
                "\nPDF Version: 1.5\nFile is not encrypted\nFile is not linearized\n"
                "No syntax or stream encoding errors found; the file may still contain\n"
                "errors that qpdf cannot detect\nexit 0\n");
  const std::string fonts = output_of("pdffonts " + shell_quoted(pdf.string()) + " 2>&1");
  EXPECT_EQ(count_of(fonts, "CID TrueType"), 2) << fonts;  // the body's face and the title's
  EXPECT_EQ(count_of(fonts, " yes yes yes "), 2) << fonts;  // embedded, subset, mapped
}

// The notes report of a memo typed on over the rows' ends: the PDF shows the words whole.
TEST(PdfSink, NotesReportShowsATypedOnMemoWithItsWordsWhole) {
  const std::string typed =
      "Ordered from our supplier: over 10000 units; delivery on Monday, the invoice after. "
      "Call Ann about the second shipment before Friday.";
  std::string memo = typed;  // the rows of the text area one after the other, as typed
  ASSERT_EQ(memo[data::kMemoLine - 1], 'u');
  TempDir dir;
  make_data_dir(dir.path, [&](data::Files& files) {
    add_note(files, {.type = "G",
                     .date = platform::make_date(12, 20, 2026),
                     .time = platform::make_time(10, 0),
                     .description = "Order",
                     .memo = memo});
  });
  const fs::path pdf = dir.path / "notes.pdf";
  {
    const auto sink = make_pdf_sink(pdf, Paper::A4);
    corvprt::generate_report(dir.path, {.kind = corvprt::ReportKind::Notes}, *sink);
  }
  const auto pages = pages_of(pdf);
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_NE(joined(pages[0]).find(
                "12/20/26 10:00 Order\n"
                "Ordered from our supplier: over 10000 units; delivery on Monday, the invoice\n"
                "after. Call Ann about the second shipment before Friday.\n"),
            std::string::npos)
      << joined(pages[0]);
}

TEST(PdfSink, FullPagesGoOnToTheNext) {
  for (Paper paper : {Paper::A4, Paper::Letter}) {
    SCOPED_TRACE(paper == Paper::A4 ? "A4" : "Letter");
    TempDir dir;
    const fs::path pdf = dir.path / "out.pdf";
    write(pdf, paper, "To-Do List", numbered(200));
    const auto pages = pages_of(pdf);
    ASSERT_GE(pages.size(), 3u);
    EXPECT_EQ(page_count(pdf), static_cast<int>(pages.size()));
    // Every page but the last is full and holds the same number of lines; the lines run on
    // in order from page to page, each page under the title and over its number.
    const size_t per_page = pages[0].size() - 2;
    EXPECT_GE(per_page, 55u);
    int next = 1;
    for (size_t p = 0; p < pages.size(); ++p) {
      SCOPED_TRACE("page " + std::to_string(p + 1));
      const auto& page = pages[p];
      ASSERT_GE(page.size(), 3u);
      EXPECT_EQ(page.front(), "To-Do List");
      EXPECT_EQ(page.back(), "Page " + std::to_string(p + 1));
      if (p + 1 < pages.size()) {
        EXPECT_EQ(page.size() - 2, per_page);
      }
      for (size_t i = 1; i + 1 < page.size(); ++i)
        EXPECT_EQ(page[i], "Line " + std::to_string(next++));
    }
    EXPECT_EQ(next, 201);
  }
}

TEST(PdfSink, PageBreaksWhereAsked) {
  struct Case {
    std::string name;
    std::vector<std::string> lines;
    std::vector<std::string> pages;  // the lines of each page between title and number
  };
  const std::vector<Case> cases = {
      {"one break", {"Monday", "\f", "Tuesday"}, {"Monday\n", "Tuesday\n"}},
      {"breaks in a row give no empty page",
       {"Monday", "\f", "\f", "Tuesday"},
       {"Monday\n", "Tuesday\n"}},
      {"a break first or last gives no empty page",
       {"\f", "Monday", "Tuesday", "\f"},
       {"Monday\nTuesday\n"}},
      {"no lines at all: the title alone", {}, {""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path pdf = dir.path / "out.pdf";
    write(pdf, Paper::Letter, "Week Agenda", c.lines);
    EXPECT_EQ(page_count(pdf), static_cast<int>(c.pages.size()));
    const auto pages = pages_of(pdf);
    ASSERT_EQ(pages.size(), c.pages.size());
    for (size_t p = 0; p < pages.size(); ++p)
      EXPECT_EQ(joined(pages[p]),
                "Week Agenda\n" + c.pages[p] + "Page " + std::to_string(p + 1) + "\n");
  }
}

TEST(PdfSink, LineLongerThanThePageGoesOnToTheNextLine) {
  TempDir dir;
  const fs::path pdf = dir.path / "out.pdf";
  const std::string long_line = std::string(80, 'a') + std::string(30, 'b');
  write(pdf, Paper::A4, "Notes", {long_line, "after"});
  const auto pages = pages_of(pdf);
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(joined(pages[0]),
            "Notes\n" + std::string(80, 'a') + "\n" + std::string(30, 'b') + "\nafter\nPage 1\n");
}

CalendarMonth month_of(int month, int year) {
  CalendarMonth m;
  m.month = month;
  m.year = year;
  const int days = platform::days_in_month(month, year);
  for (int d = 1; d <= days; ++d) {
    CalendarDay day;
    day.date = platform::make_date(month, d, year);
    m.days.push_back(day);
  }
  return m;
}

// The numbers standing alone in a page's text, the page number and the year left out.
std::set<int> numbers_on(const std::vector<std::string>& page) {
  std::set<int> numbers;
  for (const auto& line : page) {
    if (line.rfind("Page ", 0) == 0) continue;
    std::istringstream words(line);
    std::string w;
    while (words >> w)
      if (w.find_first_not_of("0123456789") == std::string::npos && w.size() <= 2)
        numbers.insert(std::stoi(w));
  }
  return numbers;
}

TEST(PdfSink, MonthPageHoldsEveryDayAndItsMarks) {
  struct Case {
    int month, year;
    std::string heading;
  };
  // March 2026 starts on a Sunday; February 2026 fills four weeks exactly; February 2024 is a
  // leap month; August 2026 starts on a Saturday and needs six weeks.
  const std::vector<Case> cases = {
      {3, 2026, "MARCH 2026"},
      {2, 2026, "FEBRUARY 2026"},
      {2, 2024, "FEBRUARY 2024"},
      {8, 2026, "AUGUST 2026"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.heading);
    CalendarMonth m = month_of(c.month, c.year);
    const int days = static_cast<int>(m.days.size());
    m.days[0].appointments = true;
    m.days[0].entries = {"07:00 Breakfast", "A1 Call Bob"};
    m.days[9].open_tasks = true;
    m.days[9].entries = {"B2 Taxes"};
    m.days[days - 1].appointments = m.days[days - 1].open_tasks = true;
    m.days[days - 1].entries = {"18:45 Last slot", "C1 Wrap up"};

    TempDir dir;
    const fs::path pdf = dir.path / "out.pdf";
    auto sink = make_pdf_sink(pdf, Paper::A4);
    sink->begin("Month Calendar", {});
    sink->month(m);
    // The same month as lines, for the text outputs: not printed here.
    sink->line("GRID AS TEXT");
    sink->line("MORE GRID");
    sink->page_break();
    sink->line("After the month");
    sink->end();

    ASSERT_EQ(page_count(pdf), 2);
    EXPECT_EQ(page_size(pdf, 1), "842 x 595");
    EXPECT_EQ(page_size(pdf, 2), "595 x 842");
    const auto pages = pages_of(pdf);
    ASSERT_EQ(pages.size(), 2u);
    const std::string text = joined(pages[0]);
    EXPECT_EQ(pages[0].front(), "Month Calendar");
    EXPECT_EQ(pages[0].back(), "Page 1");
    EXPECT_NE(text.find(c.heading), std::string::npos) << text;
    for (const char* weekday :
         {"SUNDAY", "MONDAY", "TUESDAY", "WEDNESDAY", "THURSDAY", "FRIDAY", "SATURDAY"})
      EXPECT_NE(text.find(weekday), std::string::npos) << weekday;
    std::set<int> expected;
    for (int d = 1; d <= days; ++d) expected.insert(d);
    EXPECT_EQ(numbers_on(pages[0]), expected) << text;
    EXPECT_EQ(count_of(text, "APPT's"), 2) << text;
    EXPECT_EQ(count_of(text, "TODO's"), 2) << text;
    for (const char* entry :
         {"07:00 Breakfast", "A1 Call Bob", "B2 Taxes", "18:45 Last slot", "C1 Wrap up"})
      EXPECT_NE(text.find(entry), std::string::npos) << entry << "\n" << text;
    EXPECT_EQ(text.find("GRID"), std::string::npos) << text;
    EXPECT_EQ(joined(pages[1]), "Month Calendar\nAfter the month\nPage 2\n");
  }
}

TEST(PdfSink, MonthEntriesAreCutToTheirCell) {
  CalendarMonth m = month_of(5, 2026);
  // A full slot of 20 characters after its time, box and accented letters in it, and more
  // entries than a cell has room for.
  m.days[14].appointments = true;
  m.days[14].entries = {"09:00 Caf\x82 \xCD\xCD Dentist Appointm"};
  for (int i = 0; i < 12; ++i) m.days[14].entries.push_back("Entry" + std::to_string(i));
  TempDir dir;
  const fs::path pdf = dir.path / "out.pdf";
  auto sink = make_pdf_sink(pdf, Paper::Letter);
  sink->begin("Month Calendar", {});
  sink->month(m);
  sink->end();
  ASSERT_EQ(page_count(pdf), 1);
  EXPECT_EQ(page_size(pdf, 1), "792 x 612");
  const std::string text = joined(pages_of(pdf)[0]);
  EXPECT_NE(text.find("09:00 Café ══ Dentist"), std::string::npos) << text;
  EXPECT_EQ(text.find("Appointm"), std::string::npos) << text;
  EXPECT_NE(text.find("Entry0"), std::string::npos) << text;
  EXPECT_EQ(text.find("Entry11"), std::string::npos) << text;
}

TEST(PdfSink, UnwritablePathFailsAndLeavesNothing) {
  TempDir dir;
  struct Case {
    fs::path path;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {dir.path / "missing" / "out.pdf", "No such file or directory"},
      {dir.path, "Is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string());
    try {
      auto sink = make_pdf_sink(c.path, Paper::A4);
      sink->begin("Contact List", {});
      sink->line("Ann");
      sink->end();
      ADD_FAILURE() << "no failure";
    } catch (const Failure& f) {
      EXPECT_EQ(f.code, 1);
      EXPECT_EQ(std::string(f.what()),
                "corvprt: cannot write " + c.path.string() + ": " + c.reason);
    }
  }
  EXPECT_FALSE(fs::exists(dir.path / "missing"));
  EXPECT_TRUE(fs::is_empty(dir.path));
}

// The file system refuses the write half way (a file size limit, as a full disk would): the
// failure is reported, and the half-written file is gone. Run in a child, whose limit ends
// with it.
TEST(PdfSink, WriteFailingHalfWayRemovesTheFile) {
  TempDir dir;
  const fs::path pdf = dir.path / "out.pdf";
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{8192, 8192};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    int code = 3;
    try {
      auto sink = make_pdf_sink(pdf, Paper::A4);
      sink->begin("Notes", {});
      for (const auto& l : numbered(5000)) sink->line(l);
      sink->end();
    } catch (const Failure& f) {
      const std::string expected = "corvprt: cannot write " + pdf.string() + ": File too large";
      code = f.code == 1 && f.what() == expected ? 0 : 4;
    }
    ::_exit(code);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "3: no failure, 4: another failure";
  EXPECT_FALSE(fs::exists(pdf));
}

TEST(PdfSink, ReportStoppedBeforeItsEndLeavesNoFile) {
  TempDir dir;
  const fs::path pdf = dir.path / "out.pdf";
  {
    auto sink = make_pdf_sink(pdf, Paper::A4);
    sink->begin("Contact List", {});
    for (const auto& l : numbered(100)) sink->line(l);
    // The report fails reading its data here: the sink goes without end().
  }
  EXPECT_FALSE(fs::exists(pdf));
}

// ---- the reports on paper ----

// A word as pdftotext -bbox places it, in points from the page's top left corner.
struct Word {
  int page;  // from 1
  double x0, y0, x1, y1;
  std::string text;
};

double attribute(const std::string& tag, const std::string& name) {
  const size_t at = tag.find(" " + name + "=\"");
  return at == std::string::npos ? -1 : std::stod(tag.substr(at + name.size() + 3));
}

std::vector<Word> words_of(const fs::path& pdf) {
  const std::string html = output_of("pdftotext -bbox " + shell_quoted(pdf.string()) + " - 2>&1");
  std::vector<Word> words;
  int page = 0;
  for (size_t at = html.find('<'); at != std::string::npos; at = html.find('<', at + 1)) {
    if (html.compare(at, 6, "<page ") == 0) ++page;
    if (html.compare(at, 6, "<word ") != 0) continue;
    const size_t close = html.find('>', at);
    const std::string tag = html.substr(at, close - at);
    const size_t end = html.find("</word>", close);
    std::string text = html.substr(close + 1, end - close - 1);
    for (const auto& [entity, c] : std::vector<std::pair<std::string, std::string>>{
             {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}})
      for (size_t e = text.find(entity); e != std::string::npos; e = text.find(entity, e))
        text.replace(e, entity.size(), c);
    words.push_back({page, attribute(tag, "xMin"), attribute(tag, "yMin"), attribute(tag, "xMax"),
                     attribute(tag, "yMax"), text});
  }
  return words;
}

struct Person {
  std::string name, company = {}, addr1 = {}, city = {}, state = {};
  int32_t zip = 0;
  int64_t work = 0, home = 0, fax = 0;
  platform::Date next = 0;
  platform::Time time = 0;
};

void add_contact(data::Files& files, const Person& p) {
  files.contact.clear();
  data::ContactRecord& r = files.CON;
  data::put(r.NAME, p.name);
  data::put(r.COMPANY, p.company);
  data::put(r.ADDR_1, p.addr1);
  data::put(r.CITY, p.city);
  data::put(r.STATE, p.state);
  r.ZIP = p.zip;
  r.W_PHONE = p.work;
  r.H_PHONE = p.home;
  r.F_PHONE = p.fax;
  r.NEXT_CALLD = p.next;
  r.NEXT_CALLT = p.time;
  files.contact.add();
  EXPECT_EQ(files.contact.error_code(), 0);
}

// The report as PDF, with the sink's notes. PDF_KEEP names a directory that keeps a copy of
// each, to look at.
std::vector<std::string> report_pdf(const fs::path& dir, const corvprt::ReportRequest& rq,
                                    Paper paper, const fs::path& pdf) {
  const auto sink = make_pdf_sink(pdf, paper);
  corvprt::generate_report(dir, rq, *sink);
  if (const char* keep = std::getenv("PDF_KEEP"))
    fs::copy_file(pdf, fs::path(keep) / pdf.filename(), fs::copy_options::overwrite_existing);
  return sink->notes();
}

std::string three(int i) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%03d", i);
  return buf;
}

// Every label inside its box, as the sheet's published geometry places it, from the label
// asked to start at; the name turned round; nothing outside a label, no title, no number.
// Where fontconfig knows no face to set a report in (here a configuration of no fonts), the
// report fails with the font named, before anything is written, and leaves no file; a text
// report needs none and goes on.
TEST(PdfReports, WithoutItsFaceTheReportFailsAndLeavesNoFile) {
  TempDir dir, fonts;
  make_data_dir(dir.path, [&](data::Files& files) { add_contact(files, {.name = "Ann"}); });
  write_file(fonts.path / "fonts.conf",
             "<?xml version=\"1.0\"?>\n<fontconfig><dir>" + (fonts.path / "none").string() +
                 "</dir><cachedir>" + (fonts.path / "cache").string() +
                 "</cachedir></fontconfig>\n");
  const std::string env =
      "FONTCONFIG_FILE=" + shell_quoted((fonts.path / "fonts.conf").string()) + " ";
  const CommandRun pdf = corvprt(
      dir.path, {"report", "contacts", "--format", "pdf", "--output", "list.pdf"}, env);
  EXPECT_EQ(pdf.code, 1);
  EXPECT_EQ(pdf.err, "corvprt: no font for DejaVu Sans Mono (fonts-dejavu-core)\n");
  EXPECT_FALSE(fs::exists(dir.path / "list.pdf"));
  const CommandRun text = corvprt(dir.path, {"report", "contacts"}, env);
  EXPECT_EQ(text.code, 0) << text.err;
  EXPECT_NE(text.out.find("Ann"), std::string::npos);
}

TEST(PdfReports, LabelsSitInsideTheirBoxesOnEverySheet) {
  TempDir dir;
  constexpr int kContacts = 33;  // past the first sheet of each
  make_data_dir(dir.path, [&](data::Files& files) {
    for (int i = 1; i <= kContacts; ++i)
      add_contact(files, {.name = "Last" + three(i) + ", First" + three(i),
                          .company = "Co" + three(i),
                          .addr1 = "Street" + three(i),
                          .city = "City" + three(i)});
  });
  for (const corvprt::LabelSheet& sheet : corvprt::kLabelSheets) {
    // From the first label, and from the fourth (a sheet already started), which moves
    // every label on and over onto a second sheet.
    for (int start : {1, 4}) {
      if (start == 1 && &sheet != &corvprt::kLabelSheets[0]) continue;
      SCOPED_TRACE(std::string(sheet.name) + " from label " + std::to_string(start));
      const fs::path pdf =
          dir.path / ("labels-" + std::string(sheet.name) + "-" + std::to_string(start) + ".pdf");
      const auto notes = report_pdf(
          dir.path, {.kind = corvprt::ReportKind::Labels, .sheet = &sheet, .start = start},
          sheet.paper == Paper::A4 ? Paper::Letter : Paper::A4, pdf);  // the sheet's paper wins
      EXPECT_TRUE(notes.empty());
      const int slots = start - 1 + kContacts;
      const int sheets = (slots + sheet.per_sheet() - 1) / sheet.per_sheet();
      ASSERT_EQ(page_count(pdf), sheets);
      for (int p = 1; p <= sheets; ++p)
        EXPECT_EQ(page_size(pdf, p), sheet.paper == Paper::A4 ? "595 x 842" : "612 x 792")
            << info(pdf);
      const std::vector<Word> words = words_of(pdf);
      for (const Word& w : words) {
        // Which label the word is on: its number tells; the box comes from the geometry.
        const size_t digits = w.text.find_first_of("0123456789");
        ASSERT_NE(digits, std::string::npos) << w.text;  // no title, no page number
        const int i = std::stoi(w.text.substr(digits, 3));
        const int slot = start - 1 + i - 1;
        const int at = slot % sheet.per_sheet();
        const double x = sheet.left + (at % sheet.across) * sheet.pitch_x;
        const double y = sheet.top + (at / sheet.across) * sheet.pitch_y;
        SCOPED_TRACE(w.text);
        EXPECT_EQ(w.page, slot / sheet.per_sheet() + 1);
        EXPECT_GE(w.x0, x);
        EXPECT_LE(w.x1, x + sheet.width);
        EXPECT_GE(w.y0, y);
        EXPECT_LE(w.y1, y + sheet.height);
      }
      // Each label's lines in order: "First007 Last007", the company, the street, the city.
      const std::string text = output_of("pdftotext -layout " + shell_quoted(pdf.string()) + " -");
      for (int i = 1; i <= kContacts; ++i)
        EXPECT_NE(text.find("First" + three(i) + " Last" + three(i)), std::string::npos) << i;
      EXPECT_EQ(words.size(), static_cast<size_t>(kContacts) * 5);
    }
  }
}

// A line too long for the label: the font steps down first; where the smallest size is still
// too wide, the line is cut and a note says so.
TEST(PdfReports, LabelLinesTooLongStepDownThenAreCutWithANote) {
  TempDir dir;
  const std::string wide(30, 'W');
  make_data_dir(dir.path, [&](data::Files& files) {
    add_contact(files, {.name = "Worthington-Smythe, Maximilian",
                        .company = "International Widget Holdings"});
    add_contact(files, {.name = wide, .company = "Short"});
  });
  const corvprt::LabelSheet& sheet = *corvprt::find_label_sheet("5160");
  const fs::path pdf = dir.path / "long.pdf";
  const auto notes = report_pdf(dir.path, {.kind = corvprt::ReportKind::Labels, .sheet = &sheet},
                                Paper::Letter, pdf);
  const std::string text = output_of("pdftotext -raw " + shell_quoted(pdf.string()) + " -");
  EXPECT_NE(text.find("Maximilian Worthington-Smythe\nInternational Widget Holdings"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find(wide), std::string::npos) << text;
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_TRUE(notes[0].starts_with("label 2 (" + wide +
                                   "): a line too long for a 5160 label was cut: \"" + wide +
                                   "\" to \"WWWW"))
      << notes[0];
  // Both stay inside their labels, the first and the second across.
  for (const Word& w : words_of(pdf)) {
    const double left =
        w.text == "Short" || w.text.starts_with("WW") ? sheet.left + sheet.pitch_x : sheet.left;
    EXPECT_GE(w.x0, left) << w.text;
    EXPECT_LE(w.x1, left + sheet.width) << w.text;
  }
  // On the command line the note goes to standard error; the labels are written.
  const CommandRun r = corvprt(
      dir.path, {"report", "labels", "--format", "pdf", "--sheet", "5160", "--output", "cli.pdf"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.err, "corvprt: " + notes[0] + "\n");
  EXPECT_TRUE(fs::exists(dir.path / "cli.pdf"));
}

// The contacts the list tests print: the longest names and companies the fields hold, a
// number too wide for its column, and 14 contacts of one company.
void fill_contacts(data::Files& files) {
  add_contact(files, {.name = "Bartholomew-Worthington, Maxim",
                      .company = "International Widget Holdings",
                      .addr1 = "1234 Long Meadow Lane North",
                      .city = "Lower Saint Jacques",
                      .state = "NY",
                      .zip = 501,
                      .work = 2125550000,
                      .home = 9999999999,
                      .fax = 5551212,
                      .next = platform::make_date(12, 21, 2026),
                      .time = platform::make_time(9, 30)});
  add_contact(files, {.name = "Wide, Number", .company = "Zeta", .work = 1234567890123456789});
  for (int i = 1; i <= 14; ++i)
    add_contact(files, {.name = "Member" + three(i) + ", Staff",
                        .company = "Acme Rockets",
                        .work = 3125550000 + i});
}

// The columns of a table page, from the headings' words: each column runs from its heading's
// left edge to the next one's.
struct Columns {
  std::vector<double> left;
  int which(double x) const {
    int c = -1;
    for (size_t i = 0; i < left.size(); ++i)
      if (x >= left[i] - 0.5)
        c = static_cast<int>(i);  // glyphs differ a little in where they start
    return c;
  }
};

// (The title, the page's first words, may hold a heading's word too.)
Columns columns_of(const std::vector<Word>& words, int page,
                   const std::vector<std::string>& headings) {
  Columns cols;
  double title = 0;
  for (const Word& w : words)
    if (w.page == page) {
      title = w.y1;
      break;
    }
  for (const std::string& h : headings)
    for (const Word& w : words)
      if (w.page == page && w.text == h && w.y0 > title) {
        cols.left.push_back(w.x0);
        break;
      }
  return cols;
}

TEST(PdfReports, ListsFitThePageWithOneTitleAndEveryTextInsideItsColumn) {
  TempDir dir;
  make_data_dir(dir.path, fill_contacts);
  struct Case {
    corvprt::ReportRequest request;
    Paper paper;
    std::string size;  // the table's pages
    std::vector<std::string> headings;
  };
  const std::vector<std::string> contact_headings = {"Name", "Company", "Work",
                                                     "Home", "FAX",     "Next"};
  const std::vector<std::string> phone_headings = {"Name", "Work", "Home", "FAX"};
  const Case cases[] = {
      // The contact list's columns need the page turned.
      {{.kind = corvprt::ReportKind::ContactList}, Paper::A4, "842 x 595", contact_headings},
      {{.kind = corvprt::ReportKind::ContactList, .with_address = true},
       Paper::Letter,
       "792 x 612",
       contact_headings},
      {{.kind = corvprt::ReportKind::PhoneDirectory}, Paper::Letter, "612 x 792", phone_headings},
      {{.kind = corvprt::ReportKind::PhoneDirectory,
        .order = corvprt::ContactOrder::Company,
        .with_address = true},
       Paper::A4,
       "595 x 842",
       phone_headings},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string title = corvprt::report_title(c.request);
    SCOPED_TRACE(title + (c.request.with_address ? " with address" : "") +
                 (c.paper == Paper::A4 ? " A4" : " Letter"));
    const fs::path pdf = dir.path / ("list-" + std::to_string(++n) + ".pdf");
    report_pdf(dir.path, c.request, c.paper, pdf);
    ASSERT_EQ(page_count(pdf), 1);
    EXPECT_EQ(page_size(pdf, 1), c.size);
    const auto pages = pages_of(pdf);
    ASSERT_EQ(pages.size(), 1u);
    // One title, at the top.
    EXPECT_EQ(pages[0].front(), title);
    EXPECT_EQ(count_of(joined(pages[0]), title), 1) << joined(pages[0]);
    EXPECT_EQ(pages[0].back(), "Page 1");
    const std::vector<Word> words = words_of(pdf);
    const Columns cols = columns_of(words, 1, c.headings);
    ASSERT_EQ(cols.left.size(), c.headings.size());
    // Every word under the headings starts and ends in the same column.
    double headings_y = 0;
    for (const Word& w : words)
      if (w.text == c.headings[1] && headings_y == 0) headings_y = w.y1;
    for (const Word& w : words) {
      if (w.y0 <= headings_y || w.text == "Page") continue;
      if (w.text == "1" && w.y0 > 500) continue;  // the page number
      SCOPED_TRACE(w.text);
      const int col = cols.which(w.x0);
      EXPECT_GE(col, 0);
      EXPECT_EQ(cols.which(w.x1 - 0.5), col);
      if (col + 1 < static_cast<int>(cols.left.size())) {
        EXPECT_LT(w.x1, cols.left[col + 1]);
      }
    }
    const std::string text = joined(pages[0]);
    // The whole of every name, and the number too wide for its column wrapped inside it.
    EXPECT_NE(text.find("Bartholomew-Worthington, Maxim"), std::string::npos) << text;
    EXPECT_NE(text.find("12345678901234"), std::string::npos) << text;
    EXPECT_NE(text.find("56789"), std::string::npos) << text;
    EXPECT_EQ(text.find("Lower Saint Jacques, NY 00501") != std::string::npos,
              c.request.with_address)
        << text;
    EXPECT_EQ(count_of(text, "Acme Rockets"),
              c.request.kind == corvprt::ReportKind::ContactList  ? 14
              : c.request.order == corvprt::ContactOrder::Company ? 1
                                                                  : 0);
  }
}

// A day with more entries than its cell holds shows what fits and then "+N more", N the
// entries it left out; the text calendar the same in its five lines.
TEST(PdfReports, MonthSaysHowManyEntriesItLeftOut) {
  TempDir dir;
  Day full{platform::make_date(12, 9, 2026), {}, {}};
  for (int k = 1; k <= 48; ++k) full.slots[k] = "S" + three(k);
  full.tasks = {{"A1", "", "T001"}, {"B1", "X", "Done"}, {"", "", "T002"}};
  make_data_dir(dir.path, [&](data::Files& files) {
    add_day(files, full);
    add_day(files, {platform::make_date(12, 10, 2026), {{1, "S901"}, {2, "S902"}}, {}});
  });
  const corvprt::ReportRequest rq{.kind = corvprt::ReportKind::MonthCalendar,
                                  .from = platform::make_date(12, 1, 2026)};
  for (Paper paper : {Paper::A4, Paper::Letter}) {
    SCOPED_TRACE(paper == Paper::A4 ? "A4" : "Letter");
    const fs::path pdf =
        dir.path / (std::string("month-") + (paper == Paper::A4 ? "a4" : "letter") + ".pdf");
    report_pdf(dir.path, rq, paper, pdf);
    ASSERT_EQ(page_count(pdf), 1);
    const std::string text = joined(pages_of(pdf)[0]);
    int shown = 0;
    for (const Word& w : words_of(pdf))
      if ((w.text.starts_with("S0") || w.text.starts_with("T00")) && w.text.size() == 4) ++shown;
    EXPECT_GE(shown, 3);
    EXPECT_NE(text.find("+" + std::to_string(50 - shown) + " more"), std::string::npos) << text;
    // A day whose entries all fit says nothing more.
    EXPECT_NE(text.find("0715 S902"), std::string::npos);
    EXPECT_EQ(count_of(text, " more"), 1) << text;
  }
  std::ostringstream out;
  corvprt::generate_report(dir.path, rq, *corvprt::make_text_sink(out));
  EXPECT_NE(out.str().find("│0700 S001 │0700 S901 │"), std::string::npos) << out.str();
  EXPECT_NE(out.str().find("│0715 S002 │0715 S902 │"), std::string::npos) << out.str();
  EXPECT_NE(out.str().find("│+48 more  │          │"), std::string::npos) << out.str();
}

// The week on one page at A4 and Letter: with a call due on a day and one overdue, with a
// day of all 48 slots filled, and with nothing at all.
TEST(PdfReports, WeekOnOnePageWithItsCallsDue) {
  const platform::Date monday = platform::make_date(12, 21, 2026);
  TempDir busy, empty;
  make_data_dir(busy.path, [&](data::Files& files) {
    add_contact(files, {.name = "Anderson, Karen",
                        .company = "Acme",
                        .work = 2125551234,
                        .next = monday + 3,
                        .time = platform::make_time(8, 30)});
    add_contact(files,
                {.name = "Baker, Bob", .next = monday - 4, .time = platform::make_time(10, 0)});
    add_contact(files, {.name = "Later, Lou", .next = monday + 7});
    Day full{monday + 1, {}, {{"A1", "", "Pay rent"}, {"B2", "X", "Done already"}}};
    for (int k = 1; k <= 48; ++k) full.slots[k] = "Slot " + three(k);
    add_day(files, full);
    add_note(files, {.type = "A",
                     .date = monday + 3,
                     .time = platform::make_time(14, 0),
                     .description = "Lunch with Karen",
                     .memo = memo_of({"Not printed"})});
  });
  make_data_dir(empty.path);
  for (Paper paper : {Paper::A4, Paper::Letter}) {
    for (const fs::path* dir : {&busy.path, &empty.path}) {
      SCOPED_TRACE(std::string(paper == Paper::A4 ? "A4 " : "Letter ") +
                   (dir == &busy.path ? "busy" : "empty"));
      const fs::path pdf = *dir / (std::string("week-") + (dir == &busy.path ? "busy-" : "empty-") +
                                   (paper == Paper::A4 ? "a4" : "letter") + ".pdf");
      report_pdf(*dir, {.kind = corvprt::ReportKind::WeekAgenda, .from = monday}, paper, pdf);
      EXPECT_EQ(page_count(pdf), 1);
      const auto pages = pages_of(pdf);
      ASSERT_EQ(pages.size(), 1u);
      const std::string text = squeezed(joined(pages[0]));
      EXPECT_EQ(count_of(text, "Week Agenda, 12/21/26 to 12/27/26"), 1);
      if (dir == &empty.path) {
        EXPECT_EQ(count_of(text, ": nothing planned"), 7) << text;
        continue;
      }
      EXPECT_NE(text.find("12/17/26 10:00 Bob Baker (overdue)"), std::string::npos) << text;
      EXPECT_NE(text.find("12/24/26 08:30 Karen Anderson, Acme, (212) 555-1234\n"),
                std::string::npos)
          << text;
      EXPECT_NE(text.find("Slot 001"), std::string::npos);
      EXPECT_NE(text.find("Slot 048"), std::string::npos);
      EXPECT_NE(text.find("A1 Pay rent"), std::string::npos);
      EXPECT_EQ(text.find("Done already"), std::string::npos);
      EXPECT_NE(text.find("14:00 Lunch with Karen"), std::string::npos);
      EXPECT_EQ(text.find("Not printed"), std::string::npos);
      EXPECT_EQ(text.find("Lou"), std::string::npos);
      EXPECT_EQ(count_of(text, ": nothing planned"), 4) << text;
    }
  }
}

}  // namespace
}  // namespace corvane::testing
