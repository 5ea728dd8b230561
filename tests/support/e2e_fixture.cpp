/*
 * Runs the whole program inside the test process, on a UI thread of its own, and judges it by the
 * screen's pixels and the simulated box's state. SetUp makes an empty storage card and starts the
 * panel; TearDown stops it before deleting the card, which the program may use until then. The
 * screen checks work on a ScreenShot, a copy taken once, so one check does not mix pixels from
 * different copies.
 */
#include "support/e2e_fixture.h"

#include <unistd.h>

#include <algorithm>
#include <string>

#include "platform/host.h"
#include "shell/startup.h"

namespace {

constexpr int kFirstColumn = 8;  // the full panel's display window starts at cell 8
constexpr int kLastColumn = sim::FactoryUnit::kRight;
constexpr std::chrono::milliseconds kTapHold{60};
constexpr std::uint8_t kShowKey = 0x53;

// In the full panel, cell (8, 47) lands at x = 78 + 2 * 8 = 94, y = 32 + 2 * 47 = 126: that pixel
// must be coloured and its three neighbours must not be. In the strip the same cell is the single
// pixel (248, 0).
bool LitCellShows(const ScreenShot& screen, const MirrorLayout& layout, int x, int y) {
  if (screen.At(x, y) != kMirrorColour) return false;
  if (layout.step == 1) return true;
  // The dotted look: the other three pixels of the cell keep the background.
  return screen.At(x + 1, y) != kMirrorColour && screen.At(x, y + 1) != kMirrorColour &&
         screen.At(x + 1, y + 1) != kMirrorColour;
}

}  // namespace

ScreenShot::ScreenShot() : pixels_(host::kScreenWidth * host::kScreenHeight) {
  host::CopyScreen(pixels_.data());
}

bool ScreenShot::AllOf(int left, int top, int right, int bottom, std::uint32_t rgb) const {
  // Both edges count, hence the + 1: the rectangle from (0, 0) to (1, 1) needs four matching
  // pixels.
  return CountOf(left, top, right, bottom, rgb) == (right - left + 1) * (bottom - top + 1);
}

int ScreenShot::CountOf(int left, int top, int right, int bottom, std::uint32_t rgb) const {
  int count = 0;
  for (int y = top; y <= bottom; ++y) {
    for (int x = left; x <= right; ++x) count += At(x, y) == rgb ? 1 : 0;
  }
  return count;
}

std::vector<std::uint32_t> ScreenShot::Region(int left, int top, int right, int bottom) const {
  std::vector<std::uint32_t> region;
  for (int y = top; y <= bottom; ++y) {
    for (int x = left; x <= right; ++x) region.push_back(At(x, y));
  }
  return region;
}

bool MirrorShows(const ScreenShot& screen, const sim::MonoDisplay& display,
                 const MirrorLayout& layout, int first_row, int last_row) {
  // Only rows both asked for and shown by the layout are compared. If the two ranges do not
  // overlap, nothing is checked and the result is true.
  for (int r = std::max(first_row, layout.first_row); r <= std::min(last_row, layout.last_row);
       ++r) {
    for (int c = kFirstColumn; c <= kLastColumn; ++c) {
      const int x = layout.x0 + layout.step * c;
      const int y = layout.y0 + layout.step * r;
      const bool shown = display.Pixel(c, r) ? LitCellShows(screen, layout, x, y)
                                             : screen.At(x, y) != kMirrorColour;
      if (!shown) return false;
    }
  }
  return true;
}

bool MainLinesDiffer(const sim::MonoDisplay& a, const sim::MonoDisplay& b) {
  for (int r = kMainLineFirstRow; r <= kMainLineLastRow; ++r) {
    for (int c = 0; c < sim::MonoDisplay::kWidth; ++c) {
      if (a.Pixel(c, r) != b.Pixel(c, r)) return true;
    }
  }
  return false;
}

// To find a later occurrence, pass the previous index plus one; a start at or beyond the end of
// the log finds nothing.
std::optional<std::size_t> FindPacket(const std::vector<sim::LoggedPacket>& log,
                                      const Packet& bytes, std::size_t from) {
  for (std::size_t i = from; i < log.size(); ++i) {
    if (log[i].bytes == bytes) return i;
  }
  return std::nullopt;
}

void E2eTest::SetUp() {
  storage_card_ = std::filesystem::temp_directory_path() /
                  ("panel-e2e-" + std::to_string(getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
  // A process id can come round again, so a folder left by an earlier run is cleared first.
  std::filesystem::remove_all(storage_card_);
  std::filesystem::create_directories(storage_card_);
  StartPanel();
}

void E2eTest::TearDown() {
  StopPanel();
  std::filesystem::remove_all(storage_card_);
}

void E2eTest::StartPanel() {
  host::Options options;
  options.instance_namespace = "test-" + std::to_string(getpid());
  options.storage_card_root = storage_card_.string();
  platform_ = std::make_unique<host::Platform>(options);
  host::SetResources(PanelResourceFiles());
  OnPlatformReady();

  box_ = std::make_shared<sim::SimulatedBox>(sim::SimulatedBox::Options{}, host::NowMs);
  // The box is registered before the UI thread starts, so that the program can find it when it
  // looks for its device.
  host::RegisterBlockDevice(2, box_);
  const RECT screen{0, 0, host::kScreenWidth, host::kScreenHeight};
  navigation_ =
      host::CreateForeignWindow(L"NavigationStandIn", L"Atlan", screen, RGB(0x18, 0x46, 0x28));
  launcher_ = host::CreateForeignWindow(L"LauncherStandIn", L"Home", screen, RGB(0x14, 0x20, 0x40));
  // With the launcher in front, the panel has to take the foreground itself before PanelInFront
  // can hold.
  host::BringToFront(launcher_);

  app_ = std::make_unique<App>();
  // Reset so that a restart cannot show the previous run's code. The UI thread writes it, and
  // StopPanel reads it only after the join.
  exit_code_ = -1;
  ui_thread_ =
      std::thread([this] { exit_code_ = RunPanel(*app_, reinterpret_cast<HINSTANCE>(1)); });
  // Reported by the device thread once the box is found; the thread starts after the main
  // window exists.
  ASSERT_TRUE(PollUntil([] { return host::StartedSignals() == 1; }))
      << "the program never found the box";
}

void E2eTest::StopPanel() {
  // Lets a test stop the panel itself: the call from TearDown then finds no thread to join and
  // does nothing.
  if (!ui_thread_.joinable()) return;
  host::RequestQuit();
  ui_thread_.join();
  EXPECT_EQ(exit_code_, 0);
  // The device thread lives until the platform goes, so the app and the box it may be using are
  // dropped afterwards.
  platform_.reset();
  app_.reset();
  box_.reset();
}

void E2eTest::ShowPanel() {
  ASSERT_TRUE(box_->QueueKeyCode(kShowKey));
  ASSERT_TRUE(PollUntil([this] { return PanelInFront() && PanelMirrorsTheUnit(); }))
      << "the panel did not come to the front mirroring the factory display";
}

bool E2eTest::PanelInFront() const {
  // Without the null check, a missing main window would equal a missing foreground window.
  return app_->main_window != nullptr && GetForegroundWindow() == app_->main_window;
}

bool E2eTest::PanelMirrorsTheUnit(const MirrorLayout& layout) {
  // Screen and display are both read afresh on each call, which makes this usable as a polled
  // condition.
  return MirrorShows(ScreenShot(), box_->Display(), layout);
}

void E2eTest::Tap(int x, int y) {
  TouchDown(x, y);
  std::this_thread::sleep_for(kTapHold);
  TouchUp(x, y);
}

std::pair<sim::MonoDisplay, sim::MonoDisplay> E2eTest::SeekOnTheUnit() {
  sim::MonoDisplay before = box_->Display();
  // Press and release happen in one call with the same time, so the button is not held.
  box_->WithUnit([](sim::FactoryUnit& unit, std::int64_t now_ms) {
    unit.Press(sim::UnitButton::kSeekUp, now_ms);
    unit.Release(now_ms);
  });
  return {std::move(before), box_->Display()};
}
