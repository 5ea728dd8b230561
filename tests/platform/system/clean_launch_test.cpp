// A checked program starts by its path while that path still names the file that was opened
// and checked; one that has taken its name since is not started, nor is what cannot run.

#include "platform/system/clean_launch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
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

TEST_F(CleanLaunchTest, TheCheckedFileRunsByItsPathAndAnotherThatTookItsNameDoesNot) {
  const std::string program = PathOf("program");
  const std::string say_name = "echo \"$0\" > '" + PathOf("said") + "'";
  const struct {
    const char* kind;
    std::vector<std::string> arguments;
  } kPrograms[] = {
      // A compiled program (a copy of the shell, told what to do).
      {"program", {program, "-c", say_name}},
      // A script, whose interpreter is given the script's path.
      {"script", {program}},
  };
  for (const auto& checked : kPrograms) {
    SCOPED_TRACE(checked.kind);
    std::filesystem::remove(PathOf("said"));
    if (std::string(checked.kind) == "script") {
      std::ofstream(program) << "#!/bin/sh\n" << say_name << "\n";
      std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    } else {
      std::filesystem::copy_file("/bin/sh", program,
                                 std::filesystem::copy_options::overwrite_existing);
    }
    const int fd = open(program.c_str(), O_PATH | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(RunAndListen(fd, checked.arguments), program);

    std::filesystem::remove(PathOf("said"));
    WriteScript("impostor", "impostor");
    ASSERT_EQ(std::rename(PathOf("impostor").c_str(), program.c_str()), 0);
    errno = 0;
    EXPECT_EQ(RunAndListen(fd, checked.arguments), "not started");
    EXPECT_EQ(errno, ESTALE);
    EXPECT_FALSE(std::filesystem::exists(PathOf("said")));
    close(fd);
  }
}

TEST_F(CleanLaunchTest, WhatCannotRunIsNotStarted) {
  std::ofstream(PathOf("not-executable")) << "#!/bin/sh\nexit 0\n";
  const int fd = open(PathOf("not-executable").c_str(), O_PATH | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(LaunchCleanChecked(fd, {PathOf("not-executable")}), -1);
  EXPECT_EQ(errno, EACCES);
  close(fd);
  // Nor does what has taken its name since it was checked.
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
