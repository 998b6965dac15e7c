// The contact browses: GET_DATE, GET_NAME, GET_COMP, GET_USR1 and GET_USR2, each a row of
// the browse table over the CONTACT file, and the window they share.
#include <cstddef>

#include "contacts/contacts.h"
#include "screens/browse.h"
#include "screens/browse_window.h"
#include "screens/scheme.h"

namespace corvane::contacts {

using namespace platform;
using screens::attr;
using screens::BrowseColumn;
using screens::BrowseDef;
using screens::RecordField;
namespace c = platform::colour;

namespace {

using data::ContactRecord;
#define CON_FIELD(F) RECORD_FIELD(ContactRecord, F)

constexpr uint8_t kBase = attr(c::Black, c::Cyan);
constexpr uint8_t kKeyName = attr(c::Yellow, c::Cyan);
constexpr uint8_t kLocator = attr(c::BrightWhite, c::Blue);
constexpr int kPageSize = 14, kListRow = 5;

// The window every contact browse has: a double box, the title on row 2, "Locate:" and its
// field on row 3, double separators on rows 4 and 19 around the list, the legend on row 20.
ScreenDef contact_browse_window(int cols, const char* title, int title_col, int locate_col,
                                int locator_width, int bar_col, int bar_width, bool date_legend,
                                const char* help) {
  const std::vector<screens::LegendText> legend =
      date_legend
          ? std::vector<screens::LegendText>{{20, 3, "\x19\x18"}, {20, 6, "to Select"},
                                             {20, 16, "Enter"},   {20, 22, "to Display/Change"},
                                             {20, 40, "INS"},     {20, 43, "/"},
                                             {20, 44, "DEL"},     {20, 48, "to ADD/DELETE"}}
          : std::vector<screens::LegendText>{{20, 3, "\x19\x18"}, {20, 6, "to Select"},
                                             {20, 17, "ENTER"},   {20, 23, "to Display/Change"},
                                             {20, 42, "INS"},     {20, 45, "/"},
                                             {20, 46, "DEL"},     {20, 50, "to ADD/DELETE"}};
  const std::vector<screens::Span> keys =
      date_legend ? std::vector<screens::Span>{{20, 3, 2}, {20, 16, 5}, {20, 40, 3}, {20, 44, 3}}
                  : std::vector<screens::Span>{{20, 3, 2}, {20, 17, 5}, {20, 42, 3}, {20, 46, 3}};
  return screens::browse_window({
      .rows = 21,
      .cols = cols,
      .base = kBase,
      .help = help,
      .title = title,
      .title_row = 2,
      .title_col = title_col,
      .locate_row = 3,
      .locate_col = locate_col,
      .locator_col = locate_col + 8,
      .locator_width = locator_width,
      .locate_label = kKeyName,
      .locator = kLocator,
      .boxed = true,
      .separator_rows = {4, 19},
      .legend = legend,
      .key_names = keys,
      .key_colour = kKeyName,
      .list_row = kListRow,
      .bar_col = bar_col,
      .bar_width = bar_width,
      .page_size = kPageSize,
  });
}

const ScreenDef kGetDate =
    contact_browse_window(62, "Contact Records by Date", 20, 23, 8, 4, 55, true, "HLP_GETD");
const ScreenDef kGetName =
    contact_browse_window(65, "Contact Record by Name", 23, 15, 30, 2, 63, false, "HLP_GETN");
const ScreenDef kGetComp =
    contact_browse_window(65, "Contact Record by Company", 21, 15, 30, 2, 63, false, "HLP_GETC");
const ScreenDef kGetUsr1 =
    contact_browse_window(65, "Contact Record by User 1", 22, 17, 25, 4, 58, false, "HLP_GETY");
const ScreenDef kGetUsr2 =
    contact_browse_window(65, "Contact Record by User 2", 22, 18, 25, 5, 58, false, "HLP_GETY");

BrowseDef contact_browse(const ScreenDef& screen, Key key, std::vector<RecordField> table,
                         int key_fields, std::vector<BrowseColumn> columns,
                         screens::BrowseLocator locator, int bar_col, int bar_width) {
  return BrowseDef{
      .screen = &screen,
      .file = &data::Files::contact,
      .key = key,
      .table = std::move(table),
      .key_fields = key_fields,
      .columns = std::move(columns),
      .locator = locator,
      .page_size = kPageSize,
      .list_row = kListRow,
      .bar_col = bar_col,
      .bar_width = bar_width,
      .form = UPD_CONTACT,
  };
}

// The instance table: window, key, the fields a row keeps (key fields first), the columns
// shown, the locator and the bar.
const BrowseDef kGetDateBrowse =
    contact_browse(kGetDate, data::ContactKey::KEY_DATE,
                   {CON_FIELD(NEXT_CALLD), CON_FIELD(NEXT_CALLT), CON_FIELD(NAME)}, 2,
                   {{5, 0, pic::short_date}, {18, 1, pic::time}, {28, 2, pic::string(30)}},
                   {3, 31, 8, CON_FIELD(NEXT_CALLD), true}, 4, 55);
const BrowseDef kGetNameBrowse = contact_browse(
    kGetName, data::ContactKey::KEY_NAME, {CON_FIELD(NAME), CON_FIELD(COMPANY)}, 1,
    {{3, 0, pic::string(30)}, {34, 1, pic::string(30)}}, {3, 23, 30, CON_FIELD(NAME)}, 2, 63);
const BrowseDef kGetCompBrowse = contact_browse(
    kGetComp, data::ContactKey::KEY_COMP, {CON_FIELD(COMPANY), CON_FIELD(NAME)}, 1,
    {{3, 0, pic::string(30)}, {34, 1, pic::string(30)}}, {3, 23, 30, CON_FIELD(COMPANY)}, 2, 63);
const BrowseDef kGetUsr1Browse = contact_browse(
    kGetUsr1, data::ContactKey::KEY_USR1, {CON_FIELD(USER1), CON_FIELD(COMPANY)}, 1,
    {{4, 0, pic::string(25)}, {32, 1, pic::string(30)}}, {3, 25, 25, CON_FIELD(USER1)}, 4, 58);
const BrowseDef kGetUsr2Browse = contact_browse(
    kGetUsr2, data::ContactKey::KEY_USR2, {CON_FIELD(USER2), CON_FIELD(COMPANY)}, 1,
    {{5, 0, pic::string(25)}, {33, 1, pic::string(30)}}, {3, 26, 25, CON_FIELD(USER2)}, 5, 58);

}  // namespace

void GET_DATE(App& app) {
  screens::browse(app, kGetDateBrowse);
}
void GET_NAME(App& app) {
  screens::browse(app, kGetNameBrowse);
}
void GET_COMP(App& app) {
  screens::browse(app, kGetCompBrowse);
}
void GET_USR1(App& app) {
  screens::browse(app, kGetUsr1Browse);
}
void GET_USR2(App& app) {
  screens::browse(app, kGetUsr2Browse);
}

}  // namespace corvane::contacts
