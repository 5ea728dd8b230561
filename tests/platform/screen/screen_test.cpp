// The screen: windows composed in z-order, touches routed to the window on top, and the
// screen-changed callback.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "platform/windowing/window_surface.h"
#include "support/platform_fixture.h"

namespace {

using ::testing::ElementsAre;

// Colours are 0xRRGGBB, the form in which ScreenPixel and CopyScreen are checked. RGB() packs red
// into the lowest byte instead: RGB(1, 2, 3) is 0x030201, and the screen is expected to show it as
// 0x010203.
constexpr std::uint32_t kRed = 0xFF0000;
constexpr std::uint32_t kGreen = 0x00FF00;
constexpr std::uint32_t kBlue = 0x0000FF;

// Writes straight into the window's surface, hidden or not, without calling NotifyWindowDrawn. The
// lock is held to the end because the surface pointer is in use until then. A missing surface
// fails the test but returns only from here, so the caller runs on.
void Fill(HWND hwnd, std::uint32_t rgb) {
  std::lock_guard lock(ScreenMutex());
  Surface* surface = WindowSurfaceLocked(hwnd);
  ASSERT_NE(surface, nullptr);
  for (int y = 0; y < surface->height; ++y) {
    for (int x = 0; x < surface->width; ++x) {
      // Row() counts in bytes, four to a pixel, in the order blue, green, red: kRed is stored as
      // 00 00 FF. The fourth byte keeps its value.
      std::uint8_t* pixel = surface->Row(y) + x * 4;
      pixel[0] = rgb & 0xFF;
      pixel[1] = (rgb >> 8) & 0xFF;
      pixel[2] = (rgb >> 16) & 0xFF;
    }
  }
}

class ScreenTest : public PlatformTest {
 protected:
  RecordingClass windows_{L"Recorder"};
};

TEST_F(ScreenTest, VisibleWindowsAreComposedTopmostFirstAndBlackWhereNone) {
  const HWND topmost = windows_.Create(L"Topmost", {150, 120, 250, 170});
  SetWindowPos(topmost, HWND_TOPMOST, 150, 120, 100, 50, SWP_SHOWWINDOW);
  const HWND middle = windows_.Create(L"Middle", {100, 100, 300, 200}, WS_VISIBLE);
  const HWND bottom = windows_.Create(L"Bottom", {0, 0, 400, 300}, WS_VISIBLE);
  const HWND hidden = windows_.Create(L"Hidden", {0, 0, 800, 480});
  SetForegroundWindow(middle);  // still below the topmost window
  SetForegroundWindow(bottom);  // now above the middle one
  // Without this call the bottom window, raised just before, would cover the green area.
  SetForegroundWindow(middle);
  Fill(topmost, kBlue);
  Fill(middle, kGreen);
  Fill(bottom, kRed);
  // White over the full screen: if the hidden window were composed, the cases that expect black
  // would show it.
  Fill(hidden, 0xFFFFFF);
  const HWND navigation =
      host::CreateForeignWindow(L"NaviClass", L"Atlan", {700, 400, 800, 480}, RGB(1, 2, 3));
  ASSERT_NE(navigation, nullptr);

  struct Case {
    int x, y;
    std::uint32_t expected;
  };
  // Right and bottom edges are exclusive. The middle window spans x 100 to 299 and y 100 to 199,
  // so (299, 199) is green and (300, 200) already shows the red one beneath; (400, 300) lies just
  // past the red one and is black.
  const Case cases[] = {
      {10, 10, kRed},       {100, 100, kGreen}, {299, 199, kGreen}, {300, 200, kRed},
      {150, 120, kBlue},    {249, 169, kBlue},  {399, 299, kRed},   {400, 300, 0},
      {799, 479, 0x010203}, {699, 479, 0},
  };
  // The filler matches no expected colour, so a pixel that CopyScreen left unwritten would show
  // up, even where black is due.
  std::vector<std::uint32_t> screen(host::kScreenWidth * host::kScreenHeight, 0xDEADBEEF);
  host::CopyScreen(screen.data());
  for (const Case& c : cases) {
    EXPECT_EQ(host::ScreenPixel(c.x, c.y), c.expected) << c.x << "," << c.y;
    EXPECT_EQ(screen[c.y * host::kScreenWidth + c.x], c.expected) << c.x << "," << c.y;
  }
}

TEST_F(ScreenTest, ResizingKeepsTheTopLeftContentAndMovingMovesIt) {
  const HWND hwnd = windows_.Create(L"Panel", {0, 0, 800, 480}, WS_VISIBLE);
  {
    // The surface pointer is used only under this lock and is looked up again after the resizes,
    // not kept across them.
    std::lock_guard lock(ScreenMutex());
    Surface* surface = WindowSurfaceLocked(hwnd);
    surface->Row(0)[0] = 0x11;         // (0, 0) blue 0x11
    // The last pixel that a 320 x 59 window still holds; the next mark is one column and one row
    // beyond it.
    surface->Row(58)[319 * 4] = 0x22;  // (319, 58) blue 0x22
    surface->Row(59)[320 * 4] = 0x33;  // outside the strip
  }
  // Shrinks and moves in one call. Content keeps its client position, so (319, 58) appears at 240
  // + 319 = 559 on the screen.
  SetWindowPos(hwnd, HWND_TOPMOST, 240, 0, 320, 59, SWP_SHOWWINDOW);
  EXPECT_EQ(host::ScreenPixel(240, 0), 0x11u);
  EXPECT_EQ(host::ScreenPixel(559, 58), 0x22u);
  EXPECT_EQ(host::ScreenPixel(0, 0), 0u);
  // Growing back shows whether the cut-off part was really dropped: 0x33 must not return.
  SetWindowPos(hwnd, HWND_TOPMOST, 0, 0, 800, 480, SWP_SHOWWINDOW);
  EXPECT_EQ(host::ScreenPixel(0, 0), 0x11u);
  EXPECT_EQ(host::ScreenPixel(319, 58), 0x22u);
  EXPECT_EQ(host::ScreenPixel(320, 59), 0u);  // cut off by the smaller size
  std::lock_guard lock(ScreenMutex());
  EXPECT_EQ(WindowSurfaceLocked(hwnd)->width, 800);
}

TEST_F(ScreenTest, ATouchGoesToTheTopmostVisibleWindowUnderItInClientCoordinates) {
  const HWND panel = windows_.Create(L"Panel", {0, 0, 800, 480}, WS_VISIBLE);
  const HWND strip = windows_.Create(L"Strip", {240, 0, 560, 59});
  SetWindowPos(strip, HWND_TOPMOST, 240, 0, 320, 59, SWP_SHOWWINDOW);
  windows_.Clear();
  host::InjectTouch(250, 10, true);
  host::InjectTouch(250, 10, false);
  // A second press at another place without a release between; it goes to the window under the new
  // point.
  host::InjectTouch(100, 300, true);
  ShowWindow(strip, SW_HIDE);
  host::InjectTouch(250, 10, true);
  // Lets the messages of the injected touches reach the windows before the record is read.
  host::RunFor(0);
  std::vector<ReceivedMessage> touches;
  for (const ReceivedMessage& m : windows_.Received()) {
    if (m.message == WM_LBUTTONDOWN || m.message == WM_LBUTTONUP) touches.push_back(m);
  }
  // The order and the number of messages must match too. The strip starts at x = 240, so screen x
  // 250 is its 10; once it is hidden, the same point reaches the panel as 250.
  EXPECT_THAT(touches, ElementsAre(ReceivedMessage{strip, WM_LBUTTONDOWN, 1, MAKELPARAM(10, 10)},
                                   ReceivedMessage{strip, WM_LBUTTONUP, 0, MAKELPARAM(10, 10)},
                                   ReceivedMessage{panel, WM_LBUTTONDOWN, 1, MAKELPARAM(100, 300)},
                                   ReceivedMessage{panel, WM_LBUTTONDOWN, 1, MAKELPARAM(250, 10)}));
}

TEST_F(ScreenTest, OnlyTheAppsOwnVisibleWindowsCountAsShown) {
  const HWND panel = windows_.Create(L"Panel", {0, 0, 800, 480});
  EXPECT_FALSE(host::AppWindowShown());
  // Covers the whole screen and is visible, yet belongs to another program, so it must not count.
  host::CreateForeignWindow(L"NaviClass", L"Atlan", {0, 0, 800, 480}, RGB(0, 0, 255));
  EXPECT_FALSE(host::AppWindowShown());
  ShowWindow(panel, SW_SHOW);
  EXPECT_TRUE(host::AppWindowShown());
  ShowWindow(panel, SW_HIDE);
  EXPECT_FALSE(host::AppWindowShown());
}

TEST_F(ScreenTest, TheWindowThatTookThePressGetsTheMovesAndTheReleaseWhereverTheFingerIs) {
  const HWND panel = windows_.Create(L"Panel", {0, 0, 800, 480}, WS_VISIBLE);
  const HWND strip = windows_.Create(L"Strip", {240, 0, 560, 59});
  SetWindowPos(strip, HWND_TOPMOST, 240, 0, 320, 59, SWP_SHOWWINDOW);
  windows_.Clear();
  host::InjectTouch(250, 10, true);  // the strip takes it
  host::InjectTouchMove(260, 200);   // over the panel now
  ShowWindow(strip, SW_HIDE);        // the strip goes while the finger is down
  host::InjectTouch(100, 300, false);
  host::InjectTouchMove(110, 300);  // no touch held: nothing
  host::InjectTouch(700, 400, true);
  // The panel now starts at x = 240, so the release at screen x 10 is reported as 10 - 240 = -230,
  // relative to its new place.
  SetWindowPos(panel, HWND_TOPMOST, 240, 0, 320, 59, 0);  // shrinks under the finger
  host::InjectTouch(10, 400, false);                      // outside every window
  host::InjectTouch(20, 20, false);  // no press before it, no window under it: nobody
  host::RunFor(0);
  std::vector<ReceivedMessage> touches;
  for (const ReceivedMessage& m : windows_.Received()) {
    if (m.message == WM_LBUTTONDOWN || m.message == WM_LBUTTONUP || m.message == WM_MOUSEMOVE) {
      touches.push_back(m);
    }
  }
  // Client coordinates can be negative here. The cast keeps the low 16 bits, so -140 is packed as
  // 0xFF74.
  const auto client = [](int x, int y) {
    return MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y));
  };
  // Seven events go in and five messages come out: the move with no touch held and the last
  // release reach nobody.
  EXPECT_THAT(touches, ElementsAre(ReceivedMessage{strip, WM_LBUTTONDOWN, 1, client(10, 10)},
                                   ReceivedMessage{strip, WM_MOUSEMOVE, 1, client(20, 200)},
                                   ReceivedMessage{strip, WM_LBUTTONUP, 0, client(-140, 300)},
                                   ReceivedMessage{panel, WM_LBUTTONDOWN, 1, client(700, 400)},
                                   ReceivedMessage{panel, WM_LBUTTONUP, 0, client(-230, 400)}));
}

TEST_F(ScreenTest, ATouchOnAnotherProgramsWindowReachesNoAppWindow) {
  windows_.Create(L"Panel", {0, 0, 800, 480}, WS_VISIBLE);
  const HWND navigation =
      host::CreateForeignWindow(L"NaviClass", L"Atlan", {0, 0, 800, 480}, RGB(0, 0, 255));
  host::BringToFront(navigation);
  // Makes sure that the other program's window really is in front; otherwise the panel could
  // rightly take the touch.
  EXPECT_EQ(GetForegroundWindow(), navigation);
  windows_.Clear();
  host::InjectTouch(10, 10, true);
  host::RunFor(0);
  // The whole record is compared, not just the mouse messages, so the touch may not cause any
  // other message either.
  EXPECT_EQ(windows_.Messages(false), std::vector<UINT>{});
}

TEST_F(ScreenTest, TheCallbackHearsOfEveryVisibleChangeAndNothingElse) {
  int calls = 0;
  host::SetScreenChangedCallback([&] { ++calls; });
  const HWND hwnd = windows_.Create(L"Panel", {0, 0, 100, 100});
  const HWND other = windows_.Create(L"Other", {0, 0, 100, 100});
  struct Step {
    const char* what;
    std::function<void()> act;
    bool changes;
  };
  // The steps run in order and build on each other: "same place" needs the move before it, and
  // "raise" changes something only because the foreign window came in front.
  const Step steps[] = {
      {"create hidden", [] {}, false},
      {"show", [&] { ShowWindow(hwnd, SW_SHOW); }, true},
      {"show again", [&] { ShowWindow(hwnd, SW_SHOW); }, false},
      {"move", [&] { SetWindowPos(hwnd, nullptr, 5, 5, 0, 0, SWP_NOSIZE); }, true},
      {"same place", [&] { SetWindowPos(hwnd, nullptr, 5, 5, 0, 0, SWP_NOSIZE); }, false},
      {"hidden window moves", [&] { SetWindowPos(other, nullptr, 9, 9, 0, 0, SWP_NOSIZE); }, false},
      {"drawn into",
       [&] {
         NotifyWindowDrawn(hwnd, RECT{0, 0, 10, 10});
       },
       true},
      {"hidden window drawn into",
       [&] {
         NotifyWindowDrawn(other, RECT{0, 0, 10, 10});
       },
       false},
      {"foreign window",
       [] {
         host::CreateForeignWindow(L"C", L"T", {0, 0, 1, 1}, 0);
       },
       true},
      {"raise", [&] { SetForegroundWindow(hwnd); }, true},
      {"already on top", [&] { SetWindowPos(hwnd, HWND_TOPMOST, 5, 5, 0, 0, SWP_NOSIZE); }, false},
      {"hide", [&] { ShowWindow(hwnd, SW_HIDE); }, true},
      {"destroy hidden", [&] { DestroyWindow(hwnd); }, false},
  };
  for (const Step& step : steps) {
    // Reset for each step, so calls from an earlier one do not count.
    calls = 0;
    step.act();
    // Only whether the callback ran matters; one change may report itself more than once.
    EXPECT_EQ(calls > 0, step.changes) << step.what;
  }
  // The callback holds a reference to the local counter, so it must be gone before the test
  // returns and the fixture cleans up.
  host::SetScreenChangedCallback(nullptr);
}

}  // namespace
