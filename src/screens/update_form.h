// The update form: a window on which the one record in a data file's buffer is added,
// changed or deleted, as the caller asks in RecordAction (1 add, 2 change, 3 delete). The
// form sets RecordAction to 0 once it has written the file, or once the user has seen a
// failed write in the stop box; leaving without a write keeps the value it came with.
//
// Every update form is one UpdateFormDef, a row of values (its window, the file it writes
// and the words of its failure messages, its write point and delete prompt, the keys that
// call other procedures), and a few hooks for what the form adds to the common pass: a
// look at the files when it opens, and the display fields it derives before each wait.
// update_form() runs any of them.
//
// The window's fields: field 1 is a stop point (where the form starts, and where Esc from
// the first data field ends it); the data fields follow; then the write point (a stop
// point reached after the last data field, or by completion mode after Ctrl-Enter) and the
// delete prompt (a key-wait field, where delete mode waits for Enter).
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files/storage.h"
#include "platform/ui/form.h"
#include "screens/app.h"

namespace corvane::screens {

// An alert key that calls another procedure over the form. The field being edited is stored
// first, so that the procedure sees what was typed; RecordAction is kept from it; editing
// resumes in the same field, at the same place, with the text typed so far.
struct FormCall {
  int key;
  Procedure procedure;  // null: the key only stores the field and resumes
};

struct UpdateFormDef {
  const platform::ScreenDef* screen;
  platform::KeyedFile data::Files::*file;  // the file the form writes
  // The operation texts of the write-failure message, by RecordAction 1, 2, 3.
  const char* adding;                // "Adding to CONTACT"
  const char* changing;              // "Changing CONTACT"
  const char* deleting;              // "Deleting from CONTACT"
  std::vector<FormCall> calls = {};  // at most 14: Ctrl-Enter and Ctrl-Esc take two alerts
};

// What one form adds to the pass. Each hook is optional and gets the open window.
struct UpdateFormHooks {
  // Once, when the window has opened, before its fields show their variables.
  std::function<void(platform::Window&)> opening;
  // Before a wait for the user: the display fields derived from the record, the message,
  // the clock. Not run while completion mode passes over the fields after the current one.
  std::function<void(platform::Window&)> refresh;
  // Every pass, after refresh, completion mode included.
  std::function<void(platform::Window&)> every_pass;
};

// Runs the form until the user leaves it or the record is written. over: what the window's
// variables are members of, as for platform::Window; MessageText is set and centred by the form
// on every pass, and the instance shows it where its window wants it (a refresh hook, or
// a field bound to app.MessageText).
void update_form(App& app, const UpdateFormDef& def, std::initializer_list<platform::Over> over,
                 const UpdateFormHooks& hooks = {});

// The stop box's message for a failed write: "Error: ", the error text, a blank and the
// operation ("Changing CONTACT"). The stop box shows its first 46 characters.
std::string write_failure(std::string_view error_text, std::string_view operation);

}  // namespace corvane::screens
