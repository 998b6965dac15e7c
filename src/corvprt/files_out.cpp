#include "corvprt/files_out.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <set>
#include <streambuf>
#include <system_error>
#include <utility>

#include "corvprt/data_dir.h"
#include "corvprt/export.h"

namespace corvane::corvprt {

namespace fs = std::filesystem;

namespace {

std::string error_text(int e) {
  return std::strerror(e);
}



const char* const kListHead =
    "# The files corvprt export wrote here. The next export removes those of\n"
    "# entries that are gone; it never touches a file not listed here.\n";

uint64_t name_hash(std::string_view name) {
  uint64_t h = 0xcbf29ce484222325ULL;
  for (unsigned char c : name) {
    h ^= c;
    h *= 0x100000001b3ULL;
  }
  return h;
}

// A name the list may hold: a plain file of the directory itself, as the writer makes them.
bool plain_name(std::string_view name) {
  if (name.empty() || name.size() > 255 || name.front() == '.' || name.front() == '#')
    return false;
  return std::none_of(name.begin(), name.end(), [](char c) {
    return c == '/' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
  });
}

// Makes a new file for writing beside the others in dir, named after `name` and hidden
// (".NAME.part", then ".NAME.part-2" ... while a name is taken): never an existing file, and
// never through a link that is there already. Returns the descriptor (and the path in
// made), or -1 with errno set.
int create_beside(const fs::path& dir, const std::string& name, fs::path& made) {
  for (int n = 1; n <= 64; ++n) {
    made = dir / ("." + name + ".part" + (n == 1 ? std::string() : "-" + std::to_string(n)));
    const int fd =
        ::open(made.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

}  // namespace

int write_fully(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? errno : ENOSPC;
    text.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

// ---------------------------------------------------------------- WholeFile

// The buffered stream over the temporary file's descriptor; a failed write fails the stream
// and remembers why.
struct WholeFile::Stream : std::streambuf {
  explicit Stream(int descriptor) : fd(descriptor), os(this) {
    setp(buffer, buffer + sizeof buffer);
  }
  ~Stream() override {
    if (fd >= 0) ::close(fd);
  }
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  bool drain() {
    if (error == 0 && pptr() > pbase())
      error = write_fully(fd, std::string_view(pbase(), static_cast<size_t>(pptr() - pbase())));
    setp(buffer, buffer + sizeof buffer);
    return error == 0;
  }
  int overflow(int c) override {
    if (!drain()) return traits_type::eof();
    if (c != traits_type::eof()) {
      *pptr() = static_cast<char>(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    if (n > epptr() - pptr()) {
      if (!drain()) return 0;
      if (n >= static_cast<std::streamsize>(sizeof buffer)) {
        error = write_fully(fd, std::string_view(s, static_cast<size_t>(n)));
        return error == 0 ? n : 0;
      }
    }
    std::memcpy(pptr(), s, static_cast<size_t>(n));
    pbump(static_cast<int>(n));
    return n;
  }
  int sync() override { return drain() ? 0 : -1; }

  int fd;
  int error = 0;
  char buffer[1 << 16];
  std::ostream os;
};

namespace {

// The file that writing to path replaces: path, or where the link it is leads. Throws Failure
// (naming it `shown`) when that is not a regular file (a FIFO, a device, a directory), or a
// link that leads nowhere; a file not there yet is fine.
fs::path replaced_file(const fs::path& path, const std::string& shown) {
  fs::path real = path;
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    // The rest of the program keeps a link and writes where it leads; a link that leads
    // nowhere is a file on a disk that is not there just now, never a place for a new one.
    std::error_code ec;
    const fs::path to = fs::canonical(path, ec);
    if (ec)
      throw Failure(1, "corvprt: " + shown + " is a link to " +
                           fs::read_symlink(path, ec).string() + ", which cannot be reached");
    real = to;
  }
  if (::stat(real.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
    throw Failure(1, "corvprt: " + shown + " is not a regular file" +
                         (S_ISDIR(st.st_mode) ? " but a directory" : "") +
                         "; export to a file name");
  return real;
}

}  // namespace

WholeFile::WholeFile(const fs::path& path, std::string shown)
    : real_(replaced_file(path, shown)), shown_(std::move(shown)) {}

WholeFile::~WholeFile() {
  out_.reset();
  if (!temp_.empty() && !committed_) ::unlink(temp_.c_str());
}

std::ostream& WholeFile::open() {
  const fs::path dir = real_.has_parent_path() ? real_.parent_path() : fs::path(".");
  const int fd = create_beside(dir, real_.filename().string(), temp_);
  if (fd < 0) {
    const int e = errno;
    temp_.clear();
    throw Failure(1, "corvprt: cannot write " + shown_ + ": " + error_text(e));
  }
  // A file replaced keeps who may read it: a private address book stays private.
  struct stat st;
  if (::stat(real_.c_str(), &st) == 0)
    [[maybe_unused]] const int ignored = ::fchmod(fd, st.st_mode & 07777);
  out_ = std::make_unique<Stream>(fd);
  return out_->os;
}

bool WholeFile::failed() const {
  return out_ && (out_->error != 0 || !out_->os);
}

void WholeFile::commit() {
  out_->os.flush();
  int e = out_->error;
  if (e == 0 && ::fsync(out_->fd) != 0) e = errno;
  if (e == 0 && ::close(std::exchange(out_->fd, -1)) != 0) e = errno;
  if (e != 0 || !out_->os) throw Failure(1, "corvprt: writing " + shown_ + " failed: " + error_text(e ? e : EIO) +
                         "; the file is as it was");
  if (::rename(temp_.c_str(), real_.c_str()) != 0)
    throw Failure(1, "corvprt: cannot write " + shown_ + ": " + error_text(errno));
  committed_ = true;
}

void export_to(const std::string& target, const std::function<void(const OpenOut&)>& write_all) {
  if (target == "-") {
    write_all([]() -> std::ostream& { return std::cout; });
    return;
  }
  if (is_data_file(".", target))
    throw Failure(1, "corvprt: " + target + " is a data file; export to another name");
  WholeFile file(target, target);
  try {
    write_all([&]() -> std::ostream& { return file.open(); });
  } catch (const Failure&) {
    // The export saw its stream fail: say why, and that nothing was replaced.
    if (file.failed()) file.commit();
    throw;
  }
  file.commit();
}

// ---------------------------------------------------------------- VdirWriter

VdirWriter::VdirWriter(fs::path target, std::string extension)
    : target_(std::move(target)), extension_(std::move(extension)) {}

VdirWriter::~VdirWriter() {
  if (!list_ || finished_) return;
  // The export failed part way: every name listed before, and those written meanwhile, stay
  // listed, so that none of them is left for ever once its item is gone.
  try {
    each_listed([&](const std::string& name) { *list_out_ << name << '\n'; });
    list_->commit();
  } catch (...) {
  }
}

void VdirWriter::check_target() const {
  struct stat st;
  if (::stat(target_.c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
    throw Failure(1, "corvprt: " + target_.string() + " is not a directory");
}

void VdirWriter::make_directory() {
  check_target();
  std::error_code ec;
  fs::create_directories(target_, ec);
  if (ec || !fs::is_directory(target_))
    throw Failure(1, "corvprt: cannot create " + target_.string() + ": " + ec.message());
  list_ = std::make_unique<WholeFile>(target_ / kListName, (target_ / kListName).string());
  list_out_ = &list_->open();
  *list_out_ << kListHead;
}

void VdirWriter::write(const std::string& uid, std::initializer_list<std::string_view> parts) {
  const std::string name = uid + extension_;
  const fs::path final_path = target_ / name;
  fs::path temp_path;
  const int fd = create_beside(target_, name, temp_path);
  if (fd < 0) throw Failure(1, "corvprt: cannot write " + final_path.string() + ": " +
                                   error_text(errno));
  int e = 0;
  for (std::string_view p : parts)
    if (e == 0) e = write_fully(fd, p);
  if (::close(fd) != 0 && e == 0) e = errno;
  if (e == 0 && ::rename(temp_path.c_str(), final_path.c_str()) != 0) e = errno;
  if (e != 0) {
    ::unlink(temp_path.c_str());
    throw Failure(1, "corvprt: cannot write " + final_path.string() + ": " + error_text(e));
  }
  // Listed once in place: a name on the list is always a file this program wrote.
  *list_out_ << name << '\n';
  written_.push_back(name_hash(name));
}

void VdirWriter::each_listed(const std::function<void(const std::string&)>& each) const {
  const fs::path path = target_ / kListName;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return;
  }
  // Line by line, so that a long list is never held whole.
  std::string line;
  char buf[1 << 16];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) {
    for (ssize_t i = 0; i < n; ++i) {
      if (buf[i] != '\n') {
        if (line.size() <= 256) line += buf[i];
        continue;
      }
      if (plain_name(line)) each(line);
      line.clear();
    }
  }
  if (plain_name(line)) each(line);
  ::close(fd);
}

void VdirWriter::finish() {
  std::sort(written_.begin(), written_.end());
  std::set<std::string> stale, others;
  each_listed([&](const std::string& name) {
    if (!name.ends_with(extension_)) {
      // Another kind of export into the same directory: its names are its own.
      others.insert(name);
      return;
    }
    // Only a file (or a link, which removing leaves its target alone) that is still there.
    struct stat st;
    if (!std::binary_search(written_.begin(), written_.end(), name_hash(name)) &&
        ::lstat((target_ / name).c_str(), &st) == 0 &&
        (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)))
      stale.insert(name);
  });
  for (const std::string& name : others) *list_out_ << name << '\n';
  if (stale.empty()) {
    list_->commit();
    finished_ = true;
    return;
  }
  // Listed until they are gone: killed while removing them, the next export goes on.
  for (const std::string& name : stale) *list_out_ << name << '\n';
  list_->commit();
  finished_ = true;
  // The new items on the disk before the old ones go.
  if (const int dir = ::open(target_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    ::syncfs(dir);
    ::close(dir);
  }
  for (const std::string& name : stale) ::unlink((target_ / name).c_str());

  WholeFile list(target_ / kListName, (target_ / kListName).string());
  std::ostream& out = list.open();
  out << kListHead;
  each_listed([&](const std::string& name) {
    if (!stale.count(name)) out << name << '\n';
  });
  list.commit();
}

}  // namespace corvane::corvprt
