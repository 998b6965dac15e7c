// A real CardDAV and CalDAV server for the sync tests: Radicale on 127.0.0.1 (a free port, a
// storage of its own, no authentication), with an address book test/contacts and a calendar
// test/calendar; and a machine standing for one computer: a data directory, its vdirs and
// a vdirsyncer configuration and status of its own that carry them to the server.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "corvprt_fixture.h"

extern char** environ;

namespace corvane::testing {

inline bool installed(const std::string& program) {
  return run_in(".", "command -v " + program).code == 0;
}

// A port nobody listens on just now.
inline int free_port() {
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

inline bool accepting(int port) {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(s);
  return ok;
}

// Radicale with the address book test/contacts and the calendar test/calendar, in a storage
// of its own; stopped with the object.
struct Radicale {
  TempDir store;
  int port = 0;
  pid_t pid = -1;

  Radicale() {
    const std::filesystem::path root = store.path / "collection-root" / "test";
    std::filesystem::create_directories(root / "contacts");
    std::filesystem::create_directories(root / "calendar");
    write_file(root / "contacts" / ".Radicale.props", "{\"tag\": \"VADDRESSBOOK\"}");
    write_file(root / "calendar" / ".Radicale.props", "{\"tag\": \"VCALENDAR\"}");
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
  std::string url(const std::string& collection) const {
    return "http://127.0.0.1:" + std::to_string(port) + "/test/" + collection + "/";
  }
};

// One machine: a data directory, its vdirs and its vdirsyncer configuration and status, with
// a pair for the contacts, the calendar or both.
struct Machine {
  enum Pairs { Contacts = 1, Calendar = 2 };
  TempDir data, home;
  std::filesystem::path vdir = home.path / "contacts";
  std::filesystem::path calendar = home.path / "calendar";
  std::filesystem::path config = home.path / "vdirsyncer.conf";
  int pairs;

  explicit Machine(const Radicale& server, int with = Contacts) : pairs(with) {
    std::filesystem::create_directories(home.path / "status");
    std::string conf = "[general]\nstatus_path = \"" + (home.path / "status").string() + "\"\n";
    auto pair = [&](const std::string& name, const std::string& dav, const std::string& url,
                    const std::filesystem::path& dir, const std::string& ext) {
      std::filesystem::create_directories(dir);
      conf += "\n[pair " + name + "]\na = \"" + name + "_server\"\nb = \"" + name +
              "_local\"\ncollections = null\n\n[storage " + name + "_server]\ntype = \"" + dav +
              "\"\nurl = \"" + url + "\"\nusername = \"test\"\npassword = \"test\"\n\n[storage " +
              name + "_local]\ntype = \"filesystem\"\npath = \"" + dir.string() +
              "\"\nfileext = \"" + ext + "\"\n";
    };
    if (pairs & Contacts) pair("contacts", "carddav", server.url("contacts"), vdir, ".vcf");
    if (pairs & Calendar) pair("calendar", "caldav", server.url("calendar"), calendar, ".ics");
    write_file(config, conf);
  }
  CommandRun vdirsyncer(const std::string& verb) {
    return run_in(home.path, "HOME=" + shell_quoted(home.path.string()) + " vdirsyncer -c " +
                                 shell_quoted(config.string()) + " " + verb);
  }
  CommandRun sync(const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args = {"sync"};
    if (pairs & Contacts) args.insert(args.end(), {"--contacts", vdir.string()});
    if (pairs & Calendar) args.insert(args.end(), {"--calendar", calendar.string()});
    args.insert(args.end(), extra.begin(), extra.end());
    return corvprt(data.path, args);
  }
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

}  // namespace corvane::testing
