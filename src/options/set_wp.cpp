// SET_WP: the command that starts the word processor, kept in the control record. The main
// menu's word processor item reads it again each time, so a new command takes effect there.
// The command keeps its letters as typed: file names here have a case of their own, and
// an argument in capitals names another file. (A command stored in capitals still finds
// its program, which is looked up without regard to case.)
#include <cstdint>
#include <string>

#include "options/control_form.h"
#include "options/options.h"
#include "platform/ui/form.h"

namespace corvane::options {

using namespace platform;
using colour::attr;
namespace c = platform::colour;

namespace {

constexpr uint8_t kBase = attr(c::BrightWhite, c::Blue);
constexpr uint8_t kKeyName = attr(c::Yellow, c::Blue);
constexpr uint8_t kEditing = attr(c::Blue, c::LightGrey);

const ScreenDef kWordProcessorScreen{
    .rows = 11,
    .cols = 38,
    .base = kBase,
    .help = "HLP_SWP",
    .elements =
        {
            frame(1, 1, 11, 38),
            text(3, 10, "Enter Word Processor"),
            text(4, 6, "(Include Path if neccessary)"),
            entry(6, 5, pic::string(30), &data::ControlRecord::WP_PATH, opt::left_justify, kBase,
                  kEditing),
            separator(8, 1, 38),
            text(9, 11, "Ctrl-Enter", kKeyName),
            text(9, 22, "to Save"),
            text(10, 12, "Ctrl-Esc", kKeyName),
            text(10, 21, "To Quit"),
        },
};

}  // namespace

void SET_WP(App& app) {
  data::Files& files = app.files;
  Window w(app.rt, kWordProcessorScreen, {files.CTL});
  app.rt.screen().hide_cursor();
  // Without its record the field shows whatever the buffer held.
  read_control(app);
  w.display(1);
  edit_control(app, w, [&] { w.update(1); });
}

}  // namespace corvane::options
