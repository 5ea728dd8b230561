// panel-box-number, which gives each box plugged in its link: loop devices stand in for the
// boxes (device numbers and disk sequence numbers are the kernel's), and the numbers live in
// a temporary folder instead of /run/panel-box.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/program_run.h"
#include "support/image_file.h"
#include "support/loop_device.h"

namespace {

constexpr auto kRunLimit = std::chrono::seconds(20);
constexpr std::size_t kImageBytes = 640 * 512;

// A box plugged in: its image and its loop device.
struct PluggedBox {
  ImageFile file{kImageBytes, "VARDELO0002"};
  LoopDevice loop{file.path(), 512};
};

class BoxNumberTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string why = LoopDevicesUnavailable(); !why.empty()) GTEST_SKIP() << why;
    state_ =
        std::filesystem::temp_directory_path() / ("panel-box-number-" + std::to_string(getpid()));
    std::filesystem::remove_all(state_);
  }
  void TearDown() override { std::filesystem::remove_all(state_); }

  // What the program answers for `box`, as udev would call it at an event of the disk.
  std::string LinkOf(const PluggedBox& box) const {
    EXPECT_TRUE(box.loop.attached()) << box.loop.error();
    const std::string name = std::filesystem::path(box.loop.path()).filename();
    std::string device_number;
    std::ifstream("/sys/class/block/" + name + "/dev") >> device_number;
    const ProgramOutput run =
        RunProgram({PANEL_BOX_NUMBER_BINARY, state_.string(), device_number}, kRunLimit);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.standard_error, "");
    return run.standard_output;
  }

  std::filesystem::path state_;
};

TEST_F(BoxNumberTest, EachBoxKeepsItsLinkAndANewBoxTakesTheLowestFreeOne) {
  auto first = std::make_unique<PluggedBox>();
  PluggedBox second;
  EXPECT_EQ(LinkOf(*first), "PANEL_BOX_LINK=panel-box\n");
  EXPECT_EQ(LinkOf(second), "PANEL_BOX_LINK=panel-box2\n");
  // Change events of either keep its link.
  EXPECT_EQ(LinkOf(second), "PANEL_BOX_LINK=panel-box2\n");
  EXPECT_EQ(LinkOf(*first), "PANEL_BOX_LINK=panel-box\n");

  // The first is unplugged; the next box (perhaps on the same device number) takes its link,
  // and the second keeps its own.
  first.reset();
  PluggedBox third;
  EXPECT_EQ(LinkOf(third), "PANEL_BOX_LINK=panel-box\n");
  EXPECT_EQ(LinkOf(second), "PANEL_BOX_LINK=panel-box2\n");
}

TEST_F(BoxNumberTest, FiveBoxesGetLinksAndASixthNone) {
  std::vector<std::unique_ptr<PluggedBox>> boxes;
  for (int i = 0; i < 6; ++i) boxes.push_back(std::make_unique<PluggedBox>());
  EXPECT_EQ(LinkOf(*boxes[0]), "PANEL_BOX_LINK=panel-box\n");
  for (int i = 1; i < 5; ++i) {
    EXPECT_EQ(LinkOf(*boxes[i]), "PANEL_BOX_LINK=panel-box" + std::to_string(i + 1) + "\n");
  }
  EXPECT_EQ(LinkOf(*boxes[5]), "");
  EXPECT_EQ(LinkOf(*boxes[3]), "PANEL_BOX_LINK=panel-box4\n");
}

// Another user cannot stall the numbering (every plug-in would wait for udev's timeout and
// get no link): the state folder becomes root's alone, and the lock the program takes is a
// file in it that no one else can open.
TEST_F(BoxNumberTest, AnotherUsersLockDoesNotStallTheNumbering) {
  const passwd* nobody = getpwnam("nobody");
  if (geteuid() != 0 || nobody == nullptr) GTEST_SKIP() << "needs root and a user nobody";
  // The folder as an older version left it, readable by all; another user locks it.
  ASSERT_EQ(mkdir(state_.c_str(), 0755), 0);
  ASSERT_EQ(chmod(state_.c_str(), 0755), 0);
  const std::string gid = std::to_string(nobody->pw_gid);
  const std::string state = state_.string();
  std::vector<std::string> holder_args{
      "setpriv", "--reuid=nobody", "--regid=" + gid, "--clear-groups", "flock", state, "sleep",
      "60"};
  std::vector<char*> argv;
  for (std::string& arg : holder_args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  // A process group of its own, so the lock holder and its `sleep` end together.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  pid_t holder = -1;
  const int spawned = posix_spawnp(&holder, "setpriv", nullptr, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  ASSERT_EQ(spawned, 0);
  const int folder = open(state.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  bool held = false;
  for (int i = 0; i < 250 && !held; ++i) {
    held = flock(folder, LOCK_EX | LOCK_NB) != 0;
    if (!held) {
      flock(folder, LOCK_UN);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  close(folder);
  ASSERT_TRUE(held) << "the other user's lock was not taken";

  PluggedBox box;
  EXPECT_EQ(LinkOf(box), "PANEL_BOX_LINK=panel-box\n");
  struct stat info {};
  ASSERT_EQ(stat(state.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 077, 0u) << "others may still open the state folder";
  kill(-holder, SIGKILL);
  waitpid(holder, nullptr, 0);
}

TEST(BoxNumberArgumentsTest, ADeviceNumberThatIsNoneIsRefusedWithExitCodeZero) {
  for (const char* device_number : {"../../etc", "8", "8:x"}) {
    const ProgramOutput run =
        RunProgram({PANEL_BOX_NUMBER_BINARY, "/nonexistent/state", device_number}, kRunLimit);
    EXPECT_EQ(run.exit_code, 0) << device_number;
    EXPECT_EQ(run.standard_output, "") << device_number;
    EXPECT_EQ(run.standard_error, "usage: panel-box-number STATE_DIR MAJOR:MINOR\n");
  }
  EXPECT_FALSE(std::filesystem::exists("/nonexistent"));
}

}  // namespace
