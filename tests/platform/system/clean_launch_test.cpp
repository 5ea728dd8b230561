// A program started from a descriptor: what runs is the file that was opened and checked,
// even when another file has taken its name since; what cannot run is refused.

#include "platform/system/clean_launch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/temp_directory.h"

namespace {

class CleanLaunchTest : public ::testing::Test {
 protected:
  std::string PathOf(const std::string& name) const { return folder_.path() + "/" + name; }
  // A script that writes `text` into the file "said".
  void WriteScript(const std::string& name, const std::string& text) const {
    std::ofstream(PathOf(name)) << "#!/bin/sh\necho " << text << " > '" << PathOf("said") << "'\n";
    std::filesystem::permissions(PathOf(name), std::filesystem::perms::owner_all);
  }
  // Starts the program open at `fd` and waits for its end; what it said.
  std::string RunAndListen(int fd, const std::vector<std::string>& arguments) const {
    const pid_t pid = LaunchCleanChecked(fd, arguments);
    if (pid < 0) return "not started";
    int status = 0;
    waitpid(pid, &status, 0);
    std::ifstream said(PathOf("said"));
    std::string text;
    std::getline(said, text);
    return text;
  }

  TempDirectory folder_;
};

TEST_F(CleanLaunchTest, TheCheckedFileRunsEvenWhenAnotherTookItsNameBeforeTheStart) {
  const std::string program = PathOf("program");
  const std::string say_checked = "echo checked > '" + PathOf("said") + "'";
  const struct {
    const char* kind;
    std::vector<std::string> arguments;
  } kPrograms[] = {
      // A compiled program (a copy of the shell, told what to do).
      {"program", {program, "-c", say_checked}},
      // A script, which its interpreter reads through the descriptor.
      {"script", {program}},
  };
  for (const auto& checked : kPrograms) {
    SCOPED_TRACE(checked.kind);
    std::filesystem::remove(PathOf("said"));
    if (std::string(checked.kind) == "script") {
      WriteScript("program", "checked");
    } else {
      std::filesystem::copy_file("/bin/sh", program,
                                 std::filesystem::copy_options::overwrite_existing);
    }
    const int fd = open(program.c_str(), O_PATH | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    WriteScript("impostor", "impostor");
    ASSERT_EQ(std::rename(PathOf("impostor").c_str(), program.c_str()), 0);
    EXPECT_EQ(RunAndListen(fd, checked.arguments), "checked");
    close(fd);
  }
}

TEST_F(CleanLaunchTest, WhatCannotRunIsNotStarted) {
  std::ofstream(PathOf("not-executable")) << "#!/bin/sh\nexit 0\n";
  const int fd = open(PathOf("not-executable").c_str(), O_PATH | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(LaunchCleanChecked(fd, {PathOf("not-executable")}), -1);
  close(fd);
  // The check looks at the file the descriptor holds, not at what now has its name.
  const int swapped = open(PathOf("not-executable").c_str(), O_PATH | O_CLOEXEC);
  ASSERT_GE(swapped, 0);
  WriteScript("runs", "ran");
  ASSERT_EQ(std::rename(PathOf("runs").c_str(), PathOf("not-executable").c_str()), 0);
  EXPECT_EQ(LaunchCleanChecked(swapped, {PathOf("not-executable")}), -1);
  close(swapped);
  EXPECT_EQ(LaunchCleanChecked(-1, {PathOf("not-executable")}), -1);
  EXPECT_EQ(LaunchClean({PathOf("missing")}, false), -1);
}

}  // namespace
