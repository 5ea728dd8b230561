// Two real `panel` processes: the second finds the first, hands over and exits at once.

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

class PanelProcess {
 public:
  explicit PanelProcess(std::vector<std::string> args) {
    args.insert(args.begin(), PANEL_BINARY);
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    started_ = posix_spawn(&pid_, PANEL_BINARY, nullptr, nullptr, argv.data(), environ) == 0;
  }
  bool started() const { return started_; }
  // Waits up to `timeout` for the exit; -1 when it is still running. The exit is taken once.
  int WaitForExit(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return exit_code_;
      }
      if (exit_code_ != -1) return exit_code_;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return exit_code_;
  }
  void Terminate() { kill(pid_, SIGTERM); }

 private:
  pid_t pid_ = 0;
  bool started_ = false;
  int exit_code_ = -1;
};

TEST(TwoProcessesTest, SecondCopyExitsWithZeroWhileTheFirstRunsOn) {
  if (!std::filesystem::exists(PANEL_BINARY)) GTEST_SKIP() << "the panel program is not built";
  const std::string name = "test-processes-" + std::to_string(getpid());
  setenv("PANEL_INSTANCE_NAMESPACE", name.c_str(), 1);
  const std::filesystem::path card = std::filesystem::temp_directory_path() / (name + "-card");
  std::filesystem::create_directories(card);
  const std::vector<std::string> args = {"--headless", "--storage-card", card.string()};

  // Whichever copy takes the name first runs; the other hands over and exits with 0.
  PanelProcess first(args);
  PanelProcess second(args);
  ASSERT_TRUE(first.started());
  ASSERT_TRUE(second.started());
  PanelProcess* runner = nullptr;
  PanelProcess* quitter = nullptr;
  for (int i = 0; i < 250 && quitter == nullptr; ++i) {
    for (auto [process, other] : {std::pair{&first, &second}, std::pair{&second, &first}}) {
      const int code = process->WaitForExit(std::chrono::milliseconds(10));
      if (code != -1) {
        EXPECT_EQ(code, 0);
        quitter = process;
        runner = other;
        break;
      }
    }
  }
  ASSERT_NE(quitter, nullptr) << "neither copy gave way";
  EXPECT_EQ(runner->WaitForExit(std::chrono::milliseconds(300)), -1);  // still running

  runner->Terminate();  // SIGTERM ends it cleanly through the quit message
  EXPECT_EQ(runner->WaitForExit(std::chrono::seconds(5)), 0);
  std::filesystem::remove_all(card);
}

}  // namespace
