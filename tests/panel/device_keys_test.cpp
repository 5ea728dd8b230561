// Key codes from the factory side: replies, showing and hiding, the display mode, standby.

#include "panel/device_keys.h"

#include "app/messages.h"
#include "support/panel_fixture.h"

namespace {

using DeviceKeyTest = PanelFixture;

// Each parameter is named after its index in the 12-byte packet. Byte 2 is fixed at 0x30, the
// prefix value that PrefixValueAndKeyCodeZero sees after a non-zero key.
PacketBytes KeyReply(int byte3, int byte5, int byte9, int byte10, int byte11) {
  return Bytes({0xA5, 0xE3, 0x30, byte3, 0, byte5, 0, 0, 0, byte9, byte10, byte11});
}

TEST_F(DeviceKeyTest, VolumeKeysRepeatWithByteFiveOne) {
  // Neither volume code, so the first 0x52 does not count as a repeat. Byte 5 is 0x01 only when
  // the same key comes twice running: the second 0x52 gets it, while the last one, after 0x51, is
  // back to 0x02.
  app_->panel.previous_key_code = 0x37;
  const std::pair<std::uint8_t, PacketBytes> steps[] = {
      {0x52, KeyReply(0x11, 0x02, 0, 0, 0)},
      {0x52, KeyReply(0x11, 0x01, 0, 0, 0)},
      {0x51, KeyReply(0x88, 0x02, 0, 0, 0)},
      {0x52, KeyReply(0x11, 0x02, 0, 0, 0)},
  };
  for (const auto& [code, reply] : steps) {
    DeliverKey(code);
    EXPECT_EQ(DrainQueue(), std::vector{reply}) << std::hex << int{code};
  }
  // A handled key does not stay pending.
  EXPECT_EQ(app_->poll.KeyCode, 0);
}

TEST_F(DeviceKeyTest, NavigationKeysFollowWhetherNavigationWasInFront) {
  struct Case {
    bool navigation_in_front;
    int key56, key34, key35;
  };
  // Only byte 10 depends on the window in front: 0x56 answers 0xB8 when it is the navigation
  // window and 0x88 when it is not.
  const Case cases[] = {{true, 0xB8, 0x08, 0xC8}, {false, 0x88, 0x28, 0x48}};
  for (const Case& c : cases) {
    HWND navigation = host::CreateForeignWindow(L"Nav", L"Atlan", RECT{0, 0, 800, 480}, 0);
    HWND other = host::CreateForeignWindow(L"Other", L"Music", RECT{0, 0, 800, 480}, 0);
    host::BringToFront(c.navigation_in_front ? navigation : other);
    RunFor(400);  // timer 1 looks the navigation window up
    DrainQueue();
    DeliverKey(0x56);
    DeliverKey(0x34);
    // Draining once after two keys also checks that the replies keep the order of the keys.
    EXPECT_EQ(DrainQueue(),
              (std::vector{KeyReply(0, 0, 2, c.key56, 0x30), KeyReply(0, 0, 2, c.key34, 0x30)}));
    DeliverKey(0x35);
    EXPECT_EQ(DrainQueue(), std::vector{KeyReply(0, 0, 2, c.key35, 0x30)});
    // The next case creates its own pair under the same names, so this pair must be gone by then.
    DestroyWindow(navigation);
    DestroyWindow(other);
  }
}

// One key code does both jobs: the first 0x82 shows the panel and sends a reply, the second hides
// it and sends none.
TEST_F(DeviceKeyTest, ShowHideKeyShowsThenBlanksAndHides) {
  HWND home = host::CreateForeignWindow(L"Home", L"Home", RECT{0, 0, 800, 480}, RGB(0, 90, 0));
  host::BringToFront(home);
  app_->settings.usb_mode = 0;
  RunFor(400);  // a status packet remembers the USB bit
  DrainQueue();
  DeliverKey(0x82);
  EXPECT_EQ(DrainQueue(), std::vector{KeyReply(0, 0, 3, 0xA8, 0x30)});
  EXPECT_EQ(app_->poll.page_polling, 1);
  EXPECT_TRUE(IsWindowVisible(app_->main_window));
  EXPECT_EQ(GetForegroundWindow(), app_->main_window);

  DeliverKey(0x82);
  EXPECT_TRUE(DrainQueue().empty());
  EXPECT_EQ(app_->poll.page_polling, 0);
  EXPECT_FALSE(IsWindowVisible(app_->main_window));
  // The counter starts over, so the hidden panel can announce itself with status packets again.
  EXPECT_EQ(app_->panel.status_packet_counter, 0u);
  EXPECT_EQ(GetForegroundWindow(), home);
  // Green 90 is 0x5A. With red and blue at 0 the value reads the same in either channel order.
  EXPECT_EQ(host::ScreenPixel(400, 200), 0x00005A00u);  // the home screen shows again
}

TEST_F(DeviceKeyTest, ModeKeyActsOnlyInFront) {
  HWND other = ForeignWindowInFront(L"Music");
  DeliverKey(0x83);
  EXPECT_EQ(app_->panel.display_mode, kFullPanelMode);

  // Brings the panel to the front, which is what lets the next 0x83 take effect. Its reply is
  // drained so that the final empty-queue check covers the mode keys alone.
  DeliverKey(0x53);
  DrainQueue();
  // A non-zero start makes the reset to 0 visible.
  app_->poll.repaint_counter = 9;
  DeliverKey(0x83);
  EXPECT_EQ(app_->panel.display_mode, kStripMode);
  EXPECT_EQ(app_->poll.repaint_counter, 0u);
  RECT rect{};
  GetWindowRect(app_->main_window, &rect);
  // The strip is centred on the 800-pixel screen: (800 - 320) / 2 = 240.
  EXPECT_EQ(rect.left, 240);
  EXPECT_EQ(rect.top, 0);
  EXPECT_EQ(rect.right - rect.left, 320);
  EXPECT_EQ(rect.bottom - rect.top, 59);
  DeliverKey(0x83);
  GetWindowRect(app_->main_window, &rect);
  EXPECT_EQ(rect.right - rect.left, 800);
  EXPECT_EQ(rect.bottom - rect.top, 480);
  EXPECT_TRUE(DrainQueue().empty());
  DestroyWindow(other);
}

TEST_F(DeviceKeyTest, StandbyKeyThenAnyKeyOnlyWakes) {
  DeliverKey(0x81);
  EXPECT_EQ(app_->panel.standby, 1);
  // Outside standby this code shows the panel and replies. Here it is used up by the wake-up, so
  // there is no packet and previous_key_code stays at 0x81.
  DeliverKey(0x53);
  EXPECT_EQ(app_->panel.standby, 0);
  EXPECT_TRUE(DrainQueue().empty());
  // The wake-up repaints the full panel, which places it with SWP_SHOWWINDOW.
  EXPECT_TRUE(IsWindowVisible(app_->main_window));
  EXPECT_EQ(app_->panel.previous_key_code, 0x81);
}

TEST_F(DeviceKeyTest, KeyInStandbyWithHiddenPanelShowsItAgain) {
  ShowPanelInFront();
  DeliverKey(0x81);
  ShowWindow(app_->main_window, SW_HIDE);
  // A volume key that would normally send a reply; in standby it only wakes the panel.
  DeliverKey(0x52);
  // The wake-up's repaint places the full panel with SWP_SHOWWINDOW.
  EXPECT_TRUE(IsWindowVisible(app_->main_window));
  EXPECT_TRUE(DrainQueue().empty());
}

// With another window in front, 0x3A must leave the panel's visibility alone. Visibility and
// polling are both switched on first, so the one that changes stands out.
TEST_F(DeviceKeyTest, HideKeyWhenNotInFrontOnlyStopsPagePolling) {
  HWND other = ForeignWindowInFront(L"Music");
  ShowWindow(app_->main_window, SW_SHOW);
  app_->poll.page_polling = 1;
  DeliverKey(0x3A);
  EXPECT_EQ(app_->poll.page_polling, 0);
  EXPECT_TRUE(IsWindowVisible(app_->main_window));
  EXPECT_TRUE(DrainQueue().empty());
  DestroyWindow(other);
}

TEST_F(DeviceKeyTest, ShowKeyRepliesShowsAndTakesTheForeground) {
  ForeignWindowInFront(L"Music");
  // Set beforehand so that the clearing by the show key can be seen.
  app_->panel.remembered_aux_bit = 0x04;
  DeliverKey(0x53);
  EXPECT_EQ(DrainQueue(), std::vector{KeyReply(0, 0, 3, 0xA0, 0x30)});
  EXPECT_EQ(app_->panel.remembered_aux_bit, 0);
  EXPECT_EQ(app_->poll.page_polling, 1);
  EXPECT_EQ(GetForegroundWindow(), app_->main_window);
  // Comparing the screen with the back buffer shows that the panel's pixels really reached the
  // screen, not just that the window has the foreground.
  EXPECT_EQ(host::ScreenPixel(400, 450), BackBufferPixel(400, 450));
}

// Code 0 counts as no key and changes neither field. Any other code sets the prefix and is
// remembered, even when it has no action and sends nothing.
TEST_F(DeviceKeyTest, PrefixValueAndKeyCodeZero) {
  EXPECT_EQ(app_->panel.prefix_value, 0);
  DeliverKey(0);
  EXPECT_EQ(app_->panel.prefix_value, 0);
  EXPECT_EQ(app_->panel.previous_key_code, 0);
  DeliverKey(0x44);  // a code without an action
  EXPECT_EQ(app_->panel.prefix_value, 0x30);
  EXPECT_EQ(app_->panel.previous_key_code, 0x44);
  EXPECT_TRUE(DrainQueue().empty());
}

}  // namespace
