// The device thread's frame passes against the UI thread's compositions and the release of
// the surfaces, on two real threads: nothing overlaps and nothing composes into freed frames.
// Meant for the thread and address sanitizer builds; bounded, and its checks do not depend on
// how the two threads interleave.

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

#include "app/messages.h"
#include "mirror/compositors.h"
#include "mirror/frame_pass.h"
#include "mirror/surfaces.h"
#include "mirror_fixture.h"

namespace {

using CompositionRaceTest = MirrorTest;

TEST_F(CompositionRaceTest, FramePassesRaceUiCompositionsAndTheRelease) {
  constexpr int kPasses = 300;
  constexpr int kPassesBeforeRelease = 50;
  constexpr int kUiCompositions = 100;
  MakeFrames();

  std::atomic<int> passes{0};
  std::thread device([&] {
    // The frame-ready message goes to a window of this thread, so the synchronous send is
    // answered at once, as the UI thread's handler would be.
    RecordingClass device_windows(L"DeviceThreadMain");
    const HWND window = device_windows.Create(L"main");
    app_->main_window = window;
    std::uint8_t row[LcdPageBuffer::kRowBytes] = {};
    std::uint8_t end_of_frame[LcdPageBuffer::kRowBytes] = {};
    for (int pass = 0; pass < kPasses; ++pass) {
      row[2 + pass % 150] ^= static_cast<std::uint8_t>(1 << (pass % 8));
      StorePageRow(*app_, static_cast<std::uint8_t>(pass % 14), row);
      StorePageRow(*app_, kEndOfFrameRowId, end_of_frame);
      passes.fetch_add(1);
    }
    const std::vector<UINT> messages = device_windows.Messages(false);
    EXPECT_EQ(std::count(messages.begin(), messages.end(), kFrameReadyMessage), kPasses)
        << "every changed frame is signalled, composed or not";
    DestroyWindow(window);
  });

  // The UI thread recomposes as a mode change or a solid-pixels toggle does.
  for (int i = 0; i < kUiCompositions; ++i) {
    std::lock_guard<std::mutex> lock(app_->composition_mutex);
    EXPECT_TRUE(i % 2 == 0 ? ComposeFullPanel(*app_) : ComposeStrip(*app_));
  }
  while (passes.load() < kPassesBeforeRelease) std::this_thread::yield();
  ReleaseSurfaces(*app_);
  {
    std::lock_guard<std::mutex> lock(app_->composition_mutex);
    EXPECT_FALSE(ComposeFullPanel(*app_));
    EXPECT_FALSE(ComposeStrip(*app_));
  }
  device.join();

  EXPECT_EQ(app_->background_frame.record.bmBits, nullptr);
  EXPECT_EQ(app_->composed_frame.record.bmBits, nullptr);
  EXPECT_EQ(passes.load(), kPasses);
}

}  // namespace
