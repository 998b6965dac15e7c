// APNB_ADD: the appointment note form. The heading's date and time are not typed: every note
// written here is an appointment note (type "A") of the day the notebook was opened for,
// stamped with the time of day of the last wait before the write.
#include "notebook/note_form_shared.h"
#include "notebook/notebook.h"
#include "screens/scheme.h"

namespace corvane::notebook {

using namespace platform;
namespace c = platform::colour;

namespace {

constexpr uint8_t kEditing = screens::attr(c::LightCyan, c::Black);
constexpr unsigned kText = opt::left_justify;

const ScreenDef kAppointScreen = note_form_screen({
    .help = "APN_ADD",
    .message = screens::attr(c::BrightWhite, c::Red),
    .type_col = 77,
    .stamp =
        {
            picture_field(3, 9, pic::short_date, &data::NoteRecord::DATE),
            picture_field(3, 18, pic::time, &data::NoteRecord::TIME),
        },
    .fields =
        {
            stop_point(3, 23),
            entry(3, 54, pic::string(20), &data::NoteRecord::DESCRIPTION, kText, 0, kEditing),
            entry(4, 9, pic::string(30), &data::NoteRecord::NAME, kText, 0, kEditing),
            entry(4, 49, pic::string(30), &data::NoteRecord::COMPANY, kText, 0, kEditing),
        },
});

const NoteForm kAppointForm{.screen = &kAppointScreen, .type = 'A'};

}  // namespace

void APNB_ADD(App& app, int32_t date) {
  data::NoteRecord& note = app.files.NTE;
  run_note_form(app, kAppointForm, [&] {
    note.DATE = date;
    note.TIME = app.rt.clock().now();
  });
}

}  // namespace corvane::notebook
