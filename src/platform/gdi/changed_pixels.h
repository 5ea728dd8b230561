#pragma once
// Finding which pixels of a row differ, for reporting only the pixels that drawing changed.

#include <cstdint>
#include <cstring>

// The pixels [first, last) of a row; first == last when none.
struct PixelRun {
  int first = 0;
  int last = 0;
  bool empty() const { return first == last; }
};

// The run from the first to the last pixel in which rows `a` and `b` differ.
inline PixelRun DifferingPixels(const std::uint8_t* a, const std::uint8_t* b, int pixel_bytes,
                                int width) {
  const auto bytes = static_cast<std::size_t>(pixel_bytes);
  if (std::memcmp(a, b, static_cast<std::size_t>(width) * bytes) == 0) return {};
  PixelRun run{0, width};
  while (std::memcmp(a + run.first * pixel_bytes, b + run.first * pixel_bytes, bytes) == 0) {
    ++run.first;
  }
  while (std::memcmp(a + (run.last - 1) * pixel_bytes, b + (run.last - 1) * pixel_bytes, bytes) ==
         0) {
    --run.last;
  }
  return run;
}
