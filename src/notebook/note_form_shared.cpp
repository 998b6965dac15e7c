// The note forms' shared window and their run over the update-form pattern.
#include "notebook/note_form_shared.h"

#include <string_view>

#include "screens/scheme.h"
#include "screens/update_form.h"

namespace corvane::notebook {

using namespace platform;
using screens::attr;
namespace c = platform::colour;

namespace {

constexpr uint8_t kBase = attr(c::Cyan, c::Black);
constexpr uint8_t kKeyName = attr(c::Yellow, c::Black);

// The single lines inside the double box, and where they meet it or each other.
constexpr uint8_t kLine = 196;        // ─
constexpr uint8_t kDivider = 179;     // │
constexpr uint8_t kLineDown = 194;    // ┬
constexpr uint8_t kLeftJoint = 199;   // ╟
constexpr uint8_t kRightJoint = 182;  // ╢
constexpr uint8_t kOntoBox = 207;     // ╧

// The columns of the dividers on either side of the memo.
constexpr int kLeftCol = 21, kRightCol = 61;
constexpr int kStampGroup = 1;

// The frame, the labels of the heading and the key legend; the key names' colour is painted
// first, so that the texts laid over it take it.
std::vector<Element> frame_and_legend() {
  return {
      area(6, 62, 1, 2, kKeyName),
      area(7, 62, 1, 5, kKeyName),
      area(8, 62, 2, 3, kKeyName),
      area(10, 62, 2, 10, kKeyName),
      area(12, 62, 1, 8, kKeyName),
      area(13, 62, 2, 2, kKeyName),

      frame(1, 1, 19, 80),
      character(5, 1, kLeftJoint),
      run(5, 2, kLine, 78),
      character(5, 80, kRightJoint),
      character(5, kLeftCol, kLineDown),
      character(5, kRightCol, kLineDown),
      column_run(6, kLeftCol, kDivider, 13),
      column_run(6, kRightCol, kDivider, 13),
      character(19, kLeftCol, kOntoBox),
      character(19, kRightCol, kOntoBox),

      text(3, 3, "Date:"),
      text(3, 40, "Description:"),
      text(4, 3, "Name:"),
      text(4, 40, "Company:"),

      text(6, 62, "\x19\x18"),
      text(6, 65, "to Select"),
      text(7, 62, "Enter"),
      text(7, 68, "to Advance"),
      text(8, 62, "Esc"),
      text(8, 66, "to Return"),
      text(9, 62, "INS"),
      text(9, 66, "toggle INS/OVR"),
      text(11, 62, "CTRL-Enter"),
      text(11, 73, "to Save"),
      text(12, 62, "CTRL-Esc"),
      text(12, 71, "to Quit"),
      text(14, 62, "F1"),
      text(14, 65, "- HELP"),
  };
}

}  // namespace

ScreenDef note_form_screen(const NoteFormLayout& layout) {
  ScreenDef s{
      .rows = 19, .cols = 80, .base = kBase, .help = layout.help, .elements = frame_and_legend()};

  std::vector<Element> stamp = {
      string_field(2, 26, 30, &screens::Session::MessageText, layout.message),
      string_field(2, layout.type_col, 1, &data::NoteRecord::NOTE_TYPE),
  };
  stamp.insert(stamp.end(), layout.stamp.begin(), layout.stamp.end());
  s.elements.push_back(repeat(1, 0, 0, {}, std::move(stamp)));

  s.elements.insert(s.elements.end(), layout.fields.begin(), layout.fields.end());
  s.elements.push_back(
      text_area(6, 22, 13, 39, &data::NoteRecord::NOTES, opt::left_justify | opt::overwrite));
  s.elements.push_back(stop_point(6, 61, FieldRole::WritePoint));
  s.elements.push_back(key_wait(6, 61, FieldRole::DeletePrompt));
  return s;
}

void run_note_form(screens::App& app, const NoteForm& form, const std::function<void()>& stamp) {
  data::NoteRecord& note = app.files.NTE;

  const screens::UpdateFormDef def{
      .screen = form.screen,
      .file = &data::Files::notebook,
      .adding = "Adding to NOTEBOOK",
      .changing = "Changing NOTEBOOK",
      .deleting = "Deleting from NOTEBOOK",
  };
  screens::UpdateFormHooks hooks;
  hooks.refresh = [&](Window& w) {
    data::put(note.NOTE_TYPE, std::string_view(&form.type, 1));
    if (stamp) stamp();
    w.display_occurrence(kStampGroup);
  };

  screens::update_form(app, def, {static_cast<screens::Session&>(app), note}, hooks);
}

}  // namespace corvane::notebook
