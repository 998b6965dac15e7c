#include "corvprt/sync_vdir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <unordered_set>

#include "corvprt/data_dir.h"
#include "corvprt/files_out.h"
#include "platform/files/errors.h"
#include "platform/io/cp437.h"

namespace corvane::corvprt {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kStagedSuffix = ".sync-part";
constexpr int64_t kRacy = 2'000'000'000;  // ns

int64_t mtime_ns(const struct stat& st) {
  return st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
}

int64_t now_ns() {
  struct timespec ts;
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

}  // namespace

std::string shown_safely(std::string_view utf8) {
  return platform::cp437_to_utf8(platform::utf8_to_cp437(utf8));
}

void open_for_sync(data::Files& files, std::initializer_list<platform::KeyedFile*> which) {
  for (platform::KeyedFile* f : which) {
    f->open();
    const int code = f->error_code();
    if (code == 0) continue;
    if (code == platform::err::FileLocked) throw Failure(1, in_use_message(files, "sync"));
    throw Failure(1, cannot_open(*f));
  }
}

platform::KeyedFile& writing(platform::KeyedFile& file) {
  if (!file.in_batch()) {
    file.begin_batch();
    checked(file);
  }
  return file;
}

void checked(platform::KeyedFile& file) {
  if (file.error_code() == 0) return;
  throw Failure(1, "corvprt: writing " + file.data_path().filename().string() + " failed: " +
                       std::to_string(file.error_code()) + " " + std::string(file.error_text()) +
                       "; the data files are as they were");
}

void commit_batches(std::initializer_list<platform::KeyedFile*> order) {
  for (platform::KeyedFile* f : order) {
    if (!f->in_batch()) continue;
    f->commit_batch();
    checked(*f);
  }
}

void SyncTally::report(const std::string& dir, std::string_view side, std::string_view where,
                       std::string_view files) const {
  std::cerr << "corvprt: sync " << shown_safely(dir) << ": to the vdir " << to_vdir_new
            << " new, " << to_vdir_changed << " changed, " << to_vdir_deleted << " deleted; to the "
            << side << " " << to_corvane_new << " new, " << to_corvane_changed << " changed, "
            << to_corvane_deleted << " deleted";
  if (conflicts) std::cerr << "; " << conflicts << " changed on both sides (the other version in " << where << ")";
  if (left_alone) std::cerr << "; " << left_alone << " " << files << " left alone";
  std::cerr << '\n';
}

SyncVdir::SyncVdir(const std::string& given, std::string extension)
    : given_(given), extension_(std::move(extension)), started_ns_(now_ns()) {
  std::error_code ec;
  path_ = fs::absolute(given, ec).lexically_normal();
  if (!path_.has_filename()) path_ = path_.parent_path();
}

SyncVdir::~SyncVdir() {
  for (const std::string& f : staged_) ::unlink(staged_path(f).c_str());
}

fs::path SyncVdir::staged_path(const std::string& file) const {
  return path_ / ("." + file + std::string(kStagedSuffix));
}

void SyncVdir::make_ready(bool known) {
  struct stat st;
  if (::stat(path_.c_str(), &st) != 0) {
    if (known)
      throw Failure(1, "corvprt: " + shown_safely(given_) +
                           " is missing; it held the items of the last sync");
    std::error_code ec;
    fs::create_directories(path_, ec);
    if (ec)
      throw Failure(1, "corvprt: cannot create " + shown_safely(given_) + ": " + ec.message());
  } else if (!S_ISDIR(st.st_mode)) {
    throw Failure(1, "corvprt: " + shown_safely(given_) + " is not a directory");
  }
}

void SyncVdir::list() {
  std::error_code ec;
  const std::string staged_end = extension_ + std::string(kStagedSuffix);
  for (fs::directory_iterator it(path_, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.starts_with(".") && name.ends_with(staged_end)) {
      // Staged by a run cut short before it put the file in place.
      ::unlink(it->path().c_str());
      continue;
    }
    if (name.starts_with(".") || !name.ends_with(extension_)) continue;
    struct stat st;
    if (::stat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    by_name_[name] = files_.size();
    files_.push_back({name, mtime_ns(st), st.st_size, static_cast<int64_t>(st.st_ino)});
  }
  if (ec) throw Failure(1, "corvprt: cannot read " + path_.string() + ": " + ec.message());
}

VdirFile* SyncVdir::find(const std::string& name) {
  const auto it = by_name_.find(name);
  return it == by_name_.end() ? nullptr : &files_[it->second];
}

bool SyncVdir::untouched(const VdirFile& file, const SyncItem& row) const {
  return file.mtime_ns == row.vdir_mtime_ns && file.size == row.vdir_size &&
         file.inode == row.vdir_inode && file.mtime_ns < started_ns_ - kRacy;
}

bool SyncVdir::read(const std::string& name, std::string& text) const {
  const fs::path path = path_ / name;
  text.clear();
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    std::cerr << "corvprt: " << shown_safely(path.string()) << ": cannot be read; left alone\n";
    return false;
  }
  char buf[1 << 16];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
  std::fclose(f);
  return true;
}

void SyncVdir::stage(SyncItem& row, const std::string& text) {
  const fs::path final_path = path_ / row.file, temp = staged_path(row.file);
  // One left by a run cut short is ours and out of date.
  ::unlink(temp.c_str());
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0)
    throw Failure(1, "corvprt: cannot write " + shown_safely(final_path.string()) + ": " +
                         std::strerror(errno));
  // Staged twice in one run (a file rewritten after a conflict), it goes in place once.
  if (staged_names_.insert(row.file).second) staged_.push_back(row.file);
  // A file replaced keeps who may read it.
  struct stat st;
  if (::stat(final_path.c_str(), &st) == 0)
    [[maybe_unused]] const int ignored = ::fchmod(fd, st.st_mode & 07777);
  // On the disk with the others, by one syncfs before they go in place.
  int e = write_fully(fd, text);
  if (::close(fd) != 0 && e == 0) e = errno;
  if (e != 0)
    throw Failure(1, "corvprt: cannot write " + shown_safely(final_path.string()) + ": " +
                         std::strerror(e) + "; nothing was changed");
  row.vdir_hash = sync_hash(text);
}

void SyncVdir::put_in_place(std::vector<SyncItem>& rows) {
  const int dir = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  struct Closer {
    int fd;
    ~Closer() {
      if (fd >= 0) ::close(fd);
    }
  } closer{dir};
  // Every staged file whole on the disk before the first goes in place: one sync of the
  // file system rather than one per file.
  if (!staged_.empty() && (dir < 0 || ::syncfs(dir) != 0)) {
    const int e = errno;
    throw Failure(1, "corvprt: cannot write the files in " + shown_safely(path_.string()) + ": " +
                         std::strerror(e) + "; the next sync writes them again");
  }
  std::unordered_map<std::string, size_t> row_of;
  for (size_t i = 0; i < rows.size(); ++i) row_of[rows[i].file] = i;
  for (const std::string& file : staged_) {
    const fs::path final_path = path_ / file;
    if (::rename(staged_path(file).c_str(), final_path.c_str()) != 0)
      throw Failure(1, "corvprt: cannot write " + shown_safely(final_path.string()) + ": " +
                           std::strerror(errno) + "; the next sync writes it again");
    struct stat st;
    if (const auto it = row_of.find(file); it != row_of.end() && ::stat(final_path.c_str(), &st) == 0) {
      rows[it->second].vdir_mtime_ns = mtime_ns(st);
      rows[it->second].vdir_size = st.st_size;
      rows[it->second].vdir_inode = static_cast<int64_t>(st.st_ino);
    }
  }
  staged_.clear();
  staged_names_.clear();
  for (const std::string& file : removals_) {
    const fs::path path = path_ / file;
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
      throw Failure(1, "corvprt: cannot remove " + shown_safely(path.string()) + ": " +
                           std::strerror(errno) + "; the next sync removes it");
  }
  removals_.clear();
  // The renames on the disk before the state says they were made.
  if (dir >= 0) ::fsync(dir);
}

void match_records(const std::vector<SyncItem>& rows, std::vector<SyncRecord>& records,
                   std::vector<int>& row_record) {
  row_record.assign(rows.size(), -1);
  std::unordered_map<int32_t, size_t> by_number;
  std::unordered_multimap<uint64_t, size_t> by_hash;
  for (size_t i = 0; i < records.size(); ++i) {
    by_number[records[i].record] = i;
    by_hash.emplace(records[i].hash, i);
  }
  auto take = [&](size_t row, size_t rec) {
    row_record[row] = static_cast<int>(rec);
    records[rec].taken = true;
  };
  for (size_t r = 0; r < rows.size(); ++r) {
    const auto it = by_number.find(rows[r].record);
    if (it != by_number.end() && !records[it->second].taken &&
        records[it->second].hash == rows[r].corvane_hash)
      take(r, it->second);
  }
  for (size_t r = 0; r < rows.size(); ++r) {
    if (row_record[r] >= 0) continue;
    const auto [from, to] = by_hash.equal_range(rows[r].corvane_hash);
    for (auto it = from; it != to; ++it)
      if (!records[it->second].taken) {
        take(r, it->second);
        break;
      }
  }
  // Reorganising keeps the records' order: a number matched to another one tells where the
  // file was cut, and an item alone in its stretch of old numbers, with a record alone in
  // the stretch of new numbers between the same neighbours, is that record, whatever it now
  // holds or is called. Stretches are only trusted where the matches are in order.
  bool renumbered = false;
  for (size_t r = 0; r < rows.size() && !renumbered; ++r)
    renumbered = row_record[r] >= 0 && rows[r].record != records[row_record[r]].record;
  if (renumbered) {
    std::map<int32_t, int32_t> old_to_new;  // every match, old number to new number
    for (size_t r = 0; r < rows.size(); ++r)
      if (row_record[r] >= 0) old_to_new[rows[r].record] = records[row_record[r]].record;
    bool ordered = true;
    for (auto it = old_to_new.begin(), prev = it; ordered && it != old_to_new.end(); prev = it++)
      if (it != prev && it->second <= prev->second) ordered = false;
    if (ordered) {
      // The stretch of an old number: the matched old numbers around it.
      auto stretch = [&](int32_t old) {
        const auto after = old_to_new.upper_bound(old);
        const int32_t lo = after == old_to_new.begin() ? 0 : std::prev(after)->second;
        const int32_t hi = after == old_to_new.end() ? INT32_MAX : after->second;
        const int32_t key = after == old_to_new.end() ? INT32_MAX : after->first;
        return std::tuple{lo, hi, key};
      };
      std::map<int32_t, std::vector<size_t>> rows_in;  // by the old number that ends the stretch
      for (size_t r = 0; r < rows.size(); ++r)
        if (row_record[r] < 0) rows_in[std::get<2>(stretch(rows[r].record))].push_back(r);
      std::vector<size_t> left;
      for (size_t i = 0; i < records.size(); ++i)
        if (!records[i].taken) left.push_back(i);
      std::sort(left.begin(), left.end(),
                [&](size_t a, size_t b) { return records[a].record < records[b].record; });
      for (const auto& [key, in] : rows_in) {
        // Past the last match, records added since the last sync come too.
        if (in.size() != 1 || key == INT32_MAX) continue;
        const auto [lo, hi, k] = stretch(rows[in[0]].record);
        const auto first = std::upper_bound(left.begin(), left.end(), lo, [&](int32_t v, size_t i) {
          return v < records[i].record;
        });
        const auto last = std::lower_bound(first, left.end(), hi, [&](size_t i, int32_t v) {
          return records[i].record < v;
        });
        if (last - first == 1 && !records[*first].taken) take(in[0], *first);
      }
    }
  }
  for (size_t r = 0; r < rows.size(); ++r) {
    if (row_record[r] >= 0) continue;
    const auto it = by_number.find(rows[r].record);
    if (it == by_number.end() || records[it->second].taken) continue;
    if (records[it->second].identity == rows[r].identity_hash) take(r, it->second);
  }
  // Renamed in place: the record of that number is taken by no other item and no other
  // item of the state has its name, so it is this one's.
  std::unordered_set<uint64_t> identities;
  for (size_t r = 0; r < rows.size(); ++r) identities.insert(rows[r].identity_hash);
  for (size_t r = 0; r < rows.size(); ++r) {
    if (row_record[r] >= 0) continue;
    const auto it = by_number.find(rows[r].record);
    if (it == by_number.end() || records[it->second].taken) continue;
    if (!identities.count(records[it->second].identity)) take(r, it->second);
  }
  // Renumbered and changed at once: the one record left of the item's name and company,
  // when no other item left has them.
  std::unordered_map<uint64_t, int> left_rows, left_records;
  std::unordered_map<uint64_t, size_t> record_of;
  for (size_t r = 0; r < rows.size(); ++r)
    if (row_record[r] < 0) ++left_rows[rows[r].identity_hash];
  for (size_t i = 0; i < records.size(); ++i)
    if (!records[i].taken) {
      ++left_records[records[i].identity];
      record_of[records[i].identity] = i;
    }
  for (size_t r = 0; r < rows.size(); ++r) {
    const uint64_t id = rows[r].identity_hash;
    if (row_record[r] < 0 && left_rows[id] == 1 && left_records[id] == 1) take(r, record_of[id]);
  }
}

void SyncVdir::names_in_use(const std::vector<SyncItem>& rows,
                            std::unordered_set<std::string>& in_use) const {
  const auto stem = [&](const std::string& file) {
    return file.substr(0, file.size() - std::min(file.size(), extension_.size()));
  };
  for (const SyncItem& r : rows) {
    in_use.insert(r.uid);
    in_use.insert(stem(r.file));
  }
  for (const VdirFile& f : files_) in_use.insert(stem(f.name));
}

std::string unique_name(const std::string& base, std::unordered_set<std::string>& in_use) {
  std::string name = base;
  for (int n = 2; in_use.count(name); ++n) name = base + "-" + std::to_string(n);
  in_use.insert(name);
  return name;
}

}  // namespace corvane::corvprt
