// The update-form pattern on a small form of its own: what a key that calls another
// procedure keeps and gives back, and when the instance's hooks run.
#include "screens/update_form.h"

#include <vector>

#include "contact_form_fixture.h"

namespace corvane::testing {
namespace {

using namespace platform;
namespace key = platform::key;

// Fields: 1 the stop point, 2 the name, 3 the city, 4 the write point, 5 the delete prompt.
const ScreenDef kSmallForm{
    .rows = 6,
    .cols = 40,
    .row = 5,
    .col = 5,
    .base = colour::attr(colour::BrightWhite, colour::Blue),
    .elements =
        {
            stop_point(1, 39),
            entry(2, 2, pic::string(30), &data::ContactRecord::NAME),
            entry(3, 2, pic::string(20), &data::ContactRecord::CITY),
            stop_point(4, 39, FieldRole::WritePoint),
            key_wait(4, 39, FieldRole::DeletePrompt),
        },
};

// Called over the form: notes what it found in the buffer and in RecordAction, asks for an
// add as a browse would, and waits for a key in a window of its own.
void probe(screens::App& app) {
  data::put(app.files.CON.ADDR_1, data::text(app.files.CON.NAME));
  data::put(app.files.CON.ADDR_2, std::to_string(static_cast<int>(app.RecordAction)));
  app.RecordAction = screens::Request::Add;
  static const ScreenDef kCover{
      .rows = 10, .cols = 20, .row = 1, .col = 1, .elements = {key_wait(1, 1)}};
  Window w(app.rt, kCover);
  w.accept();
}

const screens::UpdateFormDef kSmall{
    .screen = &kSmallForm,
    .file = &data::Files::contact,
    .adding = "Adding to CONTACT",
    .changing = "Changing CONTACT",
    .deleting = "Deleting from CONTACT",
    .calls = {{key::f(5), probe}},
};

class UpdateFormPattern : public FormRun {
 protected:
  bool run_small(int16_t action, const screens::UpdateFormHooks& hooks = {}) {
    app.RecordAction = screens::Request(action);
    data::ContactRecord& con = app.files.CON;
    try {
      screens::update_form(app, kSmall, {con}, hooks);
      return true;
    } catch (const ScriptExhausted&) {
      return false;
    }
  }
};

TEST_F(UpdateFormPattern, ACalledProcedureSeesWhatWasTypedAndLeavesRecordActionAndTheField) {
  store_contact("Ann");
  terminal.push(key::CtrlHome);
  terminal.type("Bo");
  terminal.push(key::f(5));
  terminal.push('x');  // the called procedure's own key
  terminal.type("b");
  terminal.push({key::Enter, key::Enter});
  ASSERT_TRUE(run_small(2));

  EXPECT_EQ(trimmed(app.files.CON.ADDR_1), "Bo");  // stored before the call
  EXPECT_EQ(trimmed(app.files.CON.ADDR_2), "2");
  EXPECT_EQ(app.RecordAction, screens::Request::None);  // 2 came back, so the write was a rewrite
  const auto stored = stored_contacts();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(trimmed(stored[0].NAME), "Bob");
  // Waits: Ctrl-Home, B, o, F5, then x in the called procedure's window, then b back in the
  // form: the screen as it was before the call, the cursor after "Bo".
  ASSERT_GE(waits.size(), 6u);
  EXPECT_NE(waits[4].screen.cells, waits[3].screen.cells);
  EXPECT_EQ(waits[5].screen.cells, waits[3].screen.cells);
  EXPECT_EQ(waits[5].cursor_row, waits[3].cursor_row);
  EXPECT_EQ(waits[5].cursor_col, 5 + 1 + 2);
}

TEST_F(UpdateFormPattern, HooksRunAtOpeningAndBeforeWaitsButNotWhileCompletionPassesFields) {
  store_contact("Ann");
  std::vector<int> refreshed, passed;
  screens::UpdateFormHooks hooks;
  Window* opened = nullptr;
  hooks.opening = [&](Window& w) {
    opened = &w;
    data::put(app.files.CON.NAME, "Set at opening");
  };
  hooks.refresh = [&](Window& w) { refreshed.push_back(w.field()); };
  hooks.every_pass = [&](Window& w) { passed.push_back(w.field()); };
  terminal.push(key::CtrlEnter);
  ASSERT_TRUE(run_small(2, hooks));

  ASSERT_NE(opened, nullptr);
  EXPECT_EQ(waits.front().screen.text(6, 6, 14), "Set at opening");
  // Passes: before the first accept step, after field 1, after Ctrl-Enter in field 2; then
  // completion passes over fields 2 and 3 to the write point without a refresh.
  EXPECT_EQ(refreshed, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(passed, (std::vector<int>{0, 1, 2, 2, 3}));
  EXPECT_EQ(app.RecordAction, screens::Request::None);
}

}  // namespace
}  // namespace corvane::testing
