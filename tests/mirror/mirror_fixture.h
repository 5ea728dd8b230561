#pragma once
// An app on a fresh platform under the virtual clock, with a recording window as its main
// window and, when asked, the two FrameDibs made as start-up makes them.

#include <cstdint>
#include <memory>
#include <vector>

#include "app/app.h"
#include "mirror/frame_dib.h"
#include "support/platform_fixture.h"

class MirrorTest : public PlatformTest {
 protected:
  MirrorTest();
  ~MirrorTest() override;

  // Both FrameDibs: 800 x 480 x 24 sections from CreateFrameDib, each in a memory context of
  // its own, with the records read back through GetObjectW.
  void MakeFrames();
  // Frame-ready messages the main window has received.
  int FrameReadyCount() const;
  // A composed frame pixel (x, y), y = 0 the top row, as 0x00RRGGBB.
  std::uint32_t ComposedPixel(int x, int y) const;
  // Fills the composed frame with one byte value, to see whether a composition ran.
  void FillComposed(std::uint8_t value);
  bool ComposedIsFilledWith(std::uint8_t value) const;

  // Stores one page row: all bytes 0 except `lit` at the given byte indexes.
  void StoreRow(std::uint8_t row_id, std::vector<int> lit_bytes = {}, std::uint8_t lit = 0xFF);

  RecordingClass windows_{L"MirrorMainWindow"};
  std::unique_ptr<App> app_ = std::make_unique<App>();
};

inline constexpr std::uint32_t kMirrorRed = 0xFF1400;   // (255, 20, 0)
inline constexpr std::uint32_t kMirrorBlue = 0x0032FF;  // (0, 50, 255)
