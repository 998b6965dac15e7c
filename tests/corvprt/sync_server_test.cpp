// corvprt sync through a real CardDAV server: Radicale on 127.0.0.1 (a free port, a storage
// of its own, no authentication), and vdirsyncer carrying each of two data directories'
// vdirs to it, as two machines would, plus a third vdir standing for a phone. A contact made
// on A reaches B, a phone changed on B comes back to A, a delete goes both ways, and the
// phone's card keeps its e-mail, photo and X-properties on the server after A changed it.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "corvprt_fixture.h"
#include "exchange/vcard.h"

extern char** environ;

namespace corvane::testing {
namespace {

namespace fs = std::filesystem;

bool installed(const std::string& program) {
  return run_in(".", "command -v " + program).code == 0;
}

// A port nobody listens on just now.
int free_port() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  socklen_t len = sizeof a;
  if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    ::close(s);
    return 0;
  }
  ::close(s);
  return ntohs(a.sin_port);
}

bool accepting(int port) {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(s);
  return ok;
}

// Radicale with one address book, test/contacts, in a storage of its own; stopped with the
// object.
struct Radicale {
  TempDir store;
  int port = 0;
  pid_t pid = -1;

  Radicale() {
    const fs::path book = store.path / "collection-root" / "test" / "contacts";
    fs::create_directories(book);
    write_file(book / ".Radicale.props", "{\"tag\": \"VADDRESSBOOK\"}");
    port = free_port();
    const std::string hosts = "127.0.0.1:" + std::to_string(port);
    const std::string folder = store.path.string();
    const std::string log = (store.path / "radicale.log").string();
    std::vector<std::string> args = {"radicale", "-C", "", "-H", hosts, "--auth-type", "none",
                                     "--storage-filesystem-folder", folder,
                                     "--logging-level", "warning"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (posix_spawnp(&pid, "radicale", &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Radicale() {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
  }
  // True once the server answers, within ten seconds.
  bool wait_ready() const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      if (pid > 0 && accepting(port)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port) + "/test/contacts/"; }
};

// One machine: a data directory, its vdir and its vdirsyncer configuration and status.
struct Machine {
  TempDir data, home;
  fs::path vdir = home.path / "contacts";
  fs::path config = home.path / "vdirsyncer.conf";

  explicit Machine(const Radicale& server) {
    fs::create_directories(vdir);
    fs::create_directories(home.path / "status");
    write_file(config, "[general]\nstatus_path = \"" + (home.path / "status").string() +
                           "\"\n\n[pair contacts]\na = \"server\"\nb = \"local\"\n"
                           "collections = null\n\n[storage server]\ntype = \"carddav\"\n"
                           "url = \"" + server.url() + "\"\nusername = \"test\"\n"
                           "password = \"test\"\n\n[storage local]\ntype = \"filesystem\"\n"
                           "path = \"" + vdir.string() + "\"\nfileext = \".vcf\"\n");
  }
  CommandRun vdirsyncer(const std::string& verb) {
    return run_in(home.path, "HOME=" + shell_quoted(home.path.string()) + " vdirsyncer -c " +
                                 shell_quoted(config.string()) + " " + verb);
  }
  CommandRun sync() { return corvprt(data.path, {"sync", "--contacts", vdir.string()}); }
  // vdirsyncer sync, corvprt sync, vdirsyncer sync: what a user's cron job runs.
  void round() {
    const CommandRun in = vdirsyncer("sync");
    ASSERT_EQ(in.code, 0) << in.out << in.err;
    const CommandRun s = sync();
    ASSERT_EQ(s.code, 0) << s.err;
    const CommandRun out = vdirsyncer("sync");
    ASSERT_EQ(out.code, 0) << out.out << out.err;
  }
};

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
