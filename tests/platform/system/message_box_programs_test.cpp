// Message boxes as programs of their own: one process per box still up, closed boxes reaped,
// and every box's processes (with what they forked) ended when the boxes go. A small script
// stands in for the message-box program: it records its arguments and its child, then waits.

#include "platform/system/message_box_programs.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/poll_until.h"
#include "support/temp_directory.h"

namespace {

using namespace std::chrono_literals;

// Whether the process runs (a zombie no longer does).
bool Runs(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  const std::size_t state = line.rfind(')') + 2;
  return state < line.size() && line[state] != 'Z';
}

class MessageBoxProgramsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    program_ = folder_.path() + "/box";
    // "close" as the text: the box is closed at once. Otherwise it forks a child that stays,
    // as SDL's X11 box does, and waits.
    std::ofstream(program_) << "#!/bin/sh\n"
                               "echo \"$1|$2\" >> '"
                            << folder_.path()
                            << "/shown'\n"
                               "[ \"$2\" = close ] && exit 0\n"
                               "sleep 600 &\n"
                               "echo $! >> '"
                            << folder_.path()
                            << "/children'\n"
                               "wait\n";
    std::filesystem::permissions(program_, std::filesystem::perms::owner_all);
  }

  std::vector<std::string> Lines(const std::string& name) {
    std::ifstream file(folder_.path() + "/" + name);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    return lines;
  }

  TempDirectory folder_;
  std::string program_;
};

TEST_F(MessageBoxProgramsTest, EachBoxUpIsOneProcessAndAnIdenticalOneIsNotStartedAgain) {
  MessageBoxPrograms boxes(program_);
  boxes.Show({nullptr, L"Error in Load Bitmap !", L"Error"});
  boxes.Show({nullptr, L"Error in Load Bitmap !", L"Error"});
  boxes.Show({nullptr, L"h_MemDC NULL !!!", L"Error"});
  EXPECT_EQ(boxes.Running().size(), 2u);
  ASSERT_TRUE(PollUntil([&] { return Lines("shown").size() == 2; }));
  // Two programs run side by side: either may write its line first.
  std::vector<std::string> shown = Lines("shown");
  std::sort(shown.begin(), shown.end());
  EXPECT_EQ(shown,
            (std::vector<std::string>{"Error|Error in Load Bitmap !", "Error|h_MemDC NULL !!!"}));
}

TEST_F(MessageBoxProgramsTest, ClosedBoxesAreReapedAndCanComeAgain) {
  MessageBoxPrograms boxes(program_);
  boxes.Show({nullptr, L"close", L"Error"});
  ASSERT_TRUE(PollUntil([&] { return boxes.Running().empty(); }));
  boxes.Show({nullptr, L"close", L"Error"});
  ASSERT_TRUE(PollUntil([&] { return boxes.Running().empty(); }));
  EXPECT_EQ(Lines("shown").size(), 2u);
}

TEST_F(MessageBoxProgramsTest, BoxesStillUpEndWithWhatTheyForkedWhenTheBoxesGo) {
  std::vector<pid_t> programs;
  {
    MessageBoxPrograms boxes(program_);
    boxes.Show({nullptr, L"one", L"Error"});
    boxes.Show({nullptr, L"two", L"Error"});
    ASSERT_TRUE(PollUntil([&] { return Lines("children").size() == 2; }));
    programs = boxes.Running();
    ASSERT_EQ(programs.size(), 2u);
  }
  for (const pid_t pid : programs) EXPECT_FALSE(Runs(pid)) << pid;
  for (const std::string& child : Lines("children")) {
    EXPECT_TRUE(PollUntil([&] { return !Runs(std::stoi(child)); })) << child;
  }
}

TEST_F(MessageBoxProgramsTest, AMissingProgramIsSaidAndNothingRuns) {
  MessageBoxPrograms boxes(folder_.path() + "/missing");
  testing::internal::CaptureStderr();
  boxes.Show({nullptr, L"text", L"Error"});
  const std::string output = testing::internal::GetCapturedStderr();
  EXPECT_NE(output.find("cannot start " + folder_.path() + "/missing"), std::string::npos)
      << output;
  EXPECT_TRUE(boxes.Running().empty());
}

}  // namespace
