// The lock file made into a link to something else, met by the programs themselves: corvane
// in a real terminal stops at start-up with the stop box and says after it what is wrong,
// corvprt import refuses with the same words, and what the link leads to is not touched.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "data/records.h"
#include "program.h"

namespace corvane::e2e {
namespace {

namespace fs = std::filesystem;

std::string bytes_of(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

struct Victim {
  const char* what;
  // Makes CORVANE.LCK in dir lead to the victim; returns the victim.
  std::function<fs::path(const fs::path& dir, const fs::path& home)> link;
  const char* said;  // how the line after the stop box begins
};

TEST(LockE2E, ALinkedLockFileStopsCorvaneAndImportAndLeavesItsTargetWhole) {
  SKIP_WITHOUT_TMUX();
  const Victim victims[] = {
      {"a symbolic link to the notebook",
       [](const fs::path& dir, const fs::path&) {
         fs::create_symlink("NOTEBOOK.DAT", dir / "CORVANE.LCK");
         return dir / "NOTEBOOK.DAT";
       },
       "corvane: CORVANE.LCK is a symbolic link to NOTEBOOK.DAT; "},
      {"a symbolic link to a file of the user's elsewhere",
       [](const fs::path& dir, const fs::path& home) {
         std::ofstream(home / ".bashrc") << "export PATH=$HOME/bin:$PATH\n";
         fs::create_symlink(home / ".bashrc", dir / "CORVANE.LCK");
         return home / ".bashrc";
       },
       "corvane: CORVANE.LCK is a symbolic link to "},
      {"a hard link to the appointments",
       [](const fs::path& dir, const fs::path&) {
         fs::create_hard_link(dir / "APPOINT.DAT", dir / "CORVANE.LCK");
         return dir / "APPOINT.DAT";
       },
       "corvane: CORVANE.LCK is one of 2 names of the same file"},
  };
  for (const Victim& v : victims) {
    SCOPED_TRACE(v.what);
    DataDir dir(true), home(false), out(false);
    {
      data::Files files(dir.path());
      for (platform::KeyedFile* f : {&files.contact, &files.notebook, &files.appoint}) f->create();
    }
    fs::remove(dir.path() / "CORVANE.LCK");
    const fs::path victim = v.link(dir.path(), home.path());
    const std::string before = bytes_of(victim);

    const fs::path err = out.path() / "err";
    TmuxSession::Options o = corvane_in(dir.path());
    o.command = "'" + kProgram + "' 2>'" + err.string() + "'";
    {
      TmuxSession t(o);
      ASSERT_TRUE(t.wait_for_text("'Cannot Open CONTACT - Error: ACCESS DENIED'")) << t.dump();
      EXPECT_TRUE(t.wait_for_text("Program Stop"));
      t.send_keys({"Escape"});
      EXPECT_EQ(t.wait_for_exit(), 0) << t.dump();
    }
    const std::string said = bytes_of(err);
    EXPECT_EQ(said.rfind(v.said, 0), 0u) << said;
    EXPECT_NE(said.find("start again\n"), std::string::npos) << said;
    EXPECT_EQ(bytes_of(victim), before) << "corvane wrote through the lock file";

    // The import takes the same lock, and is refused the same way.
    std::ofstream(out.path() / "one.vcf") << "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Someone New\r\n"
                                             "N:New;Someone;;;\r\nEND:VCARD\r\n";
    const std::string cmd = "cd '" + dir.path().string() + "' && '" + CORVANE_BINARY_DIR +
                            "/corvprt' import '" + (out.path() / "one.vcf").string() + "' 2>'" +
                            err.string() + "' >/dev/null";
    const int status = std::system(cmd.c_str());
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 1);
    const std::string import_said = bytes_of(err);
    EXPECT_EQ(import_said.rfind("corvprt: " + std::string(v.said).substr(9), 0), 0u)
        << import_said;
    EXPECT_EQ(bytes_of(victim), before) << "the import wrote through the lock file";
  }
}

}  // namespace
}  // namespace corvane::e2e
