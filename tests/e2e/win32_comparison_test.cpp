// Our build and the Win32 build (panel.exe under Wine, `make win32-compare`) driven through
// the same script: the screens must agree in fixed areas outside text and moving content, the
// box must have received the same packets apart from the timer-driven status packets, and
// MainWndProc the same app-level messages in the same order. Without a Wine run to compare
// with (PANEL_WIN32_RUN unset) the test is skipped.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/e2e_fixture.h"
#include "support/panel_script.h"
#include "support/recorded_message.h"

namespace {

namespace fs = std::filesystem;

// Desktop Windows gives the WS_BORDER window a caption, so its client area is 794 x 455
// there; only that part is compared.
constexpr int kWineClientWidth = 794;
constexpr int kWineClientHeight = 455;

struct Area {
  const char* what;
  int left, top, right, bottom;  // inclusive
};

struct ShotAreas {
  const char* shot;
  std::vector<Area> areas;
};

// Skin only: no mirrored display (it moves), no date line, clock or big clock (text).
const ShotAreas kComparedAreas[] = {
    {"panel",
     {{"top cells", 0, 0, 793, 55},
      {"left of the display window", 0, 56, 90, 289},
      {"right of the display window", 715, 56, 793, 289},
      {"buttons", 0, 290, 793, 430},
      {"bottom row left of the date", 0, 431, 239, 446}}},
    // The strip window's client area is 320 x 59 here, 314 x 34 there.
    {"strip", {{"left of the clock, above the display's lit rows", 0, 0, 49, 9}}},
    {"standby",
     {{"above the big clock", 0, 0, 793, 172},
      {"below the big clock", 0, 280, 793, 454},
      {"left of the big clock", 0, 173, 249, 279},
      {"right of the big clock", 551, 173, 793, 279}}},
};

bool ReadPpm(const fs::path& path, std::vector<std::uint32_t>* pixels) {
  std::ifstream file(path, std::ios::binary);
  std::string magic;
  int width = 0, height = 0, max = 0;
  if (!(file >> magic >> width >> height >> max) || magic != "P6" || width != kCaptureWidth ||
      height != kCaptureHeight || max != 255) {
    return false;
  }
  file.get();
  std::vector<unsigned char> bytes(static_cast<std::size_t>(width) * height * 3);
  if (!file.read(reinterpret_cast<char*>(bytes.data()),
                 static_cast<std::streamsize>(bytes.size()))) {
    return false;
  }
  pixels->resize(static_cast<std::size_t>(width) * height);
  for (std::size_t i = 0; i < pixels->size(); ++i) {
    (*pixels)[i] = (bytes[i * 3] << 16) | (bytes[i * 3 + 1] << 8) | bytes[i * 3 + 2];
  }
  return true;
}

std::vector<std::string> ReadLines(const fs::path& path) {
  std::ifstream file(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(file, line);) lines.push_back(line);
  return lines;
}

// A status packet: prefix 0, no button bits, group 3, sub-code 0xA0 to 0xAF, trailer 0x30.
bool IsStatusPacket(const std::string& line) {
  unsigned b[12];
  if (std::sscanf(line.c_str(), "%X %X %X %X %X %X %X %X %X %X %X %X", &b[0], &b[1], &b[2], &b[3],
                  &b[4], &b[5], &b[6], &b[7], &b[8], &b[9], &b[10], &b[11]) != 12) {
    return false;
  }
  for (int i = 2; i <= 8; ++i) {
    if (b[i] != 0) return false;
  }
  return b[9] == 0x03 && (b[10] & 0xF0) == 0xA0 && b[11] == 0x30;
}

std::vector<std::string> WithoutStatusPackets(const std::vector<std::string>& lines) {
  std::vector<std::string> kept;
  for (const std::string& line : lines) {
    if (!IsStatusPacket(line)) kept.push_back(line);
  }
  return kept;
}

// The app-level messages of MainWndProc that follow from the script alone: those that timers
// (status, settings), paints and frame-ready requests bring at times of their own are left
// out, as their number depends on timing in either build. The touch repeat (timer 3) stays:
// no touch is held long enough for it.
std::vector<std::string> ScriptDrivenMessages(const std::vector<std::string>& lines) {
  std::vector<std::string> kept;
  for (const std::string& line : lines) {
    if (line == "0113 1" || line == "0113 2" || line == "000F" || line == "0503") continue;
    kept.push_back(line);
  }
  return kept;
}

// What the main window's procedure received, in order, written as panel.exe writes it. Made
// once the platform exists; it outlives the platform, which ends with the observer set.
class MainWindowMessages {
 public:
  MainWindowMessages() { host::SetProcedureObserver(&MainWindowMessages::Observe, this); }

  // The lines for `main_window` (known only once it exists; WM_CREATE comes before).
  std::vector<std::string> LinesOf(HWND main_window) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> lines;
    for (const auto& [window, line] : received_) {
      if (window == main_window) lines.push_back(line);
    }
    return lines;
  }

 private:
  static void Observe(void* context, HWND window, UINT message, WPARAM wparam) {
    if (!IsRecordedMessage(message)) return;
    auto* self = static_cast<MainWindowMessages*>(context);
    std::lock_guard lock(self->mutex_);
    self->received_.emplace_back(window, RecordedMessageLine(message, wparam));
  }

  mutable std::mutex mutex_;
  std::vector<std::pair<HWND, std::string>> received_;
};

// Our layer as the script's target: the box's key queue, touches as mouse messages, and the
// panel window's part of the screen from its top-left corner, as a window DC gives it there.
class HostTarget : public ScriptTarget {
 public:
  HostTarget(sim::SimulatedBox& box, const App& app) : box_(box), app_(app) {}
  bool WaitStarted(int timeout_ms) override {
    return PollUntil([] { return host::StartedSignals() > 0; },
                     std::chrono::milliseconds(timeout_ms));
  }
  void ForgetPackets() override { box_.ClearPacketLog(); }
  void QueueKey(std::uint8_t code) override { box_.QueueKeyCode(code); }
  // Posted to the main window in client coordinates, as panel.exe posts them: a window that
  // moves under a held touch (SCREEN) still gets its release at the same client point.
  void Touch(int x, int y, bool down) override {
    PostMessageW(app_.main_window, down ? WM_LBUTTONDOWN : WM_LBUTTONUP, 0,
                 MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)));
  }
  // The script's pauses are real time in both builds: the run is a timed session of the real
  // program on its real clock, as the Wine run is.
  void SleepMs(int ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
  bool Capture(std::vector<std::uint32_t>* pixels) override {
    RECT window{};
    if (!GetWindowRect(app_.main_window, &window)) return false;
    std::vector<std::uint32_t> screen(static_cast<std::size_t>(host::kScreenWidth) *
                                      host::kScreenHeight);
    host::CopyScreen(screen.data());
    pixels->assign(static_cast<std::size_t>(kCaptureWidth) * kCaptureHeight, 0);
    for (int y = window.top; y < window.bottom && y < host::kScreenHeight; ++y) {
      for (int x = window.left; x < window.right && x < host::kScreenWidth; ++x) {
        (*pixels)[static_cast<std::size_t>(y - window.top) * kCaptureWidth + (x - window.left)] =
            screen[static_cast<std::size_t>(y) * host::kScreenWidth + x];
      }
    }
    return true;
  }

 private:
  sim::SimulatedBox& box_;
  const App& app_;
};

class Win32ComparisonTest : public E2eTest {
 protected:
  void SetUp() override {
    const char* wine_run = std::getenv("PANEL_WIN32_RUN");
    if (wine_run == nullptr || *wine_run == '\0') {
      GTEST_SKIP() << "no Wine run to compare with; `make win32-compare` makes one";
    }
    wine_dir_ = wine_run;
    E2eTest::SetUp();
  }
  void OnPlatformReady() override { messages_ = std::make_unique<MainWindowMessages>(); }
  void TearDown() override {
    if (!wine_dir_.empty()) E2eTest::TearDown();
  }

  fs::path wine_dir_;
  std::unique_ptr<MainWindowMessages> messages_;
};

TEST_F(Win32ComparisonTest, SameScriptGivesTheSameSkinPacketsAndMessageOrder) {
  std::ifstream script_file(fs::path(PANEL_TEST_DATA_DIR) / "panel_comparison.script");
  std::stringstream text;
  text << script_file.rdbuf();
  ASSERT_TRUE(script_file) << "no panel_comparison.script";
  std::vector<ScriptStep> steps;
  std::string error;
  ASSERT_TRUE(ParseScript(text.str(), &steps, &error)) << error;

  const fs::path ours = storage_card_ / "ours";
  fs::create_directories(ours);
  HostTarget target(*box_, *app_);
  ASSERT_TRUE(RunScript(steps, target, ours.string(), &error)) << error;
  // The script ends with the close box, which releases the surfaces and quits.
  ASSERT_TRUE(PollUntil([this] { return app_->surfaces_released.load(); }))
      << "the close box did not end the panel";
  ui_thread_.join();
  EXPECT_EQ(exit_code_, 0);
  ASSERT_TRUE(WritePackets((ours / "packets.txt").string(), box_->Packets()));

  for (const ShotAreas& shot : kComparedAreas) {
    SCOPED_TRACE(shot.shot);
    std::vector<std::uint32_t> mine, theirs;
    ASSERT_TRUE(ReadPpm(ours / (std::string(shot.shot) + ".ppm"), &mine));
    ASSERT_TRUE(ReadPpm(wine_dir_ / (std::string(shot.shot) + ".ppm"), &theirs))
        << "no " << shot.shot << ".ppm in " << wine_dir_;
    for (const Area& area : shot.areas) {
      ASSERT_LT(area.right, kWineClientWidth);
      ASSERT_LT(area.bottom, kWineClientHeight);
      int differing = 0;
      for (int y = area.top; y <= area.bottom; ++y) {
        for (int x = area.left; x <= area.right; ++x) {
          const std::size_t i = static_cast<std::size_t>(y) * kCaptureWidth + x;
          if (mine[i] != theirs[i]) ++differing;
        }
      }
      EXPECT_EQ(differing, 0) << area.what;
    }
  }

  const std::vector<std::string> our_packets =
      WithoutStatusPackets(ReadLines(ours / "packets.txt"));
  const std::vector<std::string> their_packets =
      WithoutStatusPackets(ReadLines(wine_dir_ / "packets.txt"));
  EXPECT_FALSE(our_packets.empty());
  EXPECT_EQ(our_packets, their_packets);

  const std::vector<std::string> our_messages =
      ScriptDrivenMessages(messages_->LinesOf(app_->main_window));
  const std::vector<std::string> their_messages =
      ScriptDrivenMessages(ReadLines(wine_dir_ / "messages.txt"));
  EXPECT_FALSE(our_messages.empty());
  EXPECT_EQ(our_messages, their_messages);
}

}  // namespace
