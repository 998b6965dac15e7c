// ADD_NOTE: the contact note form, the update form's instance for a note of the contact
// whose form is open. It covers the contact-note browse it was called from (18 x 39 at row 4,
// column 41): the note's stamp, description, name and company on top, the memo below. The
// action message goes into the contact form's message field, outside this window.
//
// The form ties the note to the contact and stamps it before each wait: the type "C", the
// contact's name and company, and, unless the note's stamp is past, the present moment. A
// new note's stamp is therefore the moment the form opened, and is past from then on.
#include <string_view>

#include "contacts/contacts.h"
#include "platform/ui/form.h"
#include "screens/scheme.h"
#include "screens/update_form.h"

namespace corvane::contacts {

using namespace platform;
using screens::attr;
namespace c = platform::colour;

namespace {

constexpr uint8_t kBase = attr(c::Cyan, c::Black);
constexpr uint8_t kHeading = attr(c::BrightWhite, c::Black);  // rows 1-4, columns 1-38
constexpr uint8_t kTypeColumn = attr(c::Yellow, c::Black);    // rows 1-4, column 39
constexpr uint8_t kLine = 196;                                // ─

// The stamp: what the form derives and shows again before each wait, alone, so that the
// description being typed is never drawn over.
constexpr int kStamp = 1;

// The contact form's message field, in screen units.
constexpr int kMessageRow = 2, kMessageCol = 26;

const ScreenDef kNoteScreen{
    .rows = 18,
    .cols = 39,
    .row = 4,
    .col = 41,
    .base = kBase,
    .help = "CNB_ADD",
    .elements =
        {
            area(1, 1, 4, 38, kHeading),
            area(1, 39, 4, 1, kTypeColumn),
            run(5, 1, kLine, 39),

            text(2, 1, "Description:"),
            text(3, 1, "Name:"),
            text(4, 1, "Company:"),
            repeat(1, 0, 0, {},
                   {
                       picture_field(1, 1, pic::short_date, &data::NoteRecord::DATE),
                       picture_field(1, 11, pic::time, &data::NoteRecord::TIME),
                       string_field(1, 39, 1, &data::NoteRecord::NOTE_TYPE),
                       string_field(3, 10, 30, &data::NoteRecord::NAME, kHeading),
                       string_field(4, 10, 30, &data::NoteRecord::COMPANY, kHeading),
                   }),

            // Field 1, and the write point and the delete prompt after the memo, stand in
            // column 40, outside the window: they show nothing.
            stop_point(4, 40),
            entry(2, 15, pic::string(20), &data::NoteRecord::DESCRIPTION, opt::left_justify),
            text_area(6, 1, 13, 39, &data::NoteRecord::NOTES, opt::left_justify | opt::overwrite),
            stop_point(6, 40, FieldRole::WritePoint),
            key_wait(6, 40, FieldRole::DeletePrompt),
        },
};

const screens::UpdateFormDef kNoteForm{
    .screen = &kNoteScreen,
    .file = &data::Files::notebook,
    .adding = "Adding to NOTEBOOK",
    .changing = "Changing NOTEBOOK",
    .deleting = "Deleting from NOTEBOOK",
};

}  // namespace

void ADD_NOTE(App& app) {
  data::NoteRecord& note = app.files.NTE;
  const data::ContactRecord& contact = app.files.CON;

  screens::UpdateFormHooks hooks;
  hooks.every_pass = [&](Window&) {
    show(app.rt, kMessageRow, kMessageCol,
         std::string_view(app.MessageText, sizeof app.MessageText));
  };
  hooks.refresh = [&](Window& w) {
    const int32_t today = app.rt.clock().today(), now = app.rt.clock().now();
    // A stamp that is not past takes the present moment, as a new note's blank one does: an
    // undated note, or one dated today or later whose time of day is not before now.
    const bool past = note.DATE != 0 && (note.DATE < today || note.TIME < now);
    if (!past) {
      note.DATE = today;
      note.TIME = now;
    }
    data::put(note.NOTE_TYPE, "C");
    data::put(note.NAME, data::text(contact.NAME));
    data::put(note.COMPANY, data::text(contact.COMPANY));
    w.display_occurrence(kStamp);
  };

  screens::update_form(app, kNoteForm, {note}, hooks);
}

}  // namespace corvane::contacts
