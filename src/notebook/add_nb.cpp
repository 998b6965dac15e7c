// ADD_NB: the general note form. The user types the whole heading (date, time, description,
// name, company) and the memo; every note written here is a general note (type "G").
#include "notebook/note_form_shared.h"
#include "notebook/notebook.h"
#include "screens/scheme.h"

namespace corvane::notebook {

using namespace platform;
namespace c = platform::colour;

namespace {

constexpr unsigned kText = opt::left_justify;
// The date and the time move on when full, and type in insert mode.
constexpr unsigned kStampEntry = opt::num_lock | opt::auto_advance | opt::insert;

const ScreenDef kGeneralScreen = note_form_screen({
    .help = "NB_ADD",
    .message = screens::attr(c::LightRed, c::Black),
    .type_col = 78,
    .stamp = {},
    .fields =
        {
            stop_point(2, 79),
            entry(3, 9, pic::short_date, &data::NoteRecord::DATE, kStampEntry),
            entry(3, 18, pic::time, &data::NoteRecord::TIME, kStampEntry),
            entry(3, 53, pic::string(20), &data::NoteRecord::DESCRIPTION, kText),
            entry(4, 9, pic::string(30), &data::NoteRecord::NAME, kText),
            entry(4, 49, pic::string(30), &data::NoteRecord::COMPANY, kText),
        },
});

const NoteForm kGeneralForm{.screen = &kGeneralScreen, .type = 'G'};

}  // namespace

void ADD_NB(App& app) {
  run_note_form(app, kGeneralForm);
}

}  // namespace corvane::notebook
