#include "corvprt/export.h"

#include <functional>
#include <string>
#include <system_error>

#include "corvprt/data_dir.h"
#include "corvprt/files_out.h"
#include "corvprt/imported_details.h"
#include "data/records.h"
#include "exchange/vcard.h"

namespace corvane::corvprt {

namespace fs = std::filesystem;

namespace {

// Once the data files are open, calls start, then write(card, uid) for each contact in name
// key order. Nothing is made outside before the data proved readable, so a run in the wrong
// directory leaves no empty export behind.
size_t each_card(const fs::path& dir, const std::function<void()>& start,
                 const std::function<void(const std::string&, const std::string&)>& write) {
  data::Files files(dir);
  open_for_reading(files.contact);
  open_for_reading(files.control);
  open_for_reading(files.notebook);
  const ImportedDetails details(files);
  start();

  // The control file holds one record; without it the fields go out unlabelled.
  files.control.get(1);
  check(files.control);
  const exchange::UserLabels labels =
      files.control.error_code() == 0 ? exchange::user_labels(files.CTL) : exchange::UserLabels{};

  exchange::UidAssigner uids;
  size_t count = 0;
  each_contact(files, data::ContactKey::KEY_NAME, [&] {
    const std::string uid = uids.next(files.CON);
    write(exchange::to_vcard(files.CON, labels, uid, details.of(files.CON)), uid);
    ++count;
  });
  return count;
}

}  // namespace

size_t export_vcard(const fs::path& dir, const std::function<std::ostream&()>& open_out) {
  std::ostream* out = nullptr;
  // The cards go out some together, in writes of this size or a little more, rather than
  // one small write each (a card is some hundred bytes, and a file of them many megabytes).
  constexpr size_t kWriteAtLeast = 64 * 1024;
  std::string pending;
  const auto write_pending = [&] {
    out->write(pending.data(), static_cast<std::streamsize>(pending.size()));
    pending.clear();
    if (!*out) throw Failure(1, "corvprt: writing the cards failed");
  };
  const size_t count = each_card(
      dir, [&] { out = &open_out(); },
      [&](const std::string& card, const std::string&) {
        pending += card;
        if (pending.size() >= kWriteAtLeast) write_pending();
      });
  write_pending();
  out->flush();
  if (!*out) throw Failure(1, "corvprt: writing the cards failed");
  return count;
}

size_t export_vdir(const fs::path& dir, const fs::path& target) {
  VdirWriter vdir(target, ".vcf");
  vdir.check_target();
  const size_t count = each_card(
      dir, [&] { vdir.make_directory(); },
      [&](const std::string& card, const std::string& uid) { vdir.write(uid, {card}); });
  vdir.finish();
  return count;
}

bool is_data_file(const fs::path& dir, const fs::path& path) {
  std::error_code ec;
  for (const char* name : {"CONTACT.DAT", "CONTACT.KEY", "NOTEBOOK.DAT", "NOTEBOOK.KEY",
                           "APPOINT.DAT", "APPOINT.KEY", "CONTROL.DAT"}) {
    if (fs::equivalent(dir / name, path, ec)) return true;
  }
  return false;
}

}  // namespace corvane::corvprt
