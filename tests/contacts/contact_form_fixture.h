// A fresh run for the contact form's tests: a temporary directory with CONTACT and NOTEBOOK
// created and the delivered CONTROL beside them, a fixed clock (12:00 on 21 December 2026),
// the scripted terminal, the help file, and what the screen showed at each wait for a key
// (cells and cursor). A test may also answer waits as they come (on_idle), for screens it
// cannot script ahead, such as another procedure's window popping up over the form.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "../shell/scenario.h"
#include "../temp_dir.h"
#include "contacts/contacts.h"
#include "data/records.h"
#include "platform/io/keys.h"
#include "platform/io/terminal.h"
#include "platform/ui/datetime.h"
#include "platform/ui/runtime.h"
#include "screens/app.h"

namespace corvane::testing {

struct Wait {
  Snapshot screen;
  int cursor_row, cursor_col;
  bool cursor_visible;
};

class FormRun : public ::testing::Test {
 protected:
  FormRun()
      : clock(platform::make_date(12, 21, 2026), platform::make_time(12, 0)),
        rt(terminal, clock),
        app(rt, dir.path) {
    fs::copy_file(delivered_control(), dir.path / "CONTROL.DAT");
    rt.help().name("CORVANE.HLP", {CORVANE_BINARY_DIR});
    terminal.on_wait([this](const platform::ScreenCells& s) {
      waits.push_back({{s.cells()}, s.cursor_row(), s.cursor_col(), s.cursor_visible()});
      // A copy runs, so that the answer may set the next one.
      if (on_idle && terminal.keys_left() == 0) {
        const auto answer = on_idle;
        answer(rt.screen());  // the screen the terminal was handed
      }
    });
  }

  // Opens the files the form uses; a faulty VFS (for write failures) goes under CONTACT.
  void open_files(const char* contact_vfs = nullptr) {
    if (contact_vfs) app.files.contact.use_vfs(contact_vfs);
    app.files.contact.create();
    app.files.notebook.create();
    app.files.control.open();
    ASSERT_EQ(app.files.contact.error_code(), 0) << app.files.contact.error_text();
    ASSERT_EQ(app.files.notebook.error_code(), 0) << app.files.notebook.error_text();
    ASSERT_EQ(app.files.control.error_code(), 0) << app.files.control.error_text();
  }
  void SetUp() override { open_files(); }
  // CONTACT made afresh, empty, opened through this VFS (null: the default one).
  void fresh_contact_file(const char* vfs) {
    app.files.contact.close();
    std::filesystem::remove(app.files.contact.data_path());
    std::filesystem::remove(app.files.contact.key_path());
    app.files.contact.use_vfs(vfs);
    app.files.contact.create();
    ASSERT_EQ(app.files.contact.error_code(), 0) << app.files.contact.error_text();
  }

  // Stores a contact and leaves it in the buffer as the current record, as a browse does
  // before it asks the form for a change or a delete. Returns its record number.
  int32_t store_contact(std::string_view name, std::string_view company = "Acme") {
    app.files.contact.clear();
    data::put(app.files.CON.NAME, name);
    data::put(app.files.CON.COMPANY, company);
    app.files.contact.add();
    EXPECT_EQ(app.files.contact.error_code(), 0) << app.files.contact.error_text();
    return app.files.contact.current();
  }
  void store_note(std::string_view name, std::string_view type) {
    app.files.notebook.clear();
    data::put(app.files.NTE.NAME, name);
    data::put(app.files.NTE.NOTE_TYPE, type);
    data::put(app.files.NTE.DESCRIPTION, "a note");
    app.files.notebook.add();
    EXPECT_EQ(app.files.notebook.error_code(), 0) << app.files.notebook.error_text();
  }
  // The buffer as an add finds it: cleared, no current record.
  void new_contact() {
    app.files.contact.clear();
    app.files.contact.reset_current();
  }

  // Runs the form for the action with the keys queued so far plus these. False when the
  // keys ran out while it still waited.
  bool run_form(int16_t action, std::vector<int> keys = {}) {
    for (int k : keys) terminal.push(k);
    app.RecordAction = screens::Request(action);
    try {
      contacts::UPD_CONTACT(app);
      return true;
    } catch (const platform::ScriptExhausted&) {
      return false;
    }
  }

  // The records of CONTACT in record order, read through a buffer of the test's own.
  std::vector<data::ContactRecord> stored_contacts() {
    std::vector<data::ContactRecord> out;
    const data::ContactRecord kept = app.files.CON;
    const int32_t current = app.files.contact.current();
    app.files.contact.set_start(platform::RecordOrder);
    while (!app.files.contact.eof()) {
      app.files.contact.next();
      if (app.files.contact.error_code() != 0) break;
      out.push_back(app.files.CON);
    }
    // Reading moved the current record; the form must find it where the test left it.
    if (current != 0)
      app.files.contact.get(current);
    else
      app.files.contact.reset_current();
    app.files.CON = kept;
    return out;
  }

  const Wait& last_wait() const { return waits.back(); }

  TempDir dir;
  platform::ScriptedTerminal terminal;
  platform::FixedClock clock;
  platform::Runtime rt;
  screens::App app;
  std::vector<Wait> waits;
  std::function<void(const platform::Screen&)> on_idle;
};

// A text field's content without its trailing blanks.
template <size_t N>
std::string trimmed(const char (&field)[N]) {
  return std::string(data::text(field));
}

}  // namespace corvane::testing
