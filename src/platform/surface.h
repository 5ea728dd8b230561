#pragma once
// A block of pixels: a window's backing surface, a compatible bitmap (32-bit, top-down) or a
// DIB section (24-bit, bottom-up rows when its height was positive).

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/surface_history.h"
#include "platform/watched_memory.h"

struct Surface {
  int width = 0;
  int height = 0;
  int bits_per_pixel = 32;                 // 32: bytes B, G, R, 0 per pixel; 24: bytes B, G, R
  bool bottom_up = false;                  // row 0 of the memory is the bottom image row
  int stride = 0;                          // bytes per row, a multiple of 4
  std::vector<std::uint8_t> storage;       // the pixels, unless watched
  std::unique_ptr<WatchedMemory> watched;  // the pixels, when written directly and watched
  // The app holds the pixels' address and may write them without the layer seeing it.
  bool written_directly = false;
  SurfaceHistory history;  // what the layer wrote lately

  // Allocates zeroed pixels (black). Keeps nothing of the old content.
  void Allocate(int w, int h, int bpp, bool rows_bottom_up) {
    SetShape(w, h, bpp, rows_bottom_up);
    storage.assign(Bytes(), 0);
    watched.reset();
  }
  // The same for pixels the app writes itself: watched for writes where that is possible.
  void AllocateWrittenDirectly(int w, int h, int bpp, bool rows_bottom_up) {
    SetShape(w, h, bpp, rows_bottom_up);
    written_directly = true;
    watched = WatchedMemory::Create(Bytes());
    storage.assign(watched ? 0 : Bytes(), 0);
  }
  std::uint8_t* bits() { return watched ? watched->data() : storage.data(); }
  // The memory of image row y (y = 0 is the top row, whatever the storage order).
  std::uint8_t* Row(int y) {
    const int memory_row = bottom_up ? height - 1 - y : y;
    return bits() + static_cast<std::size_t>(memory_row) * static_cast<std::size_t>(stride);
  }
  const std::uint8_t* Row(int y) const { return const_cast<Surface*>(this)->Row(y); }

 private:
  void SetShape(int w, int h, int bpp, bool rows_bottom_up) {
    width = w;
    height = h;
    bits_per_pixel = bpp;
    bottom_up = rows_bottom_up;
    stride = ((w * (bpp / 8)) + 3) & ~3;
    history = SurfaceHistory();
  }
  std::size_t Bytes() const {
    return static_cast<std::size_t>(stride) * static_cast<std::size_t>(height);
  }
};
