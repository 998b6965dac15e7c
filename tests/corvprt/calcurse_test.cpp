// The exported calendar read by another program: calcurse imports what corvprt export --ical
// writes into a fresh calcurse directory, and every appointment and to-do must be there,
// with its times, text and priority, and the done ones marked done.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "corvprt_fixture.h"
#include "platform/ui/datetime.h"

namespace corvane::testing {
namespace {

namespace fs = std::filesystem;
using platform::make_date;
using platform::make_time;

// Repeated lines fall together and their order is lost, so the counts below are of distinct lines
// and do not depend on how calcurse sorts.
std::set<std::string> lines_of(const std::string& text) {
  std::set<std::string> out;
  std::istringstream s(text);
  for (std::string line; std::getline(s, line);) out.insert(line);
  return out;
}

TEST(Calcurse, ImportsEveryAppointmentAndToDo) {
  // Without calcurse on the PATH the test shows as skipped, not as passed.
  if (std::system("command -v calcurse >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "calcurse is not installed";

  const platform::Date day = make_date(12, 21, 2026);
  TempDir data_dir;
  {
    data::Files files(data_dir.path);
    create_data_files(files);
    // Slot k starts (k - 1) * 15 minutes after 07:00: slot 5 at 08:00, slot 20 at 11:45, slot 48
    // at 18:45. Slots 5 and 6 differ in text but touch, so they go out as one appointment,
    // 08:00-08:30, under the first text.
    const std::vector<Day> days = {
        {day,
         {{1, "Breakfast"},
          {2, "Breakfast"},
          {5, "Dentist \x84"},
          {6, "Other text"},
          {20, "\xc9\xcd\xbb Box"},
          {48, "Last slot"}},
         {{"A1", "", "Call the bank"},
          {"B2", "X", "Done already"},
          {"C1", "P", "In process"},
          {"", "C", "Canceled"},
          {"D1", "F", "Forwarded"}}},
        {day + 6, {{24, "Next week"}}, {{"A2", "D", "Delegated"}}},
    };
    for (const Day& d : days) add_day(files, d);
    add_note(files, {"A", day, make_time(9, 0), "A day note"});
    files.close_all();
  }

  TempDir work;
  const fs::path ics = work.path / "corvane.ics";
  const CommandRun exported = corvprt(data_dir.path, {"export", "--ical", ics.string()});
  ASSERT_EQ(exported.code, 0) << exported.err;

  const fs::path cal = work.path / "calcurse";
  fs::create_directories(cal);
  // The -D directory keeps the run away from the calcurse data of whoever runs the tests.
  const std::string calcurse = "calcurse -D " + shell_quoted(cal.string());
  const CommandRun imported = run_in(work.path, calcurse + " -i " + shell_quoted(ics.string()));
  ASSERT_EQ(imported.code, 0) << imported.out << imported.err;
  // Five runs of slots: 1-2, 5-6, 20 and 48 on the first day, 24 on the other; six to-dos are 5 +
  // 1. The day note is in neither count and must not show up as skipped.
  EXPECT_NE(imported.out.find("5 apps / 0 events / 6 todos / 0 skipped"), std::string::npos)
      << imported.out;

  // Seven days from 12/21 reach 12/27, the second record's date. The shell's single quotes pass
  // the backslash and n on as they are, for calcurse to turn into a line end.
  const CommandRun query =
      run_in(work.path, calcurse +
                            " -Q --from 12/21/2026 --days 7"
                            " --format-apt '%(start:%Y-%m-%d %H:%M)-%(end:%H:%M) %m\\n'"
                            " --format-todo 'todo %p %m\\n'");
  ASSERT_EQ(query.code, 0) << query.err;
  const std::set<std::string> shown = lines_of(query.out);
  // The runs of filled slots, one appointment each, texts as UTF-8.
  for (const char* apt : {"2026-12-21 07:00-07:30 Breakfast", "2026-12-21 08:00-08:30 Dentist ä",
                          "2026-12-21 11:45-12:00 ╔═╗ Box", "2026-12-21 18:45-19:00 Last slot",
                          "2026-12-27 12:45-13:00 Next week"})
    EXPECT_EQ(shown.count(apt), 1u) << apt << "\n" << query.out;
  // The letter alone sets the number: A gives 1, B 5, C 9, and D or no letter 0.
  for (const char* todo : {"todo 1 Call the bank", "todo 5 Done already", "todo 9 In process",
                           "todo 0 Canceled", "todo 0 Forwarded", "todo 1 Delegated"})
    EXPECT_EQ(shown.count(todo), 1u) << todo << "\n" << query.out;
  // Catches an appointment too many, such as slot 6 going out on its own as "Other text".
  const size_t appointments = std::count_if(shown.begin(), shown.end(), [](const std::string& l) {
    return l.size() > 4 && l.starts_with("2026-");
  });
  EXPECT_EQ(appointments, 5u) << query.out;

  // Only the one marked done in the records is done in calcurse.
  const CommandRun open = run_in(work.path, calcurse + " -t --format-todo '%m\\n'");
  ASSERT_EQ(open.code, 0) << open.err;
  // The whole set is compared, heading included, so a to-do wrongly done fails as surely as one
  // wrongly open. A canceled one counts as open here.
  EXPECT_EQ(lines_of(open.out), (std::set<std::string>{"to do:", "Call the bank", "In process",
                                                       "Canceled", "Forwarded", "Delegated"}))
      << open.out;
}

}  // namespace
}  // namespace corvane::testing
