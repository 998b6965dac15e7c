// UPD_CONTACT: the contact form, the update form's instance for CONTACT. The whole screen:
// title, action message and clock on top; the contact's fields on the left, the user fields
// labelled with the descriptions in the control record; the note line on the right; the
// key legend at the bottom. Ctrl-N opens the contact notebook over it.
#include <cstring>
#include <memory>
#include <string>

#include "contacts/contacts.h"
#include "platform/io/keys.h"
#include "platform/ui/form.h"
#include "screens/scheme.h"
#include "screens/update_form.h"
#include "timemgr/timemgr.h"

namespace corvane::contacts {

using namespace platform;
using screens::attr;
namespace c = platform::colour;

namespace {

constexpr uint8_t kBase = attr(c::BrightWhite, c::Blue);
constexpr uint8_t kLabel = attr(c::Yellow, c::Blue);  // labels and key names
constexpr uint8_t kMessage = attr(c::BrightWhite, c::Red);
constexpr uint8_t kEditing = attr(c::Black, c::Cyan);

// Where a single divider meets a double line: ╤ where it leaves the line downwards, ╧ where
// it comes down onto it.
constexpr uint8_t kDivider = 179;    // │
constexpr uint8_t kGoesDown = 209;   // ╤
constexpr uint8_t kComesDown = 207;  // ╧

constexpr unsigned kText = opt::left_justify;
constexpr unsigned kNumber = opt::num_lock | opt::auto_advance | opt::overwrite;

// The form's own variables, beside the contact's and the control record's.
struct FormVariables {
  int32_t Once = 1, LabelIndex = 1;
  int32_t Today = 0, Now = 0;
  char NoteLine[23];
};

Element field(int row, int col, Picture p, VarRef var, unsigned options) {
  return entry(row, col, p, var, options, 0, kEditing);
}

// Repeat groups of the window, in order: each is redrawn alone, so that refreshing the
// derived fields never touches an entry field the user is halfway through.
constexpr int kTopLine = 1, kUserLabels = 2, kNoteLine = 3;

const ScreenDef kContactScreen{
    .rows = 25,
    .cols = 80,
    .row = 1,
    .col = 1,
    .base = kBase,
    .help = "ADD_RECD",
    .elements =
        {
            // Label colours: "Next Call", the labels of rows 5 to 21, "State".
            area(4, 2, 1, 9, kLabel),
            area(5, 2, 17, 7, kLabel),
            area(9, 31, 1, 5, kLabel),

            // The frame: the box, the double lines across rows 3 and 22, the dividers of the
            // top line (columns 23 and 58, rows 1-3) and of the body (column 40, rows 3-22).
            frame(1, 1, 25, 80),
            separator(3, 1, 80),
            separator(22, 1, 80),
            character(1, 23, kGoesDown),
            character(2, 23, kDivider),
            character(3, 23, kComesDown),
            character(1, 58, kGoesDown),
            character(2, 58, kDivider),
            character(3, 58, kComesDown),
            character(3, 40, kGoesDown),
            column_run(4, 40, kDivider, 18),
            character(22, 40, kComesDown),

            // The top line.
            text(2, 9, "Corvane"),
            repeat(1, 0, 0, &FormVariables::Once,
                   {
                       string_field(2, 26, 30, &screens::Session::MessageText, kMessage),
                       picture_field(2, 61, pic::short_date, &FormVariables::Today),
                       picture_field(2, 72, pic::time, &FormVariables::Now),
                   }),

            // Field 1.
            stop_point(2, 77),

            // Fields 2 to 21.
            text(4, 2, "Next Call"),
            field(4, 15, pic::short_date, &data::ContactRecord::NEXT_CALLD, kNumber),
            field(4, 25, pic::time, &data::ContactRecord::NEXT_CALLT, kNumber),
            text(5, 2, "Name"),
            field(5, 10, pic::string(30), &data::ContactRecord::NAME, kText),
            text(6, 2, "Company"),
            field(6, 10, pic::string(30), &data::ContactRecord::COMPANY, kText),
            text(7, 2, "Address"),
            field(7, 10, pic::string(30), &data::ContactRecord::ADDR_1, kText),
            text(8, 2, "Address"),
            field(8, 10, pic::string(30), &data::ContactRecord::ADDR_2, kText),
            text(9, 2, "City"),
            field(9, 10, pic::string(20), &data::ContactRecord::CITY, kText),
            text(9, 31, "State"),
            field(9, 38, pic::string(2), &data::ContactRecord::STATE,
                  opt::upper | kText | opt::auto_advance),
            text(10, 2, "Zip"),
            field(10, 10, pic::postal_code, &data::ContactRecord::ZIP, kNumber),
            // The work phone comes first on the screen, the home phone first in the record.
            text(11, 2, "Work"),
            field(11, 10, pic::telephone, &data::ContactRecord::W_PHONE, kNumber),
            text(12, 2, "Home"),
            field(12, 10, pic::telephone, &data::ContactRecord::H_PHONE, kNumber),
            text(13, 2, "FAX"),
            field(13, 10, pic::telephone, &data::ContactRecord::F_PHONE, kNumber),
            repeat(8, 1, 0, &FormVariables::LabelIndex,
                   {string_field(14, 2, 12, &data::ControlRecord::USERD)}),
            field(14, 15, pic::string(25), &data::ContactRecord::USER1, kText),
            field(15, 15, pic::string(25), &data::ContactRecord::USER2, kText),
            field(16, 15, pic::string(25), &data::ContactRecord::USER3, kText),
            field(17, 15, pic::string(25), &data::ContactRecord::USER4, kText),
            field(18, 15, pic::string(25), &data::ContactRecord::USER5, kText),
            field(19, 15, pic::string(25), &data::ContactRecord::USER6, kText),
            field(20, 15, pic::string(25), &data::ContactRecord::USER7, kText),
            field(21, 15, pic::string(25), &data::ContactRecord::USER8, kText),

            // The write point and the delete prompt.
            stop_point(21, 40, FieldRole::WritePoint),
            key_wait(21, 40, FieldRole::DeletePrompt),

            repeat(1, 0, 0, &FormVariables::Once,
                   {string_field(12, 48, 23, &FormVariables::NoteLine)}),

            // The key legend.
            text(23, 3, "\x19\x18", kLabel),
            text(23, 6, "to Select"),
            text(23, 25, "Ctrl-Esc", kLabel),
            text(23, 34, "to Quit"),
            text(23, 58, "Ctrl-N", kLabel),
            text(23, 65, "for Notebook"),
            text(24, 3, "F1", kLabel),
            text(24, 6, "- HELP"),
            text(24, 25, "Ctrl-Enter", kLabel),
            text(24, 36, "To Save"),
            text(24, 58, "Ctrl-C", kLabel),
            text(24, 65, "for Calendar"),
        },
};

const screens::UpdateFormDef kContactForm{
    .screen = &kContactScreen,
    .file = &data::Files::contact,
    .adding = "Adding to CONTACT",
    .changing = "Changing CONTACT",
    .deleting = "Deleting from CONTACT",
    .calls =
        {
            {key::CtrlN, NOTEBOOK},
            {key::CtrlC, timemgr::CALENDAR},
        },
};

bool is_blank(const char* s, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (s[i] != ' ') return false;
  return true;
}

bool is_contact_note_of(const data::NoteRecord& note, const data::ContactRecord& contact) {
  return note.NOTE_TYPE[0] == 'C' && std::memcmp(note.NAME, contact.NAME, sizeof contact.NAME) == 0;
}

// Whether a contact note carries the contact's name exactly, letter case included. The
// notebook's name key folds case, so it narrows the search to the notes whose names are the
// same but for case, and each of those is compared in full. A blank name has no entry in
// that key: its notes are looked for by their fields instead.
bool contact_has_notes(data::Files& files) {
  KeyedFile& notebook = files.notebook;
  data::NoteRecord& note = files.NTE;
  const data::ContactRecord& contact = files.CON;
  // The notebook's buffer is the browses' and the note forms'; a look from here leaves it
  // as it was.
  const auto kept = std::make_unique<data::NoteRecord>(note);
  bool found = false;

  if (is_blank(contact.NAME, sizeof contact.NAME)) {
    // No key lists blank names: one query over the records finds the first such note.
    found = notebook.first_record_with({{"NAME", ""}, {"NOTE_TYPE", "C"}}) != 0;
  } else {
    std::memcpy(note.NAME, contact.NAME, sizeof note.NAME);
    const std::string name_key =
        key_value(data::kNotebookSpec, data::NoteKey::KEY_NAME.index, &note);
    WithoutMemo without_memo(notebook);  // only the names and the type are looked at
    notebook.set_at_buffer(data::NoteKey::KEY_NAME);
    while (!found && notebook.error_code() == 0 && !notebook.eof()) {
      notebook.next();
      if (notebook.error_code() != 0 ||
          key_value(data::kNotebookSpec, data::NoteKey::KEY_NAME.index, &note) != name_key)
        break;
      found = is_contact_note_of(note, contact);
    }
  }
  note = *kept;
  return found;
}

}  // namespace

void UPD_CONTACT(App& app) {
  data::Files& files = app.files;
  FormVariables v;
  data::put(v.NoteLine, "");
  bool HasNotes = false;

  screens::UpdateFormHooks hooks;
  hooks.opening = [&](Window&) { HasNotes = contact_has_notes(files); };
  hooks.refresh = [&](Window& w) {
    v.Today = app.rt.clock().today();
    v.Now = app.rt.clock().now();
    w.display_occurrence(kTopLine);
  };
  // The labels come from the control record on every pass, so that they are what the file
  // holds now; a failed read leaves the buffer, and the labels, as they were.
  hooks.every_pass = [&](Window& w) {
    files.control.get(1);
    for (v.LabelIndex = 1; v.LabelIndex <= 8; ++v.LabelIndex) w.display_occurrence(kUserLabels);
    v.LabelIndex = 1;
    data::put(v.NoteLine, HasNotes ? "THIS CONTACT HAS NOTES." : "");
    w.display_occurrence(kNoteLine);
  };

  screens::update_form(app, kContactForm,
                       {static_cast<screens::Session&>(app), files.CON, files.CTL, v}, hooks);
}

}  // namespace corvane::contacts
