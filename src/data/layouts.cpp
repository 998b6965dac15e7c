// The four record layouts and their keys, as data for the storage run time.
#include <cstddef>
#include <cstring>

#include "data/records.h"

namespace corvane::data {
namespace {

using platform::FieldKind;
using platform::FieldSpec;
using platform::index_of;
using platform::key_index;
using platform::key_of;
using platform::KeySpec;

// Brings an offsetof result to the 32 bits a FieldSpec holds, and being constexpr leaves the
// tables below compile-time constants. The largest record, NoteRecord, has about 16,000 bytes, so
// no offset is cut.
template <class T>
constexpr uint32_t at(size_t offset) {
  return static_cast<uint32_t>(offset);
}

// In these macros #F makes the member's own name the field's name, so the strings given to key_of
// and index_of must spell the member exactly. The value after the offset is the width where the
// kind needs one (0 here, digits for a Decimal, bytes for a String), and the next is the number of
// elements.
#define LONG(R, F)                                     \
  FieldSpec {                                          \
#F, FieldKind::Long, at < R>(offsetof(R, F)), 0, 1 \
  }
#define DECIMAL(R, F, D)                                  \
  FieldSpec {                                             \
#F, FieldKind::Decimal, at < R>(offsetof(R, F)), D, 1 \
  }
#define STRING(R, F)                                                \
  FieldSpec {                                                       \
#F, FieldKind::String, at < R>(offsetof(R, F)), sizeof(R::F), 1 \
  }
// One entry stands for the whole array: the width is that of a single cell and the count comes
// from the type. USERD, a TextArray<12, 8>, gives 12 and 8; DAILY gives 20 and 48.
#define STRINGS(R, F)                                                                             \
  FieldSpec {                                                                                     \
#F, FieldKind::String, at < R>(offsetof(R, F)), sizeof(R::F.cells[0]), decltype(R::F)::size() \
  }
// A memo edited in a text area of lines of L characters.
#define MEMO(R, F, L)                                                \
  FieldSpec {                                                        \
#F, FieldKind::Memo, at < R>(offsetof(R, F)), sizeof(R::F), 1, L \
  }

static_assert(sizeof(ContactRecord::ZIP) == 4 && sizeof(ContactRecord::H_PHONE) == 8,
              "DECIMAL(5,0) is held in 32 bits, DECIMAL(13,0) in 64");

// Keys name their components by field; key_of finds them when the program is compiled.
constexpr FieldSpec kContactFields[] = {
    LONG(ContactRecord, NEXT_CALLD),     LONG(ContactRecord, NEXT_CALLT),
    STRING(ContactRecord, NAME),         STRING(ContactRecord, COMPANY),
    STRING(ContactRecord, ADDR_1),       STRING(ContactRecord, ADDR_2),
    STRING(ContactRecord, CITY),         STRING(ContactRecord, STATE),
    DECIMAL(ContactRecord, ZIP, 5),      DECIMAL(ContactRecord, H_PHONE, 13),
    DECIMAL(ContactRecord, W_PHONE, 13), DECIMAL(ContactRecord, F_PHONE, 13),
    STRING(ContactRecord, USER1),        STRING(ContactRecord, USER2),
    STRING(ContactRecord, USER3),        STRING(ContactRecord, USER4),
    STRING(ContactRecord, USER5),        STRING(ContactRecord, USER6),
    STRING(ContactRecord, USER7),        STRING(ContactRecord, USER8),
    STRINGS(ContactRecord, USERD),
};
// The order matters: a key's place in this list is the index that ContactKey in records.h carries,
// KEY_NAME being second here and 1 there.
constexpr KeySpec kContactKeys[] = {
    key_of("KEY_DATE", kContactFields, {"NEXT_CALLD", "NEXT_CALLT"}),
    key_of("KEY_NAME", kContactFields, {"NAME"}),
    key_of("KEY_COMP", kContactFields, {"COMPANY"}),
    key_of("KEY_USR1", kContactFields, {"USER1"}),
    key_of("KEY_USR2", kContactFields, {"USER2"}),
};
// Stops the build when the list and the constants part; without it a lookup by KEY_NAME could
// silently run through another key.
static_assert(key_index(kContactKeys, "KEY_DATE") == ContactKey::KEY_DATE.index &&
              key_index(kContactKeys, "KEY_NAME") == ContactKey::KEY_NAME.index &&
              key_index(kContactKeys, "KEY_COMP") == ContactKey::KEY_COMP.index &&
              key_index(kContactKeys, "KEY_USR1") == ContactKey::KEY_USR1.index &&
              key_index(kContactKeys, "KEY_USR2") == ContactKey::KEY_USR2.index);

constexpr FieldSpec kNoteFields[] = {
    LONG(NoteRecord, DATE),
    LONG(NoteRecord, TIME),
    STRING(NoteRecord, DESCRIPTION),
    STRING(NoteRecord, NAME),
    STRING(NoteRecord, COMPANY),
    STRING(NoteRecord, NOTE_TYPE),
    MEMO(NoteRecord, NOTES, kMemoLine),
};
constexpr KeySpec kNoteKeys[] = {
    key_of("KEY_DATE", kNoteFields, {"DATE", "TIME"}),
    key_of("KEY_DESC", kNoteFields, {"DESCRIPTION"}),
    key_of("KEY_NAME", kNoteFields, {"NAME"}),
    key_of("KEY_COMP", kNoteFields, {"COMPANY"}),
};
// The note browses read only one kind of note of one contact, company or day: these let the
// run time find those few among all the notes without reading the rest.
constexpr platform::IndexSpec kNoteIndexes[] = {
    index_of("BY_TYPE_NAME", kNoteFields, {"NOTE_TYPE", "NAME"}),
    index_of("BY_TYPE_COMPANY", kNoteFields, {"NOTE_TYPE", "COMPANY"}),
    index_of("BY_TYPE_DATE", kNoteFields, {"NOTE_TYPE", "DATE"}),
};
static_assert(key_index(kNoteKeys, "KEY_DATE") == NoteKey::KEY_DATE.index &&
              key_index(kNoteKeys, "KEY_DESC") == NoteKey::KEY_DESC.index &&
              key_index(kNoteKeys, "KEY_NAME") == NoteKey::KEY_NAME.index &&
              key_index(kNoteKeys, "KEY_COMP") == NoteKey::KEY_COMP.index);

constexpr FieldSpec kAppointFields[] = {
    LONG(AppointRecord, DATE),    LONG(AppointRecord, TODO_DATE), STRINGS(AppointRecord, DAILY),
    STRINGS(AppointRecord, PR_1), STRINGS(AppointRecord, CC_1),   STRINGS(AppointRecord, PDTL),
};
// find_day in days.cpp looks a day up through this key, except for date 0, which it seeks by the
// field name DATE; renaming that field affects the search there as well.
constexpr KeySpec kAppointKeys[] = {
    key_of("KEY_DATE", kAppointFields, {"DATE"}),
};
static_assert(key_index(kAppointKeys, "KEY_DATE") == AppointKey::KEY_DATE.index);

constexpr FieldSpec kControlFields[] = {
    STRINGS(ControlRecord, USERD),
    STRING(ControlRecord, WP_PATH),
};

}  // namespace

const platform::FileSpec kContactSpec{"CONTACT", "CONTACT", sizeof(ContactRecord), kContactFields,
                                      kContactKeys};
// sizeof counts the padding at the end too: NoteRecord's members end at byte 16118 and the record
// takes 16120, to keep its int32_t members aligned.
const platform::FileSpec kNotebookSpec{.display_name = "NOTEBOOK",
                                       .stem = "NOTEBOOK",
                                       .record_size = sizeof(NoteRecord),
                                       .fields = kNoteFields,
                                       .keys = kNoteKeys,
                                       .indexes = kNoteIndexes};
const platform::FileSpec kAppointSpec{"APPOINT", "APPOINT", sizeof(AppointRecord), kAppointFields,
                                      kAppointKeys};
const platform::FileSpec kControlSpec{
    "CONTROL", "CONTROL", sizeof(ControlRecord), kControlFields, {}};

// Members are set up in the order records.h declares them, so lock exists before the four files
// are given its address, and goes away after them. The array all is filled in before the body
// runs, which the loop there needs.
Files::Files(std::filesystem::path dir)
    : lock(dir, kLockFileName),
      contact(kContactSpec, dir, &CON, &lock),
      notebook(kNotebookSpec, dir, &NTE, &lock),
      appoint(kAppointSpec, dir, &APP, &lock),
      control(kControlSpec, dir, &CTL, &lock) {
  // The bytes between fields too, so that a record's bytes are the same in every build.
  std::memset(static_cast<void*>(&CON), 0, sizeof CON);
  std::memset(static_cast<void*>(&NTE), 0, sizeof NTE);
  std::memset(static_cast<void*>(&APP), 0, sizeof APP);
  std::memset(static_cast<void*>(&CTL), 0, sizeof CTL);
  // Has to follow the memset calls: they leave zero bytes in the text fields, where a cleared
  // record has blanks.
  for (platform::KeyedFile* f : all) f->clear();
}

void Files::close_all() {
  for (platform::KeyedFile* f : all) f->close();
}

// Goes on after a failure, so that each file gets its try and its own error code. A file that is
// open already is left as it is. open() stands in a statement of its own: inside the && it would
// not run for the files after the first failure.
bool Files::open_all() {
  bool ok = true;
  for (platform::KeyedFile* f : all) {
    if (!f->is_open()) f->open();
    ok = ok && f->is_open();
  }
  return ok;
}

}  // namespace corvane::data
