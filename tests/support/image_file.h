#pragma once
// A file standing in for the box's block device, removed at the end of the test: zeros, the
// signature text at the start of sector 597 and 0x11 in every byte of the mailbox sector 629.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// The bytes of a box's disk of `bytes` bytes (no signature when null), as ImageFile writes
// them.
std::vector<std::uint8_t> BoxDiskBytes(std::size_t bytes, const char* signature);

class ImageFile {
 public:
  // In the temporary folder, or in `folder` when given. No signature when null.
  ImageFile(std::size_t bytes, const char* signature,
            const std::filesystem::path& folder = std::filesystem::temp_directory_path());
  ~ImageFile();
  ImageFile(const ImageFile&) = delete;
  ImageFile& operator=(const ImageFile&) = delete;

  const std::string& path() const { return path_; }
  std::uintmax_t Size() const { return std::filesystem::file_size(path_); }
  // Bytes of the file, read past any cache of ours.
  std::vector<std::uint8_t> Bytes(std::size_t offset, std::size_t length) const;
  // Changes the file as the box would between two reads.
  void Poke(std::size_t offset, std::uint8_t value) const;

 private:
  std::string path_;
};
