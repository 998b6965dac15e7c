// The general notebook's browses (NB_DATE, NB_NAME, NB_COMP, NB_DESC: the notes of type "G")
// and the appointment notebook's (APNB_DATE, APNB_NAME, APNB_COMP, APNB_DESC: the notes of
// type "A" of one day), each a row of the browse table over NOTEBOOK, and their windows.
#include "notebook/notebook.h"
#include "screens/browse.h"
#include "screens/scheme.h"

namespace corvane::notebook {

using namespace platform;
using screens::attr;
using screens::BrowseDef;
using screens::BrowseFamily;
namespace c = platform::colour;

namespace {

using data::NoteRecord;
// Ties RECORD_FIELD to NoteRecord, so a row below names just the field. In each of the eight
// browses the locator's target is also the first entry of .table, which is the leading key field;
// a change of key has to move .key, .locator and .table together, or the user would type into one
// field while the list runs in the order of another.
#define NTE_FIELD(F) RECORD_FIELD(NoteRecord, F)

// Both families take their colours from these constants, so a change here recolours the general
// and the day's windows alike.
constexpr uint8_t kBase = attr(c::Cyan, c::Black);
// Goes with the .key_names runs, which give row, column and length over the legend's text: in the
// day's date browse {20, 18, 5} spans the five letters of "Enter" that the legend puts at row 20,
// column 18. Moving or rewording a legend entry means adjusting its run too.
constexpr uint8_t kKeyName = attr(c::Yellow, c::Black);
// White on red sets the locate field apart from the cyan on black around it.
constexpr uint8_t kLocator = attr(c::BrightWhite, c::Red);

// A double box, the title on row 2, "Locate:" and its field on row 3, double separators on
// rows 4 and 19 around the list of 14, the legend below: one row in the general notebook,
// two in the day's.
const BrowseFamily kGeneral = {
    .rows = 21,
    .base = kBase,
    .label_colour = kKeyName,
    .locator_colour = kLocator,
    .boxed = true,
    .title_row = 2,
    .locate_row = 3,
    .separator_rows = {4, 19},
    .file = &data::Files::notebook,
    .form = ADD_NB,
};
// Separators on rows 4 and 19 leave rows 5 to 18 for the list, 19 - 4 - 1 = 14, the same as in the
// general family. The extra row in .rows makes room for the legend's entries on row 21. The form
// is given as .dated_form and not .form because APNB_ADD needs the day as well as the App, while
// ADD_NB takes the App alone.
const BrowseFamily kDay = {
    .rows = 22,
    .base = kBase,
    .label_colour = kKeyName,
    .locator_colour = kLocator,
    .boxed = true,
    .title_row = 2,
    .locate_row = 3,
    .separator_rows = {4, 19},
    .file = &data::Files::notebook,
    .dated_form = APNB_ADD,
};

// Tests the record now in the NTE buffer, so a note has to be read into it before the call. The
// date is left unnamed because a general note may be of any day; the parameter is there so that
// this function and note_of_the_day share one signature and fit the same .filter member.
bool general_note(const App& app, int32_t) {
  return app.files.NTE.NOTE_TYPE[0] == 'G';
}
// Like general_note, judges the record held in the NTE buffer. Both halves are needed: the type
// keeps out general notes written for the same date, and the date keeps out other days'
// appointments. With date 1000, a type "A" note dated 1000 passes, while one dated 1001 or a type
// "G" note dated 1000 does not. APNB_ADD stamps DATE with the date it is given, so a new note for
// that same day meets the date half.
bool note_of_the_day(const App& app, int32_t date) {
  return app.files.NTE.NOTE_TYPE[0] == 'A' && app.files.NTE.DATE == date;
}
// The day's test again as fields that must hold values, for the file to read only those.
std::vector<FieldMatch> notes_of_the_day(const App&, int32_t date) {
  // Keep these two matches in step with note_of_the_day, since the day's rows carry both: a
  // condition added here alone would hide notes the filter accepts. The list is built anew from
  // the date on each call, and the date goes in as the integer itself, not as text. The general
  // browses set no .selection and rely on their filter.
  return {{"NOTE_TYPE", "A"}, {"DATE", "", date, true}};
}

// The instance tables: window, key, the fields a row keeps (key fields first), the columns
// shown, the locator and the bar.
const struct {
  // The initialisers below must follow this order, as designated initialisers may not be
  // rearranged. Within a row, .key_fields counts the leading entries of .table that form the key
  // (DATE and TIME for the date browse, one field for the others), and each column's .field is an
  // index into .table. In the name browse field 0 is NAME at column 6 and field 1 is DESCRIPTION
  // at column 40, so reordering .table means renumbering the columns.
  BrowseDef date, name, comp, desc;
} kGeneralBrowses = {
    .date =
        {
            .family = &kGeneral,
            .cols = 78,
            .title = "Notes by Date",
            .title_col = 34,
            .help = "NB_DATE",
            .locate_col = 32,
            .locator = {.col = 41, .width = 8, .target = NTE_FIELD(DATE), .date = true},
            .bar = {.col = 3, .width = 74},
            .legend = {{20, 7, "\x19\x18"},
                       {20, 10, "to Select"},
                       {20, 23, "ENTER"},
                       {20, 29, "to Display/Change"},
                       {20, 51, "INS"},
                       {20, 54, "/DEL to Add/Delete"}},
            .key_names = {{20, 7, 2}, {20, 23, 5}, {20, 47, 3}, {20, 51, 3}},
            .key = data::NoteKey::KEY_DATE,
            .table = {NTE_FIELD(DATE), NTE_FIELD(TIME), NTE_FIELD(DESCRIPTION), NTE_FIELD(NAME)},
            .key_fields = 2,
            .columns = {{.col = 4, .field = 0, .picture = pic::short_date},
                        {.col = 14, .field = 1, .picture = pic::time},
                        {.col = 22, .field = 2, .picture = pic::string(20)},
                        {.col = 46, .field = 3, .picture = pic::string(30)}},
            .filter = general_note,
        },
    .name =
        {
            .family = &kGeneral,
            .cols = 66,
            .title = "Notes by Name",
            .title_col = 29,
            .help = "NB_NAME",
            .locate_col = 16,
            .locator = {.col = 24, .width = 30, .target = NTE_FIELD(NAME)},
            .bar = {.col = 5, .width = 56},
            .legend = {{20, 3, "\x19\x18"},
                       {20, 6, "to Select"},
                       {20, 18, "ENTER"},
                       {20, 24, "to Display/Change"},
                       {20, 44, "INS"},
                       {20, 47, "/"},
                       {20, 48, "DEL"},
                       {20, 52, "to ADD/DELETE"}},
            .key_names = {{20, 3, 2}, {20, 18, 5}, {20, 44, 3}, {20, 48, 3}},
            .key = data::NoteKey::KEY_NAME,
            .table = {NTE_FIELD(NAME), NTE_FIELD(DESCRIPTION)},
            .key_fields = 1,
            .columns = {{.col = 6, .field = 0, .picture = pic::string(30)},
                        {.col = 40, .field = 1, .picture = pic::string(20)}},
            .filter = general_note,
        },
    .comp =
        {
            .family = &kGeneral,
            .cols = 63,
            .title = "Get Notes by Company",
            .title_col = 24,
            .help = "NB_COMP",
            .locate_col = 14,
            .locator = {.col = 23, .width = 30, .target = NTE_FIELD(COMPANY)},
            .bar = {.col = 4, .width = 56},
            .legend = {{20, 3, "\x19\x18"},
                       {20, 6, "to Select"},
                       {20, 17, "Enter"},
                       {20, 23, "to Display/Change"},
                       {20, 41, "INS"},
                       {20, 44, "/"},
                       {20, 45, "DEL"},
                       {20, 49, "to ADD/DELETE"}},
            .key_names = {{20, 2, 3}, {20, 16, 6}, {20, 41, 3}, {20, 45, 3}},
            .key = data::NoteKey::KEY_COMP,
            .table = {NTE_FIELD(COMPANY), NTE_FIELD(DESCRIPTION)},
            .key_fields = 1,
            .columns = {{.col = 5, .field = 0, .picture = pic::string(30)},
                        {.col = 39, .field = 1, .picture = pic::string(20)}},
            .filter = general_note,
        },
    .desc =
        {
            .family = &kGeneral,
            .cols = 67,
            .title = "Get Notes by Description",
            .title_col = 23,
            .help = "NB_DESC",
            .locate_col = 20,
            .locator = {.col = 29, .width = 20, .target = NTE_FIELD(DESCRIPTION)},
            .bar = {.col = 8, .width = 54},
            .legend = {{20, 4, "\x19\x18"},
                       {20, 7, "to Select"},
                       {20, 19, "Enter"},
                       {20, 25, "to Display/Change"},
                       {20, 44, "INS"},
                       {20, 47, "/"},
                       {20, 48, "DEL"},
                       {20, 52, "to ADD/DELETE"}},
            .key_names = {{20, 4, 2}, {20, 19, 5}, {20, 44, 3}, {20, 48, 3}},
            .key = data::NoteKey::KEY_DESC,
            .table = {NTE_FIELD(DESCRIPTION), NTE_FIELD(NAME)},
            .key_fields = 1,
            .columns = {{.col = 9, .field = 0, .picture = pic::string(20)},
                        {.col = 31, .field = 1, .picture = pic::string(30)}},
            .filter = general_note,
        },
};

// These use the same four keys as the general browses, and those keys start with neither the note
// type nor, but for KEY_DATE, the day; hence every row here needs both .filter and .selection to
// narrow the file to one day. Display order is free of key order: the name browse keeps NAME first
// in .table for its key, yet draws field 1 (DATE) at column 4, field 2 (TIME) at column 13 and
// field 0 at column 19. Its 30 characters end at column 48, inside a bar that runs from 3 to 49.
const struct {
  // An unnamed type of its own, distinct from the general table's even though the members match,
  // and bound by the same rule of order for its initialisers.
  BrowseDef date, name, comp, desc;
} kDayBrowses = {
    .date =
        {
            .family = &kDay,
            .cols = 42,
            .title = "Get Notes by Date",
            .title_col = 13,
            .help = "APN_DATE",
            .locate_col = 14,
            .locator = {.col = 22, .width = 8, .target = NTE_FIELD(DATE), .date = true},
            .bar = {.col = 3, .width = 38},
            .legend = {{20, 3, "\x19\x18"},
                       {20, 6, "To Select"},
                       {20, 18, "Enter"},
                       {20, 24, "to Display/Change"},
                       {21, 3, "F1"},
                       {21, 6, "HELP"},
                       {21, 18, "INS"},
                       {21, 21, "/"},
                       {21, 22, "DEL"},
                       {21, 26, "to Add/Delete"}},
            .key_names = {{20, 3, 2}, {21, 3, 2}, {20, 18, 5}, {21, 18, 3}, {21, 22, 3}},
            .key = data::NoteKey::KEY_DATE,
            .table = {NTE_FIELD(DATE), NTE_FIELD(TIME), NTE_FIELD(DESCRIPTION)},
            .key_fields = 2,
            .columns = {{.col = 4, .field = 0, .picture = pic::short_date},
                        {.col = 13, .field = 1, .picture = pic::time},
                        {.col = 20, .field = 2, .picture = pic::string(20)}},
            .filter = note_of_the_day,
            .selection = notes_of_the_day,
        },
    .name =
        {
            .family = &kDay,
            .cols = 50,
            .title = "Get Notes by Name",
            .title_col = 18,
            .help = "APN_NAME",
            .locate_col = 7,
            .locator = {.col = 15, .width = 30, .target = NTE_FIELD(NAME)},
            .bar = {.col = 3, .width = 47},
            .legend = {{20, 3, "\x19\x18"},
                       {20, 6, "to Select"},
                       {20, 25, "Enter"},
                       {20, 31, "to Display/Change"},
                       {21, 3, "F1"},
                       {21, 6, "- HELP"},
                       {21, 25, "INS"},
                       {21, 28, "/"},
                       {21, 29, "DEL"},
                       {21, 33, "to Add/Delete"}},
            .key_names = {{20, 3, 2}, {21, 3, 2}, {20, 25, 5}, {21, 25, 3}, {21, 29, 3}},
            .key = data::NoteKey::KEY_NAME,
            .table = {NTE_FIELD(NAME), NTE_FIELD(DATE), NTE_FIELD(TIME)},
            .key_fields = 1,
            .columns = {{.col = 4, .field = 1, .picture = pic::short_date},
                        {.col = 13, .field = 2, .picture = pic::time},
                        {.col = 19, .field = 0, .picture = pic::string(30)}},
            .filter = note_of_the_day,
            .selection = notes_of_the_day,
        },
    .comp =
        {
            .family = &kDay,
            .cols = 50,
            .title = "Get Notes by Company",
            .title_col = 16,
            .help = "APN_COMP",
            .locate_col = 7,
            .locator = {.col = 15, .width = 30, .target = NTE_FIELD(COMPANY)},
            .bar = {.col = 3, .width = 47},
            .legend = {{20, 4, "\x19\x18"},
                       {20, 7, "To Select"},
                       {20, 25, "Enter"},
                       {20, 31, "to Display/Change"},
                       {21, 4, "F1"},
                       {21, 7, "- HELP"},
                       {21, 25, "INS"},
                       {21, 28, "/"},
                       {21, 29, "DEL"},
                       {21, 33, "to Add/Delete"}},
            .key_names = {{20, 4, 2}, {21, 4, 2}, {20, 25, 5}, {21, 25, 3}, {21, 29, 3}},
            .key = data::NoteKey::KEY_COMP,
            .table = {NTE_FIELD(COMPANY), NTE_FIELD(DATE), NTE_FIELD(TIME)},
            .key_fields = 1,
            .columns = {{.col = 4, .field = 1, .picture = pic::short_date},
                        {.col = 13, .field = 2, .picture = pic::time},
                        {.col = 19, .field = 0, .picture = pic::string(30)}},
            .filter = note_of_the_day,
            .selection = notes_of_the_day,
        },
    .desc =
        {
            .family = &kDay,
            .cols = 50,
            .title = "Get Notes by Description",
            .title_col = 14,
            .help = "APN_DESC",
            .locate_col = 12,
            .locator = {.col = 20, .width = 20, .target = NTE_FIELD(DESCRIPTION)},
            .bar = {.col = 7, .width = 38},
            .legend = {{20, 4, "\x19\x18"},
                       {20, 7, "To Select"},
                       {20, 25, "Enter"},
                       {20, 31, "to Display/Change"},
                       {21, 4, "F1"},
                       {21, 7, "- HELP"},
                       {21, 25, "INS"},
                       {21, 28, "/"},
                       {21, 29, "DEL"},
                       {21, 33, "to Add/Delete"}},
            .key_names = {{20, 4, 2}, {21, 4, 2}, {20, 25, 5}, {21, 25, 3}, {21, 29, 3}},
            .key = data::NoteKey::KEY_DESC,
            .table = {NTE_FIELD(DESCRIPTION), NTE_FIELD(DATE), NTE_FIELD(TIME)},
            .key_fields = 1,
            .columns = {{.col = 8, .field = 1, .picture = pic::short_date},
                        {.col = 17, .field = 2, .picture = pic::time},
                        {.col = 24, .field = 0, .picture = pic::string(20)}},
            .filter = note_of_the_day,
            .selection = notes_of_the_day,
        },
};

}  // namespace

// Passes no date, which general_note would ignore anyway. Rows run by DATE and then TIME, the two
// key fields.
void NB_DATE(App& app) {
  screens::browse(app, kGeneralBrowses.date);
}
// A row shows the name and the description; the date is not among the fields it keeps, so notes
// under one name are told apart by description.
void NB_NAME(App& app) {
  screens::browse(app, kGeneralBrowses.name);
}
// Shows company and description. The locator is 30 wide, the length of the COMPANY entry in the
// note forms, so a whole company name can be typed.
void NB_COMP(App& app) {
  screens::browse(app, kGeneralBrowses.comp);
}
// Here the locator is 20 wide, matching the 20 characters the note forms allow a description, and
// the name stands beside it.
void NB_DESC(App& app) {
  screens::browse(app, kGeneralBrowses.desc);
}

// The date chooses the notes through note_of_the_day and notes_of_the_day. As each row then has
// the same DATE, it is TIME, the second key field, that orders the list within the day.
void APNB_DATE(App& app, int32_t date) {
  screens::browse(app, kDayBrowses.date, date);
}
// Ordered by name, with the time shown so that several notes for one person on the day can be told
// apart.
void APNB_NAME(App& app, int32_t date) {
  screens::browse(app, kDayBrowses.name, date);
}
// Takes the same day's notes as APNB_NAME, ordered by company; its columns have the same layout,
// with COMPANY in place of NAME.
void APNB_COMP(App& app, int32_t date) {
  screens::browse(app, kDayBrowses.comp, date);
}
// The description fills 20 characters from column 24 to 43, so this row's bar, from 7 to 44, is
// narrower than the 47 columns of the name and company browses.
void APNB_DESC(App& app, int32_t date) {
  screens::browse(app, kDayBrowses.desc, date);
}

}  // namespace corvane::notebook
