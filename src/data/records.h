// The record buffers of the four data files and the run's open files. Each buffer is a plain
// struct laid out as its record: fixed-width text fields of CP437 bytes padded with blanks,
// and whole numbers. CON.NAME is the field CON:NAME; array fields are numbered from 1
// (APP.DAILY[k], k = 1..48). Files is the state of one run's data: buffers and file objects.
#pragma once

#include <cassert>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files/fixed_text.h"
#include "platform/files/storage.h"

namespace corvane::data {

// A text field of N characters.
template <size_t N>
using Text = char[N];

// An array field of K text elements of N characters, indexed from 1.
template <size_t N, size_t K>
struct TextArray {
  char cells[K][N];
  char (&operator[](size_t k))[N] {
    assert(k >= 1 && k <= K);
    return cells[k - 1];
  }
  const char (&operator[](size_t k) const)[N] {
    assert(k >= 1 && k <= K);
    return cells[k - 1];
  }
  static constexpr size_t size() { return K; }
};

// Puts text (CP437 bytes) into a field: cut to its width, padded with blanks.
template <size_t N>
void put(char (&field)[N], std::string_view text) {
  size_t n = std::min(text.size(), N);
  if (n > 0) std::memcpy(field, text.data(), n);  // an empty view may hold no pointer at all
  std::memset(field + n, ' ', N - n);
}

// A field's text without its trailing blanks.
template <size_t N>
std::string_view text(const char (&field)[N]) {
  return platform::rtrim(std::string_view(field, N));
}

struct ContactRecord {  // CON
  int32_t NEXT_CALLD;   // date number
  int32_t NEXT_CALLT;   // time number
  Text<30> NAME;
  Text<30> COMPANY;
  Text<30> ADDR_1;
  Text<30> ADDR_2;
  Text<20> CITY;
  Text<2> STATE;
  int32_t ZIP;      // DECIMAL(5,0)
  int64_t H_PHONE;  // DECIMAL(13,0)
  int64_t W_PHONE;  // DECIMAL(13,0)
  int64_t F_PHONE;  // DECIMAL(13,0)
  Text<25> USER1;
  Text<25> USER2;
  Text<25> USER3;
  Text<25> USER4;
  Text<25> USER5;
  Text<25> USER6;
  Text<25> USER7;
  Text<25> USER8;
  TextArray<12, 8> USERD;
};

// The memo is edited in a text area of 13 rows of 39 characters: 411 lines of 39 in all,
// line i at NOTES[39 * i] (storage keeps the lines, FieldSpec::line).
inline constexpr size_t kMemoSize = 16029;
inline constexpr uint16_t kMemoLine = 39;
static_assert(kMemoSize % kMemoLine == 0, "the memo is a whole number of lines");

struct NoteRecord {  // NTE
  int32_t DATE;
  int32_t TIME;
  Text<20> DESCRIPTION;
  Text<30> NAME;
  Text<30> COMPANY;
  Text<1> NOTE_TYPE;      // "C" contact, "G" general, "A" appointment
  Text<kMemoSize> NOTES;  // the memo
};

// The memo's lines as they were typed, each a view of note.NOTES (CP437) without its
// trailing blanks: a row filled to its last column and followed by a row with text runs on
// into it (the text area wrapped there), and a line ends where a row ends before its last
// column or the next row is blank. The blank rows at the end are left out. Storage keeps the
// memo in these same lines.
std::vector<std::string_view> memo_lines(const NoteRecord& note);

struct AppointRecord {  // APP
  int32_t DATE;
  int32_t TODO_DATE;
  TextArray<20, 48> DAILY;  // element k: the quarter hour 15 x (k - 1) minutes after 07:00
  TextArray<2, 16> PR_1;
  TextArray<1, 16> CC_1;
  TextArray<20, 16> PDTL;
};

struct ControlRecord {  // CTL
  TextArray<12, 8> USERD;
  Text<30> WP_PATH;
};

// The keys, by their names in each file.
namespace ContactKey {
inline constexpr platform::Key KEY_DATE{0}, KEY_NAME{1}, KEY_COMP{2}, KEY_USR1{3}, KEY_USR2{4};
}
namespace NoteKey {
inline constexpr platform::Key KEY_DATE{0}, KEY_DESC{1}, KEY_NAME{2}, KEY_COMP{3};
}
namespace AppointKey {
inline constexpr platform::Key KEY_DATE{0};
}

// The layouts, declared once (layouts.cpp).
extern const platform::FileSpec kContactSpec;
extern const platform::FileSpec kNotebookSpec;
extern const platform::FileSpec kAppointSpec;
extern const platform::FileSpec kControlSpec;

// The name of the lock file that keeps a second copy of the program out of the directory.
inline constexpr const char* kLockFileName = "CORVANE.LCK";

// The data of one run: the four record buffers and their files, all in one directory (the
// program passes "."). Nothing is opened by construction; every buffer starts as a cleared
// record, its text fields blank and its numbers 0, which is what a screen shows of a record
// it could not read.
struct Files {
  explicit Files(std::filesystem::path dir);
  Files(const Files&) = delete;
  Files& operator=(const Files&) = delete;

  ContactRecord CON{};
  NoteRecord NTE{};
  AppointRecord APP{};
  ControlRecord CTL{};

  platform::DirectoryLock lock;
  platform::KeyedFile contact;   // "CONTACT"
  platform::KeyedFile notebook;  // "NOTEBOOK"
  platform::KeyedFile appoint;   // "APPOINT"
  platform::KeyedFile control;   // "CONTROL"

  // The files in the order the program opens them.
  platform::KeyedFile* all[4] = {&contact, &notebook, &appoint, &control};

  // Closes every file, letting go of the directory lock (before another program runs).
  void close_all();
  // Opens every file that is closed again; true when all four are open afterwards. Each
  // file's error code tells what went wrong with it.
  bool open_all();
};

}  // namespace corvane::data
