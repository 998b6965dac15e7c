// The general notebook's browses (NB_DATE, NB_NAME, NB_COMP, NB_DESC: the notes of type "G")
// and the appointment notebook's (APNB_DATE, APNB_NAME, APNB_COMP, APNB_DESC: the notes of
// type "A" of one day), each a row of the browse table over NOTEBOOK, and their windows.
#include "notebook/notebook.h"
#include "screens/browse.h"
#include "screens/browse_window.h"
#include "screens/scheme.h"

namespace corvane::notebook {

using namespace platform;
using screens::attr;
using screens::BrowseDef;
using screens::LegendText;
using screens::Span;
namespace c = platform::colour;

namespace {

using data::NoteRecord;
#define NTE_FIELD(F) RECORD_FIELD(NoteRecord, F)

constexpr uint8_t kBase = attr(c::Cyan, c::Black);
constexpr uint8_t kKeyName = attr(c::Yellow, c::Black);
constexpr uint8_t kLocator = attr(c::BrightWhite, c::Red);
constexpr int kPageSize = 14, kListRow = 5;

struct NotebookWindow {
  int rows, cols;
  const char* title;
  int title_col, locate_col, locator_col, locator_width, bar_col, bar_width;
  std::vector<LegendText> legend;
  std::vector<Span> key_names;
  const char* help;
};

// A double box, the title on row 2, "Locate:" and its field on row 3, double separators on
// rows 4 and 19 around the list, the legend below.
ScreenDef notebook_window(const NotebookWindow& w) {
  return screens::browse_window({
      .rows = w.rows,
      .cols = w.cols,
      .base = kBase,
      .help = w.help,
      .title = w.title,
      .title_row = 2,
      .title_col = w.title_col,
      .locate_row = 3,
      .locate_col = w.locate_col,
      .locator_col = w.locator_col,
      .locator_width = w.locator_width,
      .locate_label = kKeyName,
      .locator = kLocator,
      .boxed = true,
      .separator_rows = {4, 19},
      .legend = w.legend,
      .key_names = w.key_names,
      .key_colour = kKeyName,
      .list_row = kListRow,
      .bar_col = w.bar_col,
      .bar_width = w.bar_width,
      .page_size = kPageSize,
  });
}

const char* const kArrows = "\x19\x18";

// ---- the general notebook

const ScreenDef kNbDate = notebook_window({
    21,
    78,
    "Notes by Date",
    34,
    32,
    41,
    8,
    3,
    74,
    {{20, 7, kArrows},
     {20, 10, "to Select"},
     {20, 23, "ENTER"},
     {20, 29, "to Display/Change"},
     {20, 51, "INS"},
     {20, 54, "/DEL to Add/Delete"}},
    {{20, 7, 2}, {20, 23, 5}, {20, 47, 3}, {20, 51, 3}},
    "NB_DATE",
});
const ScreenDef kNbName = notebook_window({
    21,
    66,
    "Notes by Name",
    29,
    16,
    24,
    30,
    5,
    56,
    {{20, 3, kArrows},
     {20, 6, "to Select"},
     {20, 18, "ENTER"},
     {20, 24, "to Display/Change"},
     {20, 44, "INS"},
     {20, 47, "/"},
     {20, 48, "DEL"},
     {20, 52, "to ADD/DELETE"}},
    {{20, 3, 2}, {20, 18, 5}, {20, 44, 3}, {20, 48, 3}},
    "NB_NAME",
});
const ScreenDef kNbComp = notebook_window({
    21,
    63,
    "Get Notes by Company",
    24,
    14,
    23,
    30,
    4,
    56,
    {{20, 3, kArrows},
     {20, 6, "to Select"},
     {20, 17, "Enter"},
     {20, 23, "to Display/Change"},
     {20, 41, "INS"},
     {20, 44, "/"},
     {20, 45, "DEL"},
     {20, 49, "to ADD/DELETE"}},
    {{20, 2, 3}, {20, 16, 6}, {20, 41, 3}, {20, 45, 3}},
    "NB_COMP",
});
const ScreenDef kNbDesc = notebook_window({
    21,
    67,
    "Get Notes by Description",
    23,
    20,
    29,
    20,
    8,
    54,
    {{20, 4, kArrows},
     {20, 7, "to Select"},
     {20, 19, "Enter"},
     {20, 25, "to Display/Change"},
     {20, 44, "INS"},
     {20, 47, "/"},
     {20, 48, "DEL"},
     {20, 52, "to ADD/DELETE"}},
    {{20, 4, 2}, {20, 19, 5}, {20, 44, 3}, {20, 48, 3}},
    "NB_DESC",
});

// ---- the appointment notebook: a legend of two rows

std::vector<LegendText> dated_legend(int arrows_col, const char* select, int enter_col,
                                     const char* help_text) {
  return {{20, arrows_col, kArrows},  {20, arrows_col + 3, select},
          {20, enter_col, "Enter"},   {20, enter_col + 6, "to Display/Change"},
          {21, arrows_col, "F1"},     {21, arrows_col + 3, help_text},
          {21, enter_col, "INS"},     {21, enter_col + 3, "/"},
          {21, enter_col + 4, "DEL"}, {21, enter_col + 8, "to Add/Delete"}};
}
std::vector<Span> dated_keys(int arrows_col, int enter_col) {
  return {{20, arrows_col, 2},
          {21, arrows_col, 2},
          {20, enter_col, 5},
          {21, enter_col, 3},
          {21, enter_col + 4, 3}};
}

const ScreenDef kApnbDate = notebook_window({
    22,
    42,
    "Get Notes by Date",
    13,
    14,
    22,
    8,
    3,
    38,
    dated_legend(3, "To Select", 18, "HELP"),
    dated_keys(3, 18),
    "APN_DATE",
});
const ScreenDef kApnbName = notebook_window({
    22,
    50,
    "Get Notes by Name",
    18,
    7,
    15,
    30,
    3,
    47,
    dated_legend(3, "to Select", 25, "- HELP"),
    dated_keys(3, 25),
    "APN_NAME",
});
const ScreenDef kApnbComp = notebook_window({
    22,
    50,
    "Get Notes by Company",
    16,
    7,
    15,
    30,
    3,
    47,
    dated_legend(4, "To Select", 25, "- HELP"),
    dated_keys(4, 25),
    "APN_COMP",
});
const ScreenDef kApnbDesc = notebook_window({
    22,
    50,
    "Get Notes by Description",
    14,
    12,
    20,
    20,
    7,
    38,
    dated_legend(4, "To Select", 25, "- HELP"),
    dated_keys(4, 25),
    "APN_DESC",
});

bool general_note(const App& app, int32_t) {
  return app.files.NTE.NOTE_TYPE[0] == 'G';
}
bool note_of_the_day(const App& app, int32_t date) {
  return app.files.NTE.NOTE_TYPE[0] == 'A' && app.files.NTE.DATE == date;
}

BrowseDef note_browse(const ScreenDef& screen, Key key, std::vector<screens::RecordField> table,
                      int key_fields, std::vector<screens::BrowseColumn> columns,
                      screens::BrowseLocator locator, int bar_col, int bar_width) {
  return BrowseDef{
      .screen = &screen,
      .file = &data::Files::notebook,
      .key = key,
      .table = std::move(table),
      .key_fields = key_fields,
      .columns = std::move(columns),
      .locator = locator,
      .page_size = kPageSize,
      .list_row = kListRow,
      .bar_col = bar_col,
      .bar_width = bar_width,
      .form = ADD_NB,
      .filter = general_note,
  };
}
// The day's test again as fields that must hold values, for the file to read only those.
std::vector<FieldMatch> notes_of_the_day(const App&, int32_t date) {
  return {{"NOTE_TYPE", "A"}, {"DATE", "", date, true}};
}
BrowseDef dated_note_browse(BrowseDef def) {
  def.form = nullptr;
  def.dated_form = APNB_ADD;
  def.filter = note_of_the_day;
  def.selection = notes_of_the_day;
  return def;
}

// The instance tables: window, key, the fields a row keeps (key fields first), the columns
// shown, the locator and the bar.
const BrowseDef kNbDateBrowse =
    note_browse(kNbDate, data::NoteKey::KEY_DATE,
                {NTE_FIELD(DATE), NTE_FIELD(TIME), NTE_FIELD(DESCRIPTION), NTE_FIELD(NAME)}, 2,
                {{4, 0, pic::short_date},
                 {14, 1, pic::time},
                 {22, 2, pic::string(20)},
                 {46, 3, pic::string(30)}},
                {3, 41, 8, NTE_FIELD(DATE), true}, 3, 74);
const BrowseDef kNbNameBrowse = note_browse(
    kNbName, data::NoteKey::KEY_NAME, {NTE_FIELD(NAME), NTE_FIELD(DESCRIPTION)}, 1,
    {{6, 0, pic::string(30)}, {40, 1, pic::string(20)}}, {3, 24, 30, NTE_FIELD(NAME)}, 5, 56);
const BrowseDef kNbCompBrowse = note_browse(
    kNbComp, data::NoteKey::KEY_COMP, {NTE_FIELD(COMPANY), NTE_FIELD(DESCRIPTION)}, 1,
    {{5, 0, pic::string(30)}, {39, 1, pic::string(20)}}, {3, 23, 30, NTE_FIELD(COMPANY)}, 4, 56);
const BrowseDef kNbDescBrowse =
    note_browse(kNbDesc, data::NoteKey::KEY_DESC, {NTE_FIELD(DESCRIPTION), NTE_FIELD(NAME)}, 1,
                {{9, 0, pic::string(20)}, {31, 1, pic::string(30)}},
                {3, 29, 20, NTE_FIELD(DESCRIPTION)}, 8, 54);

const BrowseDef kApnbDateBrowse = dated_note_browse(note_browse(
    kApnbDate, data::NoteKey::KEY_DATE, {NTE_FIELD(DATE), NTE_FIELD(TIME), NTE_FIELD(DESCRIPTION)},
    2, {{4, 0, pic::short_date}, {13, 1, pic::time}, {20, 2, pic::string(20)}},
    {3, 22, 8, NTE_FIELD(DATE), true}, 3, 38));
const BrowseDef kApnbNameBrowse = dated_note_browse(note_browse(
    kApnbName, data::NoteKey::KEY_NAME, {NTE_FIELD(NAME), NTE_FIELD(DATE), NTE_FIELD(TIME)}, 1,
    {{4, 1, pic::short_date}, {13, 2, pic::time}, {19, 0, pic::string(30)}},
    {3, 15, 30, NTE_FIELD(NAME)}, 3, 47));
const BrowseDef kApnbCompBrowse = dated_note_browse(note_browse(
    kApnbComp, data::NoteKey::KEY_COMP, {NTE_FIELD(COMPANY), NTE_FIELD(DATE), NTE_FIELD(TIME)}, 1,
    {{4, 1, pic::short_date}, {13, 2, pic::time}, {19, 0, pic::string(30)}},
    {3, 15, 30, NTE_FIELD(COMPANY)}, 3, 47));
const BrowseDef kApnbDescBrowse = dated_note_browse(note_browse(
    kApnbDesc, data::NoteKey::KEY_DESC, {NTE_FIELD(DESCRIPTION), NTE_FIELD(DATE), NTE_FIELD(TIME)},
    1, {{8, 1, pic::short_date}, {17, 2, pic::time}, {24, 0, pic::string(20)}},
    {3, 20, 20, NTE_FIELD(DESCRIPTION)}, 7, 38));

}  // namespace

void NB_DATE(App& app) {
  screens::browse(app, kNbDateBrowse);
}
void NB_NAME(App& app) {
  screens::browse(app, kNbNameBrowse);
}
void NB_COMP(App& app) {
  screens::browse(app, kNbCompBrowse);
}
void NB_DESC(App& app) {
  screens::browse(app, kNbDescBrowse);
}

void APNB_DATE(App& app, int32_t date) {
  screens::browse(app, kApnbDateBrowse, date);
}
void APNB_NAME(App& app, int32_t date) {
  screens::browse(app, kApnbNameBrowse, date);
}
void APNB_COMP(App& app, int32_t date) {
  screens::browse(app, kApnbCompBrowse, date);
}
void APNB_DESC(App& app, int32_t date) {
  screens::browse(app, kApnbDescBrowse, date);
}

}  // namespace corvane::notebook
