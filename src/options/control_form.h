// What the two screens over the control record share (USF_TAB and SET_WP): the record read
// into the buffer when the window opens, and the loop that ends with Ctrl-Esc (nothing
// stored) or with Ctrl-Enter, which stores the fields and rewrites the record.
#pragma once

#include <functional>

#include "platform/ui/form.h"
#include "screens/app.h"

namespace corvane::options {

// Reads CONTROL record 1 into the buffer. A control file without its record leaves the
// buffer as it was; storing then fails and tells the user why.
void read_control(screens::App& app);

// Lets the user edit the window until Ctrl-Esc or Ctrl-Enter. On Ctrl-Enter `store` takes
// the fields into the buffer, the record is rewritten and a failure shown in the stop box.
void edit_control(screens::App& app, platform::Window& w, const std::function<void()>& store);

}  // namespace corvane::options
