// The main window procedure: status packets, ignored messages, the blank message and the
// end of the window.

#include "panel/main_wnd_proc.h"

#include "app/messages.h"
#include "support/panel_fixture.h"

namespace {

using MainWindowTest = PanelFixture;

// Twelve periods of 400 ms are run to get past both limits: packets stop after the third tick,
// while the counter goes on to 10 and stays there.
TEST_F(MainWindowTest, HiddenPanelSendsThreeStatusPacketsThenNoneAndCapsTheCounter) {
  ForeignWindowInFront(L"Home");
  app_->settings.usb_mode = 0;
  app_->settings.aux_mode = 1;
  const PacketBytes expected = Bytes({0xA5, 0xE3, 0, 0, 0, 0, 0, 0, 0, 0x03, 0xA9, 0x30});
  for (int tick = 1; tick <= 12; ++tick) {
    RunFor(400);
    const std::vector<PacketBytes> packets = DrainQueue();
    if (tick <= 3) {
      ASSERT_EQ(packets.size(), 1u) << "tick " << tick;
      EXPECT_EQ(packets[0], expected) << "tick " << tick;
    } else {
      EXPECT_TRUE(packets.empty()) << "tick " << tick;
    }
  }
  EXPECT_EQ(app_->panel.status_packet_counter, 10u);
}

// Byte 10 is 0xA1 plus 0x08 when usb_mode is 0 and plus 0x04 when aux_mode is 0, so both at 0 give
// 0xAD.
TEST_F(MainWindowTest, StatusByteFollowsBothIndicatorModes) {
  struct Case {
    int usb_mode, aux_mode, byte10;
  };
  const Case cases[] = {{0, 0, 0xAD}, {0, 1, 0xA9}, {1, 0, 0xA5}, {1, 1, 0xA1}};
  ForeignWindowInFront(L"Home");
  for (const Case& c : cases) {
    app_->settings.usb_mode = c.usb_mode;
    app_->settings.aux_mode = c.aux_mode;
    // Without this reset the three packets would be used up before the fourth case.
    app_->panel.status_packet_counter = 0;
    RunFor(400);
    const std::vector<PacketBytes> packets = DrainQueue();
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0][10], c.byte10) << "usb " << c.usb_mode << " aux " << c.aux_mode;
  }
}

TEST_F(MainWindowTest, PanelInFrontWithUsbModeOneSendsNothing) {
  app_->settings.usb_mode = 1;
  ShowPanelInFront();
  // Five periods, more than the three in which a hidden panel would have sent packets.
  RunFor(400 * 5);
  EXPECT_TRUE(DrainQueue().empty());
}

TEST_F(MainWindowTest, TouchThatClearsUsbModeInFrontBringsThreeA8Packets) {
  app_->settings.usb_mode = 1;
  ShowPanelInFront();
  RunFor(400 * 4);
  // The silent ticks do not use up the three packets: all of them still come after the touch.
  ASSERT_TRUE(DrainQueue().empty());
  Touch(300, 20);  // the USB indicator cell
  ASSERT_EQ(app_->settings.usb_mode, 0);
  // Byte 10 is 0xA8 with the panel in front, where the hidden panel with usb_mode 0 sends 0xA9 or
  // 0xAD.
  const PacketBytes a8 = Bytes({0xA5, 0xE3, 0, 0, 0, 0, 0, 0, 0, 0x03, 0xA8, 0x30});
  for (int tick = 1; tick <= 5; ++tick) {
    RunFor(400);
    const std::vector<PacketBytes> packets = DrainQueue();
    if (tick <= 3) {
      ASSERT_EQ(packets.size(), 1u) << "tick " << tick;
      EXPECT_EQ(packets[0], a8);
    } else {
      EXPECT_TRUE(packets.empty()) << "tick " << tick;
    }
  }
}

TEST_F(MainWindowTest, IgnoredMessagesReturnZeroAndChangeNothing) {
  ShowPanelInFront();
  app_->settings.usb_mode = 1;  // nothing queued by the status timer while in front
  RunFor(10);
  // A sample of the drawn panel, compared again at the end to notice a message that changed the
  // picture.
  const std::uint32_t before = BackBufferPixel(400, 150);
  struct Case {
    UINT message;
    WPARAM wparam;
  };
  const Case cases[] = {{WM_RBUTTONUP, 0}, {WM_TIMER, 7}, {WM_COMMAND, 40002}, {WM_COMMAND, 1}};
  for (const Case& c : cases) {
    // SendMessageW returns only after the window procedure has run, so the checks below need no
    // further waiting.
    EXPECT_EQ(SendMessageW(app_->main_window, c.message, c.wparam, 0), 0) << c.message;
  }
  EXPECT_TRUE(DrainQueue().empty());
  EXPECT_EQ(app_->panel.standby, 0);
  EXPECT_EQ(app_->panel.display_mode, kFullPanelMode);
  EXPECT_EQ(BackBufferPixel(400, 150), before);
}

TEST_F(MainWindowTest, BlankInStripModeShowsTheTextureInTheStrip) {
  ShowPanelInFront();
  app_->panel.display_mode = kStripMode;
  // display_mode was written directly, so a paint goes first to bring the window into strip mode
  // before the blank message arrives.
  SendMessageW(app_->main_window, WM_PAINT, 0, 0);
  SendMessageW(app_->main_window, kBlankMessage, 0, 0);
  RECT rect{};
  GetWindowRect(app_->main_window, &rect);
  EXPECT_EQ(rect.left, 240);
  EXPECT_EQ(rect.right - rect.left, 320);
  EXPECT_EQ(rect.bottom - rect.top, 59);
  // The first, an inner and the last pixel of the 320 x 59 strip. Window x 319 is screen x 240 +
  // 319 = 559.
  for (const auto& [x, y] : {std::pair{0, 0}, {100, 30}, {319, 58}}) {
    EXPECT_EQ(BackBufferPixel(x, y), SkinPixel(216, x, y));
    EXPECT_EQ(host::ScreenPixel(240 + x, y), SkinPixel(216, x, y));
  }
}

TEST_F(MainWindowTest, DestroyReleasesTheSurfacesAndQuitsWithZero) {
  DestroyWindow(app_->main_window);
  EXPECT_EQ(app_->back_buffer.dc, nullptr);
  EXPECT_EQ(app_->background_frame.dc, nullptr);
  EXPECT_EQ(app_->composed_frame.bitmap, nullptr);
  EXPECT_EQ(app_->composed_frame.record.bmBits, nullptr);
  // Starts at a value other than 0, so the 0 expected below must come from the quit message.
  int quit_code = -1;
  // RunFor returns false when the message loop ended by quitting.
  EXPECT_FALSE(host::RunFor(10, nullptr, &quit_code));
  EXPECT_EQ(quit_code, 0);
}

TEST_F(MainWindowTest, SettingsTimerWritesAChangeWithinOnePeriod) {
  app_->settings.aux_mode = 1;
  RunFor(5100);
  FILE* file = std::fopen((storage_card_ / "qvSET.DAT").c_str(), "rb");
  ASSERT_NE(file, nullptr);
  // Twice the length of the expected text, so a file with extra bytes fails the comparison instead
  // of being cut down to a match.
  char text[8] = {};
  const std::size_t length = std::fread(text, 1, sizeof text, file);
  std::fclose(file);
  EXPECT_EQ(std::string(text, length), "_A00");
}

}  // namespace
