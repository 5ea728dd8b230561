// PNG through libpng's simplified API, which handles the formats and its own errors. Pixels
// travel as B, G, R bytes.

#include "platform/screen/png_image.h"

#include <png.h>

#include <cstring>

// Converts between 0x00RRGGBB words and the packed three-byte pixels libpng takes and gives.
// Writing splits each word from its low byte up, so blue comes first; reading joins the bytes in
// the same order and leaves the top byte zero. Both directions report failure as false, and a size
// that is not positive or a null pixel pointer is refused before libpng is called.
bool WritePng(const std::string& path, int width, int height, const std::uint32_t* pixels) {
  if (width <= 0 || height <= 0 || !pixels) return false;
  png_image image;
  std::memset(&image, 0, sizeof(image));
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_BGR;
  const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  std::vector<std::uint8_t> bgr(count * 3);
  for (std::size_t i = 0; i < count; ++i) {
    // 0x00112233 becomes the bytes 0x33, 0x22, 0x11; the word's top byte is dropped.
    bgr[3 * i] = static_cast<std::uint8_t>(pixels[i]);
    bgr[3 * i + 1] = static_cast<std::uint8_t>(pixels[i] >> 8);
    bgr[3 * i + 2] = static_cast<std::uint8_t>(pixels[i] >> 16);
  }
  const int ok = png_image_write_to_file(&image, path.c_str(), 0, bgr.data(), 0, nullptr);
  png_image_free(&image);
  return ok != 0;
}

// The outputs are written only once the whole decode has succeeded, so on false they keep the
// caller's values.
bool ReadPng(const std::string& path, int* width, int* height, std::vector<std::uint32_t>* pixels) {
  png_image image;
  std::memset(&image, 0, sizeof(image));
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  // Must stand between the two read calls: the first fills in the file's own format, and both the
  // buffer size and the final conversion follow this one.
  image.format = PNG_FORMAT_BGR;
  std::vector<std::uint8_t> bgr(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, bgr.data(), 0, nullptr)) {
    png_image_free(&image);
    return false;
  }
  *width = static_cast<int>(image.width);
  *height = static_cast<int>(image.height);
  pixels->resize(static_cast<std::size_t>(*width) * *height);
  for (std::size_t i = 0; i < pixels->size(); ++i) {
    (*pixels)[i] =
        bgr[3 * i] | (bgr[3 * i + 1] << 8) | (static_cast<std::uint32_t>(bgr[3 * i + 2]) << 16);
  }
  return true;
}
