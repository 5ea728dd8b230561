// settings_crash_check: a power cut at every point of a settings save, on FAT and ext4.
//
// For each file system and each state a card can be in before the save, the panel's own save
// runs on a card whose disk is a loop device over a recording disk, which records every write
// and flush the device is sent. ext4 is the kernel's. This kernel has no FAT driver, so on FAT
// the save runs on a folder and mtools plays the driver under the save's own calls: changes
// reach the card as the save syncs and renames, and the card is flushed only where the save
// syncs (crash/fat_replay.h). Each card starts from an image whose free space holds older
// settings, as a used card's does. Then every disk state a power cut could leave is built,
// repaired as at boot (fsck), read (ext4 mounted by the kernel, FAT through mtools) and
// loaded with the panel's own loader. The loader must get the old settings or the new ones
// (only the new ones once the save had returned), never a mix, never the older ones and
// never the defaults while either was complete.
//
// First the same check runs against a save that writes the settings file in place, which
// must lose the settings somewhere: a check that cannot fail proves nothing. Each lost crash
// point names its writes and what the loader got.
// Runs as root (loop devices, mounts, FUSE). The last line sums up.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "app/settings.h"
#include "crash/card_filesystem.h"
#include "crash/commands.h"
#include "crash/crash_states.h"
#include "crash/fat_replay.h"
#include "crash/recording_disk.h"
#include "platform/host.h"
#include "platform/platform.h"
#include "settings/settings_file.h"

namespace {

namespace fs = std::filesystem;
using crash::CardType;

constexpr char kFileName[] = "qvSET.DAT";
constexpr char kTemporaryName[] = "qvSET.DAT.tmp";
constexpr char kOld[] = "U_01";
constexpr char kNew[] = "_A10";  // differs from the old settings in every place
// What earlier saves left in the card's free space: neither the old nor the new settings.
constexpr char kOlder[] = "UA11";
constexpr int kLossesShown = 3;

// What is on the card before the save, and so what "the old settings" are.
struct CardBefore {
  const char* name;
  std::optional<std::string> file;
  std::optional<std::string> temporary;
  const char* old_settings;  // what the loader gets from it
};

const CardBefore kCardsBefore[] = {
    {"old file", kOld, std::nullopt, kOld},
    {"old file and a cut temporary file", kOld, "_A", kOld},
    // A power cut between the two names of an earlier save left this.
    {"temporary file only", std::nullopt, kOld, kOld},
    {"no file", std::nullopt, std::nullopt, "__00"},
};

// A save on the card; true when it reports success.
using Save = std::function<bool()>;

void SetValues(Settings& settings, const char* chars) {
  settings.usb_mode = chars[0] == 'U';
  settings.aux_mode = chars[1] == 'A';
  settings.strip_colour = chars[2] == '1';
  settings.solid_pixels = chars[3] == '1';
}

std::string Encode(const Settings& settings) {
  return std::string(settings.usb_mode ? "U" : "_") + (settings.aux_mode ? "A" : "_") +
         (settings.strip_colour ? "1" : "0") + (settings.solid_pixels ? "1" : "0");
}

// The panel's save as its change check runs it.
bool PanelSave() {
  Settings settings;
  SetValues(settings, kNew);
  CheckSettingsChanged(settings);
  return Encode(settings) == kNew && settings.saved_usb_mode == settings.usb_mode &&
         settings.saved_aux_mode == settings.aux_mode &&
         settings.saved_strip_colour == settings.strip_colour &&
         settings.saved_solid_pixels == settings.solid_pixels;
}

// The fixture: the settings file emptied and written in place, then forced to storage.
bool InPlaceSave() {
  std::FILE* file = OpenPlatformFile("\\Storage Card\\qvSET.DAT", "wt");
  if (file == nullptr) return false;
  std::fputs(kNew, file);
  const bool written = std::fflush(file) == 0 && fsync(fileno(file)) == 0;
  return std::fclose(file) == 0 && written;
}

// A platform for one save or load, with its storage card on `dir`.
class CardPlatform {
 public:
  explicit CardPlatform(const fs::path& dir) : journal_(open_memstream(&buffer_, &size_)) {
    host::Options options;
    options.virtual_clock = true;
    options.storage_card_root = dir.string();
    options.instance_namespace = "crash-check-" + std::to_string(getpid());
    options.journal = journal_;
    platform_.emplace(options);
  }
  ~CardPlatform() {
    platform_.reset();
    std::fclose(journal_);
    std::free(buffer_);
  }
  std::string Journal() {
    std::fflush(journal_);
    std::string text(buffer_, size_);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }

 private:
  char* buffer_ = nullptr;
  std::size_t size_ = 0;
  std::FILE* journal_;
  std::optional<host::Platform> platform_;
};

std::vector<std::uint8_t> ReadImage(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteImage(const fs::path& path, const std::vector<std::uint8_t>& image) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(image.data()),
            static_cast<std::streamsize>(image.size()));
  if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

struct Loaded {
  std::string values;   // the four settings the loader set
  std::string journal;  // what it said
};

struct Tally {
  int tried = 0;
  int lost = 0;
};

class CrashCheck {
 public:
  explicit CrashCheck(fs::path work) : work_(std::move(work)) {
    fs::create_directories(work_ / "card");
  }

  // Every crash point of `save` on `type` from `before`; prints what was lost.
  Tally Run(CardType type, const CardBefore& before, const Save& save, const char* save_name) {
    const fs::path image = work_ / "image";
    crash::MakeFileSystem(type, image, kOlder);
    crash::PutFiles(type, image, FilesOf(before), work_ / "card");
    crash::RecordingDisk disk(ReadImage(image), work_ / "disk");
    std::vector<std::uint8_t> base;
    const std::vector<crash::DiskEvent> events =
        RecordSave(type, disk, before, save, save_name, &base);
    const std::vector<const crash::DiskEvent*> writes = crash::Writes(events);

    Tally tally;
    std::map<std::size_t, Loaded> loaded_by_image;
    for (const crash::CrashState& state : crash::CrashStates(events, 1)) {
      ++tally.tried;
      const std::vector<std::uint8_t> crashed = crash::ImageAt(base, writes, state);
      const std::size_t key = std::hash<std::string_view>()(
          std::string_view(reinterpret_cast<const char*>(crashed.data()), crashed.size()));
      auto found = loaded_by_image.find(key);
      if (found == loaded_by_image.end()) {
        found = loaded_by_image.emplace(key, LoadAfterPowerCut(type, crashed)).first;
      }
      const Loaded& loaded = found->second;
      const bool good =
          loaded.values == kNew || (!state.returned && loaded.values == before.old_settings);
      if (good) continue;
      if (++tally.lost <= kLossesShown) {
        std::printf("  LOST: %s, %s, %s: crash point %s: the loader got %s (%s); old %s, new %s\n",
                    Name(type), before.name, save_name, state.description.c_str(),
                    loaded.values.c_str(),
                    loaded.journal.empty() ? "loaded qvSET.DAT" : loaded.journal.c_str(),
                    before.old_settings, kNew);
      }
    }
    std::printf("%s, %s, %s: %zu writes, %d crash points, %d lost the settings\n", Name(type),
                before.name, save_name, writes.size(), tally.tried, tally.lost);
    std::fflush(stdout);
    return tally;
  }

 private:
  static crash::Files FilesOf(const CardBefore& before) {
    crash::Files files;
    if (before.file) files[kFileName] = *before.file;
    if (before.temporary) files[kTemporaryName] = *before.temporary;
    return files;
  }

  // Runs `save` on `disk` and returns what it sent the disk; `base` gets the image the
  // recording starts from.
  std::vector<crash::DiskEvent> RecordSave(CardType type, crash::RecordingDisk& disk,
                                           const CardBefore& before, const Save& save,
                                           const char* save_name, std::vector<std::uint8_t>* base) {
    const crash::LoopDevice loop(disk.file());
    bool saved = false;
    if (type == CardType::kExt4) {
      // The kernel's driver, with the save's own syncs: the whole save on one mount.
      const fs::path card = work_ / "card";
      const crash::Mount mount("ext4", loop.path(), card);
      *base = disk.StartRecording();
      {
        CardPlatform platform(card);
        saved = save();
      }
    } else {
      const fs::path folder = work_ / "folder";
      fs::remove_all(folder);
      fs::create_directories(folder);
      for (const auto& [name, content] : FilesOf(before)) {
        std::ofstream(folder / name, std::ios::binary) << content;
      }
      *base = disk.StartRecording();
      crash::FatReplay replay(loop, folder, FilesOf(before));
      {
        CardPlatform platform(folder);
        saved = save();
      }
      // What the save left unsynced is written back too, and may still be lost.
      replay.WriteBack();
    }
    std::vector<crash::DiskEvent> events = disk.StopRecording();
    if (!saved) throw std::runtime_error(std::string("the save failed: ") + save_name);
    return events;
  }

  Loaded LoadAfterPowerCut(CardType type, const std::vector<std::uint8_t>& crashed) {
    const fs::path image = work_ / "crashed";
    WriteImage(image, crashed);
    std::string report;
    if (!crash::Repair(type, image, &report)) return {"(no card)", "the repair failed: " + report};
    const fs::path loaded = work_ / "loaded";
    fs::remove_all(loaded);
    fs::create_directories(loaded);
    crash::GetFiles(type, image, {kFileName, kTemporaryName}, loaded, work_ / "card");
    CardPlatform platform(loaded);
    Settings settings;
    LoadSettings(settings);
    return {Encode(settings), platform.Journal()};
  }

  fs::path work_;
};

fs::path WorkFolder() {
  const fs::path shm = "/dev/shm";
  const fs::path parent = fs::is_directory(shm) ? shm : fs::temp_directory_path();
  return parent / ("settings-crash-check-" + std::to_string(getpid()));
}

}  // namespace

int main() {
  if (geteuid() != 0) {
    std::fprintf(stderr, "settings_crash_check: needs root for loop devices, mounts and FUSE\n");
    return 1;
  }
  // mtools checks a disk's geometry against old drive tables; a card image has none.
  setenv("MTOOLS_SKIP_CHECK", "1", 1);
  const fs::path work = WorkFolder();
  int result = 0;
  try {
    CrashCheck check(work);
    Tally fixture;
    for (CardType type : {CardType::kFat, CardType::kExt4}) {
      const Tally tally = check.Run(type, kCardsBefore[0], InPlaceSave, "save in place");
      fixture.tried += tally.tried;
      fixture.lost += tally.lost;
    }
    std::printf(
        "fixture, a save that writes the settings file in place: %d crash points, %d lost "
        "the settings\n\n",
        fixture.tried, fixture.lost);
    if (fixture.lost == 0) {
      std::printf("the check found no loss with a save in place: it cannot fail\n");
      result = 1;
    }
    Tally total;
    for (CardType type : {CardType::kFat, CardType::kExt4}) {
      for (const CardBefore& before : kCardsBefore) {
        const Tally tally = check.Run(type, before, PanelSave, "the panel's save");
        total.tried += tally.tried;
        total.lost += tally.lost;
      }
    }
    if (total.lost > 0) result = 1;
    std::printf("crash points: %d tried, %d lost the settings\n", total.tried, total.lost);
  } catch (const std::exception& error) {
    std::printf("settings_crash_check: %s\n", error.what());
    result = 1;
  }
  std::error_code ignored;
  fs::remove_all(work, ignored);
  return result;
}
