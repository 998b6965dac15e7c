// corvprt sync --calendar DIR. The items of the Corvane side:
//   - an event: a run of filled slots of a day. A run the state knows is the same item while
//     its slots hold what they held; what is left of a day's filled slots is cut into runs,
//     and each run left is the item it overlaps, or the one whose texts it holds (moved to
//     other slots of its day), or new. A run moved in another program keeps its UID, so on
//     that side it is always one item changed.
//   - a to-do: a row of a day's list, known again by its row and texts, or by its task text
//     in another row, or by its row with other texts;
//   - a day note: a notebook record of type "A", known again as contacts are (sync_vdir.h).
// What an item holds is compared by its meaning (the fields Corvane keeps), so that a file
// another program rewrote without changing what Corvane holds (a LOCATION, an alarm) is
// only recorded, and a change made on both sides alike is no conflict.
// The losing version of a change made on both sides goes into a day note of the item's day,
// "Sync: file lost" (the vdir's) or "Sync: entry lost" (Corvane's), one content line a row;
// that note is itself an item, and reaches the vdir in the same run.
// Writes, as for contacts: each file staged whole; the notebook, then the appointment file,
// through the storage's own writes, one batch each; the files put in place; the state last.
#include "corvprt/sync_calendar.h"

#include <algorithm>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "corvprt/data_dir.h"
#include "corvprt/sync_state.h"
#include "corvprt/sync_vdir.h"
#include "data/days.h"
#include "data/records.h"
#include "exchange/ical.h"
#include "exchange/text.h"
#include "exchange/vcard.h"
#include "platform/files/errors.h"
#include "platform/ui/datetime.h"

namespace corvane::corvprt {

namespace {

using platform::KeyedFile;
using ItemKind = exchange::CalendarItem::Kind;

constexpr std::string_view kFileLost = "Sync: file lost";
constexpr std::string_view kEntryLost = "Sync: entry lost";
constexpr int kSlots = 48, kRows = 16;

// One entry as Corvane holds it (or would, once taken from a file).
struct Entry {
  char kind = 0;  // 'E', 'T', 'J' as SyncItem::kind
  int32_t date = 0;
  int32_t first = 0;               // 'E': first slot; 'T': row (0: not known)
  std::vector<std::string> slots;  // 'E': one text per slot (CP437, trimmed)
  std::string priority, code, task;          // 'T'
  std::shared_ptr<data::NoteRecord> note;    // 'J'

  int32_t count() const { return kind == 'E' ? static_cast<int32_t>(slots.size()) : 0; }
};

std::string joined(const std::vector<std::string>& parts) {
  std::string s;
  for (const std::string& p : parts) (s += p) += '\x1f';
  return s;
}

// What the entry holds, as far as Corvane keeps it: a to-do's row is left out (a program
// that knows no rows puts it anywhere), a day note's every field is in.
uint64_t meaning_of(const Entry& e) {
  std::string m(1, e.kind);
  m += std::to_string(e.date) + '/';
  switch (e.kind) {
    case 'E':
      m += std::to_string(e.first) + '/' + joined(e.slots);
      break;
    case 'T':
      m += e.priority + '\x1f' + e.code + '\x1f' + e.task;
      break;
    case 'J': {
      const data::NoteRecord& n = *e.note;
      m += std::to_string(n.TIME) + '/' + std::string(data::text(n.DESCRIPTION)) + '\x1f' +
           std::string(data::text(n.NAME)) + '\x1f' + std::string(data::text(n.COMPANY)) +
           '\x1f' + std::string(data::text(n.NOTES));
      break;
    }
  }
  return sync_hash(m);
}

// What knows the entry again when it moved or changed: an event's texts, a to-do's task, a
// day note's day and description (as its UID).
uint64_t identity_of(const Entry& e) {
  switch (e.kind) {
    case 'E':
      return sync_hash(joined(e.slots));
    case 'T':
      return sync_hash(e.task);
    case 'J':
      return sync_hash(exchange::journal_uid(*e.note));
  }
  return 0;
}

// The UID an export gives the entry, which a first sync pairs by.
std::string export_uid(const Entry& e) {
  switch (e.kind) {
    case 'E':
      return exchange::event_uid(e.date, e.first);
    case 'T':
      return exchange::todo_uid(e.date, static_cast<size_t>(std::max(e.first, 1)));
    case 'J':
      return exchange::journal_uid(*e.note);
  }
  return "";
}

data::AppointRecord blank_day(int32_t date) {
  data::AppointRecord app;
  std::memset(&app, ' ', sizeof app);
  app.DATE = date;
  app.TODO_DATE = 0;
  return app;
}

// The entry as a component of this program's, under uid.
std::string component_of(const Entry& e, std::string_view uid) {
  if (e.kind == 'J') return exchange::journal_component(*e.note, uid).text;
  data::AppointRecord app = blank_day(e.date);
  if (e.kind == 'E') {
    for (size_t i = 0; i < e.slots.size(); ++i)
      data::put(app.DAILY[static_cast<size_t>(e.first) + i], e.slots[i]);
    return exchange::event_component(app, e.first, e.first + e.count() - 1, uid).text;
  }
  const size_t row = static_cast<size_t>(std::clamp(e.first, 1, kRows));
  data::put(app.PR_1[row], e.priority);
  data::put(app.CC_1[row], e.code);
  data::put(app.PDTL[row], e.task);
  return exchange::todo_component(app, row, uid).text;
}

std::string whole_file(const std::string& component) {
  return exchange::calendar_head() + component + exchange::calendar_tail();
}

// A file's text as one entry; false (with the reason) when it is not one entry Corvane can
// hold: damaged, empty, more than one, or one that maps to nothing.
bool entry_of_file(std::string_view text, Entry& e, std::string& uid, std::string& why) {
  size_t items = 0;
  exchange::CalendarItem item;
  exchange::read_calendar(
      text,
      [&](exchange::CalendarItem&& i) {
        if (items++ == 0) item = std::move(i);
      },
      [&](exchange::CalendarError&& err) {
        if (why.empty()) why = err.message;
      });
  if (!why.empty()) return false;
  if (items != 1) {
    why = items == 0 ? "holds no entry" : "holds more than one entry";
    return false;
  }
  uid = item.uid;
  e = Entry{};
  e.date = item.date;
  switch (item.kind) {
    case ItemKind::Event:
      e.kind = 'E';
      e.first = item.first_slot;
      for (const std::string& s : item.slots) e.slots.emplace_back(platform::rtrim(s));
      if (e.date <= 0 || e.first < 1 || e.first + e.count() - 1 > kSlots || e.slots.empty()) {
        why = "its appointment is outside the day's slots";
        return false;
      }
      break;
    case ItemKind::Todo:
      e.kind = 'T';
      e.first = item.row;
      e.priority = platform::rtrim(item.priority);
      e.code = platform::rtrim(item.code);
      e.task = platform::rtrim(item.task);
      if (e.date < 0) {
        why = "its to-do has no valid day";
        return false;
      }
      break;
    case ItemKind::Journal:
      e.kind = 'J';
      if (!item.note) {
        why = "its day note has no text";
        return false;
      }
      e.note = item.note;
      data::put(e.note->NOTE_TYPE, "A");
      e.date = e.note->DATE;
      break;
  }
  return true;
}

// The content lines of a file's entry, for the note that keeps a losing version: unfolded,
// without the calendar around it or a time zone.
std::vector<std::string> entry_lines(std::string_view text) {
  std::vector<std::string> lines;
  exchange::LineReader reader(text);
  exchange::ContentLine l;
  int depth = 0;
  bool in_zone = false;
  while (reader.next(l)) {
    const std::string up = exchange::ascii_upper(l.text);
    if (up.starts_with("BEGIN:")) {
      ++depth;
      if (up == "BEGIN:VTIMEZONE") in_zone = true;
      if (depth == 1) continue;
    } else if (up.starts_with("END:")) {
      --depth;
      if (up == "END:VTIMEZONE") {
        in_zone = false;
        continue;
      }
      if (depth == 0) continue;
    }
    if (l.text.empty() || in_zone || up.starts_with("VERSION:") || up.starts_with("PRODID:"))
      continue;
    lines.push_back(l.text);
  }
  return lines;
}

// One item of the Corvane side as the walk found it.
struct Item {
  char kind = 0;
  int32_t date = 0, first = 0, count = 0, record = 0;
  uint64_t hash = 0, identity = 0;
  std::string uid;  // as an export would name it, for pairing
  bool taken = false;
};

class CalendarSync {
 public:
  explicit CalendarSync(const CalendarSyncOptions& options)
      : options_(options), files_("."), vdir_(options.vdir, ".ics") {}
  int run();

 private:
  void open_files();
  void walk_days();
  void day_items(const data::AppointRecord& app, const std::vector<size_t>& rows);
  void walk_notes();
  void sync_row(size_t r);
  void sync_new_files();
  void sync_new_items();

  Entry entry_of(const Item& it);
  Item item_of(const Entry& e, int32_t record) const {
    return {e.kind, e.date, e.first, e.count(), record, meaning_of(e), identity_of(e), export_uid(e), true};
  }
  // The entry into the data files, in place of `old` (an item of this side, or none).
  // False (told, and nothing written) when it does not fit: its slots hold other text, or
  // its day's to-do list is full.
  bool place(const Entry& e, const Item* old, Item& placed, const std::string& file);
  void remove(const Item& it);
  void load_day(int32_t date);
  void store_day();
  // A day note of the entry's day holding the version that lost; it reaches the vdir too.
  void keep_lost(int32_t date, std::string_view description, const std::vector<std::string>& lines);
  // Both changed (or both new and different): the rule, the loser into a day note.
  void resolve(SyncItem& row, Item& ours, const Entry& theirs, const std::string& text);
  // The item's entry written into its file: merged into the file as it is when there is
  // one, else a new file.
  void write_file(SyncItem& row, const Item& ours, const std::string* text, const Entry* held);
  void settle(SyncItem& row, const Item& it, uint64_t vdir_hash) {
    row.kind = it.kind;
    row.date = it.date;
    row.first = it.first;
    row.count = it.count;
    row.record = it.record;
    row.corvane_hash = it.hash;
    row.identity_hash = it.identity;
    row.vdir_hash = vdir_hash;
    put_.push_back(row);
  }
  bool read_entry(const std::string& file, std::string& text, Entry& e, std::string& uid);
  void say(const std::string& line) { std::cerr << "corvprt: " << line << '\n'; }
  std::string unique_uid(const std::string& base);

  CalendarSyncOptions options_;
  data::Files files_;
  SyncVdir vdir_;
  std::vector<SyncItem> rows_;
  std::vector<int> row_item_;  // per row: its item, or -1
  std::vector<Item> items_;
  std::vector<Item> lost_items_;  // the day notes keep_lost made, for the vdir too
  std::unordered_multimap<uint64_t, size_t> new_by_meaning_, new_by_uid_;
  std::unordered_set<std::string> uids_;  // in use, made when a new file needs a name
  bool uids_made_ = false;
  std::vector<SyncItem> put_;
  std::vector<std::string> erased_;
  platform::SystemClock clock_;
  SyncTally tally_;
};

void CalendarSync::open_files() { open_for_sync(files_, {&files_.appoint, &files_.notebook}); }

// ---------------------------------------------------------------- the walk

void CalendarSync::walk_days() {
  std::unordered_map<int32_t, std::vector<size_t>> rows_of_day;
  for (size_t r = 0; r < rows_.size(); ++r)
    if (rows_[r].kind == 'E' || rows_[r].kind == 'T') rows_of_day[rows_[r].date].push_back(r);
  static const std::vector<size_t> none;
  KeyedFile& appoint = files_.appoint;
  auto day = [&] {
    const auto it = rows_of_day.find(files_.APP.DATE);
    day_items(files_.APP, it == rows_of_day.end() ? none : it->second);
    if (it != rows_of_day.end()) rows_of_day.erase(it);  // a second record of the date is not shown
  };
  int32_t last = -1;
  appoint.set_start(data::AppointKey::KEY_DATE);
  check(appoint);
  while (read_next(appoint)) {
    if (files_.APP.DATE == last) continue;  // further records of a date: no screen shows them
    last = files_.APP.DATE;
    day();
  }
  // The to-dos of no day (an import makes them) are in a record of date 0, outside the key.
  const platform::KeySelection undated(appoint, platform::RecordOrder,
                                       {{.field = "DATE", .is_number = true}});
  appoint.set_start(platform::RecordOrder);
  while (read_next(appoint))
    if (files_.APP.DATE == 0) {
      day();
      break;
    }
}

void CalendarSync::day_items(const data::AppointRecord& app, const std::vector<size_t>& rows) {
  const int32_t date = app.DATE;
  auto text = [&](int k) { return std::string(data::text(app.DAILY[static_cast<size_t>(k)])); };
  auto add = [&](Entry&& e, int row) {
    if (row >= 0) row_item_[static_cast<size_t>(row)] = static_cast<int>(items_.size());
    Item it = item_of(e, 0);
    it.taken = row >= 0;
    items_.push_back(std::move(it));
  };
  auto event = [&](int first, int last) {
    Entry e;
    e.kind = 'E';
    e.date = date;
    e.first = first;
    for (int k = first; k <= last; ++k) e.slots.push_back(text(k));
    return e;
  };

  // Events: of a day of no date there are none (a slot needs a day to be at).
  if (date != 0) {
    std::vector<int> claimed(kSlots + 1, -1);
    std::vector<size_t> left;
    for (size_t r : rows) {
      const SyncItem& row = rows_[r];
      if (row.kind != 'E') continue;
      const int first = row.first, last = row.first + row.count - 1;
      bool same = first >= 1 && last <= kSlots && last >= first;
      for (int k = first; same && k <= last; ++k) same = claimed[k] < 0 && !text(k).empty();
      if (same && meaning_of(event(first, last)) == row.corvane_hash) {
        for (int k = first; k <= last; ++k) claimed[k] = static_cast<int>(r);
      } else {
        left.push_back(r);
      }
    }
    // A run that kept its slots and grew into the free slots beside it with the same text
    // (the appointment made longer) is that item changed; then each item kept is known.
    for (int k = 2; k <= kSlots; ++k)
      if (claimed[k] < 0 && claimed[k - 1] >= 0 && !text(k).empty() && text(k) == text(k - 1))
        claimed[k] = claimed[k - 1];
    for (int k = kSlots - 1; k >= 1; --k)
      if (claimed[k] < 0 && claimed[k + 1] >= 0 && !text(k).empty() && text(k) == text(k + 1))
        claimed[k] = claimed[k + 1];
    for (int k = 1; k <= kSlots; ++k) {
      if (claimed[k] < 0 || (k > 1 && claimed[k - 1] == claimed[k])) continue;
      int last = k;
      while (last < kSlots && claimed[last + 1] == claimed[k]) ++last;
      add(event(k, last), claimed[k]);
    }
    struct Run {
      int first, last;
      bool taken = false;
    };
    std::vector<Run> runs;
    for (int k = 1; k <= kSlots; ++k) {
      if (claimed[k] >= 0 || text(k).empty()) continue;
      int last = k;
      while (last < kSlots && claimed[last + 1] < 0 && !text(last + 1).empty()) ++last;
      runs.push_back({k, last});
      k = last;
    }
    // The run each item left overlaps most, then the one holding its texts elsewhere.
    std::vector<size_t> unplaced;
    for (size_t r : left) {
      const SyncItem& row = rows_[r];
      int best = -1, best_overlap = 0;
      for (size_t i = 0; i < runs.size(); ++i) {
        if (runs[i].taken) continue;
        const int overlap = std::min(runs[i].last, row.first + row.count - 1) -
                            std::max(runs[i].first, row.first) + 1;
        if (overlap > best_overlap) best = static_cast<int>(i), best_overlap = overlap;
      }
      if (best < 0) {
        unplaced.push_back(r);
        continue;
      }
      runs[static_cast<size_t>(best)].taken = true;
      add(event(runs[static_cast<size_t>(best)].first, runs[static_cast<size_t>(best)].last),
          static_cast<int>(r));
    }
    for (size_t r : unplaced)
      for (Run& run : runs)
        if (!run.taken && identity_of(event(run.first, run.last)) == rows_[r].identity_hash) {
          run.taken = true;
          add(event(run.first, run.last), static_cast<int>(r));
          break;
        }
    for (const Run& run : runs)
      if (!run.taken) add(event(run.first, run.last), -1);
  }

  // To-dos: by row and texts, then by task text in another row, then by row.
  auto todo = [&](int i) {
    Entry e;
    e.kind = 'T';
    e.date = date;
    e.first = i;
    e.priority = data::text(app.PR_1[static_cast<size_t>(i)]);
    e.code = data::text(app.CC_1[static_cast<size_t>(i)]);
    e.task = data::text(app.PDTL[static_cast<size_t>(i)]);
    return e;
  };
  std::vector<int> owner(kRows + 1, -1);  // per row: the state row matched, -2 for none yet
  for (int i = 1; i <= kRows; ++i)
    if (!data::text(app.PDTL[static_cast<size_t>(i)]).empty()) owner[i] = -2;
  std::vector<size_t> left;
  for (size_t r : rows) {
    const SyncItem& row = rows_[r];
    if (row.kind != 'T') continue;
    if (row.first >= 1 && row.first <= kRows && owner[row.first] == -2 &&
        meaning_of(todo(row.first)) == row.corvane_hash)
      owner[row.first] = static_cast<int>(r);
    else
      left.push_back(r);
  }
  std::vector<size_t> still;
  for (size_t r : left) {
    int found = 0;
    for (int i = 1; i <= kRows && !found; ++i)
      if (owner[i] == -2 && identity_of(todo(i)) == rows_[r].identity_hash) found = i;
    if (found)
      owner[found] = static_cast<int>(r);
    else
      still.push_back(r);
  }
  for (size_t r : still) {
    const int i = rows_[r].first;
    if (i >= 1 && i <= kRows && owner[i] == -2) owner[i] = static_cast<int>(r);
  }
  for (int i = 1; i <= kRows; ++i)
    if (owner[i] != -1) add(todo(i), owner[i] >= 0 ? owner[i] : -1);
}

void CalendarSync::walk_notes() {
  std::vector<SyncItem> note_rows;
  std::vector<size_t> row_index;
  for (size_t r = 0; r < rows_.size(); ++r)
    if (rows_[r].kind == 'J') {
      note_rows.push_back(rows_[r]);
      row_index.push_back(r);
    }
  std::vector<SyncRecord> records;
  std::vector<size_t> item_index;
  KeyedFile& notebook = files_.notebook;
  {
    const platform::KeySelection day_notes(notebook, platform::RecordOrder,
                                           {{.field = "NOTE_TYPE", .text = "A"}});
    notebook.set_start(platform::RecordOrder);
    check(notebook);
    while (read_next(notebook)) {
      if (data::text(files_.NTE.NOTE_TYPE) != "A") continue;
      Entry e;
      e.kind = 'J';
      e.date = files_.NTE.DATE;
      e.note = std::make_shared<data::NoteRecord>(files_.NTE);
      Item it = item_of(e, notebook.current());
      it.taken = false;
      records.push_back({it.record, it.hash, it.identity});
      item_index.push_back(items_.size());
      items_.push_back(std::move(it));
    }
  }
  std::vector<int> row_record;
  match_records(note_rows, records, row_record);
  for (size_t i = 0; i < note_rows.size(); ++i)
    if (row_record[i] >= 0) {
      const size_t item = item_index[static_cast<size_t>(row_record[i])];
      items_[item].taken = true;
      row_item_[row_index[i]] = static_cast<int>(item);
    }
}

// ---------------------------------------------------------------- the data files

void CalendarSync::load_day(int32_t date) {
  files_.appoint.clear();
  files_.APP.DATE = date;
  if (!data::find_day(files_, date)) {
    const int code = files_.appoint.error_code();
    if (code != 0 && code != platform::err::RecordNotFound) check(files_.appoint);
    files_.APP = blank_day(date);
  }
}

void CalendarSync::store_day() {
  writing(files_.appoint);
  data::store_day(files_);
  checked(files_.appoint);
}

Entry CalendarSync::entry_of(const Item& it) {
  Entry e;
  e.kind = it.kind;
  e.date = it.date;
  e.first = it.first;
  if (it.kind == 'J') {
    files_.notebook.get(it.record);
    if (files_.notebook.error_code() != 0)
      throw Failure(1, "corvprt: NOTEBOOK.DAT: record " + std::to_string(it.record) +
                           " cannot be read: " + std::string(files_.notebook.error_text()));
    e.note = std::make_shared<data::NoteRecord>(files_.NTE);
    return e;
  }
  load_day(it.date);
  const data::AppointRecord& app = files_.APP;
  if (it.kind == 'E') {
    for (int k = it.first; k < it.first + it.count; ++k)
      e.slots.emplace_back(data::text(app.DAILY[static_cast<size_t>(k)]));
  } else {
    const size_t i = static_cast<size_t>(it.first);
    e.priority = data::text(app.PR_1[i]);
    e.code = data::text(app.CC_1[i]);
    e.task = data::text(app.PDTL[i]);
  }
  return e;
}

void CalendarSync::remove(const Item& it) {
  if (it.kind == 'J') {
    files_.notebook.get(it.record);
    check(files_.notebook);
    writing(files_.notebook).erase();
    checked(files_.notebook);
    return;
  }
  load_day(it.date);
  data::AppointRecord& app = files_.APP;
  if (it.kind == 'E') {
    for (int k = it.first; k < it.first + it.count; ++k) data::put(app.DAILY[static_cast<size_t>(k)], "");
  } else {
    const size_t i = static_cast<size_t>(it.first);
    data::put(app.PR_1[i], "");
    data::put(app.CC_1[i], "");
    data::put(app.PDTL[i], "");
  }
  store_day();
}

bool CalendarSync::place(const Entry& e, const Item* old, Item& placed, const std::string& file) {
  const std::string where = shown_safely((vdir_.path() / file).string());
  if (e.kind == 'J') {
    KeyedFile& notebook = files_.notebook;
    if (old && old->kind == 'J') {
      // In place, so that the note keeps its record number.
      notebook.get(old->record);
      check(notebook);
      files_.NTE = *e.note;
      writing(notebook).rewrite();
      checked(notebook);
      placed = item_of(e, old->record);
      return true;
    }
    if (old) remove(*old);
    writing(notebook);
    notebook.clear();
    files_.NTE = *e.note;
    notebook.add();
    checked(notebook);
    placed = item_of(e, notebook.current());
    return true;
  }
  load_day(e.date);
  data::AppointRecord& app = files_.APP;
  const bool same_day = old && old->kind == e.kind && old->date == e.date;
  Entry at = e;
  if (e.kind == 'E') {
    for (int k = e.first; k < e.first + e.count(); ++k) {
      const bool own = same_day && k >= old->first && k < old->first + old->count;
      if (!own && !data::text(app.DAILY[static_cast<size_t>(k)]).empty()) {
        say(where + ": its slots hold other appointments; left alone");
        ++tally_.left_alone;
        return false;
      }
    }
  } else {
    auto is_free = [&](int i) {
      const size_t r = static_cast<size_t>(i);
      return data::text(app.PR_1[r]).empty() && data::text(app.CC_1[r]).empty() &&
             data::text(app.PDTL[r]).empty();
    };
    int row = same_day ? old->first : 0;
    if (!row && e.first >= 1 && e.first <= kRows && is_free(e.first)) row = e.first;
    for (int i = 1; !row && i <= kRows; ++i)
      if (is_free(i)) row = i;
    if (!row) {
      say(where + ": the day's to-do list is full; left alone");
      ++tally_.left_alone;
      return false;
    }
    at.first = row;
  }
  if (old && !same_day) {
    remove(*old);
    load_day(e.date);
  } else if (old && e.kind == 'E') {
    for (int k = old->first; k < old->first + old->count; ++k)
      data::put(app.DAILY[static_cast<size_t>(k)], "");
  }
  if (e.kind == 'E') {
    for (int k = e.first; k < e.first + e.count(); ++k)
      data::put(app.DAILY[static_cast<size_t>(k)], e.slots[static_cast<size_t>(k - e.first)]);
  } else {
    const size_t r = static_cast<size_t>(at.first);
    data::put(app.PR_1[r], e.priority);
    data::put(app.CC_1[r], e.code);
    data::put(app.PDTL[r], e.task);
    // As the to-do list does when it stores the list.
    app.TODO_DATE = app.DATE;
  }
  store_day();
  placed = item_of(at, 0);
  return true;
}

void CalendarSync::keep_lost(int32_t date, std::string_view description,
                             const std::vector<std::string>& lines) {
  ++tally_.conflicts;
  KeyedFile& notebook = files_.notebook;
  data::NoteRecord& nte = files_.NTE;
  std::string memo = exchange::details_memo(lines);
  memo.resize(sizeof nte.NOTES, ' ');
  {
    // The same note there already: a run cut short after the notebook was committed.
    const platform::KeySelection only(notebook, platform::RecordOrder,
                                      {{.field = "NOTE_TYPE", .text = "A"},
                                       {.field = "DATE", .number = date, .is_number = true},
                                       {.field = "DESCRIPTION", .text = std::string(description)}});
    notebook.set_start(platform::RecordOrder);
    check(notebook);
    while (read_next(notebook))
      if (data::text(nte.NOTE_TYPE) == "A" && nte.DATE == date &&
          data::text(nte.DESCRIPTION) == description &&
          std::string_view(nte.NOTES, sizeof nte.NOTES) == memo)
        return;
  }
  writing(notebook);
  notebook.clear();
  data::put(nte.NOTE_TYPE, "A");
  data::put(nte.DESCRIPTION, description);
  nte.DATE = date;
  nte.TIME = clock_.now();
  data::put(nte.NOTES, memo);
  notebook.add();
  checked(notebook);
  // A day note like any other: it goes to the vdir with the new entries.
  Entry e;
  e.kind = 'J';
  e.date = date;
  e.note = std::make_shared<data::NoteRecord>(nte);
  Item it = item_of(e, notebook.current());
  it.taken = false;
  lost_items_.push_back(std::move(it));
}

// ---------------------------------------------------------------- the vdir

bool CalendarSync::read_entry(const std::string& file, std::string& text, Entry& e,
                              std::string& uid) {
  if (!vdir_.read(file, text)) {
    ++tally_.left_alone;
    return false;
  }
  std::string why;
  if (!entry_of_file(text, e, uid, why)) {
    say(shown_safely((vdir_.path() / file).string()) + ": " + shown_safely(why) + "; left alone");
    ++tally_.left_alone;
    return false;
  }
  return true;
}

void CalendarSync::write_file(SyncItem& row, const Item& ours, const std::string* text,
                              const Entry* held) {
  const Entry now = entry_of(ours);
  std::string uid = row.uid.empty() ? row.file.substr(0, row.file.size() - 4) : row.uid;
  const std::string after = component_of(now, uid);
  if (text && held) {
    Entry before = *held;
    if (before.kind == 'T') before.first = now.first;  // the row is Corvane's to say
    vdir_.stage(row, exchange::merge_component(*text, component_of(before, uid), after));
  } else {
    vdir_.stage(row, whole_file(after));
  }
}

void CalendarSync::resolve(SyncItem& row, Item& ours, const Entry& theirs, const std::string& text) {
  if (meaning_of(theirs) == ours.hash) {
    // Both made the same change (or a run cut short made it on both sides already).
    settle(row, ours, sync_hash(text));
    return;
  }
  const Entry mine = entry_of(ours);
  const std::string uid = row.uid.empty() ? row.file.substr(0, row.file.size() - 4) : row.uid;
  if (options_.prefer_vdir) {
    keep_lost(theirs.date, kEntryLost, entry_lines(whole_file(component_of(mine, uid))));
    Item placed;
    if (!place(theirs, &ours, placed, row.file)) return;
    ++tally_.to_corvane_changed;
    settle(row, placed, sync_hash(text));
    return;
  }
  keep_lost(mine.date, kFileLost, entry_lines(text));
  write_file(row, ours, &text, &theirs);
  ++tally_.to_vdir_changed;
  settle(row, ours, row.vdir_hash);
}

std::string CalendarSync::unique_uid(const std::string& base) {
  if (!uids_made_) {
    uids_made_ = true;
    vdir_.names_in_use(rows_, uids_);
  }
  return unique_name(base, uids_);
}

// One item of the state, with its entry (none when it is gone) and its file.
void CalendarSync::sync_row(size_t r) {
  SyncItem& row = rows_[r];
  Item* ours_item = row_item_[r] >= 0 ? &items_[static_cast<size_t>(row_item_[r])] : nullptr;
  enum class Side { Same, Changed, Deleted };
  const Side ours = !ours_item                             ? Side::Deleted
                    : ours_item->hash == row.corvane_hash ? Side::Same
                                                          : Side::Changed;
  // Renumbered by reorganising, or a to-do in another row: the same, elsewhere.
  const bool moved = ours_item && (ours_item->kind != row.kind || ours_item->date != row.date ||
                                   ours_item->first != row.first ||
                                   ours_item->count != row.count ||
                                   ours_item->record != row.record);
  Side theirs = Side::Deleted;
  VdirFile* file = vdir_.find(row.file);
  if (file) {
    file->taken = true;
    theirs = vdir_.untouched(*file, row) ? Side::Same : Side::Changed;
  }
  std::string text, uid;
  Entry entry;
  bool recorded = false;
  if (theirs == Side::Changed) {
    if (!read_entry(row.file, text, entry, uid)) return;  // the item waits as it was
    recorded = row.vdir_mtime_ns != file->mtime_ns || row.vdir_size != file->size ||
               row.vdir_inode != file->inode;
    row.vdir_mtime_ns = file->mtime_ns;
    row.vdir_size = file->size;
    row.vdir_inode = file->inode;
    if (sync_hash(text) == row.vdir_hash || meaning_of(entry) == row.corvane_hash) {
      // Touched, or changed in what Corvane does not hold: only recorded.
      theirs = Side::Same;
      recorded = recorded || sync_hash(text) != row.vdir_hash;
      row.vdir_hash = sync_hash(text);
    }
  }
  if (ours == Side::Same && theirs == Side::Same) {
    if (moved || recorded) settle(row, *ours_item, row.vdir_hash);
    return;
  }

  if (ours == Side::Deleted && theirs == Side::Deleted) {
    erased_.push_back(row.file);
  } else if (ours == Side::Deleted && theirs == Side::Same) {
    vdir_.remove(row.file);
    erased_.push_back(row.file);
    ++tally_.to_vdir_deleted;
  } else if (theirs == Side::Deleted && ours == Side::Same) {
    remove(*ours_item);
    erased_.push_back(row.file);
    ++tally_.to_corvane_deleted;
  } else if (ours == Side::Deleted) {
    // Changed in the vdir after it was deleted here: the change wins, the entry comes back,
    // unless a run cut short put it here already (it is then new on this side).
    const uint64_t meaning = meaning_of(entry);
    for (auto [from, to] = new_by_meaning_.equal_range(meaning); from != to; ++from) {
      Item& it = items_[from->second];
      if (it.taken) continue;
      it.taken = true;
      settle(row, it, sync_hash(text));
      return;
    }
    Item placed;
    if (!place(entry, nullptr, placed, row.file)) return;
    ++tally_.to_corvane_new;
    settle(row, placed, sync_hash(text));
  } else if (theirs == Side::Deleted) {
    // Changed here after the file was deleted: the file is made again.
    write_file(row, *ours_item, nullptr, nullptr);
    ++tally_.to_vdir_new;
    settle(row, *ours_item, row.vdir_hash);
  } else if (theirs == Side::Same) {
    // Changed here only: into the file as it stands.
    std::string now, now_uid;
    Entry held;
    if (!read_entry(row.file, now, held, now_uid)) return;
    write_file(row, *ours_item, &now, &held);
    ++tally_.to_vdir_changed;
    settle(row, *ours_item, row.vdir_hash);
  } else if (ours == Side::Same) {
    // Changed in the vdir only.
    Item placed;
    if (!place(entry, ours_item, placed, row.file)) return;
    ++tally_.to_corvane_changed;
    settle(row, placed, sync_hash(text));
  } else {
    resolve(row, *ours_item, entry, text);
  }
}

// Files the state does not know: the same entry, when one new here has its UID or holds the
// same, else a new entry.
void CalendarSync::sync_new_files() {
  for (VdirFile& file : vdir_.files()) {
    if (file.taken) continue;
    file.taken = true;
    std::string text, uid;
    Entry entry;
    if (!read_entry(file.name, text, entry, uid)) continue;
    SyncItem row;
    row.file = file.name;
    row.uid = uid;
    row.vdir_mtime_ns = file.mtime_ns;
    row.vdir_size = file.size;
    row.vdir_inode = file.inode;
    if (!uid.empty()) uids_.insert(uid);
    Item* pair = nullptr;
    for (auto [from, to] = new_by_uid_.equal_range(sync_hash(uid)); !pair && from != to; ++from)
      if (!items_[from->second].taken && items_[from->second].uid == uid) pair = &items_[from->second];
    for (auto [from, to] = new_by_meaning_.equal_range(meaning_of(entry)); !pair && from != to; ++from)
      if (!items_[from->second].taken) pair = &items_[from->second];
    if (pair) {
      pair->taken = true;
      resolve(row, *pair, entry, text);
      continue;
    }
    Item placed;
    if (!place(entry, nullptr, placed, file.name)) continue;
    ++tally_.to_corvane_new;
    settle(row, placed, sync_hash(text));
  }
}

// Entries the state does not know and no file was paired with: a file each, named by a UID
// no other file of the vdir has.
void CalendarSync::sync_new_items() {
  for (Item& lost : lost_items_) items_.push_back(lost);
  lost_items_.clear();
  for (size_t i = 0; i < items_.size(); ++i) {
    if (items_[i].taken) continue;
    items_[i].taken = true;
    const Item it = items_[i];
    SyncItem row;
    row.uid = unique_uid(it.uid);
    row.file = row.uid + ".ics";
    write_file(row, it, nullptr, nullptr);
    ++tally_.to_vdir_new;
    settle(row, it, row.vdir_hash);
  }
}

int CalendarSync::run() {
  open_files();
  SyncState state(".");
  const int64_t vdir_id = state.vdir_id(vdir_.path().string(), SyncState::Kind::Calendar);
  rows_ = state.items(vdir_id, SyncState::Kind::Calendar);
  vdir_.make_ready(!rows_.empty());
  row_item_.assign(rows_.size(), -1);

  walk_days();
  walk_notes();
  vdir_.list();
  if (!rows_.empty() && !options_.force_delete && (vdir_.files().empty() || items_.empty()))
    throw Failure(1, std::string("corvprt: ") +
                         (vdir_.files().empty()
                              ? shown_safely(options_.vdir) + " holds no calendar files"
                              : std::string("the appointment and notebook files hold no entries")) +
                         " since the last sync; sync --force-delete to delete them on the other "
                         "side too");
  for (size_t i = 0; i < items_.size(); ++i) {
    if (items_[i].taken) continue;
    new_by_meaning_.emplace(items_[i].hash, i);
    new_by_uid_.emplace(sync_hash(items_[i].uid), i);
  }

  for (size_t r = 0; r < rows_.size(); ++r) sync_row(r);
  sync_new_files();
  sync_new_items();

  // The notebook first: a run cut short after it leaves notes that the next run finds there
  // already, the losing versions among them.
  commit_batches({&files_.notebook, &files_.appoint});
  vdir_.put_in_place(put_);
  state.update_items(vdir_id, SyncState::Kind::Calendar, put_, erased_);

  tally_.report(options_.vdir, "calendar", "a day note", "calendar files");
  return tally_.left_alone ? 1 : 0;
}

}  // namespace

int sync_calendar(const CalendarSyncOptions& options) {
  CalendarSync sync(options);
  return sync.run();
}

}  // namespace corvane::corvprt
