/*
 * Builds the image of a box's disk in memory and keeps it as a file while the object lives. Bytes
 * and Poke open that file anew on each call, so they work on the same contents as whoever else has
 * the path open.
 */
#include "support/image_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>

std::vector<std::uint8_t> BoxDiskBytes(std::size_t bytes, const char* signature) {
  std::vector<std::uint8_t> image(bytes, 0);
  // The text goes in at byte 305664 without its terminator, so an image with a signature must
  // reach past it.
  if (signature != nullptr) std::memcpy(image.data() + 597 * 512, signature, strlen(signature));
  // Fills bytes 322048 to 322559, or as many of them as a smaller image has.
  for (std::size_t i = 629 * 512; i < bytes && i < 630 * 512; ++i) image[i] = 0x11;
  return image;
}

ImageFile::ImageFile(std::size_t bytes, const char* signature,
                     const std::filesystem::path& folder) {
  static int serial = 0;
  path_ =
      (folder / ("link-dsk-" + std::to_string(getpid()) + "-" + std::to_string(++serial) + ".img"))
          .string();
  const std::vector<std::uint8_t> image = BoxDiskBytes(bytes, signature);
  int fd = open(path_.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
  EXPECT_EQ(write(fd, image.data(), image.size()), static_cast<ssize_t>(image.size()));
  close(fd);
}

ImageFile::~ImageFile() { std::filesystem::remove(path_); }

std::vector<std::uint8_t> ImageFile::Bytes(std::size_t offset, std::size_t length) const {
  std::vector<std::uint8_t> bytes(length);
  int fd = open(path_.c_str(), O_RDONLY);
  EXPECT_EQ(pread(fd, bytes.data(), length, static_cast<off_t>(offset)),
            static_cast<ssize_t>(length));
  close(fd);
  return bytes;
}

void ImageFile::Poke(std::size_t offset, std::uint8_t value) const {
  int fd = open(path_.c_str(), O_WRONLY);
  EXPECT_EQ(pwrite(fd, &value, 1, static_cast<off_t>(offset)), 1);
  close(fd);
}
