// The record browse pattern: the page routines, the start, and the pass that acts on the
// key that ended the list.
#include "screens/browse.h"

#include <cstring>
#include <optional>
#include <string>

#include "platform/io/keys.h"
#include "platform/ui/memory_table.h"
#include "platform/ui/pictures.h"
#include "platform/ui/runtime.h"
#include "platform/ui/strings.h"

namespace corvane::screens {

using namespace platform;

namespace {

// One row of the page: the copied table fields, one after the other, and its record number.
struct PageEntry {
  // Raw bytes of the def_.table fields, joined without separators, so a field starts at the sum of
  // the sizes before it: with sizes 20, 4 and 10, the third starts at byte 24.
  std::string fields;
  int32_t RowPointer = 0;
};

// The browse keeps its window's variable (BarIndex: the row of the page the bar is on).
class Browse : BrowseVariables {
 public:
  Browse(App& app, const BrowseDef& def, int32_t date)
      : app_(app),
        def_(def),
        date_(date),
        file_(app.files.*def.family->file),
        record_(file_.buffer()) {}

  void run();

 private:
  // Page routines.
  void fetch_next_row() { fetch_row(true); }
  void fetch_previous_row() { fetch_row(false); }
  void fetch_row(bool forward);
  void show_page();
  void first_page();
  void last_page();
  void page_forward();
  void page_back();
  void anchor_at_last_row();
  void anchor_at_first_row();
  void same_page();
  void position_on_record();
  bool get_highlighted_record();

  PageEntry entry_of_record() const;
  void copy_key_fields_back(const PageEntry& e);
  void show_row(int row, const PageEntry& e);
  bool accepted() const { return !def_.filter || def_.filter(app_, date_); }
  void blank_list_area();
  int row_of(int i) const { return list_top_ + i - 1; }

  // Locator.
  void show_locate_text();
  void set_locator_key_field();
  void locate(int key);
  void call_form(Request action);

  App& app_;
  const BrowseDef& def_;
  const int32_t date_;
  KeyedFile& file_;
  // Points into the file's own buffer: a read replaces what it shows, and key values written
  // through it are what the next positioning by key starts from.
  unsigned char* record_;
  // Points at the Window that lives inside run(), so the drawing and locator methods may be called
  // only while run() is active.
  Window* window_ = nullptr;

  MemoryTable<PageEntry> PageTable;
  int list_top_ = 0, list_left_ = 0;
  bool RowFound = false;
  // The record number show_page() is to put the bar on. It is set back to 0 once the page is
  // drawn, so a request serves one page; 0 leaves the bar where it was.
  int32_t TargetPointer = 0;
  Request SavedAction = Request::None;
  bool HasRecords = true;
  std::string LocateText;
  int LocateLength = 0;
};

// ---- page routines ----

PageEntry Browse::entry_of_record() const {
  PageEntry e;
  for (const RecordField& f : def_.table)
    e.fields.append(reinterpret_cast<const char*>(record_) + f.offset, f.size);
  e.RowPointer = file_.current();
  return e;
}

// Walks the table and the packed copy together from the start, which works only because the key
// fields come first in def_.table. It is needed before positioning because the buffer may by then
// hold another record or the locator's text.
void Browse::copy_key_fields_back(const PageEntry& e) {
  size_t at = 0;
  for (int i = 0; i < def_.key_fields; ++i) {
    const RecordField& f = def_.table[static_cast<size_t>(i)];
    std::memcpy(record_ + f.offset, e.fields.data() + at, f.size);
    at += f.size;
  }
}

void Browse::show_row(int row, const PageEntry& e) {
  Screen& s = app_.rt.screen();
  const uint8_t colour = window_->base_colour();
  for (const BrowseColumn& c : def_.columns) {
    size_t at = 0;
    for (int i = 0; i < c.field; ++i) at += def_.table[static_cast<size_t>(i)].size;
    const RecordField& f = def_.table[static_cast<size_t>(c.field)];
    std::string shown;
    if (c.picture.numeric()) {
      int32_t v = 0;
      // Copied rather than cast, since a number inside the packed bytes need not be aligned.
      std::memcpy(&v, e.fields.data() + at, sizeof v);
      shown = format_number(c.picture, v);
    } else {
      shown = format_text(c.picture, std::string_view(e.fields.data() + at, f.size));
    }
    s.write(row_of(row), window_->rect().col + c.col - 1, shown, colour);
  }
}

// One row further in key order, passing over records the filter leaves out: at the end of
// the page table going forward (its first entry goes when it holds more than a page), at
// its start going back (its last entry goes).
void Browse::fetch_row(bool forward) {
  // Stays false at the end of the file or on a read error; callers test it to learn whether the
  // page gained an entry.
  RowFound = false;
  for (;;) {
    if (forward ? file_.eof() : file_.bof()) return;
    if (forward)
      file_.next();
    else
      file_.previous();
    if (!file_.error_text().empty()) return;
    if (!accepted()) continue;
    RowFound = true;
    if (forward)
      PageTable.append(entry_of_record());
    else
      PageTable.insert_first(entry_of_record());
    // With a page of 3 holding A, B, C, going forward to D makes four entries and drops the first,
    // leaving B, C, D. Going back to Z from A, B, C drops entry 4 and leaves Z, A, B.
    if (PageTable.count() > def_.page_size()) {
      PageTable.fetch(forward ? 1 : def_.page_size() + 1);
      PageTable.erase_fetched();
    }
    return;
  }
}

void Browse::show_page() {
  int bar = BarIndex;
  for (int i = 1; i <= PageTable.count(); ++i) {
    PageTable.fetch(i);
    show_row(i, PageTable.entry());
    if (PageTable.entry().RowPointer == TargetPointer) bar = i;
  }
  BarIndex = bar;
  TargetPointer = 0;
  // The rows were drawn from the copies in PageTable, so the record the last fetch left in the
  // buffer is no longer needed.
  file_.clear(Fill::BlanksAndZeros);
}

void Browse::blank_list_area() {
  app_.rt.screen().fill(Rect{list_top_, list_left_, def_.page_size(), def_.bar.width}, ' ',
                        window_->base_colour());
}

void Browse::first_page() {
  // show_page() writes only the rows it has, so a page shorter than the one before would otherwise
  // leave old lines at the bottom.
  blank_list_area();
  PageTable.clear();
  file_.clear(Fill::Lowest);
  file_.set_start(def_.key);
  for (int i = 0; i < def_.page_size(); ++i) {
    fetch_next_row();
    if (!RowFound) break;
  }
  BarIndex = 1;
  show_page();
}

void Browse::last_page() {
  const int bar = BarIndex;
  blank_list_area();
  PageTable.clear();
  file_.clear(Fill::Highest);
  file_.set_start(def_.key);
  // Each entry goes in at the front, so reading C, B, A backwards from the end still leaves the
  // page in key order: A, B, C.
  for (int i = 0; i < def_.page_size(); ++i) {
    fetch_previous_row();
    if (!RowFound) break;
  }
  BarIndex = bar;
  show_page();
}

void Browse::page_forward() {
  // Tells a rebuilt page from one that moves on. If the table was empty and the records run out
  // early, a full page ending at the last record is shown instead of a short one. If it held rows,
  // the new ones push out as many from the top: with 3 records left, a full page moves by 3.
  const int n = PageTable.count();
  for (int i = 0; i < def_.page_size(); ++i) {
    fetch_next_row();
    if (RowFound) continue;
    if (n == 0) {
      last_page();
      return;
    }
    break;
  }
  show_page();
}

void Browse::page_back() {
  for (int i = 0; i < def_.page_size(); ++i) {
    fetch_previous_row();
    if (!RowFound) break;
  }
  show_page();
}

// Positioning alone would make the next read return the anchor row again, so next() steps onto it
// here and the following fetch brings the row after it. The first-row anchor does the same
// backwards. An empty table leaves the file's position alone.
void Browse::anchor_at_last_row() {
  if (!PageTable.fetch(PageTable.count())) return;
  copy_key_fields_back(PageTable.entry());
  file_.set_at(def_.key, PageTable.entry().RowPointer);
  file_.next();
}

void Browse::anchor_at_first_row() {
  if (!PageTable.fetch(1)) return;
  copy_key_fields_back(PageTable.entry());
  file_.set_at(def_.key, PageTable.entry().RowPointer);
  file_.previous();
}

void Browse::same_page() {
  // No step over the row here, unlike the anchors: the page must begin with this row again. The
  // table is emptied only after its first entry has been used.
  if (PageTable.fetch(1)) {
    copy_key_fields_back(PageTable.entry());
    file_.set_at(def_.key, PageTable.entry().RowPointer);
  } else {
    file_.set_start(def_.key);
  }
  PageTable.clear();
  page_forward();
}

void Browse::position_on_record() {
  file_.set_at(def_.key, TargetPointer);
  // Without a record number, the first record met from the buffer's key becomes the target.
  // skip_back() then lets page_forward() read that same record again as the top row.
  if (TargetPointer == 0) {
    file_.next();
    TargetPointer = file_.current();
    file_.skip_back();
  }
  PageTable.clear();
  page_forward();
}

bool Browse::get_highlighted_record() {
  // A page row holds only the copied table fields, so the form's record is read again by number.
  // False means there is no row under the bar or the read failed.
  if (!PageTable.fetch(BarIndex)) return false;
  file_.get(PageTable.entry().RowPointer);
  return file_.error_text().empty();
}

// ---- the locator ----

void Browse::show_locate_text() {
  const Rect& r = window_->rect();
  Screen& s = app_.rt.screen();
  std::string shown = LocateText;
  shown.resize(static_cast<size_t>(def_.locator.width), ' ');
  s.write_chars(r.row + def_.family->locate_row - 1, r.col + def_.locator.col - 1, shown);
}

void Browse::set_locator_key_field() {
  const RecordField& f = def_.locator.target;
  if (def_.locator.date) {
    std::string text = LocateText;
    text.resize(static_cast<size_t>(pic::short_date.width), ' ');
    const int year = split_date(app_.rt.clock().today()).year;
    // A partial or impossible date searches from the start of the key.
    const auto date = parse_number(pic::short_date, text, year);
    const int32_t value = date ? static_cast<int32_t>(*date) : 0;
    std::memcpy(record_ + f.offset, &value, sizeof value);
    return;
  }
  // The field is blanked to its full size first, so a short entry leaves nothing of the earlier
  // value behind it; the copy is cut to the field's size.
  std::memset(record_ + f.offset, ' ', f.size);
  const std::string_view text = rtrim(LocateText);
  if (!text.empty())
    std::memcpy(record_ + f.offset, text.data(), std::min<size_t>(text.size(), f.size));
}

void Browse::locate(int k) {
  if (key::is_character(k)) {
    if (LocateLength < def_.locator.width) {
      LocateText = LocateText.substr(0, static_cast<size_t>(LocateLength)) + static_cast<char>(k);
      ++LocateLength;
    }
  } else if (k == key::Backspace) {
    if (LocateLength > 0) {
      --LocateLength;
      LocateText = LocateText.substr(0, static_cast<size_t>(LocateLength));
    }
  } else {
    // Any key that is not typing empties the locator: after "SM" and Down, typing "T" searches for
    // "T", not "SMT".
    LocateLength = 0;
    LocateText.clear();
  }
  show_locate_text();
  const Rect& r = window_->rect();
  app_.rt.screen().set_cursor(r.row + def_.family->locate_row - 1,
                              r.col + def_.locator.col - 1 + LocateLength);
  set_locator_key_field();
  // Typing on: search once, when the keys stop coming.
  const int waiting = window_->key_waiting();
  if (key::is_character(waiting) || waiting == key::Backspace) return;
  // Keys that emptied the locator stop here, so the page stays as it is for run() to act on them.
  if (LocateLength == 0) return;
  file_.set_at_buffer(def_.key);
  file_.next();
  // Nothing lies at or after the typed value, so the search falls back to the record at the end of
  // the key.
  if (!file_.error_text().empty()) {
    file_.set_start(def_.key);
    file_.previous();
  }
  TargetPointer = file_.current();
  file_.skip_back();
  PageTable.clear();
  page_forward();
}

// The form answers through the same variable: callers read RecordAction afterwards, and anything
// but None means the file was not written.
void Browse::call_form(Request action) {
  app_.RecordAction = action;
  if (def_.family->dated_form)
    def_.family->dated_form(app_, date_);
  else
    def_.family->form(app_);
}

// ---- the browse ----

void Browse::run() {
  SavedAction = app_.RecordAction;
  // A definition that fails its checks throws here, before a window is opened.
  const ScreenDef screen = browse_window(def_);
  // The list element refers to BrowseVariables::BarIndex, so the window is given this object's own
  // base part and both sides work on one index.
  Window w(app_.rt, screen, {static_cast<BrowseVariables&>(*this)});
  window_ = &w;
  app_.rt.screen().hide_cursor();
  BarIndex = 1;
  const Rect& r = w.rect();
  list_top_ = r.row + def_.list_row() - 1;
  list_left_ = r.col + def_.bar.col - 1;
  HasRecords = true;
  LocateText.clear();
  LocateLength = 0;
  // Held for as long as the browse runs, whichever way it ends.
  KeyCache cache(file_, def_.key);
  WithoutMemo without_memo(file_);  // the form's record is got whole, memo included
  // Declared outside the condition so that the narrowed reading lasts until run() returns.
  std::optional<KeySelection> only_these;
  if (def_.selection) only_these.emplace(file_, def_.key, def_.selection(app_, date_));
  first_page();

  for (;;) {
    // A form's answer from the last pass must not carry over into this one.
    app_.RecordAction = SavedAction;
    w.clear_alerts();
    w.alert(key::CtrlEsc);
    w.alert(key::CtrlEnter);
    w.accept();
    const int k = w.last_key();
    const int field = w.field();
    if (k == key::CtrlEsc) return;
    // Only the two stop points are handled here; on the list, Ctrl-Enter acts like Enter further
    // down.
    if (k == key::CtrlEnter && (field == 1 || field == 2)) {
      w.update();
      w.select(field);
      w.complete_all();
      continue;
    }
    if (field == 1) {
      if (k == key::Esc || !HasRecords) {
        PageTable.clear();
        return;
      }
      first_page();
      continue;
    }
    if (field == 2) {
      // Esc passes from the second stop point to the first, whose branch leaves the browse on Esc.
      if (k == key::Esc) {
        w.select(1);
        LocateText.clear();
        show_locate_text();
        app_.rt.screen().hide_cursor();
      } else {
        w.select(3);
        LocateLength = 0;
        app_.rt.screen().set_cursor(r.row + def_.family->locate_row - 1,
                                    r.col + def_.locator.col - 1);
      }
      continue;
    }
    if (field != 3) continue;

    // With nothing listed there is no row to act on, so the add form is opened at once. If the
    // list is still empty afterwards, HasRecords sends the next pass through field 1 and out.
    if (PageTable.count() == 0) {
      file_.clear(Fill::BlanksAndZeros);
      file_.reset_current();
      call_form(Request::Add);
      TargetPointer = file_.current();
      first_page();
      if (PageTable.count() == 0) {
        HasRecords = false;
        w.select(1);
      }
      continue;
    }

    // Runs before the switch for every list key. It overwrites the locator's key field in the
    // buffer, so the cases below restore the key values or clear the buffer before they use it.
    locate(k);

    switch (k) {
      case key::Ins:
        file_.clear(Fill::BlanksAndZeros);
        file_.reset_current();
        call_form(Request::Add);
        if (app_.RecordAction == Request::None) {
          TargetPointer = file_.current();
          position_on_record();
        }
        break;
      case key::Enter:
      case key::CtrlEnter:
        if (get_highlighted_record()) {
          call_form(Request::Change);
          if (app_.RecordAction != Request::None) break;
        }
        // Also reached when the record could not be read, so the page is rebuilt then too. After a
        // change the key may have moved the record to another page, and the bar follows it.
        TargetPointer = file_.current();
        position_on_record();
        break;
      case key::Del: {
        if (!get_highlighted_record()) break;
        call_form(Request::Delete);
        if (app_.RecordAction != Request::None) break;
        // The bar keeps its row number, so when enough records follow, deleting B from A, B, C
        // leaves the bar on C.
        const int bar = BarIndex;
        same_page();
        BarIndex = bar;
        break;
      }
      case key::Down:
        anchor_at_last_row();
        fetch_next_row();
        // Only one line is drawn: the list scrolls up and the new entry is written at the bar's
        // row, which relies on the bar being on the bottom row. Up mirrors this at the top.
        if (RowFound) {
          app_.rt.screen().scroll(Rect{list_top_, list_left_, def_.page_size(), def_.bar.width}, 1,
                                  w.base_colour());
          PageTable.fetch(PageTable.count());
          show_row(BarIndex, PageTable.entry());
        }
        break;
      case key::PgDn:
        anchor_at_last_row();
        page_forward();
        break;
      case key::CtrlPgDn:
        last_page();
        // last_page() keeps the bar's old row, so it is moved to the last entry here.
        BarIndex = PageTable.count();
        break;
      case key::Up:
        anchor_at_first_row();
        fetch_previous_row();
        if (RowFound) {
          app_.rt.screen().scroll(Rect{list_top_, list_left_, def_.page_size(), def_.bar.width}, -1,
                                  w.base_colour());
          PageTable.fetch(1);
          show_row(BarIndex, PageTable.entry());
        }
        break;
      case key::PgUp:
        anchor_at_first_row();
        page_back();
        break;
      case key::CtrlPgUp:
        first_page();
        BarIndex = 1;
        break;
      default:
        break;
    }
  }
}

}  // namespace

void browse(App& app, const BrowseDef& def, int32_t date) {
  const Request saved = app.RecordAction;
  Browse(app, def, date).run();
  app.RecordAction = saved;
}

}  // namespace corvane::screens
