// The mirror checker against a real panel on the test thread: it accepts the screen the
// panel draws for a frame, and reports a wrong pixel in the mirror and a stale indicator.

#include "simulation/mirror_check.h"

#include <gtest/gtest.h>

#include "app/messages.h"
#include "mirror/frame_pass.h"
#include "support/panel_fixture.h"

namespace simulation {
namespace {

class MirrorCheckTest : public PanelFixture {
 protected:
  void SetUp() override {
    PanelFixture::SetUp();
    ShowPanelInFront();
    // A frame with a few lit bytes, sent page by page, left half then right, as the box does.
    frame_[2][40] = 0xFF;
    frame_[7][200] = 0x81;
    frame_[14][312] = 0x01;
    for (int row = 0; row < 30; ++row) {
      const int page = row / 2;
      const int half = row % 2;
      const auto id = static_cast<std::uint8_t>(half == 0 ? page : 0x80 + page);
      StorePageRow(*app_, id, frame_[page].data() + 160 * half);
    }
  }

  FailureLog log_;
  MirrorCheck check_{log_};
  FramePages frame_{};
};

TEST_F(MirrorCheckTest, AcceptsTheScreenThePanelDrawsForTheFrame) {
  check_.Check(*app_, frame_, false, 0);
  EXPECT_FALSE(log_.failed()) << log_.first()->detail;
  app_->settings.solid_pixels = 1;  // the solid look, as the display window's touch sets it
  TouchDown(300, 150);
  TouchUp(300, 150);
  check_.Check(*app_, frame_, false, 0);
  EXPECT_FALSE(log_.failed()) << log_.first()->detail;

  // SCREEN: the strip, once a repaint has covered the glow the touch draws over it.
  Touch(400, 20);
  SendMessageW(app_->main_window, kFrameReadyMessage, 0, 0);
  check_.Check(*app_, frame_, true, 0);
  EXPECT_FALSE(log_.failed()) << log_.first()->detail;
  // The strip's right half: the full panel again, now on the skin's background.
  Touch(200, 20);
  check_.Check(*app_, frame_, true, 0);
  EXPECT_FALSE(log_.failed()) << log_.first()->detail;
  EXPECT_EQ(check_.checks(), 4u);
}

TEST_F(MirrorCheckTest, ReportsAPixelOfTheMirrorThatDiffers) {
  FramePages other = frame_;
  other[7][201] = 0x01;  // a lit cell the screen does not show
  check_.Check(*app_, other, false, 42);
  ASSERT_TRUE(log_.failed());
  EXPECT_EQ(log_.first()->invariant, "the mirror is right");
  EXPECT_EQ(log_.first()->time_ms, 42);
  EXPECT_NE(log_.first()->detail.find("(480, 144)"), std::string::npos) << log_.first()->detail;
}

TEST_F(MirrorCheckTest, ReportsTheBlackBackgroundOnceTheModeHasChanged) {
  check_.Check(*app_, frame_, true, 0);  // the panel's mode never changed: still black
  ASSERT_TRUE(log_.failed());
  EXPECT_NE(log_.first()->detail.find("not the skin"), std::string::npos) << log_.first()->detail;
}

TEST_F(MirrorCheckTest, ReportsALookTheScreenDoesNotShow) {
  app_->settings.solid_pixels = 1;  // changed without recomposing
  check_.Check(*app_, frame_, false, 0);
  ASSERT_TRUE(log_.failed());
  EXPECT_EQ(log_.first()->invariant, "the mirror is right");
}

TEST_F(MirrorCheckTest, ReportsAnIndicatorThatDoesNotShowItsSetting) {
  app_->settings.aux_mode = 1;  // changed without a repaint
  check_.Check(*app_, frame_, false, 0);
  ASSERT_TRUE(log_.failed());
  EXPECT_EQ(log_.first()->invariant, "settings");
  EXPECT_NE(log_.first()->detail.find("AUX"), std::string::npos);
}

}  // namespace
}  // namespace simulation
