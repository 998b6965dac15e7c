// ./run as a newcomer meets it: its usage, its refusals, and a first start in a fresh data
// directory. Standard input is not a terminal, so the program refuses at once after ./run has
// made the directory ready; the tree is built when tests run, so ./run builds nothing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "../temp_dir.h"

namespace corvane::e2e {
namespace {

namespace fs = std::filesystem;

const fs::path kRun = fs::path(CORVANE_SOURCE_DIR) / "run";
const fs::path kBuild = CORVANE_BINARY_DIR;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Outcome {
  int status = -1;  // exit status, or -1 when it did not exit normally
  std::string out, err;
};

// Runs ./run ARGS from CWD with HOME set to HOME and stdin from /dev/null. The output goes to
// files, so a chatty failure cannot fill a pipe and stall the script.
Outcome run_script(const std::vector<std::string>& args, const fs::path& cwd,
                   const fs::path& home) {
  corvane::testing::TempDir logs;
  const fs::path out = logs.path / "out", err = logs.path / "err";
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int in = ::open("/dev/null", O_RDONLY);
    const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || o < 0 || e < 0 || ::dup2(in, 0) < 0 || ::dup2(o, 1) < 0 || ::dup2(e, 2) < 0 ||
        ::chdir(cwd.c_str()) != 0 || ::setenv("HOME", home.c_str(), 1) != 0)
      ::_exit(127);
    std::vector<char*> argv{const_cast<char*>(kRun.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(kRun.c_str(), argv.data());
    ::_exit(127);
  }
  Outcome r;
  if (pid < 0) return r;
  // Not a measure of speed: only a guard so a script that hangs fails instead of stalling.
  int ws = 0;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(5);
  while (::waitpid(pid, &ws, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > give_up) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &ws, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (WIFEXITED(ws)) r.status = WEXITSTATUS(ws);
  r.out = slurp(out);
  r.err = slurp(err);
  return r;
}

TEST(RunScript, HelpPrintsUsageAndTouchesNothing) {
  for (const std::string opt : {"--help", "-h"}) {
    SCOPED_TRACE(opt);
    corvane::testing::TempDir cwd, home;
    const Outcome r = run_script({opt}, cwd.path, home.path);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    for (const char* text :
         {"Usage: ./run [DIR]", "~/.local/share/corvane", "CONTROL.DAT", "CORVANE.HLP", "80x25"})
      EXPECT_NE(r.out.find(text), std::string::npos) << text << " missing from:\n" << r.out;
    // Neither a directory named after the option nor the default one is made.
    EXPECT_TRUE(fs::is_empty(cwd.path));
    EXPECT_TRUE(fs::is_empty(home.path));
  }
}

TEST(RunScript, RefusesUnknownOptionsAndSecondDirWithUsage) {
  const std::vector<std::vector<std::string>> cases = {
      {"-x"}, {"--frobnicate"}, {"-"}, {"one", "two"}, {"one", "-x"}};
  for (const auto& args : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    corvane::testing::TempDir cwd, home;
    const Outcome r = run_script(args, cwd.path, home.path);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("Usage: ./run [DIR]"), std::string::npos) << r.err;
    EXPECT_TRUE(fs::is_empty(cwd.path));
    EXPECT_TRUE(fs::is_empty(home.path));
  }
}

// A fresh directory, named relative to where the user stands, gets both delivered files as
// built; then the program itself runs there and refuses for want of a terminal.
TEST(RunScript, FreshDirIsMadeFromCallersPlaceWithDeliveredFiles) {
  corvane::testing::TempDir cwd, home;
  const Outcome r = run_script({"data/new"}, cwd.path, home.path);
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.status, 2) << "refused as an option:\n" << r.err;
  EXPECT_NE(r.err.find("needs a terminal"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
  const fs::path dir = cwd.path / "data/new";
  for (const char* f : {"CONTROL.DAT", "CORVANE.HLP"}) {
    ASSERT_TRUE(fs::exists(dir / f)) << f;
    EXPECT_EQ(slurp(dir / f), slurp(kBuild / f)) << f;
  }
  EXPECT_FALSE(fs::exists(fs::path(CORVANE_SOURCE_DIR) / "data/new"));
  EXPECT_TRUE(fs::is_empty(home.path));
}

TEST(RunScript, DefaultDirIsUnderHome) {
  corvane::testing::TempDir cwd, home;
  const Outcome r = run_script({}, cwd.path, home.path);
  EXPECT_NE(r.err.find("needs a terminal"), std::string::npos) << r.err;
  const fs::path dir = home.path / ".local/share/corvane";
  EXPECT_TRUE(fs::exists(dir / "CONTROL.DAT"));
  EXPECT_TRUE(fs::exists(dir / "CORVANE.HLP"));
  EXPECT_TRUE(fs::is_empty(cwd.path));
}

TEST(RunScript, LeavesTheUsersOwnFilesAlone) {
  corvane::testing::TempDir cwd, home;
  const fs::path dir = cwd.path / "mine";
  fs::create_directory(dir);
  std::ofstream(dir / "CONTROL.DAT") << "the user's own settings";
  const Outcome r = run_script({dir.string()}, cwd.path, home.path);
  EXPECT_NE(r.status, 2) << r.err;
  EXPECT_EQ(slurp(dir / "CONTROL.DAT"), "the user's own settings");
  EXPECT_EQ(slurp(dir / "CORVANE.HLP"), slurp(kBuild / "CORVANE.HLP"));
}

}  // namespace
}  // namespace corvane::e2e
