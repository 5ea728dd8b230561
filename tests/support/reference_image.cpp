/*
 * Compares the platform's screen with a stored PNG, pixel by pixel, allowing each colour channel
 * to differ by up to the tolerance. When there is no reference yet, the current screen is written
 * as the reference and the check succeeds. A mismatch saves the screen beside the reference under
 * an "_actual" name, and a later match removes that file.
 */
#include "support/reference_image.h"

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "platform/host.h"
#include "platform/screen/png_image.h"

namespace {

int ChannelDifference(std::uint32_t a, std::uint32_t b, int shift) {
  // The channels become signed before the subtraction, so 0x10 and 0x14 differ by 4 whichever
  // comes first.
  return std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF));
}

}  // namespace

::testing::AssertionResult ScreenMatchesReference(const std::string& name, int tolerance) {
  const int width = host::kScreenWidth;
  const int height = host::kScreenHeight;
  // CopyScreen is given no size, so the buffer must already cover the whole screen.
  std::vector<std::uint32_t> screen(static_cast<std::size_t>(width) * height);
  host::CopyScreen(screen.data());
  const std::filesystem::path reference =
      std::filesystem::path(PANEL_TEST_DATA_DIR) / (name + ".png");
  const std::filesystem::path actual =
      std::filesystem::path(PANEL_TEST_DATA_DIR) / (name + "_actual.png");
  if (!std::filesystem::exists(reference)) {
    if (!WritePng(reference.string(), width, height, screen.data())) {
      return ::testing::AssertionFailure() << "could not write the new reference " << reference;
    }
    return ::testing::AssertionSuccess() << "wrote the new reference " << reference;
  }
  int ref_width = 0;
  int ref_height = 0;
  std::vector<std::uint32_t> expected;
  if (!ReadPng(reference.string(), &ref_width, &ref_height, &expected)) {
    return ::testing::AssertionFailure() << "could not read " << reference;
  }
  // The sizes have to agree before the loop, which indexes `expected` by the screen's width and
  // height.
  if (ref_width != width || ref_height != height) {
    return ::testing::AssertionFailure() << reference << " is " << ref_width << " x " << ref_height;
  }
  int mismatches = 0;
  int first_x = -1;
  int first_y = -1;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::size_t i = static_cast<std::size_t>(y) * width + x;
      // The worst channel decides, not the sum: with tolerance 4, differences of 3, 0 and 5 make a
      // mismatch, while 4, 4 and 4 do not. The top byte is ignored.
      const int worst = std::max({ChannelDifference(screen[i], expected[i], 0),
                                  ChannelDifference(screen[i], expected[i], 8),
                                  ChannelDifference(screen[i], expected[i], 16)});
      if (worst > tolerance) {
        // The count is tested before it grows, so only the first mismatch in row order sets the
        // reported position.
        if (mismatches++ == 0) {
          first_x = x;
          first_y = y;
        }
      }
    }
  }
  if (mismatches == 0) {
    // Removing a file that does not exist is no error, so this needs no check.
    std::filesystem::remove(actual);
    return ::testing::AssertionSuccess();
  }
  WritePng(actual.string(), width, height, screen.data());
  return ::testing::AssertionFailure()
         << mismatches << " pixels differ from " << reference << " (first at " << first_x << ", "
         << first_y << "); the screen is in " << actual;
}
