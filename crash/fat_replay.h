#pragma once
// A FAT card under a save that runs on a folder: this kernel has no FAT driver, so mtools,
// a FAT implementation of its own, plays the driver. The save's own calls drive it, caught
// on their way to the kernel (this program's fsync and renameat2 stand in front of the C
// library's): what the save changed in the folder is written to the card when the save next
// syncs or renames, each rename is made on the card when the save makes it, and the card is
// flushed only at the save's own syncs. So writes the save never synced may be lost, and
// writes made in another order than the save's reach the card in that order.

#include <filesystem>
#include <string>

#include "crash/card_filesystem.h"
#include "crash/commands.h"

namespace crash {

// Plays the FAT driver for the card on `device` while it lives (one at a time); the save
// runs on `folder`, which holds `files` as the card does.
class FatReplay {
 public:
  FatReplay(const LoopDevice& device, std::filesystem::path folder, Files files);
  ~FatReplay();
  FatReplay(const FatReplay&) = delete;
  FatReplay& operator=(const FatReplay&) = delete;

  // Writes to the card what changed in the folder since the last write-back, as a driver
  // writes back; nothing is flushed.
  void WriteBack();

  // For the calls caught: after a successful fsync of `fd`, and around a rename.
  void Synced(int fd);
  void BeforeRename();
  void Renamed(const std::string& from, const std::string& to);

 private:
  const LoopDevice& device_;
  const std::filesystem::path folder_;
  Files on_card_;
};

}  // namespace crash
