// Finding the program a command names, and running it: letter case and DOS endings do not
// matter, arguments pass unchanged, the delivered program is never taken from the data
// directory, and Ctrl-C during the run belongs to the other program.
#include "platform/io/command.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>

#include "../temp_dir.h"

namespace corvane::platform {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

void make_program(const fs::path& file) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << "#!/bin/sh\n";
  fs::permissions(file, fs::perms::owner_all);
}

std::string slurp(const fs::path& file) {
  std::ifstream in(file);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class Resolve : public ::testing::Test {
 protected:
  Resolve() {
    make_program(bin / "nano");
    make_program(bin / "vim");
    make_program(bin / "Write");
    make_program(install / "corvprt");
    make_program(other / "corvprt");
    make_program(data / "corvprt");
    make_program(data / "CORVPRT.EXE");
    make_program(spaced / "ed");
    make_program(root.path / "Docs" / "Tools" / "wp.sh");
    std::ofstream(bin / "notes");  // not a program: no execute bit
  }
  std::string path_resolve(std::string_view command, std::string path) {
    return resolve_command(command, {ProgramSearch::Path, {}, std::move(path)});
  }
  std::string installed_resolve(std::string_view command, std::string path) {
    return resolve_command(command, {ProgramSearch::InstalledFirst, {install}, std::move(path)});
  }

  TempDir root;
  fs::path bin = root.path / "bin", install = root.path / "install", other = root.path / "other",
           data = root.path / "data", spaced = root.path / "with space";
};

TEST_F(Resolve, UserCommandsOnPath) {
  const std::string b = bin.string();
  struct Case {
    std::string command, path, want;
  } cases[] = {
      {"NANO", b, b + "/nano"},
      {"NANO NOTES.TXT -x", b, b + "/nano NOTES.TXT -x"},  // arguments unchanged
      {"nano", b, "nano"},                                 // found as typed: left alone
      {"nano Letters/June.txt", b, "nano Letters/June.txt"},
      {"Nano Letters/June.txt", b, b + "/nano Letters/June.txt"},
      // Stored in capitals by an older control file: the program is found all the same.
      {"NANO LETTERS/JUNE.TXT", b, b + "/nano LETTERS/JUNE.TXT"},
      {"VIM.EXE", b, b + "/vim"},
      {"vim.com", b, b + "/vim"},
      {"WRITE.BAT", b, b + "/Write"},
      {"  NANO", b, "  " + b + "/nano"},
      {"NOTES", b, "NOTES"},  // a file without the execute bit is no program
      {"EMACS", b, "EMACS"},  // not found: the shell says so
      {"ED", "/nonexistent:" + spaced.string(), "'" + spaced.string() + "/ed'"},
      {"cd /tmp; ls", b, "cd /tmp; ls"},  // shell syntax goes as it stands
      {"VAR=1 NANO", b, "VAR=1 NANO"},
      {"", b, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(path_resolve(c.command, c.path), c.want) << c.command;
}

TEST_F(Resolve, PathsIgnoreCaseInEveryPart) {
  const std::string r = root.path.string();
  std::string upper = r + "/DOCS/TOOLS/WP.SH ONE Two";
  EXPECT_EQ(path_resolve(upper, ""), r + "/Docs/Tools/wp.sh ONE Two");
  EXPECT_EQ(path_resolve(r + "/Docs/Tools/wp.sh", ""), r + "/Docs/Tools/wp.sh");
  EXPECT_EQ(path_resolve(r + "/DOCS/NONE/WP.SH", ""), r + "/DOCS/NONE/WP.SH");
}

TEST_F(Resolve, TheDeliveredProgramBesideThisOneThenOnAbsolutePath) {
  const std::string in_data = data.string(), elsewhere = other.string();
  EXPECT_EQ(installed_resolve("CORVPRT.EXE", in_data + ":" + elsewhere),
            install.string() + "/corvprt");
  EXPECT_EQ(installed_resolve("corvprt --pdf x", ""), install.string() + "/corvprt --pdf x");
  // Not installed beside the program: PATH's absolute entries, never a relative one.
  fs::remove(install / "corvprt");
  EXPECT_EQ(installed_resolve("CORVPRT.EXE", ".:" + elsewhere), elsewhere + "/corvprt");
  const fs::path was = fs::current_path();
  fs::current_path(data);
  EXPECT_EQ(installed_resolve("CORVPRT.EXE", ":.:data"), "CORVPRT.EXE");
  EXPECT_EQ(installed_resolve("CORVPRT.EXE", in_data), "CORVPRT.EXE");  // named absolutely
  fs::current_path(was);
}

TEST(PathEntries, OnlyAbsoluteOnesStay) {
  EXPECT_EQ(absolute_path_entries(":/usr/bin:.:bin:/bin:"), "/usr/bin:/bin");
  EXPECT_EQ(absolute_path_entries(""), "");
}

class RunCommand : public ::testing::Test {
 protected:
  TempDir dir;
  SystemCommandRunner runner{{dir.path.string()}};
};

TEST_F(RunCommand, RunsThroughTheShellAndWaitsForIt) {
  const fs::path out = dir.path / "out";
  runner.run(
      "echo \"$0\" one > '" + out.string() + "'; sleep 0.1; echo two >> '" + out.string() + "'",
      ProgramSearch::Path);
  EXPECT_EQ(slurp(out), "/bin/sh one\ntwo\n");
}

TEST_F(RunCommand, InterruptsDuringTheRunAreTheChildsOwn) {
  const fs::path out = dir.path / "out";
  // The child interrupts its parent, which must live on, then itself, which must end it.
  runner.run("kill -INT $PPID; kill -QUIT $PPID; echo alive > '" + out.string() +
                 "'; kill -INT $$; echo not reached >> '" + out.string() + "'",
             ProgramSearch::Path);
  EXPECT_EQ(slurp(out), "alive\n");
  struct sigaction now {};
  sigaction(SIGINT, nullptr, &now);
  EXPECT_NE(now.sa_handler, SIG_IGN);  // given back after the run
}

TEST_F(RunCommand, TheDeliveredProgramSeesOnlyAbsolutePathEntries) {
  const fs::path out = dir.path / "out";
  std::ofstream(dir.path / "corvprt")
      << "#!/bin/sh\necho \"$PATH $*\" > '" << out.string() << "'\n";
  fs::permissions(dir.path / "corvprt", fs::perms::owner_all);
  const std::string saved = std::getenv("PATH");
  setenv("PATH", (".:" + saved + ":relative").c_str(), 1);
  runner.run("CORVPRT.EXE A b", ProgramSearch::InstalledFirst);
  setenv("PATH", saved.c_str(), 1);
  EXPECT_EQ(slurp(out), absolute_path_entries(saved) + " A b\n");
}

TEST_F(RunCommand, ComspecNamesTheCommandProcessor) {
  const fs::path out = dir.path / "out", shell = dir.path / "myshell";
  std::ofstream(shell) << "#!/bin/sh\necho \"$1 $2\" > '" << out.string() << "'\n";
  fs::permissions(shell, fs::perms::owner_all);
  setenv("COMSPEC", shell.c_str(), 1);
  runner.run("ANY THING", ProgramSearch::Path);
  unsetenv("COMSPEC");
  EXPECT_EQ(slurp(out), "-c ANY THING\n");
  // A command processor that cannot be started: nothing runs, nothing is reported.
  setenv("COMSPEC", (dir.path / "missing").c_str(), 1);
  runner.run("echo x > '" + out.string() + "'", ProgramSearch::Path);
  unsetenv("COMSPEC");
  EXPECT_EQ(slurp(out), "-c ANY THING\n");
}

}  // namespace
}  // namespace corvane::platform
