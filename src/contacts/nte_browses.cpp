// The contact's notes: NTE_DESC, NTE_NAME, NTE_COMP and NTE_DATE, each a row of the browse
// table over NOTEBOOK, listing the notes of type "C" that carry the open contact's name
// (NTE_NAME) or its company (the other three), and the window they share at row 4, column 41
// over the contact form.
#include <cstring>

#include "contacts/contacts.h"
#include "screens/browse.h"
#include "screens/scheme.h"

namespace corvane::contacts {

using namespace platform;
using screens::attr;
using screens::BrowseDef;
using screens::BrowseFamily;
using screens::LegendText;
using screens::Span;
namespace c = platform::colour;

namespace {

using data::NoteRecord;
#define NTE_FIELD(F) RECORD_FIELD(NoteRecord, F)

constexpr uint8_t kBase = attr(c::BrightWhite, c::Blue);
constexpr uint8_t kKeyName = attr(c::Yellow, c::Blue);

// No box: the title on row 1, "Locate:" and its field on row 2, single lines on rows 3 and
// 17 around the list of 13, the legend on row 18.
const BrowseFamily kFamily = {
    .rows = 18,
    .row = 4,
    .col = 41,
    .base = kBase,
    .label_colour = kKeyName,
    .locator_colour = kBase,
    .boxed = false,
    .title_row = 1,
    .locate_row = 2,
    .separator_rows = {3, 17},
    .file = &data::Files::notebook,
    .form = ADD_NOTE,
};

const std::vector<Span> kKeys = {{18, 1, 2}, {18, 4, 5}, {18, 20, 3}, {18, 24, 3}};
// The description browse says "to ADD/DELETE", the others "- ADD/DELETE" a column further.
const std::vector<LegendText> kDescriptionLegend = {
    {18, 1, "\x19\x18"}, {18, 3, "-"},  {18, 4, "Enter"}, {18, 10, "to Select"},
    {18, 20, "INS"},     {18, 23, "/"}, {18, 24, "DEL"},  {18, 27, "to ADD/DELETE"}};
const std::vector<LegendText> kLegend = {
    {18, 1, "\x19\x18"}, {18, 3, "-"},  {18, 4, "Enter"}, {18, 10, "to Select"},
    {18, 20, "INS"},     {18, 23, "/"}, {18, 24, "DEL"},  {18, 28, "- ADD/DELETE"}};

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

// The instance table: window, key, the fields a row keeps (key fields first), the columns
// shown, the locator, the bar and the filter.
const struct {
  BrowseDef desc, name, comp, date;
} kBrowses = {
    .desc =
        {
            .family = &kFamily,
            .cols = 39,
            .title = "Notebook by Description",
            .title_col = 9,
            .help = "NTE_DESC",
            .locate_col = 7,
            .locator = {.col = 15, .width = 20, .target = NTE_FIELD(DESCRIPTION)},
            .bar = {.col = 10, .width = 22},
            .legend = kDescriptionLegend,
            .key_names = kKeys,
            .key = data::NoteKey::KEY_DESC,
            .table = {NTE_FIELD(DESCRIPTION)},
            .key_fields = 1,
            .columns = {{.col = 11, .field = 0, .picture = pic::string(20)}},
            .filter = of_the_company,
            .selection = company_notes,
        },
    .name =
        {
            .family = &kFamily,
            .cols = 39,
            .title = "Notes by Name",
            .title_col = 14,
            .help = "NTE_NAME",
            .locate_col = 2,
            .locator = {.col = 10, .width = 30, .target = NTE_FIELD(NAME)},
            .bar = {.col = 5, .width = 32},
            .legend = kLegend,
            .key_names = kKeys,
            .key = data::NoteKey::KEY_NAME,
            .table = {NTE_FIELD(NAME)},
            .key_fields = 1,
            .columns = {{.col = 6, .field = 0, .picture = pic::string(30)}},
            .filter = of_the_contact,
            .selection = contact_notes,
        },
    .comp =
        {
            .family = &kFamily,
            .cols = 39,
            .title = "Notes by Company",
            .title_col = 13,
            .help = "NTE_COMP",
            .locate_col = 2,
            .locator = {.col = 10, .width = 30, .target = NTE_FIELD(COMPANY)},
            .bar = {.col = 5, .width = 32},
            .legend = kLegend,
            .key_names = kKeys,
            .key = data::NoteKey::KEY_COMP,
            .table = {NTE_FIELD(COMPANY)},
            .key_fields = 1,
            .columns = {{.col = 6, .field = 0, .picture = pic::string(30)}},
            .filter = of_the_company,
            .selection = company_notes,
        },
    .date =
        {
            .family = &kFamily,
            .cols = 39,
            .title = "Notes by Date",
            .title_col = 14,
            .help = "NTE_DATE",
            .locate_col = 13,
            .locator = {.col = 21, .width = 8, .target = NTE_FIELD(DATE), .date = true},
            .bar = {.col = 5, .width = 32},
            .legend = kLegend,
            .key_names = kKeys,
            .key = data::NoteKey::KEY_DATE,
            .table = {NTE_FIELD(DATE), NTE_FIELD(TIME), NTE_FIELD(DESCRIPTION)},
            .key_fields = 2,
            .columns = {{.col = 6, .field = 0, .picture = pic::short_date},
                        {.col = 16, .field = 2, .picture = pic::string(20)}},
            .filter = of_the_company,
            .selection = company_notes,
        },
};

}  // namespace

void NTE_DESC(App& app) {
  screens::browse(app, kBrowses.desc);
}
void NTE_NAME(App& app) {
  screens::browse(app, kBrowses.name);
}
void NTE_COMP(App& app) {
  screens::browse(app, kBrowses.comp);
}
void NTE_DATE(App& app) {
  screens::browse(app, kBrowses.date);
}

}  // namespace corvane::contacts
