#pragma once
// Message boxes, program launches, the start-up report and the storage-card files.

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/host.h"

struct ShellSystem {
  std::mutex mutex;
  std::vector<host::MessageBoxRecord> message_boxes;
  std::function<void(const host::MessageBoxRecord&)> message_box_callback;
  std::vector<std::wstring> launches;
  int started_signals = 0;
  // Changes the storage card still takes before its power goes; -1: no power cut is due.
  int storage_power_left = -1;
};

// Opens a storage-card file with open(2) flags, refusing any path that would leave the
// storage-card folder, through ".." or through a symbolic link. Returns the descriptor, or -1
// with errno set (EACCES for a path outside, ENOMEDIUM when there is no storage card).
// `linux_path` receives the path the file has on this machine.
int OpenStorageCardFile(const std::string& platform_path, int flags, unsigned mode,
                        std::string* linux_path);

// Maps a platform path under "\Storage Card\" to a path relative to the storage-card root
// (slashes, no leading slash); false for any other path and for one that climbs out ("..").
// Symbolic links are checked when the file is opened, by the kernel.
bool StorageCardRelativePath(const std::string& platform_path, std::string* relative);
