// A data file as the program may find it on disk: CONTACT.DAT or NOTEBOOK.DAT (the memo's
// file) with or without its key file, opened as the program's start-up opens it (a key
// file that must be rebuilt is rebuilt), then read a little in every order.
//
// The first byte says what the rest is:
//   bit 0: 0 the rest is the data file's bytes, 1 the rest is SQL that someone with the
//          sqlite3 shell runs on a good data file (key file attached as "keys")
//   bit 1: 0 no key file, 1 the good file's key file beside it
//   bit 2: 0 the contact file, 1 the notebook
// The SQL form reaches what bytes alone rarely do: a file of the right shape holding values
// of the wrong type, size or encoding, record numbers out of range, keys out of step.
//
// What must hold: no crash, no write outside the record buffer, and reading in record
// order meets record numbers in increasing order, each of them reading that same record (a
// record number that does not fit in 32 bits would come back as another record's, and a
// rewrite would land there).
#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <string_view>

#include "data/records.h"
#include "fuzz_dir.h"
#include "platform/files/errors.h"
#include "platform/files/storage.h"

namespace {

namespace cp = corvane::platform;
namespace fs = std::filesystem;
using corvane::data::ContactRecord;
using corvane::data::NoteRecord;

[[noreturn]] void fail(const char* what, long long a, long long b) {
  std::fprintf(stderr, "%s (%lld, %lld)\n", what, a, b);
  std::abort();
}

std::string read_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_bytes(const fs::path& p, std::string_view bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

struct Template {
  std::string data, keys;
};

void put(char* field, size_t width, std::string_view text) {
  std::memset(field, ' ', width);
  std::memcpy(field, text.data(), std::min(width, text.size()));
}

// A good file with a few records, made once per run with the program's own storage.
Template make_template(const cp::FileSpec& spec) {
  const fs::path dir = corvane::fuzz::scratch_dir() / (std::string("template-") + spec.stem);
  fs::create_directories(dir);
  auto buffer = std::make_unique<unsigned char[]>(spec.record_size);
  cp::KeyedFile f(spec, dir, buffer.get());
  f.create();
  if (f.error_code() != 0) fail("cannot create the template file", f.error_code(), 0);
  const char* names[] = {"Ada Lovelace", "charles babbage", "Grace Hopper", ""};
  for (int i = 0; i < 4; ++i) {
    f.clear();
    if (&spec == &corvane::data::kContactSpec) {
      auto* con = reinterpret_cast<ContactRecord*>(buffer.get());
      put(con->NAME, sizeof con->NAME, names[i]);
      put(con->COMPANY, sizeof con->COMPANY, i % 2 ? "Analytical \x82ngines" : "");
      con->NEXT_CALLD = 80000 + i;
      con->ZIP = 12345 * i;
      con->H_PHONE = 5551234567LL + i;
    } else {
      auto* nte = reinterpret_cast<NoteRecord*>(buffer.get());
      nte->DATE = 80000 + i;
      put(nte->NAME, sizeof nte->NAME, names[i]);
      put(nte->NOTE_TYPE, sizeof nte->NOTE_TYPE, i % 2 ? "C" : "G");
      put(nte->NOTES, corvane::data::kMemoLine, "first line of the memo");
      put(nte->NOTES + corvane::data::kMemoLine * 2, corvane::data::kMemoLine, "third");
    }
    f.add();
    if (f.error_code() != 0) fail("cannot add to the template file", f.error_code(), i);
  }
  f.close();
  return {read_bytes(f.data_path()), read_bytes(f.key_path())};
}

const Template& template_for(bool notebook) {
  static const Template contact = make_template(corvane::data::kContactSpec);
  static const Template notes = make_template(corvane::data::kNotebookSpec);
  return notebook ? notes : contact;
}

// Someone's SQL, bounded: no other files, no endless queries, no huge values. printf and
// format are left out because a wide field ('%.2000000000c') runs long inside one call,
// where no limit or progress check reaches.
int refuse_other_files(void*, int action, const char*, const char* arg2, const char*, const char*) {
  if (action == SQLITE_ATTACH || action == SQLITE_DETACH) return SQLITE_DENY;
  if (action == SQLITE_FUNCTION && arg2 != nullptr &&
      (sqlite3_stricmp(arg2, "printf") == 0 || sqlite3_stricmp(arg2, "format") == 0))
    return SQLITE_DENY;
  return SQLITE_OK;
}

void run_sql(const fs::path& data, bool with_keys, const fs::path& keys, std::string_view sql) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(data.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return;
  }
  if (with_keys) {
    const std::string attach = "ATTACH DATABASE '" + keys.string() + "' AS keys";
    sqlite3_exec(db, attach.c_str(), nullptr, nullptr, nullptr);
  }
  sqlite3_limit(db, SQLITE_LIMIT_LENGTH, 1 << 20);
  sqlite3_limit(db, SQLITE_LIMIT_SQL_LENGTH, 1 << 16);
  sqlite3_set_authorizer(db, refuse_other_files, nullptr);
  int steps = 0;
  sqlite3_progress_handler(
      db, 1000, [](void* n) { return ++*static_cast<int*>(n) > 200 ? 1 : 0; }, &steps);
  const std::string text(sql);
  sqlite3_exec(db, text.c_str(), nullptr, nullptr, nullptr);
  sqlite3_close(db);
}

// Reads a few entries forwards and back in the given order.
void walk(cp::KeyedFile& f, const unsigned char* buffer, cp::Key key) {
  const cp::FileSpec& spec = f.spec();
  f.set_start(key);
  int64_t last = std::numeric_limits<int64_t>::min();
  for (int i = 0; i < 12; ++i) {
    f.next();
    if (f.error_code() != 0) break;
    if (key == cp::RecordOrder) {
      if (f.current() <= last) fail("record order went backwards", last, f.current());
      last = f.current();
      // The record just read is the one its number reads.
      const std::string read(reinterpret_cast<const char*>(buffer), spec.record_size);
      f.get(f.current());
      if (f.error_code() != 0)
        fail("the record just read is not there", f.current(), f.error_code());
      if (std::memcmp(read.data(), buffer, spec.record_size) != 0)
        fail("the record just read reads back otherwise", f.current(), 0);
    }
  }
  (void)f.eof();
  for (int i = 0; i < 3; ++i) f.previous();
  f.skip_back();
  f.next();
  if (f.current() != 0) f.get(f.current());
  if (key != cp::RecordOrder) {
    f.get_by_key(key);
    f.set_at_buffer(key);
    f.next();
    (void)f.bof();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool sql = data[0] & 1, with_keys = data[0] & 2, notebook = data[0] & 4;
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const cp::FileSpec& spec = notebook ? corvane::data::kNotebookSpec : corvane::data::kContactSpec;
  const Template& good = template_for(notebook);

  const fs::path dir = corvane::fuzz::scratch_dir() / "run";
  std::error_code ec;
  fs::remove_all(dir, ec);
  fs::create_directories(dir);
  const fs::path dat = dir / (std::string(spec.stem) + ".DAT");
  const fs::path key = dir / (std::string(spec.stem) + ".KEY");
  if (sql) {
    write_bytes(dat, good.data);
    write_bytes(key, good.keys);
    run_sql(dat, with_keys, key, rest);
    if (!with_keys) fs::remove(key, ec);
  } else {
    write_bytes(dat, rest);
    if (with_keys) write_bytes(key, good.keys);
  }

  // Exactly the record's size, so that a write past its end is caught.
  auto buffer = std::make_unique<unsigned char[]>(spec.record_size);
  cp::KeyedFile f(spec, dir, buffer.get());
  f.open();
  if (f.error_code() == cp::err::KeyFileMustBeRebuilt) f.rebuild_keys();
  if (!f.is_open()) return 0;
  walk(f, buffer.get(), cp::RecordOrder);
  for (int k = 0; k < static_cast<int>(spec.keys.size()); ++k) walk(f, buffer.get(), cp::Key{k});
  f.close();
  return 0;
}
