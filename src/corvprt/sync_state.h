// What `corvprt sync` remembers between runs: SYNC.DB in the data directory, a SQLite
// database a user can read with the sqlite3 shell. Per vdir (table `vdirs`: its path as
// given at its first sync, made absolute) and per item of it (table `contact_items`): the
// card's file name in the vdir, its UID, the contact's record number, what both sides held
// at the last sync (a hash of the card the record gives, and a hash of the file's bytes),
// and the file's modification time, size and inode then, which spare reading a file that
// nobody touched. Without a row an item is new on the side that has it.
// The state is written last, in one transaction, after the data files and the vdir: a run
// cut short before it leaves the old state, and the next run finds both sides agreeing
// already on what the cut run did, which it then only records.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace corvane::corvprt {

struct SyncItem {
  std::string file;  // the name in the vdir, "UID.vcf" for the cards this program made
  std::string uid;   // as the card has it; may be empty
  int32_t record = 0;  // the contact's, or the day note's
  // Calendar items only: 'E' an event (slots first .. first + count - 1 of the day `date`),
  // 'T' a to-do (row `first` of the day), 'J' a day note (`record`, its day `date`).
  char kind = 0;
  int32_t date = 0;
  int32_t first = 0;
  int32_t count = 0;
  uint64_t corvane_hash = 0;   // of card_lines of the record
  uint64_t identity_hash = 0;  // of its NAME and COMPANY, to know it again after reorganising
  uint64_t vdir_hash = 0;      // of the file's bytes
  int64_t vdir_mtime_ns = 0;
  int64_t vdir_size = -1;
  int64_t vdir_inode = 0;
};

// 64-bit FNV-1a, for the hashes above.
[[nodiscard]] uint64_t sync_hash(std::string_view bytes, uint64_t h = 0xcbf29ce484222325ULL);

class SyncState {
 public:
  static constexpr const char* kFileName = "SYNC.DB";

  // Opens (or makes) dir/SYNC.DB; throws Failure when it cannot.
  explicit SyncState(const std::filesystem::path& dir);
  ~SyncState();
  SyncState(const SyncState&) = delete;
  SyncState& operator=(const SyncState&) = delete;

  // The id of the vdir of this path (made absolute by the caller), made when new.
  enum class Kind { Contacts, Calendar };
  // The id of the vdir of this path (made absolute by the caller), made when new.
  [[nodiscard]] int64_t vdir_id(const std::string& path, Kind kind);
  // Every item remembered of the vdir.
  [[nodiscard]] std::vector<SyncItem> contact_items(int64_t vdir) { return items(vdir, Kind::Contacts); }
  [[nodiscard]] std::vector<SyncItem> items(int64_t vdir, Kind kind);

  // In one transaction: the rows of these files of vdir put (made or replaced by file
  // name), and those of the erased files removed. Throws Failure when it fails (the old
  // rows then stay).
  void update_contact_items(int64_t vdir, const std::vector<SyncItem>& put,
                            const std::vector<std::string>& erased) {
    update_items(vdir, Kind::Contacts, put, erased);
  }
  void update_items(int64_t vdir, Kind kind, const std::vector<SyncItem>& put,
                    const std::vector<std::string>& erased);

 private:
  void exec(const char* sql);
  [[noreturn]] void fail(const std::string& what);

  sqlite3* db_ = nullptr;
  std::string path_;
};

}  // namespace corvane::corvprt
