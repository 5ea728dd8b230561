// The screen's damage: drawing reports only the shown pixels that changed, window changes
// report their areas, and a screen kept up to date from the damage alone stays right.

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "platform/rect_math.h"
#include "support/gdi_fixture.h"

namespace {

// Changes windows and their contents, then takes the damage the screen has gathered and compares
// it with the expected rectangle. Taking the damage also resets it, so the tests discard what
// their preparation caused and each step is then judged alone. The steps of a test build on each
// other, because what counts as changed depends on the pixels and windows the earlier ones left.
// The random test uses the damage as a program would, composing only that area and comparing the
// result with a full copy of the screen.
constexpr std::uint32_t kRed = 0xFF0000;

std::string Text(const RECT& r) {
  return "{" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " +
         std::to_string(r.right) + ", " + std::to_string(r.bottom) + "}";
}

// Compares as areas: every empty rectangle is the same.
::testing::AssertionResult SameArea(const RECT& actual, const RECT& expected) {
  if (IsEmptyRect(actual) && IsEmptyRect(expected)) return ::testing::AssertionSuccess();
  if (SameRect(actual, expected)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "damage " << Text(actual) << ", expected " << Text(expected);
}

class ScreenDamageTest : public GdiFixture {
 protected:
  void SetUp() override {
    GdiFixture::SetUp();
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = L"DamageTestWindow";
    ASSERT_NE(RegisterClassW(&wc), 0);
    // The callback holds a pointer to this fixture, so TearDown has to remove it before the base
    // class takes the platform down.
    host::SetScreenChangedCallback([this] { ++callbacks_; });
  }
  void TearDown() override {
    host::SetScreenChangedCallback({});
    GdiFixture::TearDown();
  }

  // Takes edges, while CreateWindowExW takes a size: {100, 50, 140, 80} is a window of 40 by 30 at
  // (100, 50).
  static HWND MakeWindow(RECT rect, bool visible = true) {
    return CreateWindowExW(0, L"DamageTestWindow", L"w", visible ? WS_VISIBLE : 0, rect.left,
                           rect.top, rect.right - rect.left, rect.bottom - rect.top, nullptr,
                           nullptr, nullptr, nullptr);
  }
  // Copies the whole of `source` to (x, y) of the window.
  static void CopyInto(HWND hwnd, const MemoryBitmap& source, int x = 0, int y = 0) {
    HDC dc = GetDC(hwnd);
    const Surface& surface = SurfaceOf(source.bitmap);
    ASSERT_TRUE(BitBlt(dc, x, y, surface.width, surface.height, source.dc, 0, 0, SRCCOPY));
    ReleaseDC(hwnd, dc);
  }

  int callbacks_ = 0;
};

TEST_F(ScreenDamageTest, DrawingReportsOnlyTheShownPixelsThatChanged) {
  const HWND window = MakeWindow({100, 50, 140, 80});
  // Reaches 20 pixels past the right edge of the 800-pixel screen, so its damage has to end at
  // 800.
  const HWND edge = MakeWindow({780, 0, 820, 30});
  const HWND hidden = MakeWindow({0, 0, 40, 30}, false);
  const MemoryBitmap black = MakeMemoryBitmap(40, 30);
  const MemoryBitmap spots = MakeMemoryBitmap(40, 30);
  // The two spots span x 5 to 9 and y 7 to 8. With the window at (100, 50) and exclusive right and
  // bottom edges, that gives {105, 57, 110, 59}.
  SetPixelOf(spots.bitmap, 5, 7, kRed);
  SetPixelOf(spots.bitmap, 9, 8, kRed);
  const MemoryBitmap red = MakeMemoryBitmap(40, 30);
  Fill(red.bitmap, kRed);
  HBITMAP dib = MakeFrameDib(40, 30);
  Fill(dib, kRed);
  HDC dib_dc = CreateCompatibleDC(nullptr);
  SelectObject(dib_dc, dib);
  // Set by a later step and used by the one after it, so it has to outlive both lambdas.
  HWND cover = nullptr;

  struct Step {
    const char* what;
    std::function<void()> act;
    RECT damage;  // screen coordinates; {} for none
  };
  const Step steps[] = {
      {"a copy of identical pixels", [&] { CopyInto(window, black); }, {}},
      {"a partial change", [&] { CopyInto(window, spots); }, {105, 57, 110, 59}},
      {"the same copy again", [&] { CopyInto(window, spots); }, {}},
      {"changed back", [&] { CopyInto(window, black); }, {105, 57, 110, 59}},
      {"a change placed in the window", [&] { CopyInto(window, spots, 2, 3); }, {107, 60, 112, 62}},
      {"converted from a 24-bit frame",
       [&] {
         // Two pixels are red already from the step before, but the changed ones touch all four
         // sides, so the damage is the whole window.
         HDC dc = GetDC(window);
         BitBlt(dc, 0, 0, 40, 30, dib_dc, 0, 0, SRCCOPY);
         ReleaseDC(window, dc);
       },
       {100, 50, 140, 80}},
      {"cut at the screen's edge", [&] { CopyInto(edge, red); }, {780, 0, 800, 30}},
      {"a hidden window", [&] { CopyInto(hidden, red); }, {}},
      {"a cover appears",
       [&] {
         // Hides the window completely, so the copy after it reports nothing. Once the cover has
         // shrunk to {90, 40, 120, 70}, an L-shaped part of the window shows, and the bounding box
         // of that part is still the whole window.
         cover = MakeWindow({90, 40, 150, 90});
       },
       {90, 40, 150, 90}},
      {"a covered window", [&] { CopyInto(window, black); }, {}},
      {"the cover shrinks",
       [&] { SetWindowPos(cover, nullptr, 90, 40, 30, 30, 0); },
       {90, 40, 150, 90}},
      {"a partly covered window", [&] { CopyInto(window, red); }, {100, 50, 140, 80}},
  };
  // Creating the windows caused damage of its own, which is dropped here.
  host::TakeScreenDamage();
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    callbacks_ = 0;
    step.act();
    EXPECT_TRUE(SameArea(host::TakeScreenDamage(), step.damage));
    // The callback has to run exactly when there is damage: a needless call would wake the screen
    // driver for nothing, and a missed one would leave an old picture.
    EXPECT_EQ(callbacks_ > 0, !IsEmptyRect(step.damage));
  }
  // The context goes first, because the bitmap is still selected into it.
  DeleteDC(dib_dc);
  DeleteObject(dib);
}

TEST_F(ScreenDamageTest, TextReportsThePixelsItChangedAndNothingWhenDrawnAgain) {
  const HWND window = MakeWindow({100, 50, 300, 100});
  const auto draw = [window] {
    HDC dc = GetDC(window);
    // Opaque cells, as the app draws: the same text gives the same pixels again (blending
    // over its own edges, transparent text would not).
    SetBkColor(dc, RGB(0, 0, 0));
    SetTextColor(dc, RGB(255, 255, 255));
    // In window coordinates. With the window at (100, 50) this becomes the {150, 60, 250, 90} used
    // below.
    RECT rect{50, 10, 150, 40};
    DrawTextW(dc, L"8", -1, &rect, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
    ReleaseDC(window, dc);
  };
  host::TakeScreenDamage();
  draw();
  const RECT damage = host::TakeScreenDamage();
  EXPECT_FALSE(IsEmptyRect(damage));
  // One glyph in the middle of the rectangle: much less than all of it.
  EXPECT_TRUE(ContainsRect(RECT{150, 60, 250, 90}, damage)) << Text(damage);
  // Half the rectangle's width is the limit, so reporting the whole text rectangle would fail.
  EXPECT_LT(damage.right - damage.left, 50) << Text(damage);
  callbacks_ = 0;
  draw();
  EXPECT_TRUE(SameArea(host::TakeScreenDamage(), {}));
  EXPECT_EQ(callbacks_, 0);
}

TEST_F(ScreenDamageTest, WindowChangesReportTheAreasTheyUncoverOrCover) {
  const HWND window = MakeWindow({100, 100, 200, 150}, false);
  // Fills the screen behind the window, so raising it further down damages the full 800 by 480.
  const HWND other = MakeWindow({0, 0, 800, 480});
  struct Step {
    const char* what;
    std::function<void()> act;
    RECT damage;
  };
  // A move or a resize reports the old and new places together: from (100, 100) to (150, 120) at
  // 100 by 50 gives {100, 100, 250, 170}. Being raised or hidden concerns only the window's own
  // area, by then 50 by 20.
  const Step steps[] = {
      {"shown", [&] { ShowWindow(window, SW_SHOW); }, {100, 100, 200, 150}},
      {"moved",
       [&] { SetWindowPos(window, nullptr, 150, 120, 0, 0, SWP_NOSIZE); },
       {100, 100, 250, 170}},
      {"resized",
       [&] { SetWindowPos(window, nullptr, 0, 0, 50, 20, SWP_NOMOVE); },
       {150, 120, 250, 170}},
      {"lowered by another's raise", [&] { SetForegroundWindow(other); }, {0, 0, 800, 480}},
      {"raised", [&] { SetForegroundWindow(window); }, {150, 120, 200, 140}},
      {"hidden", [&] { ShowWindow(window, SW_HIDE); }, {150, 120, 200, 140}},
      {"moved while hidden", [&] { SetWindowPos(window, nullptr, 0, 0, 0, 0, SWP_NOSIZE); }, {}},
      {"shown by placement",
       [&] { SetWindowPos(window, HWND_TOPMOST, 10, 10, 0, 0, SWP_NOSIZE | SWP_SHOWWINDOW); },
       {10, 10, 60, 30}},
      {"destroyed", [&] { DestroyWindow(window); }, {10, 10, 60, 30}},
  };
  host::TakeScreenDamage();
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.act();
    EXPECT_TRUE(SameArea(host::TakeScreenDamage(), step.damage));
  }
}

// Random drawing, showing, hiding, moving and raising; after each step the screen kept up to
// date by composing only the damage must equal a full composition.
TEST_F(ScreenDamageTest, ComposingOnlyTheDamageKeepsEveryPixelRight) {
  // The windows overlap, and the last one hangs over the right and bottom edges of the screen.
  std::vector<HWND> windows = {MakeWindow({0, 0, 800, 480}), MakeWindow({240, 0, 560, 59}),
                               MakeWindow({100, 100, 300, 250}), MakeWindow({700, 400, 900, 600})};
  std::vector<MemoryBitmap> sources;
  for (std::uint32_t color : {0x102030u, 0xFF0000u, 0x00FF00u, 0xFFFFFFu}) {
    sources.push_back(MakeMemoryBitmap(120, 90));
    Fill(sources.back().bitmap, color);
  }
  std::vector<std::uint32_t> kept(host::kScreenWidth * host::kScreenHeight);
  std::vector<std::uint32_t> full(kept.size());
  host::TakeScreenDamage();
  // `kept` starts as a full copy, after the old damage has been dropped. From here on it is
  // changed only through the damage.
  host::CopyScreen(kept.data());
  // The fixed seed repeats the same steps in each run of one build, so a failing step number can
  // be reached again. Another compiler may evaluate the pick calls within one argument list in a
  // different order and so get other steps.
  std::mt19937 random(14);
  const auto pick = [&random](int n) { return static_cast<int>(random() % n); };
  for (int step = 0; step < 300; ++step) {
    const HWND window = windows[pick(static_cast<int>(windows.size()))];
    switch (pick(5)) {
      // Drawing takes two of the five values, since it is the most frequent change on a real
      // screen.
      case 0:
      case 1: {
        HDC dc = GetDC(window);
        // The target runs from -50 to 249 across and from -50 to 149 down, so some copies are cut
        // at the window's left or top edge.
        BitBlt(dc, pick(300) - 50, pick(200) - 50, 120, 90, sources[pick(4)].dc, 0, 0, SRCCOPY);
        ReleaseDC(window, dc);
        break;
      }
      case 2:
        ShowWindow(window, pick(3) == 0 ? SW_HIDE : SW_SHOW);
        break;
      case 3:
        // Positions start at -100, so windows also end up partly off the screen.
        SetWindowPos(window, nullptr, pick(800) - 100, pick(480) - 100, 0, 0, SWP_NOSIZE);
        break;
      default:
        SetForegroundWindow(window);
        break;
    }
    // An empty damage is passed on as well, and must leave the frame unchanged.
    host::ComposeScreen(kept.data(), host::TakeScreenDamage());
    host::CopyScreen(full.data());
    // Comparing after each step names the step that reported too little, before a later one can
    // paint over the difference.
    ASSERT_EQ(kept, full) << "after step " << step;
  }
}

TEST_F(ScreenDamageTest, ComposingAnAreaLeavesTheRestOfTheFrameAlone) {
  const HWND window = MakeWindow({0, 0, 800, 480});
  const MemoryBitmap red = MakeMemoryBitmap(800, 480);
  Fill(red.bitmap, kRed);
  CopyInto(window, red);
  // 7 is a colour that the red window cannot produce, so a pixel written outside the area shows.
  std::vector<std::uint32_t> frame(host::kScreenWidth * host::kScreenHeight, 7);
  host::ComposeScreen(frame.data(), {10, 20, 30, 25});
  for (int y = 0; y < host::kScreenHeight; ++y) {
    for (int x = 0; x < host::kScreenWidth; ++x) {
      // Right and bottom are exclusive: 20 columns by 5 rows, so exactly 100 pixels turn red.
      const bool inside = x >= 10 && x < 30 && y >= 20 && y < 25;
      ASSERT_EQ(frame[y * host::kScreenWidth + x], inside ? kRed : 7u) << x << "," << y;
    }
  }
}

}  // namespace
