// A real `panel` process whose log reader has gone (its stderr a pipe nobody reads any more, as
// when the journal restarts) goes on, and a quit signal still ends it in order: a write to a
// connection whose other end went fails where it is made instead of killing the program.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "support/home_launcher.h"
#include "support/panel_process.h"
#include "support/poll_until.h"
#include "support/temp_directory.h"

namespace {

constexpr auto kBound = std::chrono::seconds(20);

TEST(GoneLogReaderTest, ThePanelGoesOnAndEndsInOrder) {
  if (!std::filesystem::exists(PANEL_BINARY)) GTEST_SKIP() << "the panel program is not built";
  const TempDirectory temp;
  const std::filesystem::path folder(temp.path());
  // The home launcher leaves a mark once the main window exists, long after the first lines.
  const std::filesystem::path launched = folder / "launched";
  WriteHomeLauncher(folder / "card", ": > '" + launched.string() + "'\n");

  int log[2];
  ASSERT_EQ(pipe2(log, O_CLOEXEC), 0);
  close(log[0]);  // the reader has gone before the first line
  PanelProcess::Options options;
  options.args = {"--storage-card", (folder / "card").string()};
  options.env = {{"PANEL_INSTANCE_NAMESPACE", "gone-log-reader-" + std::to_string(getpid())}};
  options.stderr_fd = log[1];
  PanelProcess panel(options);
  close(log[1]);
  ASSERT_TRUE(panel.started());

  ASSERT_TRUE(PollUntil(
      [&] { return std::filesystem::exists(launched) || panel.WaitForExit({}) != -1; }, kBound));
  ASSERT_EQ(panel.WaitForExit({}), -1) << "the panel ended before its launcher";
  panel.Signal(SIGTERM);
  EXPECT_EQ(panel.WaitForExit(kBound), 0);
}

}  // namespace
