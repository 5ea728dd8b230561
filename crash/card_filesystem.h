#pragma once
// The two file systems a storage card can have, as the check needs them: made on an image,
// given the files a card holds before a save, repaired as the car's OS does at boot, and
// read back into a folder for the panel's loader.
//
// This machine's kernel has ext4 but no FAT driver (and no modules to load one), so a FAT
// card is written and read by mtools, a FAT implementation of its own, on the loop device
// (FatChanges, driven by the save's own calls through crash::FatReplay); ext4 is the
// kernel's.

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace crash {

enum class CardType { kFat, kExt4 };

// The files of a folder (no subfolders): name to content.
using Files = std::map<std::string, std::string>;

const char* Name(CardType type);
// A fresh, empty file system of `type` in `image` (created or replaced), made over `leftover`
// repeated, as on a card that has held other files: a file whose size reached the card
// before its data shows what was there.
void MakeFileSystem(CardType type, const std::filesystem::path& image, const std::string& leftover);
// Writes `files` into the file system in `image`.
void PutFiles(CardType type, const std::filesystem::path& image, const Files& files,
              const std::filesystem::path& mount_dir);
// Repairs `image` as at boot (fsck.vfat -a, e2fsck -p); false with `report` when the repair
// left errors.
bool Repair(CardType type, const std::filesystem::path& image, std::string* report);
// Copies the settings files `names` that the card in `image` holds into the empty folder
// `dir` (ext4: mounted on `mount_dir` meanwhile).
void GetFiles(CardType type, const std::filesystem::path& image,
              const std::vector<std::string>& names, const std::filesystem::path& dir,
              const std::filesystem::path& mount_dir);

// The files of `dir`.
Files ReadFolder(const std::filesystem::path& dir);
// Makes on the FAT file system on `device` the changes that turned `before` into the folder
// `after`: the `renames` in order when there were any, otherwise each file written anew
// (emptied and written, as a write through the C library does) or removed.
void FatChanges(const std::string& device, const Files& before,
                const std::vector<std::pair<std::string, std::string>>& renames,
                const std::filesystem::path& after);

}  // namespace crash
