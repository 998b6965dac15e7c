// The four record layouts and their keys, as data for the storage run time.
#include <cstddef>

#include "data/records.h"

namespace corvane::data {
namespace {

using platform::FieldKind;
using platform::FieldSpec;
using platform::KeySpec;

template <class T>
constexpr uint32_t at(size_t offset) {
  return static_cast<uint32_t>(offset);
}

#define LONG(R, F) FieldSpec{#F, FieldKind::Long, at<R>(offsetof(R, F)), 0, 1}
#define DECIMAL(R, F, D) FieldSpec{#F, FieldKind::Decimal, at<R>(offsetof(R, F)), D, 1}
#define STRING(R, F) FieldSpec{#F, FieldKind::String, at<R>(offsetof(R, F)), sizeof(R::F), 1}
#define STRINGS(R, F) \
  FieldSpec{#F, FieldKind::String, at<R>(offsetof(R, F)), sizeof(R::F.cells[0]), decltype(R::F)::size()}
#define MEMO(R, F) FieldSpec{#F, FieldKind::Memo, at<R>(offsetof(R, F)), sizeof(R::F), 1}

static_assert(sizeof(ContactRecord::ZIP) == 4 && sizeof(ContactRecord::H_PHONE) == 8,
              "DECIMAL(5,0) is held in 32 bits, DECIMAL(13,0) in 64");

// Field numbers below are indexes into these tables; keys name their components by them.
constexpr FieldSpec kContactFields[] = {
    LONG(ContactRecord, NEXT_CALLD),   // 0
    LONG(ContactRecord, NEXT_CALLT),   // 1
    STRING(ContactRecord, NAME),       // 2
    STRING(ContactRecord, COMPANY),    // 3
    STRING(ContactRecord, ADDR_1),
    STRING(ContactRecord, ADDR_2),
    STRING(ContactRecord, CITY),
    STRING(ContactRecord, STATE),
    DECIMAL(ContactRecord, ZIP, 5),
    DECIMAL(ContactRecord, H_PHONE, 13),
    DECIMAL(ContactRecord, W_PHONE, 13),
    DECIMAL(ContactRecord, F_PHONE, 13),
    STRING(ContactRecord, USER1),      // 12
    STRING(ContactRecord, USER2),      // 13
    STRING(ContactRecord, USER3),
    STRING(ContactRecord, USER4),
    STRING(ContactRecord, USER5),
    STRING(ContactRecord, USER6),
    STRING(ContactRecord, USER7),
    STRING(ContactRecord, USER8),
    STRINGS(ContactRecord, USERD),
};
constexpr KeySpec kContactKeys[] = {
    {"KEY_DATE", {0, 1, -1, -1}},
    {"KEY_NAME", {2, -1, -1, -1}},
    {"KEY_COMP", {3, -1, -1, -1}},
    {"KEY_USR1", {12, -1, -1, -1}},
    {"KEY_USR2", {13, -1, -1, -1}},
};

constexpr FieldSpec kNoteFields[] = {
    LONG(NoteRecord, DATE),           // 0
    LONG(NoteRecord, TIME),           // 1
    STRING(NoteRecord, DESCRIPTION),  // 2
    STRING(NoteRecord, NAME),         // 3
    STRING(NoteRecord, COMPANY),      // 4
    STRING(NoteRecord, NOTE_TYPE),
    MEMO(NoteRecord, NOTES),
};
constexpr KeySpec kNoteKeys[] = {
    {"KEY_DATE", {0, 1, -1, -1}},
    {"KEY_DESC", {2, -1, -1, -1}},
    {"KEY_NAME", {3, -1, -1, -1}},
    {"KEY_COMP", {4, -1, -1, -1}},
};

constexpr FieldSpec kAppointFields[] = {
    LONG(AppointRecord, DATE),  // 0
    LONG(AppointRecord, TODO_DATE),
    STRINGS(AppointRecord, DAILY),
    STRINGS(AppointRecord, PR_1),
    STRINGS(AppointRecord, CC_1),
    STRINGS(AppointRecord, PDTL),
};
constexpr KeySpec kAppointKeys[] = {
    {"KEY_DATE", {0, -1, -1, -1}},
};

constexpr FieldSpec kControlFields[] = {
    STRINGS(ControlRecord, USERD),
    STRING(ControlRecord, WP_PATH),
};

}  // namespace

const platform::FileSpec kContactSpec{"CONTACT", "CONTACT", sizeof(ContactRecord), kContactFields, kContactKeys};
const platform::FileSpec kNotebookSpec{"NOTEBOOK", "NOTEBOOK", sizeof(NoteRecord), kNoteFields, kNoteKeys};
const platform::FileSpec kAppointSpec{"APPOINT", "APPOINT", sizeof(AppointRecord), kAppointFields, kAppointKeys};
const platform::FileSpec kControlSpec{"CONTROL", "CONTROL", sizeof(ControlRecord), kControlFields, {}};

Files::Files(std::filesystem::path dir)
    : lock(dir, kLockFileName),
      contact(kContactSpec, dir, &CON, &lock),
      notebook(kNotebookSpec, dir, &NTE, &lock),
      appoint(kAppointSpec, dir, &APP, &lock),
      control(kControlSpec, dir, &CTL, &lock) {}

void Files::close_all() {
  for (platform::KeyedFile* f : all) f->close();
}

bool Files::open_all() {
  bool ok = true;
  for (platform::KeyedFile* f : all) {
    if (!f->is_open()) f->open();
    ok = ok && f->is_open();
  }
  return ok;
}

}  // namespace corvane::data
