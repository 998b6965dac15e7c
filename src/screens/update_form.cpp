// The update form's pass: message, derived display, alert keys, the accept step, and the
// tests on the last key and the field it ended on, first match wins.
#include "screens/update_form.h"

#include <cassert>

#include "platform/io/keys.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/strings.h"

namespace corvane::screens {

namespace key = platform::key;

namespace {

constexpr int kFirstField = 1;

void set_message(App& app) {
  const char* text = app.RecordAction == Request::Add      ? "Record will be Added"
                     : app.RecordAction == Request::Change ? "Record will be Changed"
                     : app.RecordAction == Request::Delete ? "Press Enter to Delete"
                                                           : nullptr;
  if (text) data::put(app.MessageText, text);
  data::put(app.MessageText, platform::centred(data::text(app.MessageText), 30));
}

// Completion mode on its way through the fields after the one Ctrl-Enter was pressed in:
// nothing is waited for on these passes, so nothing is refreshed either.
bool passing_on(const platform::Window& w) {
  return w.field() > kFirstField && w.last_key() == key::None && w.next_field() > w.field();
}

// Adds, rewrites or deletes the buffer's record; a failure is shown in the stop box, which
// may end the program. Returns false when RecordAction asks for no write at all.
bool write(App& app, const UpdateFormDef& def) {
  platform::KeyedFile& file = app.files.*def.file;
  const char* operation = nullptr;
  switch (app.RecordAction) {
    case Request::Add:
      file.add(), operation = def.adding;
      break;
    case Request::Change:
      file.rewrite(), operation = def.changing;
      break;
    case Request::Delete:
      file.erase(), operation = def.deleting;
      break;
    case Request::None:
      assert(false && "an update form runs for a request to add, change or delete");
      return false;
  }
  if (!file.error_text().empty())
    platform::stop_box(app.rt, write_failure(file.error_text(), operation));
  return true;
}

}  // namespace

std::string write_failure(std::string_view error_text, std::string_view operation) {
  std::string message = "Error: ";
  message += error_text;
  message += ' ';
  message += operation;
  return message;
}

void update_form(App& app, const UpdateFormDef& def, std::initializer_list<platform::Over> over,
                 const UpdateFormHooks& hooks) {
  platform::Window w(app.rt, *def.screen, over);
  const int write_point = w.field_with(platform::FieldRole::WritePoint);
  const int delete_prompt = w.field_with(platform::FieldRole::DeletePrompt);
  app.rt.screen().hide_cursor();
  if (hooks.opening) hooks.opening(w);
  w.display();

  for (;;) {
    set_message(app);
    if (!passing_on(w) && hooks.refresh) hooks.refresh(w);
    if (hooks.every_pass) hooks.every_pass(w);
    w.clear_alerts();
    w.alert(key::CtrlEnter);
    w.alert(key::CtrlEsc);
    for (const FormCall& call : def.calls) w.alert(call.key);

    w.accept();
    const int k = w.last_key();
    const int field = w.field();

    if (k == key::CtrlEsc) return;

    const FormCall* call = nullptr;
    for (const FormCall& c : def.calls)
      if (c.key == k) call = &c;
    if (call) {
      w.update(field);
      const Request saved = app.RecordAction;
      if (call->procedure) call->procedure(app);
      app.RecordAction = saved;
      w.select(field);
      continue;
    }

    if (k == key::CtrlEnter) {
      if (app.RecordAction == Request::Delete && field == delete_prompt) {
        w.select(write_point);
      } else {
        w.update();
        w.select(field);
        w.complete_all();
      }
      continue;
    }

    if (field == kFirstField) {
      if (k == key::Esc) return;
      if (app.RecordAction == Request::Delete) w.select(delete_prompt);
      continue;
    }

    if (field == write_point) {
      if (write(app, def)) app.RecordAction = Request::None;
      return;
    }

    if (field == delete_prompt) {
      // Esc leaves without deleting; Up goes back to the first field, which comes back here;
      // any other key beeps and the prompt waits again.
      if (k == key::Enter) {
        w.select(write_point);
      } else if (k == key::Esc) {
        return;
      } else {
        if (k != key::Up) app.rt.beep();
        w.select(kFirstField);
      }
      continue;
    }
    // Any other field: the accept step has already moved on to the next one.
  }
}

}  // namespace corvane::screens
