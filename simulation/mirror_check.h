#pragma once
// Invariant 3, the mirror is right: with the panel shown, settled and out of standby, the
// mirror area on the screen equals the plain per-pixel reference composition of the last
// whole frame the panel received, in the current mode, look and strip colour. The
// background behind the mirror is the skin's, except that until the display mode first
// changes the background frame is still black (the panel refreshes it only on a mode
// change): while no mode change has been seen, an all-black background is accepted too.
// In full-panel mode the AUX and USB indicators must show the current settings' frames.

#include <cstdint>
#include <vector>

#include "app/mirror_mask.h"
#include "simulation/box_under_test.h"
#include "simulation/failure_log.h"

struct App;

namespace simulation {

class MirrorCheck {
 public:
  explicit MirrorCheck(FailureLog& log);

  // `app` is the running panel; `frame` the last whole frame it received; `mode_changed`
  // whether its display mode has been seen to change since it started.
  void Check(const App& app, const FramePages& frame, bool mode_changed, std::int64_t now_ms);
  std::uint64_t checks() const { return checks_; }

 private:
  struct Skin {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;  // 0x00RRGGBB, rows top-down
    std::uint32_t At(int x, int y) const { return pixels[y * width + x]; }
  };
  static Skin ReadSkin(const App& app, int resource, int width, int height);
  void ReadSkins(const App& app);
  bool BackgroundAcceptable(const App& app, bool strip, bool mode_changed, std::int64_t now_ms);
  bool IndicatorsShown(const App& app, std::int64_t now_ms);
  std::uint32_t ComposedPixel(int x, int y) const;

  FailureLog& log_;
  bool skins_read_ = false;
  Skin panel_skin_;
  Skin dark_texture_;
  Skin aux_indicator_;
  Skin usb_indicator_;
  MirrorMask mask_;
  std::vector<std::uint8_t> composed_;  // like the composed FrameDib: 24-bit, bottom-up
  std::vector<std::uint32_t> screen_;
  std::uint64_t checks_ = 0;
};

}  // namespace simulation
