#pragma once
// The whole program on its two real threads and the real clock, against the simulated box on
// "DSK2:", beside stand-ins for the home launcher (in front) and the navigation application.
// Touches go in the way SDL's do; what happened is read off the screen and the box's log.
// Every wait is a bounded poll on a condition.

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "app/app.h"
#include "platform/host.h"
#include "sim/simulated_box.h"
#include "support/poll_until.h"

inline constexpr std::chrono::milliseconds kE2eWait{5000};
// The settings are written by a 5100 ms timer.
inline constexpr std::chrono::milliseconds kSettingsWait{8000};

inline constexpr std::uint32_t kMirrorColour = 0xFF1400;  // (255, 20, 0)
inline constexpr std::uint32_t kLauncherFill = 0x142040;  // the launcher stand-in, (20, 32, 64)

// Where the factory display's cells land on the screen: cell (c, r) at (x0 + step * c,
// y0 + step * r), for the rows the mode shows.
struct MirrorLayout {
  int x0;
  int y0;
  int step;
  int first_row;
  int last_row;
};
// Full panel: double size; the display window shows columns 8 to 317 and rows 15 to 119.
inline constexpr MirrorLayout kPanelMirror{78, 32, 2, 15, 119};
// Strip: own size, the band of rows 47 to 104, the window at x 240.
inline constexpr MirrorLayout kStripMirror{240, -47, 1, 47, 104};
// The factory unit's main line (frequency, track), which stays still unless a button acts.
inline constexpr int kMainLineFirstRow = 47;
inline constexpr int kMainLineLastRow = 75;

class ScreenShot {
 public:
  ScreenShot();  // the screen as it is now
  std::uint32_t At(int x, int y) const { return pixels_[y * host::kScreenWidth + x]; }
  // Whether every pixel of the rectangle (inclusive) is `rgb`.
  bool AllOf(int left, int top, int right, int bottom, std::uint32_t rgb) const;
  int CountOf(int left, int top, int right, int bottom, std::uint32_t rgb) const;
  // The pixels of a rectangle (inclusive), row by row.
  std::vector<std::uint32_t> Region(int left, int top, int right, int bottom) const;

 private:
  std::vector<std::uint32_t> pixels_;
};

// Whether rows first_row to last_row of `display` appear through `layout`: lit cells in the
// mirror colour, unlit ones without it. In the full panel's dotted look only the top-left
// pixel of a lit cell is coloured.
bool MirrorShows(const ScreenShot& screen, const sim::MonoDisplay& display,
                 const MirrorLayout& layout, int first_row = kMainLineFirstRow,
                 int last_row = kMainLineLastRow);
// Whether the two displays differ anywhere in the main line.
bool MainLinesDiffer(const sim::MonoDisplay& a, const sim::MonoDisplay& b);

using Packet = std::array<std::uint8_t, 12>;
// The index of the first logged packet from `from` on that equals `bytes`.
std::optional<std::size_t> FindPacket(const std::vector<sim::LoggedPacket>& log,
                                      const Packet& bytes, std::size_t from = 0);

class E2eTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A platform on the real clock, the panel's resources, a fresh box on "DSK2:", the
  // stand-ins, and the program's main function on its own (UI) thread.
  void StartPanel();
  // Called by StartPanel once the platform exists, before the program starts.
  virtual void OnPlatformReady() {}
  // Asks the program to quit, joins the UI thread, ends the platform (and so the device
  // thread), then drops the app. The program must have ended with exit code 0.
  void StopPanel();

  // Queues key 0x53 and waits until the panel is in front, mirroring the factory display.
  void ShowPanel();
  bool PanelInFront() const;
  bool PanelMirrorsTheUnit(const MirrorLayout& layout = kPanelMirror);

  void TouchDown(int x, int y) { host::InjectTouch(x, y, true); }
  void TouchUp(int x, int y) { host::InjectTouch(x, y, false); }
  // A short tap, well under the 270 ms after which a held touch repeats.
  void Tap(int x, int y);
  // SEEK up on the factory unit itself, not through the panel: the displays before and after.
  std::pair<sim::MonoDisplay, sim::MonoDisplay> SeekOnTheUnit();

  std::filesystem::path storage_card_;
  std::shared_ptr<sim::SimulatedBox> box_;
  std::unique_ptr<App> app_;
  std::unique_ptr<host::Platform> platform_;
  std::thread ui_thread_;
  int exit_code_ = -1;
  HWND launcher_ = nullptr;
  HWND navigation_ = nullptr;
};
