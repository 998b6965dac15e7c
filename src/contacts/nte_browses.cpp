// The contact's notes: NTE_DESC, NTE_NAME, NTE_COMP and NTE_DATE, each a row of the browse
// table over NOTEBOOK, listing the notes of type "C" that carry the open contact's name
// (NTE_NAME) or its company (the other three), and the window they share at row 4, column 41
// over the contact form.
#include <cstring>

#include "contacts/contacts.h"
#include "screens/browse.h"
#include "screens/browse_window.h"
#include "screens/scheme.h"

namespace corvane::contacts {

using namespace platform;
using screens::attr;
using screens::BrowseDef;
namespace c = platform::colour;

namespace {

using data::NoteRecord;
#define NTE_FIELD(F) RECORD_FIELD(NoteRecord, F)

constexpr uint8_t kBase = attr(c::BrightWhite, c::Blue);
constexpr uint8_t kKeyName = attr(c::Yellow, c::Blue);
constexpr int kPageSize = 13, kListRow = 4;

// No box: the title on row 1, "Locate:" and its field on row 2, single lines on rows 3 and
// 17 around the list, the legend on row 18.
ScreenDef note_browse_window(const char* title, int title_col, int locate_col, int locator_width,
                             int bar_col, int bar_width, bool by_description, const char* help) {
  std::vector<screens::LegendText> legend = {
      {18, 1, "\x19\x18"}, {18, 3, "-"},  {18, 4, "Enter"}, {18, 10, "to Select"},
      {18, 20, "INS"},     {18, 23, "/"}, {18, 24, "DEL"},
  };
  legend.push_back(by_description ? screens::LegendText{18, 27, "to ADD/DELETE"}
                                  : screens::LegendText{18, 28, "- ADD/DELETE"});
  return screens::browse_window({
      .rows = 18,
      .cols = 39,
      .row = 4,
      .col = 41,
      .base = kBase,
      .help = help,
      .title = title,
      .title_row = 1,
      .title_col = title_col,
      .locate_row = 2,
      .locate_col = locate_col,
      .locator_col = locate_col + 8,
      .locator_width = locator_width,
      .locate_label = kKeyName,
      .locator = kBase,
      .boxed = false,
      .separator_rows = {3, 17},
      .legend = legend,
      .key_names = {{18, 1, 2}, {18, 4, 5}, {18, 20, 3}, {18, 24, 3}},
      .key_colour = kKeyName,
      .list_row = kListRow,
      .bar_col = bar_col,
      .bar_width = bar_width,
      .page_size = kPageSize,
  });
}

const ScreenDef kNteDesc =
    note_browse_window("Notebook by Description", 9, 7, 20, 10, 22, true, "NTE_DESC");
const ScreenDef kNteName = note_browse_window("Notes by Name", 14, 2, 30, 5, 32, false, "NTE_NAME");
const ScreenDef kNteComp =
    note_browse_window("Notes by Company", 13, 2, 30, 5, 32, false, "NTE_COMP");
const ScreenDef kNteDate = note_browse_window("Notes by Date", 14, 13, 8, 5, 32, false, "NTE_DATE");

// A contact note of the open contact's company, or of the contact itself (by name); all 30
// characters compared, letter case included.
bool of_the_company(const App& app, int32_t) {
  const data::NoteRecord& n = app.files.NTE;
  return n.NOTE_TYPE[0] == 'C' &&
         std::memcmp(n.COMPANY, app.files.CON.COMPANY, sizeof n.COMPANY) == 0;
}
bool of_the_contact(const App& app, int32_t) {
  const data::NoteRecord& n = app.files.NTE;
  return n.NOTE_TYPE[0] == 'C' && std::memcmp(n.NAME, app.files.CON.NAME, sizeof n.NAME) == 0;
}

// The same tests as fields that must hold values, for the file to read only those notes.
std::vector<FieldMatch> company_notes(const App& app, int32_t) {
  return {{"NOTE_TYPE", "C"}, {"COMPANY", std::string(data::text(app.files.CON.COMPANY))}};
}
std::vector<FieldMatch> contact_notes(const App& app, int32_t) {
  return {{"NOTE_TYPE", "C"}, {"NAME", std::string(data::text(app.files.CON.NAME))}};
}

BrowseDef note_browse(const ScreenDef& screen, Key key, std::vector<screens::RecordField> table,
                      int key_fields, std::vector<screens::BrowseColumn> columns,
                      screens::BrowseLocator locator, int bar_col, int bar_width,
                      bool (*filter)(const App&, int32_t),
                      std::vector<FieldMatch> (*selection)(const App&, int32_t)) {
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
      .form = ADD_NOTE,
      .filter = filter,
      .selection = selection,
  };
}

// The instance table: window, key, the fields a row keeps (key fields first), the columns
// shown, the locator, the bar and the filter.
const BrowseDef kNteDescBrowse = note_browse(
    kNteDesc, data::NoteKey::KEY_DESC, {NTE_FIELD(DESCRIPTION)}, 1, {{11, 0, pic::string(20)}},
    {2, 15, 20, NTE_FIELD(DESCRIPTION)}, 10, 22, of_the_company, company_notes);
const BrowseDef kNteNameBrowse =
    note_browse(kNteName, data::NoteKey::KEY_NAME, {NTE_FIELD(NAME)}, 1, {{6, 0, pic::string(30)}},
                {2, 10, 30, NTE_FIELD(NAME)}, 5, 32, of_the_contact, contact_notes);
const BrowseDef kNteCompBrowse = note_browse(
    kNteComp, data::NoteKey::KEY_COMP, {NTE_FIELD(COMPANY)}, 1, {{6, 0, pic::string(30)}},
    {2, 10, 30, NTE_FIELD(COMPANY)}, 5, 32, of_the_company, company_notes);
const BrowseDef kNteDateBrowse = note_browse(
    kNteDate, data::NoteKey::KEY_DATE, {NTE_FIELD(DATE), NTE_FIELD(TIME), NTE_FIELD(DESCRIPTION)},
    2, {{6, 0, pic::short_date}, {16, 2, pic::string(20)}}, {2, 21, 8, NTE_FIELD(DATE), true}, 5,
    32, of_the_company, company_notes);

}  // namespace

void NTE_DESC(App& app) {
  screens::browse(app, kNteDescBrowse);
}
void NTE_NAME(App& app) {
  screens::browse(app, kNteNameBrowse);
}
void NTE_COMP(App& app) {
  screens::browse(app, kNteCompBrowse);
}
void NTE_DATE(App& app) {
  screens::browse(app, kNteDateBrowse);
}

}  // namespace corvane::contacts
