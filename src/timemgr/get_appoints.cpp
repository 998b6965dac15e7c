// GET_APPOINTS: the appointments of one day. 48 quarter-hour slots from 07:00 to 18:45 in
// three blocks of 16, stored as the date's day record in APPOINT. The header tells whether
// the notebook holds appointment notes for the date and whether the day has open tasks;
// Ctrl-N and Ctrl-T open the appointment notebook and the to-do list of the same date.
#include <cctype>
#include <cstring>
#include <string>

#include "data/days.h"
#include "data/records.h"
#include "notebook/notebook.h"
#include "platform/files/errors.h"
#include "platform/io/keys.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/form.h"
#include "platform/ui/pictures.h"
#include "screens/scheme.h"
#include "timemgr/day_heading.h"
#include "timemgr/timemgr.h"

namespace corvane::timemgr {

using namespace platform;
using screens::attr;
namespace c = platform::colour;

namespace {

constexpr uint8_t kBase = attr(c::BrightWhite, c::Blue);
constexpr uint8_t kKeyName = attr(c::Yellow, c::Blue);
constexpr uint8_t kSlotEntry = attr(c::Cyan, c::Black);

constexpr uint8_t kDivider = 179;   // │
constexpr uint8_t kGoesDown = 209;  // ╤ the dividers leave the top line
constexpr uint8_t kCrossing = 215;  // ╫ the dividers cross the line under the header

constexpr int kSlots = 48;
constexpr int kSlotsPerBlock = 16;
constexpr int kFirstSlotTime = 2520001;  // 07:00
constexpr int kQuarterHour = 90000;

// Repeat groups, in order of appearance: each is shown alone, so that refreshing the header
// never redraws a slot the user is halfway through.
constexpr int kHeaderGroup = 1, kTodoGroup = 2, kNotesGroup = 3, kSlotGroup = 4;

// The day screen's own variables, beside the day record's entries.
struct DayScreen {
  int32_t Slot = 1;  // the slot group's index
  int32_t SlotTime[kSlots];
  char LongDate[11], Weekday[9];
  char TodoLine1[16], TodoLine2[16], NotesLine1[15], NotesLine2[15];
};

std::vector<Element> divider_at(int col) {
  return {character(1, col, kGoesDown), column_run(2, col, kDivider, 3),
          character(5, col, kCrossing), column_run(6, col, kDivider, 16)};
}

ScreenDef make_day_screen() {
  ScreenDef def{.rows = 25, .cols = 80, .row = 1, .col = 1, .base = kBase, .help = "HLP_APT"};
  auto& e = def.elements;
  e.push_back(frame(1, 1, 25, 80));
  e.push_back(separator(5, 1, 80));
  e.push_back(separator(22, 1, 80));
  for (int col : {26, 52})
    for (Element& d : divider_at(col)) e.push_back(std::move(d));

  e.push_back(text(2, 32, "Appointments For:"));
  e.push_back(repeat(1, 0, 0, {},
                     {string_field(3, 35, 11, &DayScreen::LongDate),
                      string_field(4, 36, 9, &DayScreen::Weekday)}));
  e.push_back(repeat(1, 0, 0, {},
                     {string_field(2, 6, 16, &DayScreen::TodoLine1),
                      string_field(3, 6, 16, &DayScreen::TodoLine2)}));
  e.push_back(repeat(1, 0, 0, {},
                     {string_field(2, 59, 15, &DayScreen::NotesLine1),
                      string_field(3, 59, 15, &DayScreen::NotesLine2)}));

  // The only field: slot k's entry, taken down the left block, then the middle, then the
  // right.
  e.push_back(repeat(
      kSlots, {.row_step = 1, .per_block = kSlotsPerBlock, .block_col_step = 26}, &DayScreen::Slot,
      {picture_field(6, 2, pic::time4, &DayScreen::SlotTime),
       entry(6, 6, pic::string(20), &data::AppointRecord::DAILY, opt::left_justify, kSlotEntry)}));

  e.push_back(text(23, 4, "Press"));
  e.push_back(text(23, 10, "Ctrl-Enter", kKeyName));
  e.push_back(text(23, 21, "to Save"));
  e.push_back(text(23, 45, "Press"));
  e.push_back(text(23, 51, "Ctrl-N", kKeyName));
  e.push_back(text(23, 58, "to Open Notes Window"));
  e.push_back(text(24, 4, "Press"));
  e.push_back(text(24, 10, "Ctrl-Esc", kKeyName));
  e.push_back(text(24, 19, "To Quit"));
  e.push_back(text(24, 45, "Press"));
  e.push_back(text(24, 51, "Ctrl-T", kKeyName));
  e.push_back(text(24, 58, "to Open ToDo Window"));
  return def;
}

const ScreenDef& day_screen() {
  static const ScreenDef def = make_day_screen();
  return def;
}

bool is_blank(const char* s, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (s[i] != ' ') return false;
  return true;
}

bool has_open_task(const data::AppointRecord& app) {
  for (size_t i = 1; i <= app.PDTL.size(); ++i)
    if (!is_blank(app.PDTL[i], sizeof app.PDTL[i]) && is_blank(app.CC_1[i], sizeof app.CC_1[i]))
      return true;
  return false;
}

// The long date with the month in capitals: "DEC 21,2026".
std::string upper_long_date(int32_t date) {
  std::string s = format_number(pic::long_date, date);
  for (size_t i = 0; i < 3 && i < s.size(); ++i)
    s[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(s[i])));
  return s;
}

// Everything of the day record but its date, blank.
void clear_day(data::AppointRecord& app) {
  app.TODO_DATE = 0;
  std::memset(app.DAILY.cells, ' ', sizeof app.DAILY.cells);
  std::memset(app.PR_1.cells, ' ', sizeof app.PR_1.cells);
  std::memset(app.CC_1.cells, ' ', sizeof app.CC_1.cells);
  std::memset(app.PDTL.cells, ' ', sizeof app.PDTL.cells);
}

}  // namespace

void GET_APPOINTS(App& app, int32_t date) {
  data::Files& files = app.files;
  data::AppointRecord& rec = files.APP;

  DayScreen v;
  data::put(v.LongDate, upper_long_date(date));
  data::put(v.Weekday, day_heading_name(date));
  for (char* line : {v.TodoLine1, v.TodoLine2}) std::memset(line, ' ', sizeof v.TodoLine1);
  for (char* line : {v.NotesLine1, v.NotesLine2}) std::memset(line, ' ', sizeof v.NotesLine1);
  // The day starts empty, before the window first draws the buffer's entries: what another
  // day left in the buffer is never shown.
  rec.DATE = date;
  clear_day(rec);

  // Opening, steps 1 to 9.
  Window w(app.rt, day_screen(), {v, rec});
  w.display_occurrence(kHeaderGroup);

  // An appointment note of the date, found by one indexed query; the notebook's buffer is
  // the browses' and is left alone. A failed query counts as no note.
  const bool notes_found =
      files.notebook.first_record_with({{"NOTE_TYPE", "A"}, {"DATE", "", date, true}}) != 0;
  data::put(v.NotesLine1, notes_found ? "THERE ARE NOTES" : "");
  data::put(v.NotesLine2, notes_found ? "   FOR TODAY   " : "");
  w.display_occurrence(kNotesGroup);

  for (int k = 0; k < kSlots; ++k) v.SlotTime[k] = kFirstSlotTime + k * kQuarterHour;

  // Any failure of the read, not only a missing record, starts an empty day. Whether the
  // day is then added or rewritten is decided when it is stored (store_day).
  if (!data::find_day(files, date)) {
    clear_day(rec);
    rec.DATE = date;
  }
  for (v.Slot = 1; v.Slot <= kSlots; ++v.Slot) w.display_occurrence(kSlotGroup);
  v.Slot = 1;

  for (;;) {
    w.clear_alerts();
    w.alert(key::CtrlEsc);
    w.alert(key::CtrlEnter);
    w.alert(key::CtrlN);
    w.alert(key::CtrlT);

    // From the buffer as it is now, so that it shows what the to-do list left there.
    const bool open_tasks = has_open_task(rec);
    data::put(v.TodoLine1, open_tasks ? "THERE ARE TODO'S" : "");
    data::put(v.TodoLine2, open_tasks ? "   FOR TODAY    " : "");
    w.display_occurrence(kTodoGroup);

    w.accept();
    const int k = w.last_key();
    if (k == key::CtrlEsc) return;
    if (k == key::CtrlN) {
      notebook::NB_APPT(app, date);
    } else if (k == key::CtrlT) {
      TODO_PROC(app, date);
    } else if (k == key::CtrlEnter) {
      // What every slot shows, the one being edited included.
      const int32_t at = v.Slot;
      for (v.Slot = 1; v.Slot <= kSlots; ++v.Slot) w.update_occurrence(kSlotGroup);
      v.Slot = at;
      rec.DATE = date;
      data::store_day(files);
      if (files.appoint.error_code() != 0)
        stop_box(app.rt, std::string(files.appoint.error_text()));
      return;
    }
  }
}

}  // namespace corvane::timemgr
