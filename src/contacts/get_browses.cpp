// The contact browses: GET_DATE, GET_NAME, GET_COMP, GET_USR1 and GET_USR2, each a row of
// the browse table over the CONTACT file, and the window they share.
#include <cstddef>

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

using data::ContactRecord;
// Locator targets and table entries both name their members through this macro. In each of the
// five browses the locator's target is also the first table entry, the leading key field, so
// change the two together.
#define CON_FIELD(F) RECORD_FIELD(ContactRecord, F)

// The notes' browses define their own kBase, kKeyName, kFamily, kKeys and kLegend; the unnamed
// namespace keeps the two sets apart, so a change here leaves those windows alone.
constexpr uint8_t kBase = attr(c::Black, c::Cyan);
// Shares its cyan with kBase, so a new background there has to be made here too, or the labels
// stand on patches of the old colour.
constexpr uint8_t kKeyName = attr(c::Yellow, c::Cyan);
constexpr uint8_t kLocator = attr(c::BrightWhite, c::Blue);

// A double box, the title on row 2, "Locate:" and its field on row 3, double separators on
// rows 4 and 19 around the list of 14, the legend on row 20.
const BrowseFamily kFamily = {
    .rows = 21,
    .base = kBase,
    .label_colour = kKeyName,
    .locator_colour = kLocator,
    .boxed = true,
    .title_row = 2,
    .locate_row = 3,
    .separator_rows = {4, 19},
    .file = &data::Files::contact,
    .form = UPD_CONTACT,
};

// The date browse's legend stands a column further left than the others'.
const std::vector<LegendText> kDateLegend = {
    {20, 3, "\x19\x18"}, {20, 6, "to Select"}, {20, 16, "Enter"}, {20, 22, "to Display/Change"},
    {20, 40, "INS"},     {20, 43, "/"},        {20, 44, "DEL"},   {20, 48, "to ADD/DELETE"}};
// Row, column and length of each key name in kDateLegend: {20, 16, 5} covers "Enter" at columns 16
// to 20. The positions are repeated by hand, so a legend text that moves needs its span moved as
// well.
const std::vector<Span> kDateKeys = {{20, 3, 2}, {20, 16, 5}, {20, 40, 3}, {20, 44, 3}};
// Against the date browse's legend, "ENTER" stands one column further right and "INS" two. The
// last text fills columns 50 to 62, which fits these 65-column windows but would reach the last
// column of the 62-column date window.
const std::vector<LegendText> kLegend = {
    {20, 3, "\x19\x18"}, {20, 6, "to Select"}, {20, 17, "ENTER"}, {20, 23, "to Display/Change"},
    {20, 42, "INS"},     {20, 45, "/"},        {20, 46, "DEL"},   {20, 50, "to ADD/DELETE"}};
// "INS" takes columns 42 to 44 and "DEL" 46 to 48, so the slash at 45 belongs to neither span.
const std::vector<Span> kKeys = {{20, 3, 2}, {20, 17, 5}, {20, 42, 3}, {20, 46, 3}};

// The instance table: window, key, the fields a row keeps (key fields first), the columns
// shown, the locator and the bar.
const struct {
  // Designated initialisers must follow this order of members. A column's .field counts from 0
  // into .table, so reordering a table means renumbering its columns: in the date browse, field 2
  // is NAME, after the two key fields. The locator starts 8 columns after .locate_col, which
  // leaves one blank after the 7 characters of "Locate:". The bar has to span the columns shown:
  // for usr1 it runs from 4 to 61, where the 30 characters from column 32 end.
  BrowseDef date, name, comp, usr1, usr2;
} kBrowses = {
    .date =
        {
            .family = &kFamily,
            .cols = 62,
            .title = "Contact Records by Date",
            .title_col = 20,
            .help = "HLP_GETD",
            .locate_col = 23,
            .locator = {.col = 31, .width = 8, .target = CON_FIELD(NEXT_CALLD), .date = true},
            .bar = {.col = 4, .width = 55},
            .legend = kDateLegend,
            .key_names = kDateKeys,
            .key = data::ContactKey::KEY_DATE,
            .table = {CON_FIELD(NEXT_CALLD), CON_FIELD(NEXT_CALLT), CON_FIELD(NAME)},
            .key_fields = 2,
            .columns = {{.col = 5, .field = 0, .picture = pic::short_date},
                        {.col = 18, .field = 1, .picture = pic::time},
                        {.col = 28, .field = 2, .picture = pic::string(30)}},
        },
    .name =
        {
            .family = &kFamily,
            .cols = 65,
            .title = "Contact Record by Name",
            .title_col = 23,
            .help = "HLP_GETN",
            .locate_col = 15,
            .locator = {.col = 23, .width = 30, .target = CON_FIELD(NAME)},
            .bar = {.col = 2, .width = 63},
            .legend = kLegend,
            .key_names = kKeys,
            .key = data::ContactKey::KEY_NAME,
            .table = {CON_FIELD(NAME), CON_FIELD(COMPANY)},
            .key_fields = 1,
            .columns = {{.col = 3, .field = 0, .picture = pic::string(30)},
                        {.col = 34, .field = 1, .picture = pic::string(30)}},
        },
    .comp =
        {
            .family = &kFamily,
            .cols = 65,
            .title = "Contact Record by Company",
            .title_col = 21,
            .help = "HLP_GETC",
            .locate_col = 15,
            .locator = {.col = 23, .width = 30, .target = CON_FIELD(COMPANY)},
            .bar = {.col = 2, .width = 63},
            .legend = kLegend,
            .key_names = kKeys,
            .key = data::ContactKey::KEY_COMP,
            .table = {CON_FIELD(COMPANY), CON_FIELD(NAME)},
            .key_fields = 1,
            .columns = {{.col = 3, .field = 0, .picture = pic::string(30)},
                        {.col = 34, .field = 1, .picture = pic::string(30)}},
        },
    .usr1 =
        {
            .family = &kFamily,
            .cols = 65,
            .title = "Contact Record by User 1",
            .title_col = 22,
            .help = "HLP_GETY",
            .locate_col = 17,
            .locator = {.col = 25, .width = 25, .target = CON_FIELD(USER1)},
            .bar = {.col = 4, .width = 58},
            .legend = kLegend,
            .key_names = kKeys,
            .key = data::ContactKey::KEY_USR1,
            .table = {CON_FIELD(USER1), CON_FIELD(COMPANY)},
            .key_fields = 1,
            .columns = {{.col = 4, .field = 0, .picture = pic::string(25)},
                        {.col = 32, .field = 1, .picture = pic::string(30)}},
        },
    .usr2 =
        {
            .family = &kFamily,
            .cols = 65,
            .title = "Contact Record by User 2",
            .title_col = 22,
            .help = "HLP_GETY",
            .locate_col = 18,
            .locator = {.col = 26, .width = 25, .target = CON_FIELD(USER2)},
            .bar = {.col = 5, .width = 58},
            .legend = kLegend,
            .key_names = kKeys,
            .key = data::ContactKey::KEY_USR2,
            .table = {CON_FIELD(USER2), CON_FIELD(COMPANY)},
            .key_fields = 1,
            .columns = {{.col = 5, .field = 0, .picture = pic::string(25)},
                        {.col = 33, .field = 1, .picture = pic::string(30)}},
        },
};

}  // namespace

// The key has two fields, date then time, but the locator takes only the date.
void GET_DATE(App& app) {
  screens::browse(app, kBrowses.date);
}
void GET_NAME(App& app) {
  screens::browse(app, kBrowses.name);
}
// Same layout as the name browse with the two table fields swapped, so the company comes first and
// is the one located.
void GET_COMP(App& app) {
  screens::browse(app, kBrowses.comp);
}
void GET_USR1(App& app) {
  screens::browse(app, kBrowses.usr1);
}
// Laid out as the user 1 browse with the locator, bar and columns one further right; both open the
// same help, HLP_GETY.
void GET_USR2(App& app) {
  screens::browse(app, kBrowses.usr2);
}

}  // namespace corvane::contacts
