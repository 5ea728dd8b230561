// Touches on the panel: press and release packets, the glow, the local cells, the strip and
// the close box.

#include "panel/touch_buttons.h"

#include "app/messages.h"
#include "support/panel_fixture.h"

namespace {

class TouchTest : public PanelFixture {
 protected:
  void SetUp() override {
    PanelFixture::SetUp();
    app_->settings.usb_mode = 1;  // keeps the status timer quiet while the panel is in front
    ShowPanelInFront();
  }
};

const PacketBytes kRelease = Bytes({0xA5, 0xE3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});

TEST_F(TouchTest, PowerPressCarriesPrefixOnlyAfterAKeyAndGlowsWhileHeld) {
  TouchDown(50, 450);
  EXPECT_EQ(DrainQueue(), std::vector{Bytes({0xA5, 0xE3, 0, 0, 0, 0, 0x10, 0x80, 0, 0, 0, 0})});
  EXPECT_EQ(app_->panel.current_button, 1);
  for (const auto& [dx, dy] : {std::pair{0, 0}, {16, 6}, {31, 11}}) {
    EXPECT_EQ(host::ScreenPixel(36 + dx, 431 + dy), SkinPixel(194, dx, dy));
  }
  TouchUp(50, 450);
  EXPECT_EQ(DrainQueue(), std::vector{kRelease});
  for (const auto& [dx, dy] : {std::pair{0, 0}, {16, 6}, {31, 11}}) {
    EXPECT_EQ(host::ScreenPixel(36 + dx, 431 + dy), SkinPixel(194, 32 + dx, dy));
  }
  EXPECT_EQ(app_->panel.current_button, 0);

  DeliverKey(0x99);  // any key outside standby sets the prefix
  DrainQueue();
  TouchDown(50, 450);
  EXPECT_EQ(DrainQueue(), std::vector{Bytes({0xA5, 0xE3, 0x30, 0, 0, 0, 0x10, 0x80, 0, 0, 0, 0})});
  TouchUp(50, 450);
}

TEST_F(TouchTest, VolAndFileMenuByteFiveFollowsTheLastButtonOfThePair) {
  struct Step {
    int x, y;
    int byte3, byte4, byte5;
  };
  // VOL up (8), VOL down (9), FILE MENU up (10), FILE MENU down (11).
  const Step steps[] = {
      {130, 380, 0x11, 0, 0x01},  // first VOL press
      {50, 380, 0x88, 0, 0x02},   // the other one of the pair
      {50, 380, 0x88, 0, 0x01},   // the same again
      {130, 380, 0x11, 0, 0x02},  //
      {640, 380, 0, 0x22, 0x01},  // FILE MENU keeps its own memory
      {560, 380, 0, 0x44, 0x02},  //
      {560, 380, 0, 0x44, 0x01},  //
      {130, 380, 0x11, 0, 0x01},  // VOL up again after VOL up
  };
  for (const Step& s : steps) {
    Touch(s.x, s.y);
    const std::vector<PacketBytes> packets = DrainQueue();
    ASSERT_EQ(packets.size(), 2u);
    EXPECT_EQ(packets[0], Bytes({0xA5, 0xE3, 0, s.byte3, s.byte4, s.byte5, 0, 0, 0, 0, 0, 0}))
        << "touch at " << s.x;
    EXPECT_EQ(packets[1], kRelease);
  }
}

TEST_F(TouchTest, HeldVolRepeatsEvery270MsWithByteFiveOne) {
  TouchDown(130, 380);
  EXPECT_EQ(DrainQueue().size(), 1u);
  for (int repeat = 0; repeat < 3; ++repeat) {
    RunFor(270);
    const std::vector<PacketBytes> packets = DrainQueue();
    ASSERT_EQ(packets.size(), 1u) << "repeat " << repeat;
    EXPECT_EQ(packets[0][5], 0x01);
  }
  TouchUp(130, 380);
  EXPECT_EQ(DrainQueue(), std::vector{kRelease});
}

TEST_F(TouchTest, UsbCellTogglesWhileHeldWithoutPackets) {
  TouchDown(300, 20);
  EXPECT_EQ(app_->settings.usb_mode, 0);
  RunFor(270);
  EXPECT_EQ(app_->settings.usb_mode, 1);
  RunFor(270);
  EXPECT_EQ(app_->settings.usb_mode, 0);
  TouchUp(300, 20);
  EXPECT_TRUE(DrainQueue().empty());  // ButtonId 27: no press, no release
}

TEST_F(TouchTest, AuxCellTogglesWithoutPressButReleases) {
  Touch(200, 20);
  EXPECT_EQ(app_->settings.aux_mode, 1);
  EXPECT_EQ(DrainQueue(), std::vector{kRelease});
}

TEST_F(TouchTest, ScreenSwitchesToTheStripWithoutPackets) {
  app_->poll.repaint_counter = 7;
  Touch(400, 20);
  EXPECT_EQ(app_->panel.display_mode, kStripMode);
  EXPECT_EQ(app_->poll.repaint_counter, 0u);
  EXPECT_TRUE(DrainQueue().empty());
  RECT rect{};
  GetWindowRect(app_->main_window, &rect);
  EXPECT_EQ(rect.left, 240);
  EXPECT_EQ(rect.bottom - rect.top, 59);
}

TEST_F(TouchTest, ScreenBoundaryColumns) {
  // x 349: the USB cell and the SCREEN cell; x 350: only the SCREEN cell.
  Touch(349, 20);
  EXPECT_EQ(app_->settings.usb_mode, 0);
  EXPECT_EQ(app_->panel.display_mode, kFullPanelMode);
  Touch(350, 20);
  EXPECT_EQ(app_->settings.usb_mode, 0);
  EXPECT_EQ(app_->panel.display_mode, kFullPanelMode);
  EXPECT_TRUE(DrainQueue().empty());
}

TEST_F(TouchTest, DeadZonesHitNothing) {
  const std::pair<int, int> points[] = {{0, 100},   {100, 0},   {40, 132},  {40, 215}, {760, 132},
                                        {760, 215}, {300, 420}, {600, 425}, {50, 430}};
  for (const auto& [x, y] : points) {
    Touch(x, y);
    EXPECT_TRUE(DrainQueue().empty()) << x << "," << y;
    EXPECT_EQ(app_->panel.current_button, 0) << x << "," << y;
  }
  EXPECT_EQ(app_->settings.usb_mode, 1);
  EXPECT_EQ(app_->settings.aux_mode, 0);
}

TEST_F(TouchTest, DisplayWindowTogglesTheSolidLook) {
  Touch(400, 200);
  EXPECT_EQ(app_->settings.solid_pixels, 1);
  Touch(400, 200);
  EXPECT_EQ(app_->settings.solid_pixels, 0);
  EXPECT_TRUE(DrainQueue().empty());
}

TEST_F(TouchTest, CloseBoxReleasesTheSurfacesAndQuits) {
  TouchDown(780, 10);
  EXPECT_TRUE(app_->surfaces_released);
  EXPECT_EQ(app_->back_buffer.dc, nullptr);
  EXPECT_EQ(app_->composed_frame.record.bmBits, nullptr);
  // A repaint request that arrives afterwards draws nothing and shows no message box.
  SendMessageW(app_->main_window, kFrameReadyMessage, 0, 0);
  EXPECT_TRUE(host::MessageBoxes().empty());
  int quit_code = -1;
  EXPECT_FALSE(host::RunFor(10, nullptr, &quit_code));
  EXPECT_EQ(quit_code, 0);
}

TEST_F(TouchTest, StripHalves) {
  app_->panel.display_mode = kStripMode;
  SendMessageW(app_->main_window, WM_PAINT, 0, 0);
  app_->poll.page_polling = 1;
  app_->panel.status_packet_counter = 5;
  // Right half: back to the full panel.
  Touch(200, 20);
  EXPECT_EQ(app_->panel.display_mode, kFullPanelMode);
  EXPECT_EQ(app_->settings.aux_mode, 0);  // no hit test in the strip
  // Left half: the panel gives the screen away.
  app_->panel.display_mode = kStripMode;
  SendMessageW(app_->main_window, WM_PAINT, 0, 0);
  Touch(100, 20);
  EXPECT_EQ(app_->poll.page_polling, 0);
  EXPECT_FALSE(IsWindowVisible(app_->main_window));
  EXPECT_EQ(app_->panel.status_packet_counter, 0u);
  EXPECT_TRUE(DrainQueue().empty());
}

TEST_F(TouchTest, HeldStripTouchRunsTheHitTestOnTheFullPanel) {
  app_->panel.display_mode = kStripMode;
  SendMessageW(app_->main_window, WM_PAINT, 0, 0);
  TouchDown(200, 20);
  RunFor(270);
  EXPECT_EQ(app_->settings.aux_mode, 1);  // (200, 20) is the AUX cell on the full panel
  TouchUp(200, 20);
}

TEST_F(TouchTest, TouchInStandbyOnlyWakes) {
  app_->panel.standby = 1;
  TouchDown(50, 450);
  EXPECT_EQ(app_->panel.standby, 0);
  EXPECT_TRUE(DrainQueue().empty());
  EXPECT_EQ(app_->panel.touch_x, 0);  // the point is not kept
  TouchUp(50, 450);
}

TEST_F(TouchTest, NaviHandsTheScreenOver) {
  app_->poll.page_polling = 1;
  TouchDown(100, 20);
  EXPECT_EQ(app_->poll.page_polling, 0);
  EXPECT_TRUE(IsWindowVisible(app_->main_window));
  TouchUp(100, 20);
  EXPECT_EQ(DrainQueue(), std::vector{kRelease});
  EXPECT_FALSE(IsWindowVisible(app_->main_window));
  EXPECT_EQ(app_->panel.current_button, 0);
}

}  // namespace
