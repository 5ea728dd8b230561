// The real `panel` where WAYLAND_DISPLAY names a socket that takes the connection and never
// answers (a hung compositor, or no compositor at all): the Wayland driver asked for by name
// gives up with one line, and `auto` takes the next driver, each in bounded time.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "desktop/desktop_session.h"
#include "support/temp_directory.h"

namespace {

using desktop_test::kWaitLimit;
using desktop_test::Process;

// Listens, and never accepts: connections wait in the backlog, unanswered.
class SilentSocket {
 public:
  explicit SilentSocket(const std::string& path) {
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    listening_ = fd_ >= 0 &&
                 bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                 listen(fd_, 8) == 0;
  }
  ~SilentSocket() {
    if (fd_ >= 0) close(fd_);
  }
  bool listening() const { return listening_; }

 private:
  int fd_ = -1;
  bool listening_ = false;
};

struct SilentCase {
  const char* name;
  std::vector<std::string> options;
  int exit_code;
  const char* line;
};

class PanelOnASilentCompositorTest : public ::testing::TestWithParam<SilentCase> {};

TEST_P(PanelOnASilentCompositorTest, GivesUpOnItWithOneLine) {
  TempDirectory folder;
  const std::string socket_path = folder.path() + "/wayland-silent";
  SilentSocket silent(socket_path);
  ASSERT_TRUE(silent.listening()) << std::strerror(errno);
  std::vector<std::string> args{PANEL_BINARY, "--no-demo-show", "--exit-after",
                                "1000",       "--storage-card", folder.path() + "/card"};
  args.insert(args.end(), GetParam().options.begin(), GetParam().options.end());
  Process panel(args, {{"WAYLAND_DISPLAY", socket_path},
                       {"DISPLAY", ""},
                       {"SDL_VIDEODRIVER", ""},
                       {"XDG_RUNTIME_DIR", folder.path()},
                       {"PANEL_INSTANCE_NAMESPACE", "panel-silent-" + std::to_string(getpid())}});
  EXPECT_EQ(panel.WaitForExit(kWaitLimit), GetParam().exit_code) << panel.Stderr();
  EXPECT_NE(panel.Stderr().find(GetParam().line), std::string::npos) << panel.Stderr();
}

INSTANTIATE_TEST_SUITE_P(
    , PanelOnASilentCompositorTest,
    ::testing::Values(SilentCase{"AskedFor",
                                 {"--screen", "wayland"},
                                 1,
                                 "panel: screen driver \"wayland\" cannot run: the Wayland "
                                 "display"},
                      SilentCase{"Auto", {}, 0, "does not answer; taking the next screen driver"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
