// The settings file on the storage card, and the temporary file a save leaves beside it.
// Input: one byte saying which of the two files exist and which settings to save next, then
// the settings file's bytes, then the temporary file's. Loading must give settings of 0 or 1;
// a save that reports success must load back as saved.

#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/settings.h"
#include "platform/host.h"
#include "scratch_folder.h"
#include "settings/settings_file.h"

namespace {

// The platform with a storage card folder of this process, made once for all inputs.
class StorageCard {
 public:
  StorageCard() : folder_(ScratchFolder("settings-fuzz")) {
    host::Options options;
    options.virtual_clock = true;
    options.instance_namespace = "settings-fuzz-" + std::to_string(getpid());
    options.storage_card_root = folder_.string();
    options.journal = nullptr;  // the fuzzer's own output stays readable
    platform_ = std::make_unique<host::Platform>(options);
  }
  ~StorageCard() {
    platform_.reset();
    std::filesystem::remove_all(folder_);
  }

  // Writes `content` to `name` in the card, or removes the file when `present` is false.
  void Place(const char* name, bool present, const std::string& content) const {
    const std::filesystem::path path = folder_ / name;
    std::filesystem::remove(path);
    if (present) std::ofstream(path, std::ios::binary) << content;
  }

 private:
  std::filesystem::path folder_;
  std::unique_ptr<host::Platform> platform_;
};

bool AllZeroOrOne(const Settings& s) {
  for (int value :
       {s.usb_mode.load(), s.aux_mode.load(), s.strip_colour.load(), s.solid_pixels.load()}) {
    if (value != 0 && value != 1) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const StorageCard card;
  FuzzedDataProvider input(data, size);
  const std::uint8_t choice = input.ConsumeIntegral<std::uint8_t>();
  const std::string settings_bytes = input.ConsumeRandomLengthString(64);
  const std::string temporary_bytes = input.ConsumeRemainingBytesAsString();
  card.Place("qvSET.DAT", (choice & 1) != 0, settings_bytes);
  card.Place("qvSET.DAT.tmp", (choice & 2) != 0, temporary_bytes);

  Settings settings;
  LoadSettings(settings);
  if (!AllZeroOrOne(settings)) __builtin_trap();

  settings.usb_mode = (choice >> 2) & 1;
  settings.aux_mode = (choice >> 3) & 1;
  settings.strip_colour = (choice >> 4) & 1;
  settings.solid_pixels = (choice >> 5) & 1;
  CheckSettingsChanged(settings);
  const bool saved = settings.saved_usb_mode == settings.usb_mode &&
                     settings.saved_aux_mode == settings.aux_mode &&
                     settings.saved_strip_colour == settings.strip_colour &&
                     settings.saved_solid_pixels == settings.solid_pixels;
  if (!saved) return 0;
  Settings reloaded;
  LoadSettings(reloaded);
  if (reloaded.usb_mode != settings.usb_mode || reloaded.aux_mode != settings.aux_mode ||
      reloaded.strip_colour != settings.strip_colour ||
      reloaded.solid_pixels != settings.solid_pixels) {
    __builtin_trap();
  }
  return 0;
}
