/*
 * Moves the one control record between file and buffer: a caller reads it, shows it, then hands
 * its window to the edit loop.
 */
#include "options/control_form.h"

#include <string>

#include "platform/io/keys.h"
#include "platform/ui/dialogs.h"

namespace corvane::options {

void read_control(screens::App& app) {
  app.files.control.get(1);
}

void edit_control(screens::App& app, platform::Window& w, const std::function<void()>& store) {
  namespace key = platform::key;
  for (;;) {
    w.clear_alerts();
    w.alert(key::CtrlEsc);
    w.alert(key::CtrlEnter);
    w.accept();
    if (w.last_key() == key::CtrlEsc) return;
    if (w.last_key() == key::CtrlEnter) {
      // Must come before the rewrite, which writes what the buffer holds; otherwise the old fields
      // would be saved.
      store();
      platform::KeyedFile& control = app.files.control;
      control.rewrite();
      if (!control.error_text().empty())
        platform::stop_box(app.rt, std::string(control.error_text()));
      return;
    }
  }
}

}  // namespace corvane::options
