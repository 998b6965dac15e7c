// Failures of positioning and reading in order: the disk failing under a read, and a key
// entry whose record is gone. Each sets the error code, then calls the fatal report with the
// operation's name; without a report the error code is all there is.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "../temp_dir.h"
#include "platform/files/storage.h"
#include "platform/files/storage_vfs.h"
#include "storage_people.h"

namespace corvane::platform {
namespace {

using testing::KEY_NAME;
using testing::Person;
const FileSpec& kSpec = testing::kPeopleByName;

struct Report {
  std::string operation;
  int code;
  std::string text;
};

// A file of three people, opened through the faulty VFS, with a report that records.
struct Fixture {
  corvane::testing::TempDir dir;
  Person rec{};
  KeyedFile file{kSpec, dir.path, &rec};
  std::vector<Report> reports;
  Fixture() {
    fault_vfs::reset();
    file.use_vfs(fault_vfs::install());
    file.create();
    EXPECT_EQ(file.error_code(), 0) << file.error_text();
    for (const char* name : {"ANN", "BOB", "CY"}) {
      file.clear();
      std::memcpy(rec.NAME, name, std::strlen(name));
      file.add();
    }
    file.on_fatal([this](std::string_view op, int code, std::string_view text) {
      reports.push_back({std::string(op), code, std::string(text)});
    });
  }
  ~Fixture() { fault_vfs::reset(); }
};

struct Case {
  const char* what;
  std::function<void(KeyedFile&, Person&)> op;
  std::string_view operation;  // empty: an ordinary error, no report
};

const Case kReadCases[] = {
    {"set_at_buffer",
     [](KeyedFile& f, Person& r) {
       std::memcpy(r.NAME, "B   ", 4);
       f.set_at_buffer(KEY_NAME);
     },
     fatal_op::Set},
    {"set_at",
     [](KeyedFile& f, Person& r) {
       std::memcpy(r.NAME, "BOB ", 4);
       f.set_at(KEY_NAME, 2);
     },
     fatal_op::Set},
    {"set_at in record order", [](KeyedFile& f, Person&) { f.set_at(RecordOrder, 2); },
     fatal_op::Set},
    {"next", [](KeyedFile& f, Person&) { f.next(); }, fatal_op::Next},
    {"eof", [](KeyedFile& f, Person&) { EXPECT_TRUE(f.eof()); }, fatal_op::Next},
    {"previous", [](KeyedFile& f, Person&) { f.previous(); }, fatal_op::Previous},
    {"bof", [](KeyedFile& f, Person&) { EXPECT_TRUE(f.bof()); }, fatal_op::Previous},
    {"get by record number", [](KeyedFile& f, Person&) { f.get(2); }, {}},
    {"get by key",
     [](KeyedFile& f, Person& r) {
       std::memcpy(r.NAME, "BOB ", 4);
       f.get_by_key(KEY_NAME);
     },
     {}},
};

TEST(StorageFatal, AFailingDiskUnderAReadSetsTheErrorThenReportsTheOperation) {
  for (const Case& c : kReadCases) {
    Fixture fx;
    fx.file.clear();
    fx.file.set_start(KEY_NAME);
    fault_vfs::fail_read_at(1, true);
    c.op(fx.file, fx.rec);
    ASSERT_TRUE(fault_vfs::failed()) << c.what << ": no read reached the disk";
    fault_vfs::reset();
    EXPECT_EQ(fx.file.error_code(), err::CriticalErrorAbort) << c.what;
    EXPECT_EQ(fx.file.error_text(), "CRITICAL ERROR ABORT") << c.what;
    if (c.operation.empty()) {
      EXPECT_TRUE(fx.reports.empty()) << c.what << ": reported " << fx.reports[0].operation;
      continue;
    }
    ASSERT_EQ(fx.reports.size(), 1u) << c.what;
    EXPECT_EQ(fx.reports[0].operation, c.operation) << c.what;
    EXPECT_EQ(fx.reports[0].code, err::CriticalErrorAbort) << c.what;
    EXPECT_EQ(fx.reports[0].text, "CRITICAL ERROR ABORT") << c.what;
  }
}

TEST(StorageFatal, WithoutAReportTheErrorStaysAndTheEndsAnswerTrue) {
  Fixture fx;
  fx.file.on_fatal(nullptr);
  fx.file.set_start(KEY_NAME);
  fault_vfs::fail_read_at(1, true);
  EXPECT_TRUE(fx.file.eof());
  EXPECT_EQ(fx.file.error_code(), err::CriticalErrorAbort);
  fx.file.clear();
  EXPECT_TRUE(fx.file.bof());
  EXPECT_EQ(fx.file.error_code(), err::CriticalErrorAbort);
  fx.file.next();
  EXPECT_EQ(fx.file.error_code(), err::CriticalErrorAbort);
  fault_vfs::reset();
  EXPECT_TRUE(fx.reports.empty());
}

// The program's report throws to end the run; the file must be whole afterwards.
TEST(StorageFatal, AReportThatThrowsLeavesTheFileReadable) {
  struct Halt {};
  Fixture fx;
  fx.file.on_fatal([](std::string_view, int, std::string_view) { throw Halt{}; });
  fx.file.set_start(KEY_NAME);
  fx.file.next();  // ANN
  fault_vfs::fail_read_at(1, false);
  EXPECT_THROW((void)fx.file.eof(), Halt);
  fault_vfs::reset();
  fx.file.next();
  EXPECT_EQ(fx.file.error_code(), 0);
  EXPECT_EQ(fx.file.current(), 2) << "the read goes on after the record read before the failure";
}

TEST(StorageFatal, EndOfFileIsAnOrdinaryErrorAndReportsNothing) {
  Fixture fx;
  fx.file.set_start(KEY_NAME);
  for (int i = 0; i < 3; ++i) fx.file.next();
  EXPECT_TRUE(fx.file.eof());
  fx.file.next();
  EXPECT_EQ(fx.file.error_code(), err::EndOfFile);
  fx.file.set_start(KEY_NAME);
  for (int i = 0; i < 4; ++i) fx.file.previous();
  EXPECT_EQ(fx.file.error_code(), err::EndOfFile);
  EXPECT_TRUE(fx.reports.empty());
}

// A key entry whose record has gone (the data file changed behind the program's back):
// the read cannot go on, and says so as the key file's fault.
TEST(StorageFatal, AKeyEntryWithoutItsRecordIsReportedByTheRead) {
  for (bool forward : {true, false}) {
    Fixture fx;
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((fx.dir.path / "PEOPLE.DAT").c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "DELETE FROM records WHERE RECNO = 2", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    std::memcpy(fx.rec.NAME, "BOB ", 4);
    fx.file.set_at(KEY_NAME, 2);
    ASSERT_EQ(fx.file.error_code(), 0);
    if (forward)
      fx.file.next();
    else
      fx.file.previous();
    EXPECT_EQ(fx.file.error_code(), err::InvalidKeyFile);
    ASSERT_EQ(fx.reports.size(), 1u);
    EXPECT_EQ(fx.reports[0].operation, forward ? fatal_op::Next : fatal_op::Previous);
    EXPECT_EQ(fx.reports[0].text, "INVALID KEY FILE");
  }
}

// set_start refuses a key the file does not have as set_at does.
TEST(StorageFatal, AKeyTheFileDoesNotHaveIsRefusedByEveryPositioning) {
  Fixture fx;
  for (Key bad : {Key{1}, Key{7}, Key{-2}}) {
    const std::pair<const char*, std::function<void()>> ops[] = {
        {"set_start", [&] { fx.file.set_start(bad); }},
        {"set_at_buffer", [&] { fx.file.set_at_buffer(bad); }},
        {"set_at", [&] { fx.file.set_at(bad, 1); }},
        {"get_by_key", [&] { fx.file.get_by_key(bad); }},
    };
    for (auto& [name, op] : ops) {
      fx.file.clear();
      op();
      EXPECT_EQ(fx.file.error_code(), err::InvalidKeyFile) << name << " key " << bad.index;
    }
  }
  EXPECT_TRUE(fx.reports.empty());
  fx.file.set_start(KEY_NAME);  // and the file still reads from a good key
  fx.file.next();
  EXPECT_EQ(fx.file.current(), 1);
}

}  // namespace
}  // namespace corvane::platform
