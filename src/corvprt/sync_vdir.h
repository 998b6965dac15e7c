// What the contacts and the calendar sync share: the vdir side (its listing, its files read,
// the files written under a hidden name and put in place only once the data files are
// committed), and the finding of each remembered item's record again after the records
// changed or were renumbered by reorganising.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "corvprt/sync_state.h"
#include "data/records.h"
#include "platform/files/storage.h"

namespace corvane::corvprt {

// A text from outside (a file name) as the terminal may show it, control characters as
// their glyphs.
[[nodiscard]] std::string shown_safely(std::string_view utf8);

// Opens these data files for writing; Failure with the message import gives while corvane
// holds them, or the reason a file does not open.
void open_for_sync(data::Files& files, std::initializer_list<platform::KeyedFile*> which);
// The file, in a batch (begun on its first write); Failure when the batch cannot begin.
platform::KeyedFile& writing(platform::KeyedFile& file);
// Failure, saying the data files are as they were, when the file's last write failed.
void checked(platform::KeyedFile& file);
// Commits the batches of these files that have one, in this order.
void commit_batches(std::initializer_list<platform::KeyedFile*> order);

// What a sync did, for its last line on stderr.
struct SyncTally {
  size_t to_vdir_new = 0, to_vdir_changed = 0, to_vdir_deleted = 0;
  size_t to_corvane_new = 0, to_corvane_changed = 0, to_corvane_deleted = 0;
  size_t conflicts = 0, left_alone = 0;
  // "corvprt: sync DIR: to the vdir ...; to the `side` ..."; where names the losing
  // versions' notes, files the vdir's files.
  void report(const std::string& dir, std::string_view side, std::string_view where,
              std::string_view files) const;
};

// One item file of the vdir as the listing found it.
struct VdirFile {
  std::string name;
  int64_t mtime_ns = 0;
  int64_t size = 0;
  int64_t inode = 0;
  bool taken = false;  // met by an item of the state, or paired with a new record
};

// A vdir of one kind of file (".vcf", ".ics"). Files are written whole under a hidden name
// (".NAME.sync-part", never an item name, so that neither this program nor vdirsyncer takes
// it for one) and put in place by put_in_place; what a run cut short left staged is removed
// by the next listing, and by the destructor of a run that failed.
class SyncVdir {
 public:
  // path as the user gave it (for messages); made absolute here.
  SyncVdir(const std::string& given, std::string extension);
  ~SyncVdir();
  SyncVdir(const SyncVdir&) = delete;
  SyncVdir& operator=(const SyncVdir&) = delete;

  [[nodiscard]] const std::filesystem::path& path() const { return path_; }
  [[nodiscard]] const std::string& given() const { return given_; }

  // Makes the directory when it is missing, unless the state knows items of it (then a
  // missing vdir is refused); refuses a path that is not a directory.
  void make_ready(bool known);
  // Lists the item files (not hidden, of the extension, regular files).
  void list();
  [[nodiscard]] std::vector<VdirFile>& files() { return files_; }
  [[nodiscard]] VdirFile* find(const std::string& name);
  // True when the file is as the state saw it last (time, size and inode), and older than
  // the clock's last ticks before this run began: a file written within them may have
  // changed again since without a new time, so it is read (as git does with a racily clean
  // file).
  [[nodiscard]] bool untouched(const VdirFile& file, const SyncItem& row) const;
  // The file's bytes; false (with a line on stderr) when it cannot be read.
  bool read(const std::string& name, std::string& text) const;

  // Every UID and file name (without the extension) the state's rows and the listed files
  // use, into in_use: a new item is named by none of them.
  void names_in_use(const std::vector<SyncItem>& rows,
                    std::unordered_set<std::string>& in_use) const;

  // Stages the file's new text; its hash into row.vdir_hash.
  void stage(SyncItem& row, const std::string& text);
  // The file removed, by put_in_place.
  void remove(const std::string& name) { removals_.push_back(name); }
  // Every staged file in place (one syncfs first, so that each is whole on the disk before
  // the first goes in place), the removals made, the directory synced; the time, size and
  // inode of each file put go into its row of `rows`.
  void put_in_place(std::vector<SyncItem>& rows);

 private:
  [[nodiscard]] std::filesystem::path staged_path(const std::string& file) const;

  std::string given_;
  std::filesystem::path path_;
  std::string extension_;
  std::vector<VdirFile> files_;
  std::unordered_map<std::string, size_t> by_name_;
  std::vector<std::string> staged_;    // file names whose staged text waits to go in place
  std::unordered_set<std::string> staged_names_;
  std::vector<std::string> removals_;  // file names to remove
  const int64_t started_ns_;
};

// base, or base-2, base-3 ...: the first that in_use lacks, now put into it.
[[nodiscard]] std::string unique_name(const std::string& base,
                                      std::unordered_set<std::string>& in_use);

// One record of a data file as the walk found it.
struct SyncRecord {
  int32_t record = 0;
  uint64_t hash = 0;      // of what it holds, as the state's corvane_hash
  uint64_t identity = 0;  // of what names it (a contact's name and company), as identity_hash
  bool taken = false;     // matched with an item of the state, or paired with a new file
};

// Each item of the state finds its record (row_record[i]: the index into records, or -1 for
// none): first the record of its number holding what it held, then (the file was
// reorganised) any record holding that, then the record of its number changed, when it still
// has the identity or no other item has the identity it has now, and last the one record
// left of its identity. Records matched are marked taken.
void match_records(const std::vector<SyncItem>& rows, std::vector<SyncRecord>& records,
                   std::vector<int>& row_record);

}  // namespace corvane::corvprt
