/*
 * Lists the disks on the USB bus and gathers what can be known of one block device from its node,
 * sd-device, sysfs, /proc and a timed signature read. FactsOf gives up only while it identifies
 * the device; after that, a source that cannot be read leaves its field empty or zero. The node
 * name found early is what the signature read, the link search and the search for open files go
 * by. Partitions are collected before the mounts and programs are looked at, so use of a part
 * counts as use of the disk.
 */
#include "doctor/disk_facts.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <systemd/sd-device.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "doctor/mounts.h"

namespace {

namespace fs = std::filesystem;

constexpr std::chrono::seconds kSignatureLimit{1};  // the probe's

// Drops the reference on every way out of a function, early returns included.
struct DeviceUnref {
  void operator()(sd_device* device) const { sd_device_unref(device); }
};
struct EnumeratorUnref {
  void operator()(sd_device_enumerator* enumerator) const {
    sd_device_enumerator_unref(enumerator);
  }
};
using Device = std::unique_ptr<sd_device, DeviceUnref>;
using Enumerator = std::unique_ptr<sd_device_enumerator, EnumeratorUnref>;

std::string Text(const char* value) { return value != nullptr ? value : ""; }

// The block devices below `parent` of `devtype` ("disk", "partition"); every disk for none.
template <class Visit>
void ForEachBlockDevice(sd_device* parent, const char* devtype, Visit visit) {
  sd_device_enumerator* made = nullptr;
  // On failure `visit` is not called, so callers see an empty list rather than an error.
  if (sd_device_enumerator_new(&made) < 0) return;
  const Enumerator enumerator(made);
  // Also what udev has not (yet) looked at: the doctor is for when things went wrong.
  sd_device_enumerator_allow_uninitialized(made);
  // The 1 asks for devices that match; 0 would ask for those that do not.
  sd_device_enumerator_add_match_subsystem(made, "block", 1);
  sd_device_enumerator_add_match_property(made, "DEVTYPE", devtype);
  if (parent != nullptr) sd_device_enumerator_add_match_parent(made, parent);
  for (sd_device* device = sd_device_enumerator_get_device_first(made); device != nullptr;
       device = sd_device_enumerator_get_device_next(made)) {
    // The device is borrowed from the enumerator, which frees it at the end: `visit` must copy
    // what it wants to keep.
    visit(device);
  }
}

// The value belongs to the device, so it is copied; a property that is not there reads as empty.
std::string Property(sd_device* device, const char* name) {
  const char* value = nullptr;
  return sd_device_get_property_value(device, name, &value) >= 0 ? Text(value) : "";
}

std::string Attribute(sd_device* device, const char* name) {
  const char* value = nullptr;
  return sd_device_get_sysattr_value(device, name, &value) >= 0 ? Text(value) : "";
}

std::string DeviceNode(sd_device* device) {
  const char* name = nullptr;
  return sd_device_get_devname(device, &name) >= 0 ? Text(name) : "";
}

// The /dev/panel-box* links that resolve to `device`.
std::vector<std::string> BoxLinksTo(const std::string& device) {
  std::vector<std::string> links;
  std::error_code error;
  // With an error code given, a directory that cannot be opened yields no entries instead of
  // throwing.
  for (const fs::directory_entry& entry : fs::directory_iterator("/dev", error)) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with("panel-box") || !entry.is_symlink(error)) continue;
    // Links are resolved to the end, so one that goes through another link counts too. A dangling
    // link gives an empty path, which equals no device.
    if (fs::canonical(entry.path(), error) == fs::path(device)) links.push_back(entry.path());
  }
  // Directory order is arbitrary; sorting keeps the report the same from run to run.
  std::sort(links.begin(), links.end());
  return links;
}

// The form mountinfo uses, so the two compare as text: major 8, minor 17 gives "8:17".
std::string Numbers(dev_t number) {
  return std::to_string(major(number)) + ":" + std::to_string(minor(number));
}

// The programs (that this user may look into) with one of `nodes` open; this one aside.
std::vector<DiskUser> ProgramsWithOpen(const std::vector<std::string>& nodes) {
  std::vector<DiskUser> users;
  std::error_code error;
  for (const fs::directory_entry& process : fs::directory_iterator("/proc", error)) {
    const std::string pid_text = process.path().filename().string();
    // Only the all-digit names in /proc are processes; this also keeps stoi from meeting other
    // text.
    if (pid_text.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = std::stoi(pid_text);
    if (pid == getpid()) continue;
    // Another user's process, or one that has just ended, gives no descriptors here and is passed
    // over.
    std::error_code unreadable;
    for (const fs::directory_entry& fd :
         fs::directory_iterator(process.path() / "fd", unreadable)) {
      // The link's text is the path that was opened, so the match is by node name; sockets and
      // pipes read as "socket:[...]" or "pipe:[...]" and do not match.
      const fs::path target = fs::read_symlink(fd.path(), unreadable);
      if (unreadable || std::find(nodes.begin(), nodes.end(), target.string()) == nodes.end()) {
        continue;
      }
      std::string program;
      std::getline(std::ifstream(process.path() / "comm"), program);
      users.push_back({program, pid});
      // One entry per program, however many descriptors it has on the disk.
      break;
    }
  }
  return users;
}

}  // namespace

std::vector<std::string> UsbDisks() {
  std::vector<std::string> disks;
  ForEachBlockDevice(nullptr, "disk", [&](sd_device* device) {
    const char* syspath = nullptr;
    // A USB disk's sysfs path runs through its bus, as in ".../usb1/1-2/.../block/sdb". FactsOf
    // sets `usb` by the same test.
    if (sd_device_get_syspath(device, &syspath) < 0 ||
        Text(syspath).find("/usb") == std::string::npos) {
      return;
    }
    if (std::string node = DeviceNode(device); !node.empty()) disks.push_back(std::move(node));
  });
  return disks;
}

std::optional<DiskFacts> FactsOf(const std::string& path) {
  struct stat node {};
  // stat follows links, so /dev/panel-box leads to its disk, and owner, group and mode below are
  // the disk's, not the link's.
  if (stat(path.c_str(), &node) != 0 || !S_ISBLK(node.st_mode)) return std::nullopt;
  sd_device* made = nullptr;
  // Looked up by number, so it does not matter which name the caller used.
  if (sd_device_new_from_devnum(&made, 'b', node.st_rdev) < 0) return std::nullopt;
  const Device device(made);

  DiskFacts facts;
  facts.device = DeviceNode(made);
  if (facts.device.empty()) facts.device = path;
  const char* syspath = nullptr;
  if (sd_device_get_syspath(made, &syspath) >= 0) facts.syspath = syspath;
  facts.number = node.st_rdev;
  facts.usb = facts.syspath.find("/usb") != std::string::npos;
  // An attribute that cannot be read is empty text, which strtoul turns into 0.
  facts.sector_bytes = static_cast<unsigned>(
      std::strtoul(Attribute(made, "queue/logical_block_size").c_str(), nullptr, 10));
  facts.signature = ReadSignatureWithin(facts.device.c_str(), kSignatureLimit);
  // Only a single character is taken: "1" gives '1', while a missing or longer value leaves the
  // version unset.
  if (const std::string version = Property(made, "PANEL_BOX_VERSION"); version.size() == 1) {
    facts.udev_box_version = version[0];
  }
  facts.links = BoxLinksTo(facts.device);
  facts.owner = node.st_uid;
  facts.group = node.st_gid;
  // Drops the file type bits: 060660 becomes 0660.
  facts.mode = node.st_mode & 07777;

  // The disk and its partitions.
  std::vector<std::pair<std::string, dev_t>> parts{{facts.device, facts.number}};
  ForEachBlockDevice(made, "partition", [&](sd_device* partition) {
    dev_t number = 0;
    if (sd_device_get_devnum(partition, &number) >= 0) {
      parts.emplace_back(DeviceNode(partition), number);
    }
  });
  const std::vector<Mount> mounts = Mounts();
  std::vector<std::string> nodes;
  for (const auto& [part, number] : parts) {
    nodes.push_back(part);
    for (const Mount& mount : mounts) {
      // Compared by number, as the mount's source may be another name for the same device. A part
      // mounted twice gives two entries.
      if (mount.numbers == Numbers(number)) facts.mounts.push_back(part + " on " + mount.point);
    }
  }
  std::error_code error;
  for (const fs::directory_entry& holder :
       fs::directory_iterator(fs::path(facts.syspath) / "holders", error)) {
    facts.holders.push_back(holder.path().filename().string());
  }
  facts.users = ProgramsWithOpen(nodes);
  return facts;
}
