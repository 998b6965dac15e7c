// USF_TAB: the labels of the eight user fields of the contact form. The descriptions are
// edited in place in the control record's buffer and stored on Ctrl-Enter; the contact form
// reads them again each time it opens.
#include <cstdint>
#include <cstring>
#include <string>

#include "options/control_form.h"
#include "options/options.h"
#include "platform/ui/form.h"

namespace corvane::options {

using namespace platform;
using colour::attr;
namespace c = platform::colour;

namespace {

constexpr uint8_t kBase = attr(c::Black, c::Cyan);
constexpr uint8_t kKeyName = attr(c::Yellow, c::Cyan);
constexpr uint8_t kEditing = attr(c::Cyan, c::Black);

constexpr int kDescriptions = 8;

// The row being edited.
struct Rows {
  uint8_t RowIndex = 1;
};

const ScreenDef kUserFieldScreen{
    .rows = 17,
    .cols = 38,
    .base = kBase,
    .help = "HLP_USF",
    .elements =
        {
            frame(1, 1, 17, 38),
            text(2, 15, "User Field"),
            text(3, 14, "Descriptions"),
            separator(4, 1, 38),
            repeat(kDescriptions, 1, 0, &Rows::RowIndex,
                   {entry(5, 14, pic::string(12), &data::ControlRecord::USERD, opt::left_justify,
                          kBase, kEditing)}),
            separator(14, 1, 38),
            text(15, 3, "\x19\x18", kKeyName),
            text(15, 6, "to Select"),
            text(15, 18, "Ctrl-Enter", kKeyName),
            text(15, 29, "to Save"),
            text(16, 18, "Ctrl-Esc", kKeyName),
            text(16, 27, "TO Quit"),
        },
};

}  // namespace

void USF_TAB(App& app) {
  data::Files& files = app.files;
  Rows rows;
  uint8_t& RowIndex = rows.RowIndex;
  Window w(app.rt, kUserFieldScreen, {rows, files.CTL});
  app.rt.screen().hide_cursor();

  std::memset(files.CTL.USERD.cells, ' ', sizeof files.CTL.USERD.cells);
  RowIndex = 1;
  read_control(app);
  for (RowIndex = 1; RowIndex <= kDescriptions; ++RowIndex) w.display(1);
  RowIndex = 1;

  edit_control(app, w, [&] {
    // Every row is stored, the one being edited included.
    const uint8_t current = RowIndex;
    for (RowIndex = 1; RowIndex <= kDescriptions; ++RowIndex) w.update(1);
    RowIndex = current;
  });
}

}  // namespace corvane::options
