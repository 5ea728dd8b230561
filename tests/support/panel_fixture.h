#pragma once
// A panel on the test thread: a fresh platform under the virtual clock, the app's resources,
// the main window and its surfaces, and no device thread, so every step is deterministic.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <set>
#include <vector>

#include "app/app.h"
#include "platform/host.h"

using PacketBytes = std::array<std::uint8_t, 12>;

class PanelFixture : public ::testing::Test {
 protected:
  void SetUp() override { StartPanel(); }
  void TearDown() override;

  // Builds the platform and the panel; `missing` bitmaps are absent from the resources.
  void StartPanel(std::set<int> missing = {});
  // Takes every pending packet off the queue, oldest first.
  std::vector<PacketBytes> DrainQueue();
  // Sends a device key as the device thread would: KeyCode, then message 0x505.
  void DeliverKey(std::uint8_t code);
  void TouchDown(int x, int y);
  void TouchUp(int x, int y);
  void Touch(int x, int y) {
    TouchDown(x, y);
    TouchUp(x, y);
  }
  // Shows the panel in front, as device key 0x53 would, without queuing anything.
  void ShowPanelInFront();
  // Another program's window in front of everything but topmost windows.
  HWND ForeignWindowInFront(const wchar_t* title);
  void RunFor(std::uint32_t ms) { host::RunFor(ms); }
  // A pixel of a skin member as 0x00RRGGBB.
  std::uint32_t SkinPixel(int resource, int x, int y);
  // A pixel of the BackBuffer as 0x00RRGGBB.
  std::uint32_t BackBufferPixel(int x, int y);

  std::filesystem::path storage_card_;
  std::unique_ptr<host::Platform> platform_;
  std::unique_ptr<App> app_;
};

PacketBytes Bytes(std::initializer_list<int> values);
