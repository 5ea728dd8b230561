#pragma once
// A folder of this process for the files a fuzz target writes, in memory (/dev/shm) where
// there is one: the settings saves flush to disk, which would dominate every run.

#include <unistd.h>

#include <filesystem>
#include <string>

inline std::filesystem::path ScratchFolder(const std::string& name) {
  std::error_code error;
  const std::filesystem::path base = std::filesystem::is_directory("/dev/shm", error)
                                         ? std::filesystem::path("/dev/shm")
                                         : std::filesystem::temp_directory_path();
  std::filesystem::path folder = base / (name + "-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  return folder;
}
