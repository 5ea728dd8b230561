// The box's mailbox sector as the poll tick handles it: status reads and ten-sector reads,
// their key codes, page rows and row ids, the frame pass and the composition, and the main
// window's handling of the key codes and frames. The whole panel runs on this thread under
// the virtual clock, against a box whose mailbox reads return the input.
//
// Input: the mailbox bytes from the front, one control byte per poll tick from the back: bits
// 0-1 say how the tick's reads end (whole, one byte short, half, failed), bits 2-7 how many
// tens of milliseconds pass after it, with every timer that falls due (more poll ticks among
// them). Only the box's key codes show the panel, switch its mode and so on, as in the car;
// the panel lives on from one input to the next.

#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "app/app.h"
#include "link/poll_tick.h"
#include "link/start_link.h"
#include "mirror/surfaces.h"
#include "platform/devices/block_device.h"
#include "platform/host.h"
#include "platform/resources/embedded_file.h"
#include "scratch_folder.h"
#include "shell/skin_set.h"
#include "shell/startup.h"

namespace {

constexpr std::uint32_t kSignatureSector = 597;
constexpr std::uint32_t kMailboxSector = 629;
constexpr int kMaxTicksPerInput = 64;
constexpr std::uint32_t kMsPerStep = 10;

enum class ReadOutcome { kWhole, kOneByteShort, kHalf, kFailed };

// A box that answers every mailbox read with the next bytes of the input (zeros once it runs
// out) and takes every write.
class FuzzedBox : public BlockDevice {
 public:
  void SetInput(FuzzedDataProvider* input) { input_ = input; }
  void SetOutcome(ReadOutcome outcome) { outcome_ = outcome; }

  bool Open() override { return true; }
  void Close() override {}
  bool Read(std::uint32_t start, std::uint32_t count, std::span<std::uint8_t> buffer,
            std::uint32_t* moved) override {
    const std::size_t length = std::min<std::size_t>(buffer.size(), count * kSectorSize);
    *moved = 0;
    if (start == kSignatureSector) {
      std::memset(buffer.data(), 0, length);
      std::memcpy(buffer.data(), "VARDELO0002", 11);
      *moved = static_cast<std::uint32_t>(length);
      return true;
    }
    if (start != kMailboxSector || input_ == nullptr || outcome_ == ReadOutcome::kFailed) {
      return false;
    }
    std::memset(buffer.data(), 0, length);
    input_->ConsumeData(buffer.data(), length);
    switch (outcome_) {
      case ReadOutcome::kWhole:
        *moved = static_cast<std::uint32_t>(length);
        break;
      case ReadOutcome::kOneByteShort:
        *moved = static_cast<std::uint32_t>(length - 1);
        break;
      default:
        *moved = static_cast<std::uint32_t>(length / 2);
        break;
    }
    return true;
  }
  bool Write(std::uint32_t, std::uint32_t count, std::span<const std::uint8_t>,
             std::uint32_t* moved) override {
    *moved = count * kSectorSize;
    return true;
  }

 private:
  FuzzedDataProvider* input_ = nullptr;
  ReadOutcome outcome_ = ReadOutcome::kWhole;
};

// The panel as the start-up makes it, without the device thread: this thread plays both.
struct Panel {
  Panel() {
    storage_card =
        std::filesystem::temp_directory_path() / ("mailbox-fuzz-" + std::to_string(getpid()));
    std::filesystem::create_directories(storage_card);
    host::Options options;
    options.virtual_clock = true;
    options.instance_namespace = "mailbox-fuzz-" + std::to_string(getpid());
    options.storage_card_root = storage_card.string();
    options.journal = nullptr;  // the fuzzer's own output stays readable
    platform = std::make_unique<host::Platform>(options);
    host::SetResources(PanelResourceFiles());

    app.module = reinterpret_cast<HINSTANCE>(1);
    LoadStringW(app.module, 1, app.title, 100);
    LoadStringW(app.module, 2, app.class_name, 100);
    RegisterMainClass(app.module, app.class_name);
    app.main_window = CreateWindowExW(0, app.class_name, app.title, WS_BORDER, 0, 0, 800, 480,
                                      nullptr, nullptr, app.module, nullptr);
    SetWindowLongPtrW(app.main_window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&app));
    LoadSkinSet(app.skin, app.main_window, app.module);
    CreateBackBuffer(app);
    CreateFrame(app, app.background_frame);
    CreateFrame(app, app.composed_frame);

    box = std::make_shared<FuzzedBox>();
    host::RegisterBlockDevice(1, box);
    RegisterDiskReadClass();
    StartLink(app);
  }
  ~Panel() {
    DestroyWindow(app.main_window);
    platform.reset();
    std::filesystem::remove_all(storage_card);
  }

  std::filesystem::path storage_card;
  std::unique_ptr<host::Platform> platform;
  App app;
  std::shared_ptr<FuzzedBox> box;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Panel panel;
  App& app = panel.app;
  FuzzedDataProvider input(data, size);
  panel.box->SetInput(&input);
  for (int tick = 0; tick < kMaxTicksPerInput && input.remaining_bytes() > 0; ++tick) {
    const std::uint8_t control = input.ConsumeIntegral<std::uint8_t>();
    panel.box->SetOutcome(static_cast<ReadOutcome>(control & 3));
    SendMessageW(app.poll.hidden_window, WM_TIMER, kPollTimerId, 0);
    host::RunFor(kMsPerStep * (control >> 2));
  }
  panel.box->SetInput(nullptr);
  return 0;
}
