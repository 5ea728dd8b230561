/*
 * Turns facts about disks into the doctor's findings on which disk is a box and what keeps the
 * panel from using it. CheckDisks gathers each disk once, from USB, the panel's device options and
 * the names given, and describes it with WhatItIs. Only a disk that BoxVersion takes for a box
 * goes on to the checks of its link, its access rights and its present use. PanelDevices comes
 * last, since it judges all the options against the gathered disks and may point back to a finding
 * above it.
 */
#include "doctor/disk_checks.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>

#include "doctor/disk_facts.h"
#include "link/box_signature.h"

namespace {

constexpr char kServiceUser[] = "panel";
// Either file counts as the rule being installed; ItsLink picks its advice by that.
constexpr const char* kRuleFiles[] = {"/etc/udev/rules.d/99-panel-box.rules",
                                      "/usr/lib/udev/rules.d/99-panel-box.rules"};

// A user as the kernel's permission check sees it.
struct Account {
  std::string name;
  uid_t uid = 0;
  std::vector<gid_t> groups;
};

// Uses the effective user and group, which are what opening a file is checked against. The name is
// copied at once because getpwuid returns an entry that later calls may overwrite; a user without
// an entry goes by number.
Account CurrentAccount() {
  Account account;
  account.uid = geteuid();
  const passwd* entry = getpwuid(account.uid);
  account.name = entry != nullptr ? entry->pw_name : std::to_string(account.uid);
  account.groups.push_back(getegid());
  // A size of 0 asks only for the number of supplementary groups. The effective group is added
  // separately above, since this list need not contain it.
  const int count = getgroups(0, nullptr);
  if (count > 0) {
    std::vector<gid_t> more(static_cast<std::size_t>(count));
    if (getgroups(count, more.data()) == count) {
      account.groups.insert(account.groups.end(), more.begin(), more.end());
    }
  }
  return account;
}

// Looks the service user up in the user and group databases, as the doctor itself usually runs
// under another account. No value means that there is no such user on this computer, and
// WhoMayUseIt then judges the caller alone.
std::optional<Account> ServiceAccount() {
  const passwd* entry = getpwnam(kServiceUser);
  if (entry == nullptr) return std::nullopt;
  Account account{kServiceUser, entry->pw_uid, {}};
  int count = 32;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  // When the array is too small, getgrouplist returns -1 and sets count to the number needed, so
  // the second call has room. On success count is the number found: three groups shrink the 32
  // entries to 3 below.
  if (getgrouplist(kServiceUser, entry->pw_gid, groups.data(), &count) < 0) {
    groups.resize(static_cast<std::size_t>(count));
    getgrouplist(kServiceUser, entry->pw_gid, groups.data(), &count);
  }
  groups.resize(static_cast<std::size_t>(std::max(count, 0)));
  account.groups = std::move(groups);
  return account;
}

// Only one class of permission bits applies, the first that fits out of owner, group and others,
// even if a later one would grant more: an owner is refused under mode 0060 although the group may
// read and write. Both bits are required, so a group member fails under 0640, where 0640 & 060
// leaves 040. Root passes whatever the mode.
bool CanReadWrite(const Account& account, const DiskFacts& disk) {
  if (account.uid == 0) return true;
  mode_t wanted = 06;
  if (account.uid == disk.owner) {
    wanted = 0600;
  } else if (std::find(account.groups.begin(), account.groups.end(), disk.group) !=
             account.groups.end()) {
    wanted = 060;
  }
  return (disk.mode & wanted) == wanted;
}

std::string UserName(uid_t uid) {
  const passwd* entry = getpwuid(uid);
  return entry != nullptr ? entry->pw_name : std::to_string(uid);
}

std::string GroupName(gid_t gid) {
  const group* entry = getgrgid(gid);
  return entry != nullptr ? entry->gr_name : std::to_string(gid);
}

std::string Octal(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%03o", static_cast<unsigned>(mode));
  return text;
}

// No parts give an empty text, which PanelDevices relies on to tell whether anything was found.
std::string Joined(const std::vector<std::string>& parts) {
  std::string text;
  for (const std::string& part : parts) text += (text.empty() ? "" : ", ") + part;
  return text;
}

// The one test of whether a disk is a box. A sector that was read decides alone, so a mismatch
// means no box even if udev recorded a version. Udev's record counts only when this process got no
// sector, for example because it may not open the disk.
std::optional<char> BoxVersion(const DiskFacts& disk) {
  if (disk.signature.outcome == SignatureRead::Outcome::kRead) {
    if (SignatureMatches(disk.signature.sector.data())) {
      return static_cast<char>(disk.signature.sector[kSignatureVersionByte]);
    }
    return std::nullopt;
  }
  return disk.udev_box_version;
}

// Whether this user may not open the disk to read it.
bool RefusedToYou(const DiskFacts& disk) {
  // The detail is an errno only for some reasons, so the number means something here only together
  // with the kOpen test below.
  const int error = static_cast<int>(disk.signature.detail);
  return disk.signature.outcome == SignatureRead::Outcome::kFailed &&
         disk.signature.why == SignatureRead::Why::kOpen && (error == EACCES || error == EPERM);
}

// Whether the disk could not be looked into by this user (and udev gave no verdict).
bool Unreadable(const DiskFacts& disk) { return RefusedToYou(disk) && !disk.udev_box_version; }

// Worded to follow other text, as WhoMayUseIt puts it after a semicolon. The add action makes udev
// run its rules for the disk as if it had just been plugged in.
std::string Replug(const DiskFacts& disk) {
  return "let udev look at it again: sudo udevadm trigger --action=add " + disk.syspath +
         " (or unplug the box and plug it in again)";
}

// A disk that is no box is a fine result, since other disks may well be attached. Only a disk that
// leaves the question open, by refusing, failing or staying silent, is a problem.
DoctorCheck WhatItIs(const DiskFacts& disk) {
  const std::string name = "disk " + disk.device;
  std::string found = disk.usb ? "on USB" : "not on USB";
  // A size of 0 is left out of the text.
  if (disk.sector_bytes != 0) found += ", " + std::to_string(disk.sector_bytes) + "-byte sectors";
  found += ": ";
  const SignatureRead& read = disk.signature;
  switch (read.outcome) {
    case SignatureRead::Outcome::kRead:
      // With a sector read, BoxVersion goes by the signature alone, so the version shown here is
      // the disk's own and not udev's.
      if (const std::optional<char> version = BoxVersion(disk)) {
        return Fine(name, found + "a version " + *version + " box (its signature in sector 597)");
      }
      return Fine(name, found + "no box (no box signature in sector 597)");
    case SignatureRead::Outcome::kNotABoxDisk:
      if (read.why == SignatureRead::Why::kSectorSize) {
        return Fine(name, found + "no box (a box has 512-byte sectors)");
      }
      if (read.why == SignatureRead::Why::kTooSmall) {
        return Fine(name, found + "no box (too small: a box has at least 630 sectors)");
      }
      return Fine(name, found + "no box (not a block device)");
    case SignatureRead::Outcome::kFailed:
      // Must come before the plain refusal below, which would also match: udev's verdict turns a
      // disk this user may not read into a known box.
      if (RefusedToYou(disk) && disk.udev_box_version) {
        return Fine(name, found + "a version " + *disk.udev_box_version +
                              " box, as udev found (you may not read it yourself)");
      }
      if (RefusedToYou(disk)) {
        return Problem(name, found + "you may not read it, so whether it is a box is not known",
                       "run `sudo panel doctor` to look inside it");
      }
      return Problem(name,
                     found + "its signature sector cannot be read (" +
                         std::strerror(static_cast<int>(read.detail)) + ")",
                     "unplug it and plug it in again; if that does not help, try another USB "
                     "port or cable");
    case SignatureRead::Outcome::kLate:
      return Problem(name, found + "it did not answer within a second",
                     "unplug it and plug it in again; a box that stays silent needs its power "
                     "and its cable checked");
  }
  // Each case above returns, so this is reached only with a value outside the enumeration.
  return Fine(name, found);
}

// Looks first for a panel option that leads to this disk. Failing that, the advice depends on how
// far the setup got: no rule installed, a rule that has made no link for this disk, or a link that
// the panel is not told to open.
DoctorCheck ItsLink(const DiskFacts& disk, const std::vector<DeviceOption>& devices) {
  const std::string name = "link of " + disk.device;
  for (const DeviceOption& device : devices) {
    std::error_code error;
    // Resolves links, so an option naming a link matches the device node behind it. A path that
    // cannot be resolved gives an empty result, which matches no disk.
    if (std::filesystem::canonical(device.path, error) == disk.device) {
      return Fine(name, device.path + ", the panel's DSK" + std::to_string(device.number) + ":");
    }
  }
  if (disk.links.empty()) {
    const bool rule_installed =
        std::any_of(std::begin(kRuleFiles), std::end(kRuleFiles),
                    [](const char* file) { return std::filesystem::exists(file); });
    return Problem(name, "no /dev/panel-box link names it",
                   rule_installed ? Replug(disk)
                                  : "install the panel package's udev rule "
                                    "(/usr/lib/udev/rules.d/99-panel-box.rules), then unplug "
                                    "the box and plug it in again");
  }
  return Problem(name, Joined(disk.links) + ", which the panel is not told to open",
                 "give the panel --dsk 1=" + disk.links.front());
}

// When the service user exists, its access alone decides the result, and the caller's is only
// mentioned. Without that user the caller is taken to be the one who runs the panel, so the
// caller's own access decides.
DoctorCheck WhoMayUseIt(const DiskFacts& disk) {
  const std::string name = "access to " + disk.device;
  const Account you = CurrentAccount();
  const std::optional<Account> service = ServiceAccount();
  // Gives, for example, "root:panel 660; you (root) can read and write it".
  std::string found = UserName(disk.owner) + ":" + GroupName(disk.group) + " " + Octal(disk.mode) +
                      "; you (" + you.name + ") " + (CanReadWrite(you, disk) ? "can" : "cannot") +
                      " read and write it";
  if (service) {
    const bool can = CanReadWrite(*service, disk);
    found += std::string("; the service user ") + kServiceUser + (can ? " can" : " cannot");
    if (!can) {
      return Problem(name, found,
                     "the udev rule gives a box the group panel and mode 660; " + Replug(disk));
    }
    return Fine(name, found);
  }
  if (!CanReadWrite(you, disk)) {
    return Problem(name, found,
                   "add yourself to its group: sudo adduser " + you.name + " " +
                       GroupName(disk.group) + " (then log in again)");
  }
  return Fine(name, found);
}

// Checks in turn for mounts, for kernel devices stacked on the disk and for programs that have it
// open, and reports only the first kind found. Further obstacles show up on the next run, once
// that one is cleared.
DoctorCheck WhoHasIt(const DiskFacts& disk) {
  const std::string name = "use of " + disk.device;
  // The advice cuts the mount point out of an entry, taking what follows " on ": "/dev/sdb1 on
  // /media/card" gives "/media/card". The entries must keep that form.
  if (!disk.mounts.empty()) {
    return Problem(
        name,
        "mounted: " + Joined(disk.mounts) + " (the panel cannot open a box with a mounted part)",
        "unmount it (sudo umount " +
            disk.mounts.front().substr(disk.mounts.front().find(" on ") + 4) +
            ") and keep automounters off the box: the package's udev rule does");
  }
  if (!disk.holders.empty()) {
    return Problem(name, "the kernel has stacked " + Joined(disk.holders) + " on it",
                   "remove " + Joined(disk.holders) + " (dmsetup remove, mdadm --stop)");
  }
  std::vector<std::string> others;
  bool panel = false;
  for (const DiskUser& user : disk.users) {
    // The panel's own use is expected and does not count as a conflict.
    if (user.program == "panel") {
      panel = true;
    } else {
      others.push_back(user.program + " (process " + std::to_string(user.pid) + ")");
    }
  }
  if (!others.empty()) {
    return Problem(name, "open in " + Joined(others) + " (the panel opens a box alone)",
                   "end " + others.front() + " or keep it off the box");
  }
  return Fine(name, panel ? "open in the panel, and in nothing else that you may see"
                          : "not mounted, and open in nothing that you may see");
}

// The panel's --dsk links: which exist, and whether one leads to a box.
DoctorCheck PanelDevices(const std::vector<DeviceOption>& devices,
                         const std::vector<DiskFacts>& disks) {
  std::vector<std::string> present;
  std::vector<std::string> missing;
  bool box_behind = false;
  bool unreadable = false;
  for (const DeviceOption& device : devices) {
    std::error_code error;
    // An error here means that the path leads nowhere, so the option is listed as missing and the
    // others are still looked at.
    const std::filesystem::path target = std::filesystem::canonical(device.path, error);
    if (error) {
      missing.push_back(device.path);
      continue;
    }
    const auto disk = std::find_if(disks.begin(), disks.end(), [&](const DiskFacts& facts) {
      return facts.device == target.string();
    });
    // Box and unknown cannot both hold: an unreadable disk has neither a sector read nor a version
    // from udev, so BoxVersion gives nothing for it.
    const bool box = disk != disks.end() && BoxVersion(*disk).has_value();
    const bool unknown = disk != disks.end() && Unreadable(*disk);
    box_behind = box_behind || box;
    unreadable = unreadable || unknown;
    present.push_back("DSK" + std::to_string(device.number) + ": " + device.path + " -> " +
                      target.string() +
                      (box       ? " (a box)"
                       : unknown ? " (not known: you may not read it)"
                                 : " (no box)"));
  }
  std::string found = Joined(present);
  if (!missing.empty()) found += (found.empty() ? "missing: " : "; missing: ") + Joined(missing);
  // One option that leads to a box is enough; missing links and other disks are then only
  // mentioned.
  if (box_behind) return Fine("panel devices", found);
  const bool box_elsewhere = std::any_of(disks.begin(), disks.end(), [](const DiskFacts& disk) {
    return BoxVersion(disk).has_value();
  });
  // The most specific advice wins: a box found without a panel option leading to it, then a disk
  // that could not be looked into, and only then the guess that nothing is plugged in.
  const char* todo = box_elsewhere ? "see the box's link above"
                     : unreadable  ? "run `sudo panel doctor` to look inside them"
                                   : "plug the box in (its USB cable and its power); `lsusb` "
                                     "should list it";
  return Problem("panel devices", found.empty() ? "none given" : found, todo);
}

}  // namespace

DoctorChecks CheckDisks(const std::vector<DeviceOption>& devices,
                        const std::vector<std::string>& named_disks) {
  std::vector<DiskFacts> disks;
  // Looks at the disk at `path` once; false when it is no block device.
  const auto add = [&](const std::string& path) {
    struct stat node {};
    if (stat(path.c_str(), &node) != 0 || !S_ISBLK(node.st_mode)) return false;
    // Compares device numbers, not paths, so a link and the node it leads to count as one disk and
    // are reported once.
    const bool known = std::any_of(disks.begin(), disks.end(), [&](const DiskFacts& disk) {
      return disk.number == node.st_rdev;
    });
    if (known) return true;
    std::optional<DiskFacts> facts = FactsOf(path);
    if (facts) disks.push_back(std::move(*facts));
    // Still true after the move above: moving the contents out does not empty the optional.
    return facts.has_value();
  };
  DoctorChecks checks;
  const std::vector<std::string> usb = UsbDisks();
  checks.push_back(Fine("usb disks", usb.empty() ? "none" : Joined(usb)));
  for (const std::string& disk : usb) add(disk);
  // The result is ignored here because PanelDevices reports options that lead nowhere. A disk
  // named by the user has no such later check, so the loop below reports it at once.
  for (const DeviceOption& device : devices) add(device.path);
  for (const std::string& disk : named_disks) {
    if (!add(disk)) {
      checks.push_back(Problem("disk " + disk, "no such block device",
                               "name the box's device as `lsblk` shows it (/dev/sdb, say)"));
    }
  }

  for (const DiskFacts& disk : disks) {
    checks.push_back(WhatItIs(disk));
    // The remaining checks make sense only for a box; other disks end with their description.
    if (!BoxVersion(disk)) continue;
    checks.push_back(ItsLink(disk, devices));
    checks.push_back(WhoMayUseIt(disk));
    checks.push_back(WhoHasIt(disk));
  }
  checks.push_back(PanelDevices(devices, disks));
  return checks;
}
