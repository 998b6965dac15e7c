// The program's files end the run through the fatal-error report when a read in key order
// fails on the disk: the report names the operation, and the run ends with exit code 255.
#include "fixture.h"
#include "platform/files/storage_vfs.h"
#include "platform/io/cp437.h"
#include "platform/io/keys.h"
#include "platform/ui/runtime.h"
#include "screens/app.h"

namespace corvane::data {
namespace {

// Makes a disk read fail under the contact file and checks what the user is shown and how the run
// ends. The scripted terminal's wait callback keeps the cells on display as text, joined without
// row breaks and turned from code page 437 into UTF-8, so that the expected words can be searched
// for. ProgramExit carries the exit code back to the test.
std::string screen_text(const platform::ScreenCells& s) {
  std::string out;
  for (const platform::Cell& c : s.cells())
    platform::append_utf8(out, platform::cp437_to_unicode(c.ch));
  return out;
}

TEST(FatalReport, AFailedReadInKeyOrderShowsTheHaltAndEndsWith255) {
  const std::pair<const char*, bool> cases[] = {{"ERROR IN NEXT", true},
                                                {"ERROR IN PREVIOUS", false}};
  for (auto [operation, forward] : cases) {
    testing::TempDir dir;
    platform::ScriptedTerminal terminal({platform::key::Enter});
    platform::FixedClock clock(platform::make_date(12, 21, 2026), platform::make_time(12, 0));
    platform::Runtime rt(terminal, clock);
    std::string shown;
    // The screen is copied while the report waits, since the exception that follows unwinds past
    // it; a later wait would replace the text.
    terminal.on_wait([&](const platform::ScreenCells& s) { shown = screen_text(s); });
    screens::App app(rt, dir.path);
    platform::KeyedFile& contact = app.files.contact;
    platform::fault_vfs::reset();
    contact.use_vfs(platform::fault_vfs::install());
    testing::create_all(app.files);
    contact.clear();
    put(app.files.CON.NAME, "Ann");
    contact.add();
    contact.set_start(ContactKey::KEY_NAME);
    // Armed only after the record is added, so the set-up works on a sound disk and the
    // end-of-file check meets the fault.
    platform::fault_vfs::fail_read_at(1, true);
    std::optional<int> exit_code;
    try {
      (void)(forward ? contact.eof() : contact.bof());
    } catch (const platform::ProgramExit& e) {
      // Without a ProgramExit the optional stays empty, which does not equal 255 either.
      exit_code = e.code;
    }
    platform::fault_vfs::reset();
    EXPECT_EQ(exit_code, 255) << operation;
    EXPECT_EQ(terminal.keys_left(), 0u) << operation << ": the report waits for a key";
    EXPECT_NE(shown.find("Program Halt"), std::string::npos) << operation;
    EXPECT_NE(shown.find(operation), std::string::npos) << operation;
    EXPECT_NE(shown.find("Error 71: CRITICAL ERROR ABORT"), std::string::npos) << operation;
  }
}

}  // namespace
}  // namespace corvane::data
