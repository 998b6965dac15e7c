#include "corvprt/data_dir.h"

#include <vector>

#include "data/open_note.h"
#include "platform/files/errors.h"

namespace corvane::corvprt {

namespace {

std::string file_name(const platform::KeyedFile& file) {
  return file.data_path().filename().string();
}

// A read-only reader cannot play back a write cut short; a writer can, and the first to
// open the files does.
std::string unfinished_write(std::string_view name) {
  return "corvprt: " + std::string(name) + " has an unfinished write; start corvane once to finish it";
}

void install_fatal_report(platform::KeyedFile& file) {
  // A read that fails on the disk (not at the end) must not pass for a short report.
  file.on_fatal([name = file_name(file), reader = file.read_only()](
                    std::string_view op, int err, std::string_view text) {
    // A reader's read refused as a write: a writer killed since the file was opened left a
    // journal, and a running copy holds the directory, so the reader may not play it back.
    if (reader && err == platform::err::FileOpenedReadOnly) throw Failure(1, unfinished_write(name));
    throw Failure(1, "corvprt: " + name + ": " + std::string(op) + ": " + std::to_string(err) +
                         " " + std::string(text));
  });
}

}  // namespace

std::string cannot_open(const platform::KeyedFile& file) {
  return "corvprt: " + data::open_failure_note(file, data::Opener::Reporter);
}

void open_for_reading(platform::KeyedFile& file) {
  file.open_read_only();
  // A program writing the file stopped in the middle (killed, or the machine went down): a
  // reader cannot roll its write back, a writer can, and does so here when no running copy
  // holds the directory, so that a scheduled agenda does not wait for corvane to start.
  if (file.error_code() == platform::err::FileOpenedReadOnly) {
    file.finish_unfinished_write();
    if (file.error_code() != 0) throw Failure(1, unfinished_write(file_name(file)));
    file.open_read_only();
  }
  if (file.error_code() == 0) return install_fatal_report(file);
  throw Failure(1, cannot_open(file));
}

bool read_next(platform::KeyedFile& file) {
  file.next();
  if (file.error_code() == platform::err::EndOfFile) return false;
  check(file);
  return true;
}

void each_contact(data::Files& files, platform::Key key, const std::function<void()>& each) {
  platform::KeyedFile& contact = files.contact;
  contact.set_start(key);
  while (read_next(contact)) each();
  // The selection spares reading the contacts the key holds; each is still tested.
  std::vector<platform::FieldMatch> left_out;
  if (key == data::ContactKey::KEY_DATE)
    left_out = {{.field = "NEXT_CALLD", .is_number = true},
                {.field = "NEXT_CALLT", .is_number = true}};
  else
    left_out = {{.field = key == data::ContactKey::KEY_NAME ? "NAME" : "COMPANY"}};
  const platform::KeySelection only(contact, platform::RecordOrder, left_out);
  contact.set_start(platform::RecordOrder);
  while (read_next(contact))
    if (platform::key_value(data::kContactSpec, key.index, &files.CON).empty()) each();
}

void check(const platform::KeyedFile& file) {
  const int code = file.error_code();
  if (code == 0 || code == platform::err::EndOfFile || code == platform::err::RecordNotFound)
    return;
  throw Failure(1, "corvprt: " + file_name(file) + ": " + std::to_string(code) + " " +
                       std::string(file.error_text()));
}

std::string in_use_message(const data::Files& files, std::string_view verb) {
  const long pid = files.lock.holder();
  return "corvprt: the data files are in use by corvane" +
         (pid > 0 ? " (process " + std::to_string(pid) + ")" : std::string()) + "; leave it and " +
         std::string(verb) + " again";
}

exchange::UserLabels read_user_labels(data::Files& files) {
  exchange::UserLabels labels;
  files.control.open_read_only();
  if (files.control.error_code() == 0) {
    files.control.get(1);
    if (files.control.error_code() == 0) labels = exchange::user_labels(files.CTL);
    files.control.close();
  }
  return labels;
}

std::vector<int32_t> contact_notes(data::Files& files, std::string_view name,
                                   std::string_view company, std::string_view description) {
  platform::KeyedFile& notebook = files.notebook;
  const data::NoteRecord& nte = files.NTE;
  const std::vector<platform::FieldMatch> match = {{"NOTE_TYPE", "C"},
                                                   {"NAME", std::string(name)},
                                                   {"COMPANY", std::string(company)},
                                                   {"DESCRIPTION", std::string(description)}};
  std::vector<int32_t> found;
  const bool any = notebook.first_record_with(match) != 0;
  check(notebook);
  if (!any) return found;
  const platform::KeySelection only(notebook, platform::RecordOrder, match);
  notebook.set_start(platform::RecordOrder);
  check(notebook);
  while (read_next(notebook))
    if (data::text(nte.NOTE_TYPE) == "C" && data::text(nte.NAME) == name &&
        data::text(nte.COMPANY) == company && data::text(nte.DESCRIPTION) == description)
      found.push_back(notebook.current());
  return found;
}

void make_contact_note(data::Files& files, std::string_view name, std::string_view company,
                       std::string_view description, std::string_view memo,
                       platform::Clock& clock) {
  data::NoteRecord& nte = files.NTE;
  files.notebook.clear();
  data::put(nte.NOTE_TYPE, "C");
  data::put(nte.NAME, name);
  data::put(nte.COMPANY, company);
  data::put(nte.DESCRIPTION, description);
  nte.DATE = clock.today();
  nte.TIME = clock.now();
  data::put(nte.NOTES, memo);
}

}  // namespace corvane::corvprt
