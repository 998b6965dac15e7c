// corvprt sync through a real CardDAV server: Radicale on 127.0.0.1 (a free port, a storage
// of its own, no authentication), and vdirsyncer carrying each of two data directories'
// vdirs to it, as two machines would, plus a third vdir standing for a phone. A contact made
// on A reaches B, a phone changed on B comes back to A, a delete goes both ways, and the
// phone's card keeps its e-mail, photo and X-properties on the server after A changed it.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "exchange/vcard.h"
#include "sync_server.h"

namespace corvane::testing {
namespace {

namespace fs = std::filesystem;

void add_person(data::Files& f, const std::string& name, int64_t work) {
  f.contact.clear();
  data::put(f.CON.NAME, name);
  f.CON.W_PHONE = work;
  f.contact.add();
  ASSERT_EQ(f.contact.error_code(), 0);
}

void edit(const fs::path& dir, const std::function<void(data::Files&)>& change) {
  data::Files files(dir);
  files.contact.open();
  ASSERT_EQ(files.contact.error_code(), 0);
  change(files);
  files.close_all();
}

void set_phone(const fs::path& dir, const std::string& name, int64_t work) {
  edit(dir, [&](data::Files& f) {
    const int32_t at = f.contact.first_record_with({{"NAME", name}});
    ASSERT_NE(at, 0) << name;
    f.contact.get(at);
    f.CON.W_PHONE = work;
    f.contact.rewrite();
    ASSERT_EQ(f.contact.error_code(), 0);
  });
}

std::string people(const fs::path& dir) {
  std::vector<std::string> out;
  data::Files files(dir);
  files.contact.open_read_only();
  EXPECT_EQ(files.contact.error_code(), 0);
  files.contact.set_start(platform::RecordOrder);
  for (files.contact.next(); files.contact.error_code() == 0; files.contact.next())
    out.push_back(std::string(data::text(files.CON.NAME)) + " " + std::to_string(files.CON.W_PHONE));
  std::sort(out.begin(), out.end());
  std::string s;
  for (const auto& p : out) s += p + "\n";
  return s;
}

TEST(CorvprtSyncServer, TwoMachinesAndAPhoneAgreeThroughRadicaleAndVdirsyncer) {
  if (!installed("radicale") || !installed("vdirsyncer"))
    GTEST_SKIP() << "radicale or vdirsyncer is not installed (./test installs both)";
  Radicale server;
  ASSERT_TRUE(server.wait_ready()) << read_all(server.store.path / "radicale.log");
  Machine a(server), b(server), phone(server);
  // Zed stays throughout: a side emptied whole is refused (tested beside the rules).
  make_data_dir(a.data.path, [](data::Files& f) {
    add_person(f, "Alice", 2125550101);
    add_person(f, "Zed", 3125550100);
  });
  make_data_dir(b.data.path);
  for (Machine* m : {&a, &b, &phone}) {
    const CommandRun d = m->vdirsyncer("discover");
    ASSERT_EQ(d.code, 0) << d.out << d.err;
  }

  // Made on A, it reaches B.
  a.round();
  b.round();
  EXPECT_EQ(people(b.data.path), "Alice 2125550101\nZed 3125550100\n");

  // A phone changed on B comes back to A.
  set_phone(b.data.path, "Alice", 2125559999);
  b.round();
  a.round();
  EXPECT_EQ(people(a.data.path), "Alice 2125559999\nZed 3125550100\n");

  // A card the phone makes, with what Corvane has no field for.
  const std::string dana =
      "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:phone-dana-1\r\nFN:Dana\r\nN:Dana;;;;\r\n"
      "EMAIL;TYPE=INTERNET:dana@example.org\r\nTEL;TYPE=WORK:+1 202 555 0199\r\n"
      "PHOTO;ENCODING=b;TYPE=JPEG:/9j/4AAQSkZJRgABAQAAAQAB\r\n"
      "X-PHONE-RINGTONE:chime\r\nEND:VCARD\r\n";
  write_file(phone.vdir / "phone-dana-1.vcf", dana);
  const CommandRun up = phone.vdirsyncer("sync");
  ASSERT_EQ(up.code, 0) << up.out << up.err;
  a.round();
  b.round();
  EXPECT_EQ(people(a.data.path), "Alice 2125559999\nDana 2025550199\nZed 3125550100\n");
  EXPECT_EQ(people(b.data.path), "Alice 2125559999\nDana 2025550199\nZed 3125550100\n");
  // A changes its phone; the phone sees the new number and everything else it wrote.
  set_phone(a.data.path, "Dana", 2025550100);
  a.round();
  ASSERT_EQ(phone.vdirsyncer("sync").code, 0);
  const std::string back = read_all(phone.vdir / "phone-dana-1.vcf");
  for (const char* kept : {"UID:phone-dana-1", "EMAIL;TYPE=INTERNET:dana@example.org",
                           "PHOTO;ENCODING=b;TYPE=JPEG:/9j/4AAQSkZJRgABAQAAAQAB",
                           "X-PHONE-RINGTONE:chime", "TEL;TYPE=WORK:(202) 555-0100"})
    EXPECT_NE(back.find(kept), std::string::npos) << kept << " in\n" << back;

  // Changed on both: the machine that syncs second keeps its own, the other's in a note,
  // and the first then takes it.
  set_phone(a.data.path, "Zed", 3125551111);
  set_phone(b.data.path, "Zed", 3125552222);
  a.round();
  b.round();
  a.round();
  EXPECT_EQ(people(a.data.path), people(b.data.path));
  EXPECT_NE(people(a.data.path).find("Zed 3125552222"), std::string::npos) << people(a.data.path);
  EXPECT_NE(notes_of(b.data.path).find("DESCRIPTION=Sync: card lost"), std::string::npos)
      << notes_of(b.data.path);

  // Deleted on A, gone on B; deleted on B, gone on A and the phone.
  edit(a.data.path, [](data::Files& f) {
    f.contact.get(f.contact.first_record_with({{"NAME", "Alice"}}));
    f.contact.erase();
    ASSERT_EQ(f.contact.error_code(), 0);
  });
  a.round();
  b.round();
  EXPECT_EQ(people(b.data.path), "Dana 2025550100\nZed 3125552222\n");
  edit(b.data.path, [](data::Files& f) {
    f.contact.get(f.contact.first_record_with({{"NAME", "Dana"}}));
    f.contact.erase();
    ASSERT_EQ(f.contact.error_code(), 0);
  });
  b.round();
  a.round();
  ASSERT_EQ(phone.vdirsyncer("sync").code, 0);
  EXPECT_EQ(people(a.data.path), "Zed 3125552222\n");
  EXPECT_FALSE(fs::exists(phone.vdir / "phone-dana-1.vcf"));
}

}  // namespace
}  // namespace corvane::testing
