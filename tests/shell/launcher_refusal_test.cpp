// A home launcher the real `panel` does not start says why in one journal line, and the panel
// runs on without it.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "support/home_launcher.h"
#include "support/panel_process.h"
#include "support/temp_directory.h"

namespace {

using std::chrono::seconds;

// Each row prepares a storage card on disk with a different obstacle at the launcher's place, and
// one test body runs the real panel against it. The card has to be ready before the process
// starts, because the launcher is tried during that run. The panel must then end by itself with
// exit code 0, and its stderr must hold the row's reason exactly once.
struct RefusalCase {
  const char* name;
  // Puts what stands at the launcher's place beneath `card`.
  std::function<void(const std::filesystem::path& card)> make;
  const char* why;
};

class LauncherRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(LauncherRefusalTest, IsSaidInOneLine) {
  if (!std::filesystem::exists(PANEL_BINARY)) GTEST_SKIP() << "the panel program is not built";
  const TempDirectory folder;
  const std::filesystem::path card = std::filesystem::path(folder.path()) / "card";
  // The rows rely on this folder: create_directory and create_symlink do not make missing parents.
  // In the Missing row it stays empty, so the file alone is absent.
  std::filesystem::create_directories(card / "App");
  GetParam().make(card);

  PanelProcess::Options options;
  // With --exit-after the panel stops without a signal, so exit code 0 shows that it outlived the
  // refusal.
  options.args = {"--headless", "--exit-after", "1500", "--storage-card", card.string()};
  // The process id keeps test processes running side by side apart; a panel that finds another
  // copy hands over to it and exits.
  options.env = {{"PANEL_INSTANCE_NAMESPACE", "launcher-refusal-" + std::to_string(getpid())}};
  options.stderr_path = std::filesystem::path(folder.path()) / "stderr.txt";
  PanelProcess panel(options);
  ASSERT_TRUE(panel.started());
  EXPECT_EQ(panel.WaitForExit(seconds(20)), 0) << panel.Stderr();
  // The closing newline belongs to the match, so extra words after the reason would fail it.
  const std::string line = std::string("panel: cannot start \\Storage Card\\App\\qvUX_Home.exe: ") +
                           GetParam().why + "\n";
  const std::string output = panel.Stderr();
  const std::size_t at = output.find(line);
  EXPECT_NE(at, std::string::npos) << output;
  // The search resumes just behind the first match, so a second refusal with any other reason is
  // caught too.
  EXPECT_EQ(output.find("cannot start", at + line.size()), std::string::npos)
      << "more than one line";
}

INSTANTIATE_TEST_SUITE_P(
    , LauncherRefusalTest,
    ::testing::Values(RefusalCase{"Missing", [](const std::filesystem::path&) {}, "no such file"},
                      RefusalCase{"NotExecutable",
                                  [](const std::filesystem::path& card) {
                                    const std::filesystem::path launcher =
                                        WriteHomeLauncher(card, "exit 0\n");
                                    // Replaces the whole mode, leaving read and write for the
                                    // owner and no execute bit for anyone.
                                    std::filesystem::permissions(
                                        launcher, std::filesystem::perms::owner_read |
                                                      std::filesystem::perms::owner_write);
                                  },
                                  "not executable"},
                      RefusalCase{"AFolder",
                                  [](const std::filesystem::path& card) {
                                    // Folders usually carry execute bits, so a test of those alone
                                    // would not refuse this one.
                                    std::filesystem::create_directory(card / "App" /
                                                                      "qvUX_Home.exe");
                                  },
                                  "not a regular file"},
                      RefusalCase{"OutsideTheCard",
                                  [](const std::filesystem::path& card) {
                                    // The target is an ordinary executable program, which leaves
                                    // its location as the one ground for refusal.
                                    std::filesystem::create_symlink("/bin/true",
                                                                    card / "App" / "qvUX_Home.exe");
                                  },
                                  "outside the storage card"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
