/*
 * Makes, fills, repairs and reads back card images by running the system's tools. The FAT branches
 * hand the image or device straight to mtools, while the ext4 ones attach a loop device and mount
 * it for as long as the copying takes. An image has to be formatted before files can be put in it.
 * FatChanges works differently: it compares two folder states, or takes a list of renames, and
 * repeats the difference on a FAT device.
 */
#include "crash/card_filesystem.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "crash/commands.h"

namespace crash {
namespace {

// In mtools "::" stands for the image given with -i, so "a.txt" becomes "::/a.txt", a file in its
// root.
std::string OnFat(const std::string& name) { return "::/" + name; }

}  // namespace

const char* Name(CardType type) { return type == CardType::kFat ? "vfat" : "ext4"; }

void MakeFileSystem(CardType type, const std::filesystem::path& image,
                    const std::string& leftover) {
  // FAT32 as on a card, with small clusters to keep the image small (36 MiB is near its
  // least); ext4 as small as its journal allows.
  const std::size_t size = (type == CardType::kFat ? 36 : 16) << 20;
  // `leftover` must hold at least one byte, as the loop ends only once the content has reached
  // `size`.
  std::string content;
  content.reserve(size);
  while (content.size() < size) content += leftover;
  // Cuts the last copy to fit: for 16,777,216 bytes and a 1000-byte leftover the loop stops at
  // 16,778,000, and 784 bytes go.
  content.resize(size);
  std::ofstream out(image, std::ios::binary | std::ios::trunc);
  // The flush comes before the test so that an error in writing buffered data is noticed here.
  if (!(out << content).flush()) throw std::runtime_error("cannot write " + image.string());
  out.close();
  // Both write only their own structures and leave the rest as it was.
  if (type == CardType::kFat) {
    // One 512-byte sector per cluster gives 73,728 sectors in 36 MiB, enough for the 65,525
    // clusters FAT32 needs at least.
    RunOrThrow({"mkfs.vfat", "-F", "32", "-s", "1", "-n", "CARD", image.string()});
  } else {
    // nodiscard keeps the old bytes, which a discard could turn into zeros. Without the lazy
    // options set to 0, the kernel could go on initialising tables after the mount, adding writes
    // of its own.
    RunOrThrow({"mkfs.ext4", "-q", "-F", "-b", "1024", "-J", "size=1", "-E",
                "nodiscard,lazy_itable_init=0,lazy_journal_init=0", image.string()});
  }
}

void PutFiles(CardType type, const std::filesystem::path& image, const Files& files,
              const std::filesystem::path& mount_dir) {
  const std::filesystem::path staging = mount_dir.parent_path() / "staging";
  std::filesystem::create_directories(staging);
  if (type == CardType::kFat) {
    for (const auto& [name, content] : files) {
      // The temporary stream closes at the end of this statement, so the file is complete when
      // mcopy reads it.
      std::ofstream(staging / name, std::ios::binary) << content;
      RunOrThrow({"mcopy", "-o", "-i", image.string(), (staging / name).string(), OnFat(name)});
    }
  } else {
    // Declaration order matters: the mount is destroyed first, so the file system is unmounted
    // before its loop device is detached.
    const LoopDevice loop(image);
    const Mount mount("ext4", loop.path(), mount_dir);
    for (const auto& [name, content] : files) {
      std::ofstream(mount_dir / name, std::ios::binary) << content;
    }
  }
  std::filesystem::remove_all(staging);
}

bool Repair(CardType type, const std::filesystem::path& image, std::string* report) {
  const CommandResult result = type == CardType::kFat
                                   ? RunCommand({"fsck.vfat", "-a", "-w", image.string()})
                                   : RunCommand({"e2fsck", "-p", image.string()});
  // fsck.vfat: 0 clean, 1 repaired; e2fsck: 0 clean, 1 repaired, 2 repaired (reboot).
  const bool repaired = result.exit_code == 0 || result.exit_code == 1 ||
                        (type == CardType::kExt4 && result.exit_code == 2);
  // `report` is left untouched on success; a tool that could not run has exit code -1 and counts
  // as a failed repair.
  if (!repaired) *report = result.output;
  return repaired;
}

void GetFiles(CardType type, const std::filesystem::path& image,
              const std::vector<std::string>& names, const std::filesystem::path& dir,
              const std::filesystem::path& mount_dir) {
  if (type == CardType::kFat) {
    // A name the card does not hold is not copied.
    for (const std::string& name : names) {
      // The exit code is ignored because a missing name makes mcopy fail. With -n it does not ask
      // before overwriting.
      RunCommand({"mcopy", "-n", "-i", image.string(), OnFat(name), (dir / name).string()});
    }
    return;
  }
  const LoopDevice loop(image);
  const Mount mount("ext4", loop.path(), mount_dir);
  for (const std::string& name : names) {
    std::error_code missing;
    // The error code overload makes a missing file a skipped one instead of an exception.
    std::filesystem::copy(mount_dir / name, dir / name, missing);
  }
}

Files ReadFolder(const std::filesystem::path& dir) {
  Files files;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::ifstream in(entry.path(), std::ios::binary);
    files[entry.path().filename().string()] = std::string(std::istreambuf_iterator<char>(in), {});
  }
  return files;
}

void FatChanges(const std::string& device, const Files& before,
                const std::vector<std::pair<std::string, std::string>>& renames,
                const std::filesystem::path& after) {
  for (const auto& [from, to] : renames) {
    // "-D o" overwrites an existing target, as a POSIX rename does.
    RunOrThrow({"mmove", "-D", "o", "-i", device, OnFat(from), OnFat(to)});
  }
  // With renames given, contents are not compared and `after` is not read.
  if (!renames.empty()) return;
  const Files now = ReadFolder(after);
  for (const auto& [name, content] : now) {
    const auto old = before.find(name);
    // Unchanged files cause no device writes. From {a, b} to {a, c} with the same a, c is copied
    // and b deleted.
    if (old == before.end() || old->second != content) {
      RunOrThrow({"mcopy", "-o", "-i", device, (after / name).string(), OnFat(name)});
    }
  }
  for (const auto& [name, content] : before) {
    if (now.count(name) == 0) RunOrThrow({"mdel", "-i", device, OnFat(name)});
  }
}

}  // namespace crash
