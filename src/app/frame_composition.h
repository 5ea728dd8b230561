#pragma once
// What the composed frame holds since its last whole composition, so that a frame pass can
// recompose only the mask rows that changed. Guarded by the app's composition mutex.

#include <cstdint>

struct FrameComposition {
  const void* pixels = nullptr;  // the composed frame's memory it describes; null: none yet
  std::uint8_t display_mode = 0;
  int look = 0;  // the solid-pixels setting, or the strip colour's
};
