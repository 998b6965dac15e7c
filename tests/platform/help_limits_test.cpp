// The help file at its limits: very many topics, and a name that leads to something that is
// not a file of text (a FIFO, a device, a directory, a file too large to be one of ours).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>

#include "../temp_dir.h"
#include "platform/ui/help.h"

namespace corvane::platform {
namespace {

namespace fs = std::filesystem;
using corvane::testing::TempDir;

// 100,000 topics, each given twice: the first text wins, and every one is found. Loading
// used to compare each new topic with all before it.
TEST(HelpLimits, ManyTopicsLoadAndKeepTheirFirstText) {
  constexpr int kTopics = 100000;
  TempDir tmp;
  {
    std::ofstream out(tmp.path / "MANY.HLP", std::ios::binary);
    for (int pass = 0; pass < 2; ++pass)
      for (int i = 0; i < kTopics; ++i)
        out << "[T" << i << "]\n" << (pass ? "second " : "first ") << i << "\n";
  }
  HelpFile h;
  h.name((tmp.path / "MANY.HLP").string());
  ASSERT_TRUE(h.found());
  for (int i : {0, 1, 4999, 50000, kTopics - 1}) {
    auto got = h.topic("t" + std::to_string(i));
    ASSERT_TRUE(got) << i;
    EXPECT_EQ(*got, std::vector<std::string>{"first " + std::to_string(i)}) << i;
  }
  EXPECT_FALSE(h.topic("T" + std::to_string(kTopics)));
}

// Runs found() with a deadline. A reader stuck in open() on a FIFO is let go by opening the
// FIFO for writing, so that a failure here fails rather than hangs.
bool found_within_deadline(HelpFile& h, const fs::path& fifo_to_release, bool& in_time) {
  auto result = std::async(std::launch::async, [&] { return h.found(); });
  in_time = result.wait_for(std::chrono::seconds(3)) == std::future_status::ready;
  if (!in_time && !fifo_to_release.empty()) {
    const int fd = ::open(fifo_to_release.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
  }
  return result.get();
}

// Each of these is taken for a missing help file: F1 answers at once with "no help", and a
// sound file that turns up later under the name is read then.
TEST(HelpLimits, OnlyARegularFileOfBoundedSizeIsRead) {
  struct Case {
    const char* name;
    void (*make)(const fs::path&);
  } cases[] = {
      {"a FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
      {"a link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }},
      {"a link to /dev/null", [](const fs::path& p) { fs::create_symlink("/dev/null", p); }},
      {"a directory", [](const fs::path& p) { fs::create_directory(p); }},
      {"a dangling link", [](const fs::path& p) { fs::create_symlink("/nonexistent/X.HLP", p); }},
      {"one byte over the limit",
       [](const fs::path& p) {
         { std::ofstream(p, std::ios::binary) << "[HLP_MAIN]\ntoo big\n"; }
         fs::resize_file(p, static_cast<uintmax_t>(kMaxHelpBytes) + 1);
       }},
  };
  for (const Case& c : cases) {
    TempDir tmp;
    const fs::path p = tmp.path / "CORVANE.HLP";
    c.make(p);
    HelpFile h;
    h.name(p.string());
    bool in_time = false;
    const bool found =
        found_within_deadline(h, std::string(c.name) == "a FIFO" ? p : fs::path{}, in_time);
    EXPECT_TRUE(in_time) << c.name << ": F1 waited";
    EXPECT_FALSE(found) << c.name;
    EXPECT_FALSE(h.topic("HLP_MAIN")) << c.name;

    std::error_code ec;
    fs::remove_all(p, ec);
    std::ofstream(p, std::ios::binary) << "[HLP_MAIN]\nhere now\n";
    EXPECT_EQ(h.topic("HLP_MAIN"), std::vector<std::string>{"here now"}) << c.name;
  }
}

// A refused file in the current directory does not hide a sound one in the installation's.
TEST(HelpLimits, ARefusedFileGivesWayToTheFallbackDirectory) {
  TempDir tmp;
  fs::create_directories(tmp.path / "cwd");
  fs::create_directories(tmp.path / "install");
  ASSERT_EQ(::mkfifo((tmp.path / "cwd" / "CORVANE.HLP").c_str(), 0600), 0);
  std::ofstream(tmp.path / "install" / "CORVANE.HLP", std::ios::binary) << "[T]\ninstalled\n";
  const fs::path old = fs::current_path();
  fs::current_path(tmp.path / "cwd");
  HelpFile h;
  h.name("CORVANE.HLP", {(tmp.path / "install").string()});
  bool in_time = false;
  const bool found = found_within_deadline(h, tmp.path / "cwd" / "CORVANE.HLP", in_time);
  fs::current_path(old);
  EXPECT_TRUE(in_time);
  EXPECT_TRUE(found);
  EXPECT_EQ(h.topic("T"), std::vector<std::string>{"installed"});
}

// A file of exactly the limit is still read.
TEST(HelpLimits, AFileOfExactlyTheLimitIsRead) {
  TempDir tmp;
  const fs::path p = tmp.path / "BIG.HLP";
  {
    std::ofstream out(p, std::ios::binary);
    out << "[HLP_MAIN]\nbig\n[REST]\n";
  }
  fs::resize_file(p, static_cast<uintmax_t>(kMaxHelpBytes));  // the rest: one line of zeros
  HelpFile h;
  h.name(p.string());
  EXPECT_TRUE(h.found());
  EXPECT_EQ(h.topic("HLP_MAIN"), std::vector<std::string>{"big"});
}

}  // namespace
}  // namespace corvane::platform
