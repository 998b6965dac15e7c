// A fresh run for the note forms' tests: the contact form's run (files, fixed clock at 12:00
// on 21 December 2026, scripted terminal, the screen at each wait), with NOTEBOOK at hand:
// notes stored and read back with their memos, the file made afresh through a faulty VFS,
// and a whole-screen picture to compare a form's screen with, text and colour, cell for cell.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "../contacts/contact_form_fixture.h"
#include "platform/io/cp437.h"
#include "platform/ui/screen.h"

namespace corvane::testing {

// What a test expects of the whole screen: a character and a colour per cell, laid out in
// the units of one window (its top-left corner is the origin).
class ScreenPicture {
 public:
  explicit ScreenPicture(uint8_t base)
      : text_(25, std::u32string(80, U' ')), colour_(25, std::vector<uint8_t>(80, base)) {}

  ScreenPicture& origin(int row, int col) {
    row0_ = row - 1, col0_ = col - 1;
    return *this;
  }
  ScreenPicture& at(int row, int col, std::u32string_view t) {
    text_[idx(row0_ + row)].replace(idx(col0_ + col), t.size(), t);
    return *this;
  }
  ScreenPicture& repeat(int row, int col, char32_t ch, int count) {
    return at(row, col, std::u32string(static_cast<size_t>(count), ch));
  }
  ScreenPicture& down(int row, int col, char32_t ch, int count) {
    for (int i = 0; i < count; ++i) at(row + i, col, std::u32string(1, ch));
    return *this;
  }
  ScreenPicture& paint(int row, int col, int rows, int cols, uint8_t attr) {
    for (int r = row; r < row + rows; ++r)
      for (int c = col; c < col + cols; ++c) colour_[idx(row0_ + r)][idx(col0_ + c)] = attr;
    return *this;
  }

  // Each row's text in one comparison, then each cell's colour; a failure names the place.
  void expect_on(const Snapshot& shot) const {
    for (int r = 1; r <= 25; ++r) {
      std::string want;
      for (char32_t ch : text_[idx(r)]) platform::append_utf8(want, ch);
      EXPECT_EQ(shot.row(r), want) << "screen row " << r;
      for (int c = 1; c <= 80; ++c)
        EXPECT_EQ(int{shot.at(r, c).attr}, int{colour_[idx(r)][idx(c)]})
            << "colour at screen row " << r << ", column " << c;
    }
  }

 private:
  static size_t idx(int one_based) { return static_cast<size_t>(one_based - 1); }
  std::vector<std::u32string> text_;
  std::vector<std::vector<uint8_t>> colour_;
  int row0_ = 0, col0_ = 0;
};

// The fields of a note as a test writes them.
struct NoteFields {
  int32_t date = 0, time = 0;
  std::string description, name, company, type;
  std::vector<std::string> memo;  // lines of at most 39 characters
};

class NoteFormRun : public FormRun {
 protected:
  // NOTEBOOK made afresh, empty, opened through this VFS (null: the default one).
  void fresh_notebook_file(const char* vfs) {
    app.files.notebook.close();
    std::filesystem::remove(app.files.notebook.data_path());
    std::filesystem::remove(app.files.notebook.key_path());
    app.files.notebook.use_vfs(vfs);
    app.files.notebook.create();
    ASSERT_EQ(app.files.notebook.error_code(), 0) << app.files.notebook.error_text();
  }
  // NOTEBOOK, closed and opened again without a faulty VFS: what the disk holds.
  void reopen_notebook() {
    app.files.notebook.close();
    app.files.notebook.use_vfs(nullptr);
    app.files.notebook.open();
    ASSERT_EQ(app.files.notebook.error_code(), 0) << app.files.notebook.error_text();
  }

  static void fill(data::NoteRecord& r, const NoteFields& f) {
    r.DATE = f.date;
    r.TIME = f.time;
    data::put(r.DESCRIPTION, f.description);
    data::put(r.NAME, f.name);
    data::put(r.COMPANY, f.company);
    data::put(r.NOTE_TYPE, f.type);
    data::put(r.NOTES, "");
    for (size_t i = 0; i < f.memo.size(); ++i) {
      const std::string& line = f.memo[i];
      std::memcpy(r.NOTES + i * data::kMemoLine, line.data(), std::min<size_t>(line.size(), 39));
    }
  }
  // Stores a note and leaves it in the buffer as the current record, as a browse does before
  // it asks the form for a change or a delete. Returns its record number.
  int32_t store_note_record(const NoteFields& f) {
    app.files.notebook.clear();
    fill(app.files.NTE, f);
    app.files.notebook.add();
    EXPECT_EQ(app.files.notebook.error_code(), 0) << app.files.notebook.error_text();
    return app.files.notebook.current();
  }
  // The buffer as a browse leaves it for an add: cleared, memo too, no current record.
  void new_note() {
    app.files.notebook.clear();
    app.files.notebook.reset_current();
  }

  // The notes in record order, memos included, read through a buffer of the test's own; the
  // buffer and the current record are left as they were.
  std::vector<data::NoteRecord> stored_notes() {
    std::vector<data::NoteRecord> out;
    const auto kept = std::make_unique<data::NoteRecord>(app.files.NTE);
    const int32_t current = app.files.notebook.current();
    app.files.notebook.set_start(platform::RecordOrder);
    while (!app.files.notebook.eof()) {
      app.files.notebook.next();
      if (app.files.notebook.error_code() != 0) break;
      out.push_back(app.files.NTE);
    }
    if (current != 0)
      app.files.notebook.get(current);
    else
      app.files.notebook.reset_current();
    app.files.NTE = *kept;
    return out;
  }

  // Runs a note form for the action with the keys queued so far plus these. Pop-up windows
  // open below a last area written at row 3 (a 19-row window then starts on row 4). False
  // when the keys ran out while it still waited.
  bool run_note(const std::function<void(screens::App&)>& form, int16_t action,
                std::vector<int> keys = {}) {
    for (int k : keys) terminal.push(k);
    rt.screen().set_last_area(platform::Area{3, 1, 10});
    app.RecordAction = screens::Request(action);
    try {
      form(app);
      return true;
    } catch (const platform::ScriptExhausted&) {
      return false;
    }
  }

  // Line i (from 0) of a note's memo, without trailing blanks.
  static std::string memo_line(const data::NoteRecord& r, int i) {
    return std::string(platform::rtrim(
        std::string_view(r.NOTES + static_cast<size_t>(i) * data::kMemoLine, data::kMemoLine)));
  }
  // The memo's lines up to its last non-blank one.
  static std::vector<std::string> memo_lines(const data::NoteRecord& r) {
    std::vector<std::string> lines;
    for (int i = 0; i < static_cast<int>(data::kMemoSize / data::kMemoLine); ++i)
      lines.push_back(memo_line(r, i));
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
  }
};

}  // namespace corvane::testing
