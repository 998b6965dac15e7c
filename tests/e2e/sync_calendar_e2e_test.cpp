// corvprt sync --calendar through a real CalDAV server, two data directories standing for two
// machines: Radicale on 127.0.0.1, vdirsyncer carrying each machine's vdir to it, khal
// changing an appointment in one machine's vdir, and the other machine's day screen, in
// corvane in a real terminal, showing the change; then a slot changed on both machines: the
// machine that syncs second keeps its own, the other's in a day note that both then hold.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "../corvprt/sync_server.h"
#include "data/days.h"
#include "program.h"

namespace corvane::e2e {
namespace {

namespace fs = std::filesystem;
using testing::CommandRun;
using testing::Machine;

void change_day(const fs::path& dir, platform::Date date,
                const std::function<void(data::AppointRecord&)>& change) {
  data::Files files(dir);
  files.appoint.open();
  ASSERT_EQ(files.appoint.error_code(), 0);
  files.appoint.clear();
  files.APP.DATE = date;
  if (!data::find_day(files, date)) {
    files.appoint.clear();
    files.APP.DATE = date;
  }
  change(files.APP);
  data::store_day(files);
  ASSERT_EQ(files.appoint.error_code(), 0);
  files.close_all();
}

std::string slot_text(const fs::path& dir, platform::Date date, int slot) {
  data::Files files(dir);
  files.appoint.open_read_only();
  files.APP.DATE = date;
  if (!data::find_day(files, date)) return "<no day>";
  return std::string(data::text(files.APP.DAILY[slot]));
}

// "DESCRIPTION: memo rows joined by |" of each day note.
std::string day_notes(const fs::path& dir) {
  std::string out;
  data::Files files(dir);
  files.notebook.open_read_only();
  files.notebook.set_start(platform::RecordOrder);
  for (files.notebook.next(); files.notebook.error_code() == 0; files.notebook.next()) {
    if (data::text(files.NTE.NOTE_TYPE) != "A") continue;
    out += std::string(data::text(files.NTE.DESCRIPTION)) + ": ";
    for (std::string_view l : data::memo_lines(files.NTE)) (out += l) += '|';
    out += '\n';
  }
  return out;
}

std::string iso(platform::Date date) {
  const auto d = platform::split_date(date);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.year, d.month, d.day);
  return buf;
}

TEST(SyncCalendarE2E, AnAppointmentChangedInKhalOnOneMachineShowsOnTheOthersDayScreen) {
  SKIP_WITHOUT_TMUX();
  for (const char* program : {"radicale", "vdirsyncer", "khal"})
    if (!testing::installed(program))
      GTEST_SKIP() << program << " is not installed (./test installs it)";
  testing::Radicale server;
  ASSERT_TRUE(server.wait_ready()) << testing::read_all(server.store.path / "radicale.log");
  Machine a(server, Machine::Calendar), b(server, Machine::Calendar);
  // The calendar opens on today: the day the test works on.
  const platform::Date today = platform::SystemClock().today();
  testing::make_data_dir(a.data.path, [&](data::Files& f) {
    testing::add_day(f, {today, {{7, "Dentist"}, {8, "Dentist"}, {21, "Lunch"}, {22, "Lunch"}}});
  });
  testing::make_data_dir(b.data.path);
  for (Machine* m : {&a, &b}) {
    const CommandRun d = m->vdirsyncer("discover");
    ASSERT_EQ(d.code, 0) << d.out << d.err;
  }
  a.round();
  b.round();
  ASSERT_EQ(slot_text(b.data.path, today, 7), "Dentist");

  // In khal on A: the dentist gets a name and moves to 10:00-10:30.
  const fs::path khal_conf = a.home.path / "khal.conf";
  testing::write_file(khal_conf, "[calendars]\n[[corvane]]\npath = " + a.calendar.string() +
                                     "\n[locale]\ntimeformat = %H:%M\ndateformat = %Y-%m-%d\n"
                                     "longdateformat = %Y-%m-%d\n"
                                     "datetimeformat = %Y-%m-%d %H:%M\n"
                                     "longdatetimeformat = %Y-%m-%d %H:%M\n"
                                     "local_timezone = UTC\ndefault_timezone = UTC\n");
  const std::string day = iso(today);
  const CommandRun khal = testing::run_in(
      a.home.path, "(printf 's\\nDentist Dr Who\\nt\\n" + day + " 10:00 " + day +
                       " 10:30\\nn\\n' | HOME=" + testing::shell_quoted(a.home.path.string()) +
                       " TZ=UTC khal -c " + testing::shell_quoted(khal_conf.string()) +
                       " edit --show-past Dentist)");
  ASSERT_EQ(khal.code, 0) << khal.out << khal.err;
  a.round();
  b.round();
  EXPECT_EQ(slot_text(a.data.path, today, 13), "Dentist Dr Who");
  EXPECT_EQ(slot_text(b.data.path, today, 7), "");

  // Lunch changed on both machines: B syncs second and keeps its own; A's goes into a day
  // note, which reaches A too.
  change_day(a.data.path, today, [](data::AppointRecord& app) {
    data::put(app.DAILY[21], "Lunch with Ann");
    data::put(app.DAILY[22], "Lunch with Ann");
  });
  change_day(b.data.path, today, [](data::AppointRecord& app) {
    data::put(app.DAILY[21], "Lunch with Bob");
    data::put(app.DAILY[22], "Lunch with Bob");
  });
  a.round();
  b.round();
  a.round();
  EXPECT_EQ(slot_text(a.data.path, today, 21), "Lunch with Bob");
  for (Machine* m : {&a, &b}) {
    const std::string notes = day_notes(m->data.path);
    EXPECT_NE(notes.find("Sync: file lost: "), std::string::npos) << notes;
    EXPECT_NE(notes.find("SUMMARY:Lunch with Ann"), std::string::npos) << notes;
    EXPECT_EQ(notes.find("Sync: file lost", notes.find("Sync: file lost") + 1), std::string::npos)
        << notes;
  }

  // B's day screen: the dentist at 10:00 and 10:15, its own lunch, and the note.
  TmuxSession t(corvane_in(b.data.path));
  ASSERT_TRUE(t.wait_for_text("Corvane - Personal Contact Organizer")) << t.dump();
  t.send_text("t");
  t.send_keys({"Enter"});
  ASSERT_TRUE(t.wait_for_text("SUNDAY")) << t.dump();
  t.send_keys({"Enter"});
  ASSERT_TRUE(t.wait_for_text("Appointments For:")) << t.dump();
  EXPECT_EQ(t.text_at(18, 2, 24), "1000Dentist Dr Who      ") << t.dump();
  EXPECT_EQ(t.text_at(19, 2, 24), "1015Dentist Dr Who      ") << t.dump();
  EXPECT_EQ(t.text_at(12, 2, 24), "0830                    ") << t.dump();
  EXPECT_EQ(t.text_at(10, 28, 24), "1200Lunch with Bob      ") << t.dump();
  EXPECT_EQ(t.text_at(2, 59, 15), "THERE ARE NOTES") << t.dump();
  t.send_keys({"F12"});
  t.send_keys({"F12"});
  t.send_keys({"F12"});
}

}  // namespace
}  // namespace corvane::e2e
