// Opening below a folder: links that stay below are followed, every way out is refused, and
// the walk used where the kernel lacks openat2 answers as the kernel does.

#include "platform/system/open_beneath.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

using OpenFunction = int (*)(int, const std::string&, int, unsigned);

// Reads in pieces of 64 bytes until read returns 0 or -1, so a failing read ends the text just as
// the end of the file does and shows up as content that is too short.
std::string ReadAll(int fd) {
  std::string text;
  char buffer[64];
  ssize_t count;
  while ((count = read(fd, buffer, sizeof(buffer))) > 0) text.append(buffer, count);
  return text;
}

// A card folder with files, folders and links of every kind, beside a secret outside it.
class OpenBeneathTest : public ::testing::TestWithParam<OpenFunction> {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name =
        std::string("panel-open-beneath-") + info->name() + "-" + std::to_string(getpid());
    // A parameterised test's name holds a slash, as in "FollowsWhatStaysInside/Kernel". Left in,
    // it would make a nested path, and TearDown would remove only the inner folder.
    for (char& c : name) {
      if (c == '/') c = '_';
    }
    outside_ = fs::temp_directory_path() / name;
    // Creating a link fails where the name already exists, so leftovers of an earlier process with
    // the same id have to go first.
    fs::remove_all(outside_);
    card_ = outside_ / "card";
    fs::create_directories(card_ / "App" / "Deep");
    std::ofstream(outside_ / "secret.txt") << "secret";
    std::ofstream(card_ / "inside.txt") << "inside";
    std::ofstream(card_ / "App" / "Deep" / "deep.txt") << "deep";
    fs::create_symlink("inside.txt", card_ / "inner-link");
    // Resolved from App, so it climbs one level and lands on card/inside.txt, still below the
    // root.
    fs::create_symlink("../inside.txt", card_ / "App" / "up-link");
    fs::create_directory_symlink("App/Deep", card_ / "deep-folder-link");
    fs::create_symlink(outside_ / "secret.txt", card_ / "absolute-link");
    fs::create_symlink("../secret.txt", card_ / "relative-link");
    // From App the first ".." reaches the card and the second leaves it, so this names the same
    // secret as relative-link does from the card itself.
    fs::create_symlink("../../secret.txt", card_ / "App" / "two-up-link");
    fs::create_directory_symlink("..", card_ / "parent-link");
    fs::create_symlink("loop-b", card_ / "loop-a");
    fs::create_symlink("loop-a", card_ / "loop-b");
    // The target is absent but its folder App exists, so an open with O_CREAT that follows the
    // link can make it.
    fs::create_symlink("App/new-target.txt", card_ / "dangling-link");
    // O_PATH gives a descriptor that only marks the place in the tree, which is enough to start
    // relative opens from.
    root_ = open(card_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(root_, 0);
  }
  void TearDown() override {
    close(root_);
    fs::remove_all(outside_);
  }
  // The mode goes along even without O_CREAT, where it has no use, so both functions must accept
  // it on plain reads.
  int Open(const std::string& relative, int flags = O_RDONLY) {
    return GetParam()(root_, relative, flags, 0644);
  }

  fs::path outside_;
  fs::path card_;
  int root_ = -1;
};

TEST_P(OpenBeneathTest, FollowsWhatStaysInside) {
  struct Case {
    const char* relative;
    const char* content;
  };
  // The last case needs real resolution: the link leads to App/Deep, from which two ".." reach the
  // card. Cancelling ".." against the names as written would climb above the root and refuse it.
  const Case cases[] = {
      {"inside.txt", "inside"},
      {"App/Deep/deep.txt", "deep"},
      {"./App/./Deep/deep.txt", "deep"},
      {"App/../inside.txt", "inside"},
      {"inner-link", "inside"},
      {"App/up-link", "inside"},
      {"deep-folder-link/deep.txt", "deep"},
      {"deep-folder-link/../../inside.txt", "inside"},
  };
  for (const Case& c : cases) {
    errno = 0;
    const int fd = Open(c.relative);
    ASSERT_GE(fd, 0) << c.relative << ": " << std::strerror(errno);
    EXPECT_EQ(ReadAll(fd), c.content) << c.relative;
    close(fd);
  }
  const int folder = Open("App", O_RDONLY | O_DIRECTORY);
  EXPECT_GE(folder, 0);
  close(folder);
  // O_NOFOLLOW leaves the links before the last name to be followed.
  const int deep = Open("deep-folder-link/deep.txt", O_RDONLY | O_NOFOLLOW);
  ASSERT_GE(deep, 0) << std::strerror(errno);
  EXPECT_EQ(ReadAll(deep), "deep");
  close(deep);
}

TEST_P(OpenBeneathTest, RefusesEveryWayOutAndReportsOtherFailures) {
  struct Case {
    const char* relative;
    int flags;
    int error;
  };
  // EACCES stands for a way out; ordinary failures keep their own errno. "App/../../secret.txt"
  // goes down one level and up two, so it must be refused although it begins inside.
  const Case cases[] = {
      {"../secret.txt", O_RDONLY, EACCES},
      {"App/../../secret.txt", O_RDONLY, EACCES},
      {"absolute-link", O_RDONLY, EACCES},
      {"relative-link", O_RDONLY, EACCES},
      {"relative-link", O_WRONLY | O_CREAT | O_TRUNC, EACCES},
      {"App/two-up-link", O_RDONLY, EACCES},
      {"parent-link/secret.txt", O_RDONLY, EACCES},
      {"parent-link", O_RDONLY | O_DIRECTORY, EACCES},
      {"loop-a", O_RDONLY, ELOOP},
      {"absent.txt", O_RDONLY, ENOENT},
      {"App/absent/x.txt", O_RDONLY, ENOENT},
      {"inside.txt/x", O_RDONLY, ENOTDIR},
      {"inside.txt", O_WRONLY | O_CREAT | O_EXCL, EEXIST},
      // O_NOFOLLOW: a link at the last name is not followed, even one that stays inside.
      {"inner-link", O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, ELOOP},
      {"dangling-link", O_WRONLY | O_CREAT | O_NOFOLLOW, ELOOP},
  };
  for (const Case& c : cases) {
    errno = 0;
    const int fd = Open(c.relative, c.flags);
    EXPECT_EQ(fd, -1) << c.relative;
    EXPECT_EQ(errno, c.error) << c.relative << ": " << std::strerror(errno);
    if (fd >= 0) close(fd);
  }
  // Two refused cases carry O_TRUNC, relative-link aimed at the secret and inner-link at
  // inside.txt. An open that truncated first and refused afterwards would still return -1, so only
  // the contents tell.
  std::ifstream secret(outside_ / "secret.txt");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(secret), {}), "secret");
  std::ifstream inside(card_ / "inside.txt");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(inside), {}), "inside")
      << "an open refused at a link emptied the link's target";
}

TEST_P(OpenBeneathTest, CreatesInsideOnlyIncludingThroughADanglingLink) {
  for (const char* relative : {"App/Deep/new.txt", "dangling-link"}) {
    const int fd = Open(relative, O_WRONLY | O_CREAT);
    ASSERT_GE(fd, 0) << relative << ": " << std::strerror(errno);
    close(fd);
  }
  EXPECT_TRUE(fs::exists(card_ / "App" / "Deep" / "new.txt"));
  EXPECT_TRUE(fs::exists(card_ / "App" / "new-target.txt"));
}

INSTANTIATE_TEST_SUITE_P(KernelAndWalk, OpenBeneathTest,
                         ::testing::Values(&OpenBeneath, &OpenBeneathByWalking),
                         [](const ::testing::TestParamInfo<OpenFunction>& info) {
                           // The index follows the order in Values above, so swapping the two
                           // functions there would swap their names in the results.
                           return std::string(info.index == 0 ? "Kernel" : "Walk");
                         });

}  // namespace
