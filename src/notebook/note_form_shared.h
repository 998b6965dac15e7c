// What the general note form (ADD_NB) and the appointment note form (APNB_ADD) share. Both
// are one window with two headings: 19 x 80, placed, cyan on black, a double box whose
// single lines part the heading (rows 2 to 4) from the memo (columns 22 to 60) and the key
// legend (columns 62 to 79). A form lays out its own heading; note_form_screen puts the rest
// around it. run_note_form runs either over the NOTEBOOK buffer as an update form: every note
// it writes gets the form's type, and the action message and the type letter are shown
// before each wait.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/form.h"
#include "screens/app.h"

namespace corvane::notebook {

struct NoteFormLayout {
  std::string help;
  uint8_t message;  // the colour of MessageText, at (2, 26)
  int type_col;     // the type letter, on row 2
  // Display fields the form derives before each wait, besides the message and the letter.
  std::vector<platform::Element> stamp;
  // Field 1 (the stop point) and the heading's entry fields, in field order. The memo (at
  // (6, 22)), the write point and the delete prompt (at (6, 61)) follow them.
  std::vector<platform::Element> fields;
};

// The whole window. Its variables are the session's MessageText and the NOTEBOOK buffer's
// fields (&NoteRecord::DATE ...), which run_note_form opens it over.
platform::ScreenDef note_form_screen(const NoteFormLayout& layout);

struct NoteForm {
  const platform::ScreenDef* screen;  // made by note_form_screen
  char type;                          // NTE:NOTE_TYPE of every note the form writes
};

// Adds, changes or deletes the note in the NOTEBOOK buffer as RecordAction asks, memo
// included (the update form's contract). stamp, when given, sets the fields the form derives
// itself; it runs before each wait, after the type is set and before the stamp is shown.
void run_note_form(screens::App& app, const NoteForm& form,
                   const std::function<void()>& stamp = {});

}  // namespace corvane::notebook
