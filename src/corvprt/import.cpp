// corvprt import: vCard and iCalendar files (or vdirs of them) into the data files. Each
// input file is read twice: once whole, to refuse it before anything is written when it is
// damaged as a file (not a vCard or iCalendar file, BEGIN and END out of step, a line that
// cannot be read), and once to write, through the keyed files' own writes, one batch per
// data file for each name on the command line. An entry that maps to nothing (a VFREEBUSY,
// an event without DTSTART) is skipped with a line saying why; the rest go in. Nothing is
// ever overwritten: what the files already hold is skipped, and an entry that would replace
// other text is dropped with a note. What a card holds beyond the contact's fields goes into
// a note of the contact's of its own ("Imported details"). The input is read a piece at a
// time, and records are written as they are read, so a file of any length imports in the
// memory of one piece. A file that changes while it is read (another program shortens it) is
// refused, and what was written of it is rolled back. Where one name writes more than one
// data file, a list of its input files stays in the data directory until the last of them
// is committed: an import cut short between two commits is finished by the next import.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "corvprt/agenda.h"
#include "corvprt/data_dir.h"
#include "corvprt/verbs.h"
#include "data/days.h"
#include "data/records.h"
#include "exchange/ical.h"
#include "exchange/text.h"
#include "exchange/vcard.h"
#include "platform/io/cp437.h"
#include "platform/ui/datetime.h"

namespace corvane::corvprt {

const std::string_view kImportUsage =
    "  import [--dry-run] [--quiet] FILE|DIR...\n"
    "                         vCard and iCalendar files, or directories of .vcf and .ics\n"
    "                         files (vdirs), into the data files; entries already there\n"
    "                         are skipped; every entry added, skipped or changed is told\n"
    "                         (--dry-run: write nothing, tell what would be done;\n"
    "                         --quiet: only the totals)\n";

namespace {

namespace fs = std::filesystem;
using platform::Date;
using platform::KeyedFile;

// The errors shown for one refused file; the rest are counted.
constexpr size_t kErrorsShown = 20;

// The list of input files an import writes from while it commits more than one data file.
constexpr const char* kUnfinishedName = "IMPORT.UNFINISHED";

// A text from outside (a file name, a name out of a file) as the terminal may show it: each
// character as the screen shows it, through code page 437, so that control characters come
// out as their glyphs (ESC as the arrow) and never as a control sequence.
std::string shown_safely(std::string_view utf8) {
  return platform::cp437_to_utf8(platform::utf8_to_cp437(utf8));
}

// What an input file was when it was opened (its length and the time of its last change),
// to tell whether it is the same file later.
struct InputFileVersion {
  off_t size = 0;
  timespec changed{};
  bool operator==(const InputFileVersion& o) const {
    return size == o.size && changed.tv_sec == o.changed.tv_sec &&
           changed.tv_nsec == o.changed.tv_nsec;
  }
};

// What to say of a file that was `before` when it was opened and is `now`.
std::string changed_while_read(const InputFileVersion& before, const InputFileVersion& now) {
  return "it changed while it was being read (" + std::to_string(before.size) +
         " bytes at first, now " + std::to_string(now.size) + ")";
}

// Why a file of this mode is not read.
std::string not_a_file(mode_t mode) {
  if (S_ISFIFO(mode)) return "not a regular file (a FIFO); refused";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "not a regular file (a device); refused";
  if (S_ISSOCK(mode)) return "not a regular file (a socket); refused";
  return "not a regular file; refused";
}

// An input file, read with read() a piece at a time, never mapped: another program may
// shorten the file while it is read (truncate, or an editor saving over it), and a mapping
// would then fault on the pages that are gone. The bytes read and not yet taken are kept
// here; when the end is reached the file must still be as it was opened (its size and the
// time of its last change), or error() says that it changed.
class InputFile {
 public:
  // Empty error() when the file could be opened.
  explicit InputFile(const fs::path& path) {
    // Without blocking: a FIFO or a device put where a file was expected must not hang the
    // import, which holds the data directory meanwhile.
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd_ < 0) {
      error_ = std::strerror(errno);
      return;
    }
    struct stat st {};
    if (::fstat(fd_, &st) != 0) {
      error_ = std::strerror(errno);
    } else if (!S_ISREG(st.st_mode)) {
      error_ = not_a_file(st.st_mode);
    } else {
      ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
      opened_ = {st.st_size, st.st_mtim};
      // Read once from the start to the end: let the kernel read ahead.
      ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
    }
  }
  ~InputFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  const std::string& error() const { return error_; }
  const InputFileVersion& opened() const { return opened_; }
  // The bytes read and not yet taken.
  std::string_view buffered() const { return std::string_view(buffer_).substr(taken_); }
  // Whether every byte of the file has been read (and the file found unchanged).
  bool at_end() const { return end_; }

  // Reads until at least n bytes are buffered or the end is reached; false when it cannot
  // read (error() says why).
  bool fill(size_t n) {
    if (taken_ > 0) {
      buffer_.erase(0, taken_);
      taken_ = 0;
    }
    while (error_.empty() && !end_ && buffer_.size() < n) {
      constexpr size_t kChunk = 256 * 1024;
      const size_t had = buffer_.size();
      buffer_.resize(had + kChunk);
      const ssize_t r = ::read(fd_, buffer_.data() + had, kChunk);
      buffer_.resize(had + static_cast<size_t>(std::max<ssize_t>(r, 0)));
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) {
        error_ = std::strerror(errno);
      } else if (r == 0) {
        end_ = true;
        check_unchanged();
      } else if ((read_ += static_cast<size_t>(r)) > static_cast<size_t>(opened_.size)) {
        check_unchanged();  // longer than it was: no need to read on to its end to know
      }
    }
    return error_.empty();
  }
  // Reads the rest of the file.
  bool fill_all() { return fill(std::numeric_limits<size_t>::max()); }
  // Drops the first n bytes buffered, which have been dealt with.
  void take(size_t n) { taken_ += std::min(n, buffer_.size() - taken_); }

 private:
  void check_unchanged() {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) {
      error_ = std::strerror(errno);
      return;
    }
    const InputFileVersion now{st.st_size, st.st_mtim};
    if (now == opened_ && static_cast<off_t>(read_) == opened_.size) return;
    error_ = changed_while_read(opened_, now);
  }

  int fd_ = -1;
  InputFileVersion opened_;
  std::string buffer_;
  size_t taken_ = 0;
  size_t read_ = 0;
  bool end_ = false;
  std::string error_;
};

enum class Kind { Cards, Calendar, Unknown };

// What a file holds, told by its first line; only a file that says nothing (empty, blank)
// goes by its name. Reads as far as that line.
Kind kind_of(InputFile& file, const fs::path& path) {
  std::string_view text;
  size_t start = std::string_view::npos;
  for (size_t want = 4096; file.fill(want); want *= 2) {
    text = file.buffered();
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    start = text.find_first_not_of(" \t\r\n");
    if ((start != std::string_view::npos && text.size() - start >= 64) || file.at_end()) break;
  }
  if (!file.error().empty()) return Kind::Unknown;  // the first pass says why
  if (start != std::string_view::npos) {
    std::string_view line = text.substr(start, std::min<size_t>(64, text.size() - start));
    line = line.substr(0, line.find_first_of("\r\n"));
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    const std::string upper = exchange::ascii_upper(line);
    if (upper == "BEGIN:VCARD") return Kind::Cards;
    // Some programs write a single event, to-do or journal entry without its VCALENDAR.
    if (upper == "BEGIN:VCALENDAR" || upper == "BEGIN:VEVENT" || upper == "BEGIN:VTODO" ||
        upper == "BEGIN:VJOURNAL")
      return Kind::Calendar;
    return Kind::Unknown;
  }
  const std::string ext = exchange::ascii_upper(path.extension().string());
  if (ext == ".VCF" || ext == ".VCARD") return Kind::Cards;
  if (ext == ".ICS" || ext == ".ICAL") return Kind::Calendar;
  return Kind::Unknown;
}

bool importable_name(const fs::path& p) {
  const std::string name = p.filename().string();
  if (name.empty() || name[0] == '.') return false;  // a sync tool's temporary or state file
  const std::string ext = exchange::ascii_upper(p.extension().string());
  return ext == ".VCF" || ext == ".ICS";
}

// The start of slot k (1..48) as "09:30".
std::string slot_time(int k) {
  const int minutes = 7 * 60 + 15 * (k - 1);
  char buf[16];  // room for any int, so the compiler sees no cut
  std::snprintf(buf, sizeof buf, "%02d:%02d", minutes / 60, minutes % 60);
  return buf;
}

template <size_t N>
std::string shown(const char (&field)[N]) {
  return "\"" + platform::cp437_to_utf8(data::text(field)) + "\"";
}

std::string shown(std::string_view cp437) {
  return "\"" + platform::cp437_to_utf8(cp437) + "\"";
}

std::string_view trimmed(std::string_view s) {
  return platform::rtrim(s);
}

uint64_t uid_hash(std::string_view uid) {
  return std::hash<std::string_view>{}(uid);
}

// Where a piece of text that starts a file's rest ends: before the first line that begins
// an entry (BEGIN:VCARD for cards, any BEGIN: for calendars) at or after `from`, or at the
// end when the text is the whole rest (whole). npos when the text read so far does not tell
// yet. Every card lies wholly inside one piece; a calendar's components may not, and its
// reader carries what is open from one piece to the next.
size_t piece_end(std::string_view text, size_t from, bool whole, bool cards) {
  const std::string_view marker = cards ? "BEGIN:VCARD" : "BEGIN:";
  for (size_t at = from; at < text.size();) {
    const size_t nl = text.find('\n', at);
    if (nl == std::string_view::npos) break;
    const std::string_view next = text.substr(nl + 1, 12);
    if (!whole && next.size() < 12) return std::string_view::npos;
    const size_t n = std::min(marker.size(), next.size());
    if (exchange::ascii_upper(next.substr(0, n)) == marker &&
        (!cards || next.size() == 11 || next[11] == '\r' || next[11] == '\n' ||
         next[11] == ' ' || next[11] == '\t'))
      return nl + 1;
    at = nl + 1;
  }
  return whole ? text.size() : std::string_view::npos;
}

// The file a piece of about a megabyte at a time, each piece dropped once read, so that a
// file of any length is never all in memory: each(piece, lines before it). Stops where the
// file cannot be read on (file.error() says why).
void read_pieces(InputFile& file, bool cards,
                 const std::function<void(std::string_view, size_t)>& each) {
  constexpr size_t kPiece = 1 << 20;
  size_t offset = 0;  // lines before the piece
  size_t want = kPiece, from = kPiece;
  while (file.fill(want)) {
    const std::string_view text = file.buffered();
    if (text.empty()) return;  // the end
    const size_t end = piece_end(text, std::min(from, text.size()), file.at_end(), cards);
    if (end == std::string_view::npos || end == 0) {
      if (file.at_end()) {
        each(text, offset);
        file.take(text.size());
        return;
      }
      // No entry begins in what has been read since the piece's first megabyte: read on, and
      // look again from the last lines, which may not have been whole.
      from = std::max(from, text.size() - std::min<size_t>(text.size(), 13));
      want = text.size() + kPiece;
      continue;
    }
    const std::string_view piece = text.substr(0, end);
    each(piece, offset);
    offset += static_cast<size_t>(std::count(piece.begin(), piece.end(), '\n'));
    file.take(end);
    want = from = kPiece;
  }
}

void read_cards(InputFile& file, const exchange::UserLabels& labels,
                const std::function<void(exchange::ParsedCard&&)>& on_card,
                const std::function<void(exchange::CardError&&)>& on_error) {
  read_pieces(file, true, [&](std::string_view piece, size_t lines_before) {
    exchange::read_vcards(piece, labels, on_card, on_error, lines_before);
  });
}

void read_calendar_file(InputFile& file,
                        const std::function<void(exchange::CalendarItem&&)>& on_item,
                        const std::function<void(exchange::CalendarError&&)>& on_error,
                        bool damage_only = false) {
  exchange::CalendarReader reader(on_item, on_error, damage_only);
  read_pieces(file, false,
              [&](std::string_view piece, size_t lines_before) { reader.read(piece, lines_before); });
  if (file.error().empty()) reader.finish();
}

// A write that failed: the import of the name given rolls back whole, but for the data
// files committed already when a later one failed (partly).
struct WriteFailure {
  std::string message;
  bool partly = false;
};

struct Count {
  size_t added = 0, there = 0, dropped = 0;
  bool any() const { return added || there || dropped; }
};

struct Tally {
  Count contacts, events, todos, notes;
  size_t skipped = 0;  // entries that map to nothing
};

// "12 contacts added, 3 already there, 1 dropped".
std::string count_text(const Count& c, const char* one, const char* many, bool dry_run) {
  std::string s = std::to_string(c.added) + " " + (c.added == 1 ? one : many) +
                  (dry_run ? " would be added" : " added");
  if (c.there) s += ", " + std::to_string(c.there) + " already there";
  if (c.dropped) s += ", " + std::to_string(c.dropped) + " dropped";
  return s;
}

// What to print of an import: every entry, or only the totals.
struct Voice {
  bool dry_run = false;
  bool quiet = false;
};

class Importer {
 public:
  explicit Importer(Voice voice) : dry_run_(voice.dry_run), quiet_(voice.quiet) {
    open_files();
    finish_unfinished();
  }

  // Imports one name from the command line: a file or a vdir. False when anything in it was
  // refused (the rest of it still goes).
  bool import_name(const std::string& name);

 private:
  struct Input {
    fs::path path;
    Kind kind = Kind::Unknown;
    InputFileVersion version;  // as the first pass found it
  };

  // One day record as this import has it: read from the file or made, and changed. Days are
  // written when the cache is full and before each commit, so that events of the same day
  // cost one write however many there are.
  struct CachedDay {
    data::AppointRecord record;
    int32_t number = 0;  // its record number in the file; 0 while it is not there
    bool dirty = false;
  };

  void open_files();
  std::vector<Input> inputs_of(const std::string& name, bool& ok);
  // The first pass: true when the file is sound as a file; otherwise says why, by line.
  bool readable(const Input& in, InputFile& file);
  void write_cards(const Input& in, InputFile& file);
  void write_calendar(const Input& in, InputFile& file);
  void commit(const std::vector<Input>& inputs);
  void roll_back();

  void contact(const std::string& where, exchange::ParsedCard&& card);
  void details_note(const std::string& where, const exchange::ParsedCard& card);
  void event(const std::string& where, const exchange::CalendarItem& item);
  void todo(const std::string& where, const exchange::CalendarItem& item);
  void day_note(const std::string& where, const exchange::CalendarItem& item);
  void skipped(const std::string& where, const std::string& message);

  // The day record of `date`, read or made.
  CachedDay& day(Date date);
  // Writes the days changed since the last time; with forget, empties the cache too.
  void write_days(bool forget);
  // The day notes of date whose journal_uid is base.
  size_t day_notes_like(Date date, const std::string& base);
  void build_contact_uids();

  // The file ready for a write of this import: its batch begun.
  KeyedFile& writing(KeyedFile& file);
  void checked_write(KeyedFile& file);

  // An import that was cut short between its commits (kUnfinishedName): imported again, so
  // that what it had not written goes in now, and said so.
  void finish_unfinished();
  void write_unfinished_list(const std::vector<Input>& inputs);
  void remove_unfinished_list();

  // What cannot be read, always on stderr.
  static void fail(const std::string& where, const std::string& what) {
    std::cerr << "corvprt: " << shown_safely(where) << ": " << shown_safely(what) << '\n';
  }
  // An entry dropped or skipped: with the other lines of a dry run on stdout, else on stderr.
  void say(const std::string& where, const std::string& what) {
    if (quiet_) return;
    (dry_run_ ? std::cout : std::cerr)
        << "corvprt: " << shown_safely(where) << ": " << shown_safely(what) << '\n';
  }
  // What was done (or would be) with an entry, and each field changed on the way.
  void tell(const std::string& where, const std::string& what) {
    if (quiet_) return;
    std::cout << "corvprt: " << shown_safely(where) << ": " << shown_safely(what) << '\n';
  }
  void notes_of(const std::string& where, const std::vector<std::string>& notes) {
    for (const std::string& n : notes) tell(where, n);
  }
  const char* added() const { return dry_run_ ? " would be added" : " added"; }

  const bool dry_run_;
  const bool quiet_;
  data::Files files_{"."};
  exchange::UserLabels labels_{};
  platform::SystemClock clock_;
  Tally tally_;

  // The contacts' UIDs, hashed, one entry for each however it is known (kInFile,
  // kAddedCard, kAddedDerived): the contacts themselves are never held. A card's UID and its
  // record's derived UID are usually the same, so an import adds one entry per card.
  static constexpr uint8_t kInFile = 1;     // of a contact the file held before this name's import
  static constexpr uint8_t kAddedCard = 2;  // a card's UID this name's import added
  static constexpr uint8_t kAddedDerived = 4;  // the derived UID of a contact it added
  bool contact_uids_built_ = false;
  std::unordered_map<uint64_t, uint8_t> contact_uids_;
  uint8_t uid_flags(uint64_t h) const {
    const auto it = contact_uids_.find(h);
    return it == contact_uids_.end() ? 0 : it->second;
  }
  // After this name's import: what it added is in the file (commit), or never was (rollback).
  void settle_contact_uids(bool committed);
  // Day notes by date and journal_uid: those this name's import added, and another
  // program's seen so far in the file being written.
  std::map<std::pair<Date, std::string>, size_t> added_notes_, foreign_notes_;

  // The days this import has read or changed. A dry run writes nothing, so it keeps every
  // day it would change, for the entries after them to see.
  static constexpr size_t kCachedDays = 4096;
  std::map<Date, CachedDay> days_;
};

void Importer::open_files() {
  for (KeyedFile* f : {&files_.contact, &files_.appoint, &files_.notebook}) {
    if (dry_run_) {
      open_for_reading(*f);
      continue;
    }
    f->open();
    const int code = f->error_code();
    if (code == 0) continue;
    if (code == platform::err::FileLocked) throw Failure(1, in_use_message(files_, "import"));
    throw Failure(1, cannot_open(*f));
  }
  // The user fields' descriptions decide where EMAIL, URL, BDAY and a cell phone go.
  labels_ = read_user_labels(files_);
}

std::vector<Importer::Input> Importer::inputs_of(const std::string& name, bool& ok) {
  std::vector<Input> out;
  std::error_code ec;
  if (fs::is_directory(name, ec)) {
    std::vector<fs::path> paths;
    for (fs::directory_iterator it(name, ec), end; !ec && it != end; it.increment(ec))
      if (importable_name(it->path()) && it->is_regular_file(ec)) paths.push_back(it->path());
    if (ec) {
      fail(name, "cannot read the directory: " + ec.message());
      ok = false;
      return {};
    }
    std::sort(paths.begin(), paths.end());
    for (fs::path& p : paths) out.push_back({std::move(p)});
    return out;
  }
  out.push_back({fs::path(name)});
  return out;
}

bool Importer::readable(const Input& in, InputFile& file) {
  const std::string where = in.path.string();
  std::vector<std::string> errors;
  size_t error_count = 0;
  auto on_error = [&](bool damaged, std::string message) {
    if (!damaged) return;  // the second pass tells of it, and reads on
    if (++error_count <= kErrorsShown) errors.push_back(std::move(message));
  };
  switch (in.kind) {
    case Kind::Cards:
      read_cards(
          file, labels_, [](exchange::ParsedCard&&) {},
          [&](exchange::CardError&& e) { on_error(e.damaged, std::move(e.message)); });
      break;
    case Kind::Calendar:
      read_calendar_file(
          file, [](exchange::CalendarItem&&) {},
          [&](exchange::CalendarError&& e) { on_error(e.damaged, std::move(e.message)); }, true);
      break;
    case Kind::Unknown:
      on_error(true, "line 1: not a vCard or iCalendar file (no BEGIN:VCARD or BEGIN:VCALENDAR)");
      break;
  }
  if (!file.error().empty()) {  // then what could be read of it does not count
    fail(where, "cannot read: " + file.error());
    fail(where, "refused; nothing imported from it");
    return false;
  }
  if (error_count == 0) return true;
  for (const std::string& e : errors) fail(where, e);
  if (error_count > errors.size())
    fail(where, "and " + std::to_string(error_count - errors.size()) + " more errors");
  fail(where, "refused; nothing imported from it");
  return false;
}

bool Importer::import_name(const std::string& name) {
  bool ok = true;
  std::error_code ec;
  if (!fs::exists(name, ec)) {
    fail(name, "not found");
    return false;
  }
  std::vector<Input> inputs = inputs_of(name, ok);

  // First pass: every file read whole; a file damaged as a file is left out whole.
  std::vector<Input> accepted;
  for (Input& in : inputs) {
    InputFile file(in.path);
    in.kind = kind_of(file, in.path);
    in.version = file.opened();
    if (readable(in, file))
      accepted.push_back(std::move(in));
    else
      ok = false;
  }

  // Second pass: written as read, one batch per data file.
  tally_ = {};
  added_notes_.clear();
  days_.clear();
  try {
    for (const Input& in : accepted) {
      const std::string where = in.path.string();
      InputFile file(in.path);
      if (file.error().empty() && !(file.opened() == in.version)) {
        const std::string why = changed_while_read(in.version, file.opened());
        throw WriteFailure{where + ": cannot read: " + why};
      }
      if (file.error().empty()) {
        if (in.kind == Kind::Cards)
          write_cards(in, file);
        else
          write_calendar(in, file);
      }
      // Shortened or changed since the first pass, or meanwhile: what was written of it goes.
      if (!file.error().empty()) throw WriteFailure{where + ": cannot read: " + file.error()};
    }
    commit(accepted);
  } catch (const WriteFailure& f) {
    roll_back();
    std::cerr << "corvprt: " << shown_safely(f.message) << '\n';
    fail(name, f.partly ? "imported only in part" : "refused; nothing imported from it");
    return false;
  }

  if (accepted.empty() && !ok) return false;  // each refusal has told its own
  std::vector<std::string> parts;
  const auto part = [&](const Count& c, const char* one, const char* many, bool always) {
    if (c.any() || always) parts.push_back(count_text(c, one, many, dry_run_));
  };
  bool cards = false, calendar = false;
  for (const Input& in : accepted) (in.kind == Kind::Cards ? cards : calendar) = true;
  part(tally_.contacts, "contact", "contacts", cards);
  part(tally_.events, "appointment", "appointments", calendar);
  part(tally_.todos, "to-do", "to-dos", false);
  part(tally_.notes, "day note", "day notes", false);
  if (tally_.skipped)
    parts.push_back(std::to_string(tally_.skipped) +
                    (tally_.skipped == 1 ? " entry skipped" : " entries skipped"));
  std::string summary;
  for (const std::string& p : parts) summary += (summary.empty() ? "" : "; ") + p;
  if (summary.empty()) summary = "nothing to import";
  std::cerr << "corvprt: " << shown_safely(name) << ": " << summary << '\n';
  return ok;
}

// ---------------------------------------------------------------- writing

KeyedFile& Importer::writing(KeyedFile& file) {
  if (!dry_run_ && !file.in_batch()) {
    file.begin_batch();
    if (file.error_code())
      throw WriteFailure{file.data_path().filename().string() + ": cannot write: " +
                         std::to_string(file.error_code()) + " " + std::string(file.error_text())};
  }
  return file;
}

void Importer::checked_write(KeyedFile& file) {
  if (file.error_code() == 0) return;
  throw WriteFailure{"writing " + file.data_path().filename().string() + " failed: " +
                     std::to_string(file.error_code()) + " " + std::string(file.error_text())};
}

// The batches are committed one data file after another: SQLite has no transaction across
// two connections. The notebook goes first: what the others then hold is found there again,
// so that an import repeated after a cut between two commits adds only what is missing and
// doubles nothing. While more than one is to be committed, the list of the input files
// stays in the data directory, for the next import to finish the work.
void Importer::commit(const std::vector<Input>& inputs) {
  write_days(true);
  const std::array<KeyedFile*, 3> order = {&files_.notebook, &files_.contact, &files_.appoint};
  const size_t batches =
      std::ranges::count_if(order, [](const KeyedFile* f) { return f->in_batch(); });
  if (batches > 1) write_unfinished_list(inputs);
  std::string written;
  for (KeyedFile* f : order) {
    if (!f->in_batch()) continue;
    f->commit_batch();
    const std::string file = f->data_path().filename().string();
    if (f->error_code()) {
      throw WriteFailure{"writing " + file + " failed: " + std::to_string(f->error_code()) + " " +
                             std::string(f->error_text()) +
                             (written.empty() ? "" : "; " + written + " had been written"),
                         !written.empty()};
    }
    written += (written.empty() ? "" : " and ") + file;
    if (f == &files_.contact) settle_contact_uids(true);
  }
  if (batches > 1) remove_unfinished_list();
  // A dry run goes on as if it had written what it would have.
  if (dry_run_) settle_contact_uids(true);
}

void Importer::roll_back() {
  for (KeyedFile* f : {&files_.contact, &files_.appoint, &files_.notebook})
    if (f->in_batch()) f->rollback_batch();
  settle_contact_uids(false);
  days_.clear();
  tally_ = {};
}

void Importer::settle_contact_uids(bool committed) {
  for (auto it = contact_uids_.begin(); it != contact_uids_.end();) {
    if (committed && it->second != 0) it->second = kInFile;
    if (!committed) it->second &= kInFile;
    it = it->second ? std::next(it) : contact_uids_.erase(it);
  }
}

// ---------------------------------------------------------------- an import cut short

// One line per input file: its path with tab, line feed and '%' as %09, %0A and %25, then
// its length and the time of its last change, tab-separated.
std::string escaped_path(const std::string& path) {
  std::string out;
  for (char c : path) {
    if (c == '\t' || c == '\n' || c == '%' || c == '\r') {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", static_cast<unsigned char>(c));
      out += buf;
    } else {
      out += c;
    }
  }
  return out;
}

std::string unescaped_path(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

void Importer::write_unfinished_list(const std::vector<Input>& inputs) {
  std::string text;
  for (const Input& in : inputs) {
    std::error_code ec;
    const fs::path whole = fs::absolute(in.path, ec);
    text += escaped_path((ec ? in.path : whole).string()) + "\t" + std::to_string(in.version.size) +
            "\t" + std::to_string(in.version.changed.tv_sec) + "\t" +
            std::to_string(in.version.changed.tv_nsec) + "\n";
  }
  const std::string tmp = std::string(kUnfinishedName) + ".tmp";
  ::unlink(tmp.c_str());
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  bool ok = fd >= 0;
  for (size_t at = 0; ok && at < text.size();) {
    const ssize_t n = ::write(fd, text.data() + at, text.size() - at);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) at += static_cast<size_t>(n);
  }
  ok = ok && ::fsync(fd) == 0;
  if (fd >= 0) ::close(fd);
  ok = ok && ::rename(tmp.c_str(), kUnfinishedName) == 0;
  if (ok) {
    const int dir = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
      ::fsync(dir);
      ::close(dir);
    }
  }
  if (!ok) {
    const std::string why = std::strerror(errno);
    ::unlink(tmp.c_str());
    throw WriteFailure{std::string(kUnfinishedName) + ": cannot write: " + why};
  }
}

void Importer::remove_unfinished_list() {
  ::unlink(kUnfinishedName);
}

void Importer::finish_unfinished() {
  std::ifstream in(kUnfinishedName, std::ios::binary);
  if (!in) return;
  if (dry_run_) {
    std::cerr << "corvprt: an import was cut short before it had written all the data files; "
                 "the next import (without --dry-run) finishes it\n";
    return;
  }
  std::vector<std::string> names;
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> f;
    size_t start = 0;
    for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
      f.push_back(line.substr(start, tab - start));
    f.push_back(line.substr(start));
    if (f.size() != 4) continue;
    const std::string path = unescaped_path(f[0]);
    struct stat st {};
    const bool same = ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
                      std::to_string(st.st_size) == f[1] &&
                      std::to_string(st.st_mtim.tv_sec) == f[2] &&
                      std::to_string(st.st_mtim.tv_nsec) == f[3];
    if (same) {
      names.push_back(path);
    } else {
      fail(path, "an import of it was cut short, and it has changed or gone since: what that "
                 "import had not written is missing; import it again");
    }
  }
  in.close();
  for (const std::string& name : names) {
    std::cerr << "corvprt: " << shown_safely(name)
              << ": an import of it was cut short before it had written all the data files; "
                 "finishing it\n";
    import_name(name);
  }
  remove_unfinished_list();
}

// ---------------------------------------------------------------- contacts

void Importer::build_contact_uids() {
  contact_uids_built_ = true;
  KeyedFile& contact = files_.contact;
  // One read transaction for the whole scan rather than one per record (a reader beside a
  // running copy, the dry run, goes without).
  platform::KeyCache together(contact, data::ContactKey::KEY_NAME);
  exchange::UidAssigner uids;
  each_contact(files_, data::ContactKey::KEY_NAME,
               [&] { contact_uids_[uid_hash(uids.next(files_.CON))] = kInFile; });
}

void Importer::write_cards(const Input& in, InputFile& file) {
  if (!contact_uids_built_) build_contact_uids();
  const std::string where = in.path.string();
  read_cards(
      file, labels_, [&](exchange::ParsedCard&& card) { contact(where, std::move(card)); },
      [&](exchange::CardError&& e) {
        // The first pass read the same bytes without damage.
        if (e.damaged) throw WriteFailure{where + ": " + e.message};
        skipped(where, e.message);
      });
}

void Importer::skipped(const std::string& where, const std::string& message) {
  ++tally_.skipped;
  say(where, message);
}

void Importer::contact(const std::string& where, exchange::ParsedCard&& card) {
  notes_of(where, card.notes);
  const std::string line = "line " + std::to_string(card.line);
  const std::string who =
      data::text(card.record.NAME).empty() ? shown(card.record.COMPANY) : shown(card.record.NAME);
  const uint64_t uid = card.uid.empty() ? 0 : uid_hash(card.uid);
  const uint64_t derived = uid_hash(exchange::contact_uid(card.record));
  // Its UID is a contact's in the file or a card's this import added; or the contact it
  // maps to was in the file (another program's card of one of ours, or one without UID).
  if ((uid && (uid_flags(uid) & (kInFile | kAddedCard))) || (uid_flags(derived) & kInFile)) {
    ++tally_.contacts.there;
    tell(where, line + ": contact " + who + " already there");
    return;
  }
  if (!dry_run_) {
    KeyedFile& file = writing(files_.contact);
    files_.CON = card.record;
    file.add();
    checked_write(file);
  }
  if (uid) contact_uids_[uid] |= kAddedCard;
  contact_uids_[derived] |= kAddedDerived;
  ++tally_.contacts.added;
  tell(where, line + ": contact " + who + added());
  if (!card.details.empty()) details_note(where, card);
}

// What the card held beyond the fields, as a contact note of its own, or as several where a
// long line (a photo) takes more than one memo.
void Importer::details_note(const std::string& where, const exchange::ParsedCard& card) {
  std::vector<std::string> left_out;
  const std::vector<std::string> memos = exchange::details_memos(card.details, &left_out);
  for (const std::string& l : left_out)
    say(where, "line " + std::to_string(card.line) + ": " + l.substr(0, l.find_first_of(":;")) +
                   " dropped (the imported details notes are full)");
  if (memos.empty()) return;
  data::NoteRecord& nte = files_.NTE;
  KeyedFile& notebook = files_.notebook;
  const std::string name(data::text(card.record.NAME)), company(data::text(card.record.COMPANY));
  // The same notes there already: an import cut short after its notebook was committed. The
  // first of them, and those after it in turn.
  size_t there = 0;
  std::string want;
  for (const int32_t note :
       contact_notes(files_, name, company, exchange::kDetailsDescription)) {
    if (there == memos.size()) break;
    notebook.get(note);
    check(notebook);
    want = memos[there];
    want.resize(sizeof nte.NOTES, ' ');
    if (std::string_view(nte.NOTES, sizeof nte.NOTES) == want)
      ++there;
    else if (there > 0)
      break;
  }
  if (there == memos.size()) return;
  if (!dry_run_) {
    KeyedFile& file = writing(notebook);
    for (size_t i = there; i < memos.size(); ++i) {
      make_contact_note(files_, name, company, exchange::kDetailsDescription, memos[i], clock_);
      file.add();
      checked_write(file);
    }
  }
  tell(where, "line " + std::to_string(card.line) + ": its imported details (" +
                  std::to_string(card.details.size()) +
                  (card.details.size() == 1 ? " line" : " lines") + ") as " +
                  (memos.size() == 1 ? std::string("a contact note")
                                     : std::to_string(memos.size()) + " contact notes") +
                  added());
}

// ---------------------------------------------------------------- calendars

void Importer::write_calendar(const Input& in, InputFile& file) {
  const std::string where = in.path.string();
  foreign_notes_.clear();
  read_calendar_file(
      file,
      [&](exchange::CalendarItem&& item) {
        notes_of(where, item.notes);
        switch (item.kind) {
          case exchange::CalendarItem::Kind::Event:
            return event(where, item);
          case exchange::CalendarItem::Kind::Todo:
            return todo(where, item);
          case exchange::CalendarItem::Kind::Journal:
            return day_note(where, item);
        }
      },
      [&](exchange::CalendarError&& e) {
        if (e.damaged) throw WriteFailure{where + ": " + e.message};
        skipped(where, e.message);
      });
}

Importer::CachedDay& Importer::day(Date date) {
  if (auto it = days_.find(date); it != days_.end()) return it->second;
  if (!dry_run_ && days_.size() >= kCachedDays) write_days(true);
  KeyedFile& appoint = files_.appoint;
  appoint.clear();
  const bool found = data::find_day(files_, date);
  CachedDay d;
  if (found) {
    d.number = appoint.current();
  } else {
    if (appoint.error_code() != 0 && appoint.error_code() != platform::err::RecordNotFound)
      check(appoint);
    appoint.clear();
    files_.APP.DATE = date;
  }
  d.record = files_.APP;
  return days_.emplace(date, d).first->second;
}

void Importer::write_days(bool forget) {
  if (!dry_run_) {
    KeyedFile& file = files_.appoint;
    for (auto& [date, d] : days_) {
      if (!d.dirty) continue;
      writing(file);
      if (d.number) {
        // rewrite() writes the current record: the one read last.
        file.get(d.number);
        checked_write(file);
        files_.APP = d.record;
        file.rewrite();
      } else {
        files_.APP = d.record;
        file.add();
        d.number = file.current();
      }
      checked_write(file);
      d.dirty = false;
    }
  }
  if (forget && !dry_run_) days_.clear();
}

void Importer::event(const std::string& where, const exchange::CalendarItem& item) {
  const std::string line = "line " + std::to_string(item.line);
  const int first = item.first_slot;
  const int last = first + static_cast<int>(item.slots.size()) - 1;
  const std::string when =
      iso_date_text(item.date) + " " + (first >= 1 && first <= 48 ? slot_time(first) : "?");
  if (item.slots.empty() || first < 1 || last > 48 || item.date <= 0) {
    ++tally_.events.dropped;
    say(where, line + ": appointment on " + when + " is outside the day's slots; dropped");
    return;
  }
  CachedDay& d = day(item.date);
  data::AppointRecord& app = d.record;
  bool conflict = false, fills = false;
  for (int k = first; k <= last; ++k) {
    const std::string_view have = data::text(app.DAILY[k]);
    const std::string_view want = trimmed(item.slots[k - first]);
    if (have == want) continue;
    if (have.empty())
      fills = true;
    else
      conflict = true;
  }
  if (conflict) {
    ++tally_.events.dropped;
    say(where, line + ": appointment on " + when +
                   ": its slots hold other text; dropped (nothing is overwritten)");
    return;
  }
  if (!fills) {
    ++tally_.events.there;
    tell(where, line + ": appointment on " + when + " already there");
    return;
  }
  for (int k = first; k <= last; ++k)
    if (data::text(app.DAILY[k]).empty()) data::put(app.DAILY[k], trimmed(item.slots[k - first]));
  d.dirty = true;
  ++tally_.events.added;
  tell(where, line + ": appointment on " + when + " " + shown(trimmed(item.slots.front())) + added());
}

void Importer::todo(const std::string& where, const exchange::CalendarItem& item) {
  const std::string line = "line " + std::to_string(item.line);
  const std::string what = "to-do " + shown(item.task) + " of " + iso_date_text(item.date);
  if (item.date < 0) {
    ++tally_.todos.dropped;
    say(where, line + ": " + what + " has no valid day; dropped");
    return;
  }
  CachedDay& d = day(item.date);
  data::AppointRecord& app = d.record;
  const auto is_free = [&](int i) {
    return data::text(app.PR_1[i]).empty() && data::text(app.CC_1[i]).empty() &&
           data::text(app.PDTL[i]).empty();
  };
  int target = 0;
  for (int i = 1; i <= 16; ++i) {
    if (data::text(app.PR_1[i]) == trimmed(item.priority) &&
        data::text(app.CC_1[i]) == trimmed(item.code) &&
        data::text(app.PDTL[i]) == trimmed(item.task)) {
      ++tally_.todos.there;
      tell(where, line + ": " + what + " already there");
      return;
    }
    if (!target && is_free(i)) target = i;
  }
  if (item.row >= 1 && item.row <= 16 && is_free(item.row)) target = item.row;
  if (!target) {
    ++tally_.todos.dropped;
    say(where, line + ": " + what + ": the day's to-do list is full; dropped");
    return;
  }
  data::put(app.PR_1[target], item.priority);
  data::put(app.CC_1[target], item.code);
  data::put(app.PDTL[target], item.task);
  // As the to-do list does when it stores the list.
  app.TODO_DATE = app.DATE;
  d.dirty = true;
  ++tally_.todos.added;
  tell(where, line + ": " + what + added() + " in row " + std::to_string(target));
}

size_t Importer::day_notes_like(Date date, const std::string& base) {
  KeyedFile& notebook = files_.notebook;
  platform::WithoutMemo no_memo(notebook);
  data::NoteRecord& nte = files_.NTE;
  notebook.clear();
  nte.DATE = date;
  // The notes of no day at no time have no entry in the date key: they are found among all
  // the notes, through the index of type and date.
  std::optional<platform::KeySelection> of_no_day;
  if (date == 0) {
    of_no_day.emplace(notebook, platform::RecordOrder,
                      std::vector<platform::FieldMatch>{{"NOTE_TYPE", "A"}, {"DATE", "", 0, true}});
    notebook.set_start(platform::RecordOrder);
  } else {
    notebook.set_at_buffer(data::NoteKey::KEY_DATE);
  }
  check(notebook);
  size_t count = 0;
  while (read_next(notebook)) {
    if (nte.DATE != date) break;
    if (data::text(nte.NOTE_TYPE) == "A" && exchange::journal_uid(nte) == base) ++count;
  }
  return count;
}

void Importer::day_note(const std::string& where, const exchange::CalendarItem& item) {
  const std::string line = "line " + std::to_string(item.line);
  if (!item.note) {
    ++tally_.notes.dropped;
    say(where, line + ": day note without its text; dropped");
    return;
  }
  const data::NoteRecord& note = *item.note;
  const std::string what =
      "day note " + shown(note.DESCRIPTION) + " of " + iso_date_text(note.DATE);
  // The export numbers the notes of one day and description: base, base-2, base-3 ... The
  // n-th of them is there when the day held n such notes before this import, whatever order
  // the files of a vdir come in. Another program's notes are counted in the order of its file.
  const std::string base = exchange::journal_uid(note);
  const std::pair<Date, std::string> group{note.DATE, base};
  size_t nth = 0;
  if (item.uid == base) {
    nth = 1;
  } else if (item.uid.starts_with(base + "-")) {
    const std::string_view n = std::string_view(item.uid).substr(base.size() + 1);
    size_t v = 0;
    const auto [end, ec] = std::from_chars(n.data(), n.data() + n.size(), v);
    if (ec == std::errc() && end == n.data() + n.size() && v >= 2) nth = v;
  }
  if (!nth) nth = ++foreign_notes_[group];
  size_t held = day_notes_like(note.DATE, base);
  // What this import wrote is visible to it, but was not there before.
  if (!dry_run_) held -= std::min(held, added_notes_[group]);
  if (nth <= held) {
    ++tally_.notes.there;
    tell(where, line + ": " + what + " already there");
    return;
  }
  if (!dry_run_) {
    KeyedFile& file = writing(files_.notebook);
    files_.NTE = note;
    data::put(files_.NTE.NOTE_TYPE, "A");
    file.add();
    checked_write(file);
  }
  ++added_notes_[group];
  ++tally_.notes.added;
  tell(where, line + ": " + what + added());
}

}  // namespace

int import_verb(Args args) {
  Voice voice;
  std::vector<std::string> names;
  bool options_done = false;
  for (std::string_view a : args) {
    if (!options_done && a == "--dry-run") {
      voice.dry_run = true;
    } else if (!options_done && a == "--quiet") {
      voice.quiet = true;
    } else if (!options_done && a == "--") {
      options_done = true;
    } else if (!options_done && a.starts_with("-") && a != "-") {
      throw Failure(2, "corvprt: import: unknown option " + shown_safely(a) +
                           " (corvprt --help lists the verbs)");
    } else {
      names.emplace_back(a);
    }
  }
  if (names.empty())
    throw Failure(2, "corvprt: import needs a file or directory (corvprt --help lists the verbs)");
  // A FIFO or a device is refused before the data files are opened: reading one could wait
  // for ever, with the directory held.
  bool ok = true;
  std::vector<std::string> files;
  for (const std::string& name : names) {
    struct stat st {};
    if (::stat(name.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
      std::cerr << "corvprt: " << shown_safely(name) << ": " << not_a_file(st.st_mode) << '\n';
      ok = false;
    } else {
      files.push_back(name);
    }
  }
  if (files.empty()) return 1;
  Importer importer(voice);
  for (const std::string& name : files) ok = importer.import_name(name) && ok;
  return ok ? 0 : 1;
}

}  // namespace corvane::corvprt
