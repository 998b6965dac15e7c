// corvprt sync --contacts DIR: the contacts and a vdir of cards (one .vcf file per card, as
// vdirsyncer keeps a CardDAV address book) made to agree, with SYNC.DB (sync_state.h)
// remembering what both held at the last run. Per item: changed on one side only, the
// change goes to the other; new on one side, it is made on the other; deleted on one side,
// it is deleted on the other; changed on both, Corvane's version wins (--prefer vdir: the
// card's), and the losing version goes into a contact note of its own ("Sync: card lost" or
// "Sync: record lost"), so that nothing is dropped. Deleted on one side and changed on the
// other, the change wins and the item is made again.
// A card keeps its UID and its file name for good. Written back, a card is the file as it
// is with only what the fields changed replaced (merge_card): another program's EMAIL,
// PHOTO, X-properties and parameters stay. A contact is known again by its record number,
// or, after reorganising renumbered the file, by what it holds.
// Writes: each card file whole through a temporary file and a rename (WholeFile); the
// contact and notebook files through the keyed files' own writes, one batch each, committed
// once every card is written; the state last. A run cut short at any point leaves each of
// them old or new, and the next run finds the items that agree already and only records them.
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "corvprt/data_dir.h"
#include "corvprt/files_out.h"
#include "corvprt/imported_details.h"
#include "corvprt/sync_calendar.h"
#include "corvprt/sync_state.h"
#include "corvprt/sync_vdir.h"
#include "corvprt/verbs.h"
#include "data/records.h"
#include "exchange/text.h"
#include "exchange/vcard.h"
#include "exchange/vcard_merge.h"
#include "platform/files/errors.h"
#include "platform/io/cp437.h"
#include "platform/ui/datetime.h"

namespace corvane::corvprt {

const std::string_view kSyncUsage =
    "  sync [--contacts DIR] [--calendar DIR] [--prefer corvane|vdir] [--force-delete]\n"
    "                         the contacts and a vdir of cards (one .vcf file per card, as\n"
    "                         vdirsyncer keeps them), the appointments, to-dos and day\n"
    "                         notes and a vdir of .ics files, made to agree both ways;\n"
    "                         changed on both sides, Corvane's version wins (--prefer vdir:\n"
    "                         the file's) and the other is kept in a note; SYNC.DB\n"
    "                         remembers the last sync (--force-delete: allowed to empty\n"
    "                         one side when the other was emptied)\n";

namespace {

namespace fs = std::filesystem;
using platform::KeyedFile;

constexpr std::string_view kCardLost = "Sync: card lost";
constexpr std::string_view kRecordLost = "Sync: record lost";

struct Options {
  std::string contacts, calendar;
  bool prefer_vdir = false;
  bool force_delete = false;
};

std::string joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) (s += l) += '\n';
  return s;
}

using Record = SyncRecord;

class ContactSync {
 public:
  explicit ContactSync(const Options& options)
      : options_(options), files_("."), vdir_(options.contacts, ".vcf") {}
  ContactSync(const ContactSync&) = delete;
  ContactSync& operator=(const ContactSync&) = delete;
  int run();

 private:
  void open_files();
  void walk_contacts();
  void sync_item(SyncItem& row, Record* rec);
  void sync_new_cards();
  void sync_new_records(const std::vector<SyncItem>& rows);

  // The file's bytes and its card; false (with a line on stderr) when it is not one card.
  bool read_card(const std::string& name, std::string& text, exchange::ParsedCard& card);
  std::vector<std::string> lines_of(const data::ContactRecord& con) const {
    return exchange::card_lines(con, labels_, "");
  }
  uint64_t hash_of(const data::ContactRecord& con) const { return sync_hash(joined(lines_of(con))); }
  static uint64_t identity_of(const data::ContactRecord& con) {
    return sync_hash(exchange::contact_uid(con));
  }
  void get(int32_t record);

  // The card file written whole under a hidden name beside its own (staged), put in place
  // once the data files are committed; its hash into row.
  void write_card(SyncItem& row, const std::string& text) { vdir_.stage(row, text); }
  // The card file removed, after the data files are committed too.
  void remove_card(const std::string& name) { vdir_.remove(name); }
  // A contact made, replaced or erased from a card; the record number it has.
  int32_t add_contact(const exchange::ParsedCard& card);
  void rewrite_contact(int32_t record, const exchange::ParsedCard& card);
  void erase_contact(int32_t record);
  // The contact's imported-details note after a card changed it: found by the name and
  // company the contact had, given the new ones and the card's details (removed when none).
  void put_details(std::string_view old_name, std::string_view old_company,
                   const exchange::ParsedCard& card);
  // A note on the contact of this name and company holding the version that lost.
  void keep_lost(std::string_view name, std::string_view company, std::string_view description,
                 const std::vector<std::string>& lines);
  // Both changed (or both new and different): the rule, the loser into the notes.
  void resolve(SyncItem& row, Record& rec, const std::string& text,
               const exchange::ParsedCard& card);
  // Records in the state what both sides hold now.
  void settle(SyncItem& row, const Record& rec, uint64_t vdir_hash) {
    row.record = rec.record;
    row.corvane_hash = rec.hash;
    row.identity_hash = rec.identity;
    row.vdir_hash = vdir_hash;
    put_.push_back(row);
  }
  void say(const std::string& line) { std::cerr << "corvprt: " << line << '\n'; }

  Options options_;
  data::Files files_;
  exchange::UserLabels labels_;
  SyncVdir vdir_;
  std::vector<Record> records_;
  // Every UID and file stem in use, for the names of new cards: made only when there are any.
  std::unordered_set<std::string> uids_;
  std::vector<std::string> new_card_uids_;  // of the cards sync_new_cards took
  std::vector<SyncItem> put_;
  std::vector<std::string> erased_;
  std::optional<ImportedDetails> details_;
  platform::SystemClock clock_;
  SyncTally tally_;
};

void ContactSync::open_files() {
  open_for_sync(files_, {&files_.contact, &files_.notebook});
  labels_ = read_user_labels(files_);
  details_.emplace(files_);
}

void ContactSync::get(int32_t record) {
  files_.contact.get(record);
  if (files_.contact.error_code() != 0)
    throw Failure(1, "corvprt: CONTACT.DAT: record " + std::to_string(record) +
                         " cannot be read: " + std::string(files_.contact.error_text()));
}

void ContactSync::walk_contacts() {
  KeyedFile& contact = files_.contact;
  contact.set_start(platform::RecordOrder);
  check(contact);
  while (read_next(contact)) {
    records_.push_back({contact.current(), hash_of(files_.CON), identity_of(files_.CON)});
  }
}

bool ContactSync::read_card(const std::string& name, std::string& text,
                            exchange::ParsedCard& card) {
  const fs::path path = vdir_.path() / name;
  if (!vdir_.read(name, text)) return false;
  size_t cards = 0;
  std::string damage;
  exchange::read_vcards(
      text, labels_,
      [&](exchange::ParsedCard&& c) {
        if (cards++ == 0) card = std::move(c);
      },
      [&](exchange::CardError&& e) {
        if (damage.empty()) damage = e.message;
      });
  if (!damage.empty() || cards != 1) {
    say(shown_safely(path.string()) + ": " +
        (!damage.empty() ? shown_safely(damage)
                         : cards == 0 ? std::string("holds no card") : "holds more than one card") +
        "; left alone");
    ++tally_.left_alone;
    return false;
  }
  return true;
}

int32_t ContactSync::add_contact(const exchange::ParsedCard& card) {
  KeyedFile& file = writing(files_.contact);
  files_.CON = card.record;
  file.add();
  checked(file);
  const int32_t record = file.current();
  put_details(data::text(card.record.NAME), data::text(card.record.COMPANY), card);
  return record;
}

void ContactSync::rewrite_contact(int32_t record, const exchange::ParsedCard& card) {
  get(record);
  const std::string name(data::text(files_.CON.NAME)), company(data::text(files_.CON.COMPANY));
  KeyedFile& file = writing(files_.contact);
  files_.CON = card.record;
  file.rewrite();
  checked(file);
  put_details(name, company, card);
}

void ContactSync::erase_contact(int32_t record) {
  get(record);
  KeyedFile& file = writing(files_.contact);
  file.erase();
  checked(file);
}

void ContactSync::put_details(std::string_view old_name, std::string_view old_company,
                              const exchange::ParsedCard& card) {
  KeyedFile& notebook = files_.notebook;
  data::NoteRecord& nte = files_.NTE;
  // The contact's notes there now, in order: a long line runs on from one to the next.
  const std::vector<int32_t> there =
      contact_notes(files_, old_name, old_company, exchange::kDetailsDescription);
  const std::vector<std::string> memos = exchange::details_memos(card.details);
  const std::string_view name = data::text(card.record.NAME);
  const std::string_view company = data::text(card.record.COMPANY);
  // Each note rewritten where it differs, the surplus erased, the rest added.
  for (size_t i = 0; i < std::max(there.size(), memos.size()); ++i) {
    if (i < there.size()) {
      notebook.get(there[i]);
      check(notebook);
      if (i < memos.size()) {
        std::string want = memos[i];
        want.resize(sizeof nte.NOTES, ' ');
        if (std::string_view(nte.NOTES, sizeof nte.NOTES) == want && data::text(nte.NAME) == name &&
            data::text(nte.COMPANY) == company)
          continue;
        writing(notebook);
        data::put(nte.NAME, name);
        data::put(nte.COMPANY, company);
        data::put(nte.NOTES, memos[i]);
        notebook.rewrite();
      } else {
        writing(notebook);
        notebook.erase();
      }
      checked(notebook);
      continue;
    }
    writing(notebook);
    make_contact_note(files_, name, company, exchange::kDetailsDescription, memos[i], clock_);
    notebook.add();
    checked(notebook);
  }
}

void ContactSync::keep_lost(std::string_view name, std::string_view company,
                            std::string_view description, const std::vector<std::string>& lines) {
  ++tally_.conflicts;
  KeyedFile& notebook = files_.notebook;
  data::NoteRecord& nte = files_.NTE;
  std::string memo = exchange::details_memo(lines);
  memo.resize(sizeof nte.NOTES, ' ');
  // The same note there already: a run cut short after the notebook was committed.
  for (const int32_t note : contact_notes(files_, name, company, description)) {
    notebook.get(note);
    check(notebook);
    if (std::string_view(nte.NOTES, sizeof nte.NOTES) == memo) return;
  }
  writing(notebook);
  make_contact_note(files_, name, company, description, memo, clock_);
  notebook.add();
  checked(notebook);
}

// The content lines of a card's text, for a note: unfolded, without BEGIN and END.
std::vector<std::string> content_lines(std::string_view text) {
  std::vector<std::string> lines;
  exchange::LineReader reader(text);
  exchange::ContentLine l;
  while (reader.next(l)) {
    const std::string up = exchange::ascii_upper(l.text);
    if (l.text.empty() || up.starts_with("BEGIN:VCARD") || up.starts_with("END:VCARD")) continue;
    lines.push_back(l.text);
  }
  return lines;
}

void ContactSync::resolve(SyncItem& row, Record& rec, const std::string& text,
                          const exchange::ParsedCard& card) {
  get(rec.record);
  const data::ContactRecord ours = files_.CON;
  const std::vector<std::string> ours_lines = lines_of(ours), theirs_lines = lines_of(card.record);
  if (ours_lines == theirs_lines) {
    // Both made the same change (or a run cut short made it on both sides already).
    rec.hash = hash_of(ours);
    settle(row, rec, sync_hash(text));
    return;
  }
  if (options_.prefer_vdir) {
    keep_lost(data::text(card.record.NAME), data::text(card.record.COMPANY), kRecordLost,
              ours_lines);
    rewrite_contact(rec.record, card);
    rec.hash = hash_of(card.record);
    rec.identity = identity_of(card.record);
    ++tally_.to_corvane_changed;
    settle(row, rec, sync_hash(text));
    return;
  }
  keep_lost(data::text(ours.NAME), data::text(ours.COMPANY), kCardLost, content_lines(text));
  write_card(row, exchange::merge_card(text, theirs_lines, ours_lines));
  ++tally_.to_vdir_changed;
  settle(row, rec, row.vdir_hash);
}

// One item of the state, with its contact (null when it is gone) and its file.
void ContactSync::sync_item(SyncItem& row, Record* rec) {
  enum class Side { Same, Changed, Deleted };
  const Side ours = !rec ? Side::Deleted : rec->hash == row.corvane_hash ? Side::Same : Side::Changed;
  Side theirs = Side::Deleted;
  VdirFile* file = vdir_.find(row.file);
  if (file) {
    file->taken = true;
    theirs = vdir_.untouched(*file, row) ? Side::Same : Side::Changed;
  }
  std::string text;
  exchange::ParsedCard card;
  if (theirs == Side::Changed) {
    if (!read_card(row.file, text, card)) return;  // damaged: the item waits as it was
    const bool moved = row.vdir_mtime_ns != file->mtime_ns || row.vdir_size != file->size ||
                       row.vdir_inode != file->inode;
    row.vdir_mtime_ns = file->mtime_ns;
    row.vdir_size = file->size;
    row.vdir_inode = file->inode;
    if (sync_hash(text) == row.vdir_hash) {
      theirs = Side::Same;  // touched, not changed
      if (ours == Side::Same && moved) put_.push_back(row);
    }
  }
  if (ours == Side::Same && theirs == Side::Same) return;

  if (ours == Side::Deleted && theirs == Side::Deleted) {
    erased_.push_back(row.file);
  } else if (ours == Side::Deleted && theirs == Side::Same) {
    remove_card(row.file);
    erased_.push_back(row.file);
    ++tally_.to_vdir_deleted;
  } else if (theirs == Side::Deleted && ours == Side::Same) {
    erase_contact(rec->record);
    erased_.push_back(row.file);
    ++tally_.to_corvane_deleted;
  } else if (ours == Side::Deleted) {
    // Changed on the vdir after it was deleted here: the change wins, the contact comes back.
    Record back{add_contact(card), hash_of(card.record), identity_of(card.record), true};
    ++tally_.to_corvane_new;
    settle(row, back, sync_hash(text));
  } else if (theirs == Side::Deleted) {
    // Changed here after the card was deleted: the card is made again, with the contact's
    // imported details.
    get(rec->record);
    write_card(row, exchange::to_vcard(files_.CON, labels_, row.uid.empty() ? row.file.substr(0, row.file.size() - 4) : row.uid,
                                       details_->of(files_.CON)));
    ++tally_.to_vdir_new;
    settle(row, *rec, row.vdir_hash);
  } else if (theirs == Side::Same) {
    // Changed here only: into the card as the file holds it.
    std::string now;
    exchange::ParsedCard held;
    if (!read_card(row.file, now, held)) return;
    get(rec->record);
    write_card(row, exchange::merge_card(now, lines_of(held.record), lines_of(files_.CON)));
    ++tally_.to_vdir_changed;
    settle(row, *rec, row.vdir_hash);
  } else if (ours == Side::Same) {
    // Changed on the vdir only.
    rewrite_contact(rec->record, card);
    rec->hash = hash_of(card.record);
    rec->identity = identity_of(card.record);
    ++tally_.to_corvane_changed;
    settle(row, *rec, sync_hash(text));
  } else {
    resolve(row, *rec, text, card);
  }
}

// Cards of the vdir the state does not know: the same contact, when one new here has its
// UID or holds the same, else a new contact.
void ContactSync::sync_new_cards() {
  std::unordered_map<std::string, size_t> new_by_uid;
  std::unordered_multimap<uint64_t, size_t> new_by_hash;
  for (size_t i = 0; i < records_.size(); ++i) {
    if (records_[i].taken) continue;
    get(records_[i].record);
    new_by_uid.emplace(exchange::contact_uid(files_.CON), i);
    new_by_hash.emplace(records_[i].hash, i);
  }
  for (VdirFile& file : vdir_.files()) {
    if (file.taken) continue;
    file.taken = true;
    std::string text;
    exchange::ParsedCard card;
    if (!read_card(file.name, text, card)) continue;
    SyncItem row;
    row.file = file.name;
    row.uid = card.uid;
    row.vdir_mtime_ns = file.mtime_ns;
    row.vdir_size = file.size;
    row.vdir_inode = file.inode;
    if (!card.uid.empty()) new_card_uids_.push_back(card.uid);
    const uint64_t hash = hash_of(card.record);
    Record* pair = nullptr;
    if (const auto u = new_by_uid.find(card.uid); u != new_by_uid.end() && !records_[u->second].taken)
      pair = &records_[u->second];
    const auto [from, to] = new_by_hash.equal_range(hash);
    for (auto it = from; !pair && it != to; ++it)
      if (!records_[it->second].taken) pair = &records_[it->second];
    if (pair) {
      pair->taken = true;
      if (pair->hash == hash)
        settle(row, *pair, sync_hash(text));
      else
        resolve(row, *pair, text, card);
      continue;
    }
    Record made{add_contact(card), hash, identity_of(card.record), true};
    ++tally_.to_corvane_new;
    settle(row, made, sync_hash(text));
  }
}

// Contacts the state does not know, and no card was paired with: a card each, named by a
// UID no other card of the vdir has.
void ContactSync::sync_new_records(const std::vector<SyncItem>& rows) {
  bool named = false;
  for (Record& rec : records_) {
    if (rec.taken) continue;
    if (!named) {
      named = true;
      vdir_.names_in_use(rows, uids_);
      for (const std::string& u : new_card_uids_) uids_.insert(u);
    }
    rec.taken = true;
    get(rec.record);
    const std::string uid = unique_name(exchange::contact_uid(files_.CON), uids_);
    SyncItem row;
    row.file = uid + ".vcf";
    row.uid = uid;
    write_card(row, exchange::to_vcard(files_.CON, labels_, uid, details_->of(files_.CON)));
    ++tally_.to_vdir_new;
    settle(row, rec, row.vdir_hash);
  }
}

int ContactSync::run() {
  open_files();
  SyncState state(".");
  const int64_t vdir_id = state.vdir_id(vdir_.path().string(), SyncState::Kind::Contacts);
  std::vector<SyncItem> rows = state.contact_items(vdir_id);
  vdir_.make_ready(!rows.empty());

  // One read transaction for the walk and the reads after it, rather than one per record.
  platform::KeyCache together(files_.contact, data::ContactKey::KEY_NAME);
  walk_contacts();
  vdir_.list();
  // One side emptied since the last sync would empty the other: more often a vdir on a disk
  // that is not there, or the wrong directory, than a user who deleted every card.
  if (!rows.empty() && !options_.force_delete && (vdir_.files().empty() || records_.empty()))
    throw Failure(1, std::string("corvprt: ") +
                         (vdir_.files().empty() ? shown_safely(options_.contacts) + " holds no cards"
                                         : std::string("the contact file holds no contacts")) +
                         " since the last sync; sync --force-delete to delete them on the other "
                         "side too");

  std::vector<int> row_record;
  match_records(rows, records_, row_record);
  for (size_t r = 0; r < rows.size(); ++r)
    sync_item(rows[r], row_record[r] >= 0 ? &records_[static_cast<size_t>(row_record[r])] : nullptr);
  sync_new_cards();
  sync_new_records(rows);

  together.release();
  // The notebook first: a run cut short after it leaves notes whose contacts the next run
  // makes again from the cards, and finds their notes there already.
  commit_batches({&files_.notebook, &files_.contact});
  // The cards after the data files: a version that lost is in its note before the card
  // that replaces it is in place.
  vdir_.put_in_place(put_);
  state.update_contact_items(vdir_id, put_, erased_);

  tally_.report(options_.contacts, "contacts", "a note", "card files");
  return tally_.left_alone ? 1 : 0;
}

}  // namespace

int sync_verb(Args args) {
  Options o;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string_view a = args[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= args.size())
        throw Failure(2, "corvprt: sync: " + std::string(a) + " needs a value");
      return std::string(args[++i]);
    };
    if (a == "--contacts") {
      o.contacts = value();
    } else if (a == "--prefer") {
      const std::string p = value();
      if (p != "vdir" && p != "corvane")
        throw Failure(2, "corvprt: sync: --prefer takes corvane or vdir");
      o.prefer_vdir = p == "vdir";
    } else if (a == "--force-delete") {
      o.force_delete = true;
    } else if (a == "--calendar") {
      o.calendar = value();
    } else {
      throw Failure(2, "corvprt: sync: unknown argument " + shown_safely(a) +
                           " (corvprt --help lists the verbs)");
    }
  }
  if (o.contacts.empty() && o.calendar.empty())
    throw Failure(2, "corvprt: sync needs --contacts DIR or --calendar DIR, or both "
                     "(corvprt --help lists the verbs)");
  if (!o.contacts.empty() && !o.calendar.empty() &&
      SyncVdir(o.contacts, ".vcf").path() == SyncVdir(o.calendar, ".ics").path())
    throw Failure(2, "corvprt: sync: --contacts and --calendar name one directory; each needs "
                     "its own");
  int code = 0;
  if (!o.contacts.empty()) {
    ContactSync sync(o);
    code = sync.run();
  }
  if (!o.calendar.empty())
    code = std::max(code, sync_calendar({o.calendar, o.prefer_vdir, o.force_delete}));
  return code;
}

}  // namespace corvane::corvprt
