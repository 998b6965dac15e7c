// The user's options: the labels of the eight user fields, compacting the data files, and the
// word processor's command. The labels and the command live in CONTROL record 1.
#pragma once

#include "screens/app.h"

namespace corvane::options {

using screens::App;

void SET_OPT(App& app);      // the menu of the three below
void USF_TAB(App& app);      // the eight user field descriptions
void REORG_FILES(App& app);  // compacts CONTACT, NOTEBOOK and APPOINT, in the options menu
void SET_WP(App& app);       // the word processor's command

}  // namespace corvane::options
