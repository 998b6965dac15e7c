// The contact browses: GET_DATE, GET_NAME, GET_COMP, GET_USR1 and GET_USR2, each a row of
// the browse table over the CONTACT file, and the window they share.
#include <cstddef>

#include "contacts/contacts.h"
#include "screens/browse.h"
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
#define CON_FIELD(F)                                     \
  RecordField {                                          \
    offsetof(ContactRecord, F), sizeof(ContactRecord::F) \
  }

constexpr uint8_t kBase = attr(c::Black, c::Cyan);
constexpr uint8_t kKeyName = attr(c::Yellow, c::Cyan);
constexpr uint8_t kLocator = attr(c::BrightWhite, c::Blue);
constexpr int kPageSize = 14, kListRow = 5;

struct LegendText {
  int col;
  const char* text;
  bool key_name;
};

// The window every contact browse has: a double box, the title on row 2, "Locate:" and its
// field on row 3, double separators on rows 4 and 19 around the list, the legend on row 20.
ScreenDef contact_browse_screen(int cols, const char* title, int title_col, int locate_col,
                                int locator_width, int bar_col, int bar_width,
                                std::initializer_list<LegendText> legend) {
  ScreenDef s{.rows = 21, .cols = cols, .base = kBase};
  s.elements = {
      area(3, locate_col + 8, 1, locator_width, kLocator),
      frame(1, 1, 21, cols),
      separator(4, 1, cols),
      separator(19, 1, cols),
      text(2, title_col, title),
      text(3, locate_col, "Locate:", kKeyName),
  };
  for (const LegendText& l : legend)
    s.elements.push_back(text(20, l.col, l.text, l.key_name ? kKeyName : 0));
  s.elements.push_back(stop_point(2, cols - 1));
  s.elements.push_back(stop_point(2, cols - 1));
  s.elements.push_back(list(kListRow, bar_col, bar_width, kPageSize, "BarIndex"));
  return s;
}

ScreenDef with_help(ScreenDef s, const char* topic) {
  s.help = topic;
  return s;
}

const std::initializer_list<LegendText> kLegend = {
    {3, "\x19\x18", true}, {6, "to Select", false},
    {17, "ENTER", true},   {23, "to Display/Change", false},
    {42, "INS", true},     {45, "/", false},
    {46, "DEL", true},     {50, "to ADD/DELETE", false},
};
const std::initializer_list<LegendText> kDateLegend = {
    {3, "\x19\x18", true}, {6, "to Select", false},
    {16, "Enter", true},   {22, "to Display/Change", false},
    {40, "INS", true},     {43, "/", false},
    {44, "DEL", true},     {48, "to ADD/DELETE", false},
};

const ScreenDef kGetDate =
    with_help(contact_browse_screen(62, "Contact Records by Date", 20, 23, 8, 4, 55, kDateLegend),
              "HLP_GETD");
const ScreenDef kGetName = with_help(
    contact_browse_screen(65, "Contact Record by Name", 23, 15, 30, 2, 63, kLegend), "HLP_GETN");
const ScreenDef kGetComp = with_help(
    contact_browse_screen(65, "Contact Record by Company", 21, 15, 30, 2, 63, kLegend), "HLP_GETC");
const ScreenDef kGetUsr1 = with_help(
    contact_browse_screen(65, "Contact Record by User 1", 22, 17, 25, 4, 58, kLegend), "HLP_GETY");
const ScreenDef kGetUsr2 = with_help(
    contact_browse_screen(65, "Contact Record by User 2", 22, 18, 25, 5, 58, kLegend), "HLP_GETY");

unsigned char* contact_buffer(App& app) {
  return reinterpret_cast<unsigned char*>(&app.files.CON);
}

BrowseDef contact_browse(const ScreenDef& screen, Key key, std::vector<RecordField> table,
                         int key_fields, std::vector<BrowseColumn> columns,
                         screens::BrowseLocator locator, int bar_col, int bar_width) {
  return BrowseDef{
      .screen = &screen,
      .file = &data::Files::contact,
      .record = contact_buffer,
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
