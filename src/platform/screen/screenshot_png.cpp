// Screenshots: the composed screen as a PNG file.

#include <vector>

#include "platform/host.h"
#include "platform/screen/png_image.h"

namespace host {

bool SaveScreenshot(const std::string& png_path) {
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(kScreenWidth) * kScreenHeight);
  CopyScreen(pixels.data());
  return WritePng(png_path, kScreenWidth, kScreenHeight, pixels.data());
}

}  // namespace host
