// The screen, windows, fields and dialogs: the 80x25 cell buffer and its window stack, screen
// structures described as data with the accept step that runs them (entry fields, menus,
// lists, stop points), the pictures that show and read values, the help window, the stop box
// and the fatal-error report, and Runtime, the state of one run of all of these.
#pragma once

#include "platform/ui/datetime.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/form.h"
#include "platform/ui/help.h"
#include "platform/ui/line_scroll.h"
#include "platform/ui/memory_table.h"
#include "platform/ui/pictures.h"
#include "platform/ui/runtime.h"
#include "platform/ui/screen.h"
#include "platform/ui/strings.h"
