// Real `panel` processes: a second copy finds the first, hands over and exits at once; a
// crashed copy's files do not stop the next start; a runtime directory that another user
// put in the panel's place does not stop it either.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/poll_until.h"
#include "support/temp_directory.h"

extern char** environ;

namespace {

using std::chrono::milliseconds;

// This process's environment with `changes` made: a value sets the name, none removes it.
std::vector<std::string> EnvironmentWith(
    const std::map<std::string, std::optional<std::string>>& changes) {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    if (!changes.contains(text.substr(0, text.find('=')))) environment.push_back(text);
  }
  for (const auto& [name, value] : changes) {
    if (value) environment.push_back(name + "=" + *value);
  }
  return environment;
}

class PanelProcess {
 public:
  // Standard error goes to `stderr_path` when one is given.
  PanelProcess(std::vector<std::string> args, std::vector<std::string> environment,
               const std::string& stderr_path = "") {
    args.insert(args.begin(), PANEL_BINARY);
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!stderr_path.empty()) {
      posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, stderr_path.c_str(),
                                       O_WRONLY | O_CREAT | O_TRUNC, 0600);
    }
    started_ = posix_spawn(&pid_, PANEL_BINARY, &actions, nullptr, argv.data(), envp.data()) == 0;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~PanelProcess() {
    if (started_ && exit_code_ == -1) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool started() const { return started_; }
  // Waits up to `timeout` for the exit; -1 when it is still running. The exit is taken once.
  int WaitForExit(milliseconds timeout) {
    PollUntil(
        [this] {
          int status = 0;
          if (exit_code_ == -1 && waitpid(pid_, &status, WNOHANG) == pid_) {
            exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
          }
          return exit_code_ != -1;
        },
        timeout);
    return exit_code_;
  }
  void Terminate() { kill(pid_, SIGTERM); }
  void Crash() { kill(pid_, SIGKILL); }

 private:
  pid_t pid_ = 0;
  bool started_ = false;
  int exit_code_ = -1;
};

// Starts two copies at once; whichever claims the class first runs, the other hands over
// and exits with 0. Returns {runner, quitter}; null when neither gave way.
std::pair<PanelProcess*, PanelProcess*> OneGivesWay(PanelProcess& first, PanelProcess& second) {
  std::pair<PanelProcess*, PanelProcess*> outcome{nullptr, nullptr};
  PollUntil([&] {
    for (auto [process, other] : {std::pair{&first, &second}, std::pair{&second, &first}}) {
      const int code = process->WaitForExit(milliseconds(5));
      if (code != -1) {
        EXPECT_EQ(code, 0);
        outcome = {other, process};
        return true;
      }
    }
    return false;
  });
  return outcome;
}

bool Exists(const std::string& path) {
  struct stat status {};
  return lstat(path.c_str(), &status) == 0;
}

// True when a process listens at the socket file `path` (a stale file refuses).
bool Listening(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
  const bool connected =
      connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
  close(fd);
  return connected;
}

class TwoProcessesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(PANEL_BINARY)) GTEST_SKIP() << "the panel program is not built";
    std::filesystem::create_directories(card_);
  }

  const std::string name_ = "test-processes-" + std::to_string(getpid());
  const TempDirectory temp_;
  const std::string card_ = temp_.path() + "/card";
  const std::vector<std::string> args_ = {"--headless", "--storage-card", card_};
};

TEST_F(TwoProcessesTest, SecondCopyExitsWithZeroWhileTheFirstRunsOn) {
  const auto environment = EnvironmentWith({{"PANEL_INSTANCE_NAMESPACE", name_}});
  PanelProcess first(args_, environment);
  PanelProcess second(args_, environment);
  ASSERT_TRUE(first.started());
  ASSERT_TRUE(second.started());
  const auto [runner, quitter] = OneGivesWay(first, second);
  ASSERT_NE(quitter, nullptr) << "neither copy gave way";
  EXPECT_EQ(runner->WaitForExit(milliseconds(300)), -1);  // still running

  runner->Terminate();  // SIGTERM ends it cleanly through the quit message
  EXPECT_EQ(runner->WaitForExit(std::chrono::seconds(5)), 0);
}

TEST_F(TwoProcessesTest, ACrashedCopysSocketDoesNotStopTheNextStart) {
  const std::string runtime = temp_.path() + "/runtime";
  ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
  const auto environment = EnvironmentWith({{"PANEL_INSTANCE_NAMESPACE", name_},
                                            {"XDG_RUNTIME_DIR", runtime},
                                            {"RUNTIME_DIRECTORY", std::nullopt}});
  const std::string socket = runtime + "/" + name_ + "-Q0_VER120.socket";

  PanelProcess crashed(args_, environment);
  ASSERT_TRUE(PollUntil([&] { return Listening(socket); })) << "no socket at " << socket;
  crashed.Crash();
  ASSERT_EQ(crashed.WaitForExit(std::chrono::seconds(5)), 128 + SIGKILL);
  ASSERT_TRUE(Exists(socket) && !Listening(socket)) << "the crash left a stale socket file";

  // Two copies start at once over the stale file: still exactly one runs.
  PanelProcess first(args_, environment);
  PanelProcess second(args_, environment);
  const auto [runner, quitter] = OneGivesWay(first, second);
  ASSERT_NE(quitter, nullptr) << "neither copy gave way";
  EXPECT_TRUE(PollUntil([&] { return Listening(socket); }))
      << "the runner did not replace the stale socket";
  EXPECT_EQ(runner->WaitForExit(milliseconds(300)), -1);  // still running

  runner->Terminate();
  EXPECT_EQ(runner->WaitForExit(std::chrono::seconds(5)), 0);
  EXPECT_FALSE(Exists(socket)) << "a copy that ends cleanly removes its socket";
}

// Without a runtime directory copies meet in the user's own state directory, never in the
// shared temp directory, where another user can make "panel-<uid>" first.
TEST_F(TwoProcessesTest, AFolderAnotherUserMadeInTheTempDirectoryDoesNotKeepCopiesApart) {
  const passwd* nobody = getpwnam("nobody");
  if (geteuid() != 0 || nobody == nullptr) GTEST_SKIP() << "needs root and a user nobody";
  const std::string tmp = temp_.path() + "/tmp";
  const std::string squatted = tmp + "/panel-" + std::to_string(geteuid());
  ASSERT_EQ(mkdir(tmp.c_str(), 01777), 0);
  ASSERT_EQ(mkdir(squatted.c_str(), 0700), 0);
  ASSERT_EQ(chown(squatted.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  const std::string home = temp_.path() + "/home";
  ASSERT_EQ(mkdir(home.c_str(), 0700), 0);
  const auto environment = EnvironmentWith({{"PANEL_INSTANCE_NAMESPACE", name_},
                                            {"TMPDIR", tmp},
                                            {"HOME", home},
                                            {"XDG_STATE_HOME", std::nullopt},
                                            {"XDG_RUNTIME_DIR", std::nullopt},
                                            {"RUNTIME_DIRECTORY", std::nullopt}});
  PanelProcess first(args_, environment);
  PanelProcess second(args_, environment);
  const auto [runner, quitter] = OneGivesWay(first, second);
  ASSERT_NE(quitter, nullptr) << "both copies ran: the single instance was switched off";
  EXPECT_TRUE(std::filesystem::is_empty(squatted)) << "nothing of ours goes there";
  EXPECT_TRUE(Exists(home + "/.local/state/panel/" + name_ + "-Q0_VER120.socket"));
  runner->Terminate();
  EXPECT_EQ(runner->WaitForExit(std::chrono::seconds(5)), 0);
}

// With no directory of the user's known at all, the panel says so in one line and runs.
TEST_F(TwoProcessesTest, NoDirectoryOfTheUsersIsSaidAndThePanelRuns) {
  const auto environment = EnvironmentWith({{"PANEL_INSTANCE_NAMESPACE", name_},
                                            {"HOME", std::nullopt},
                                            {"XDG_STATE_HOME", std::nullopt},
                                            {"XDG_RUNTIME_DIR", std::nullopt},
                                            {"RUNTIME_DIRECTORY", std::nullopt}});
  if (std::filesystem::is_directory("/run/user/" + std::to_string(geteuid()))) {
    GTEST_SKIP() << "this user has a login runtime directory, which the panel takes";
  }
  const std::string log_path = temp_.path() + "/stderr.txt";
  const auto log = [&] {
    std::ifstream file(log_path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  };
  PanelProcess panel(args_, environment, log_path);
  const std::string refusal =
      "single instance: not using a directory: no directory of this user's is known";
  ASSERT_TRUE(PollUntil([&] { return log().find(refusal) != std::string::npos; })) << log();
  EXPECT_EQ(panel.WaitForExit(milliseconds(300)), -1) << "the panel must run: " << log();
  panel.Terminate();
  EXPECT_EQ(panel.WaitForExit(std::chrono::seconds(5)), 0);
}

}  // namespace
