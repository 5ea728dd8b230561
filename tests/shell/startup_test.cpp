// Start-up: the single-instance check, the launcher, the first paint, the skin load and the
// drawing surfaces.

#include "shell/startup.h"

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "support/panel_fixture.h"

namespace {

// Runs the start-up routine on the host platform and checks what it leaves behind: launches,
// windows, message boxes, the first painted back buffer, the frame sections and the skin's
// contexts. StartUpTest builds the platform over a storage-card folder of its own, and its cases
// then call StartUp themselves, so a case can register a device or write a settings file
// beforehand. SkinLoadTest starts through StartPanel instead, which takes the bitmaps to leave
// out. In StartUpTest the platform has to go before the app, because the device thread ends with
// it.
constexpr wchar_t kLauncher[] = L"\\Storage Card\\App\\qvUX_Home.exe";

// A start-up of the real routine, device thread included, on the real clock.
class StartUpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    storage_card_ = std::filesystem::temp_directory_path() /
                    ("startup-test-" + std::to_string(getpid()) + "-" +
                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an interrupted run with the same process id may have left, such as a settings
    // file that would change the start.
    std::filesystem::remove_all(storage_card_);
    std::filesystem::create_directories(storage_card_);
    host::Options options;
    // The process id keeps test processes running side by side from taking each other for the
    // first copy.
    options.instance_namespace = "test-" + std::to_string(getpid());
    options.storage_card_root = storage_card_.string();
    platform_ = std::make_unique<host::Platform>(options);
    host::SetResources(PanelResourceFiles());
  }
  void TearDown() override {
    platform_.reset();  // ends the device thread before the app goes
    app_.reset();
    std::filesystem::remove_all(storage_card_);
  }

  std::filesystem::path storage_card_;
  // Declared before the platform, so it is also destroyed after it, the same order as in TearDown.
  std::unique_ptr<App> app_ = std::make_unique<App>();
  std::unique_ptr<host::Platform> platform_;
};

// Records, at the device thread's first device open, how many launches had happened.
class OpenWitness : public BlockDevice {
 public:
  // The count is taken at the first call only; later calls leave it alone. Returning false makes
  // the device look absent.
  bool Open() override {
    if (launches_at_first_open < 0) {
      launches_at_first_open = static_cast<int>(host::Launches().size());
    }
    return false;
  }
  void Close() override {}
  bool Read(std::uint32_t, std::uint32_t, std::span<std::uint8_t>, std::uint32_t*) override {
    return false;
  }
  bool Write(std::uint32_t, std::uint32_t, std::span<const std::uint8_t>, std::uint32_t*) override {
    return false;
  }
  // Written by the device thread and read by the test's thread, hence atomic. -1 means that no
  // open has happened yet.
  std::atomic<int> launches_at_first_open{-1};
};

TEST_F(StartUpTest, NormalStartLaunchesTheLauncherOnceBeforeTheDeviceThreadLooks) {
  auto witness = std::make_shared<OpenWitness>();
  // Registered before StartUp, so the device thread already meets the witness the first time it
  // looks.
  host::RegisterBlockDevice(1, witness);
  ASSERT_EQ(StartUp(*app_, reinterpret_cast<HINSTANCE>(1)), StartUpResult::kStarted);
  EXPECT_NE(app_->main_window, nullptr);
  EXPECT_FALSE(IsWindowVisible(app_->main_window));
  EXPECT_EQ(host::Launches(), std::vector<std::wstring>{kLauncher});
  // Waits at most 200 x 5 ms, one second, for the device thread. If it never opens the device, the
  // value stays -1 and the next check fails.
  for (int i = 0; i < 200 && witness->launches_at_first_open < 0; ++i) usleep(5000);
  // A 0 here would mean that the device was opened before the launcher was started.
  EXPECT_EQ(witness->launches_at_first_open, 1);
  EXPECT_TRUE(host::MessageBoxes().empty());
}

TEST_F(StartUpTest, SecondCopyHandsOverToTheFirstAndMakesNoWindow) {
  ASSERT_EQ(StartUp(*app_, reinterpret_cast<HINSTANCE>(1)), StartUpResult::kStarted);
  HWND other = host::CreateForeignWindow(L"Music", L"Music", RECT{0, 0, 800, 480}, 0);
  // Takes the foreground away from the first copy, so the last check can tell that the second copy
  // gave it back.
  host::BringToFront(other);
  App second;
  // The first copy still runs under the same instance namespace, so this call returns instead of
  // staying in a message loop.
  EXPECT_EQ(RunPanel(second, reinterpret_cast<HINSTANCE>(1)), 0);
  EXPECT_EQ(second.main_window, nullptr);
  // One launch from the first copy's start and one more from the second copy.
  EXPECT_EQ(host::Launches().size(), 2u);
  EXPECT_EQ(GetForegroundWindow(), app_->main_window);
}

TEST_F(StartUpTest, WithoutABoxTheLoopRunsAndStartUpIsNeverReported) {
  ASSERT_EQ(StartUp(*app_, reinterpret_cast<HINSTANCE>(1)), StartUpResult::kStarted);
  HWND other = host::CreateForeignWindow(L"Music", L"Music", RECT{0, 0, 800, 480}, 0);
  host::BringToFront(other);
  host::RunFor(900);  // two ticks of the status timer
  EXPECT_EQ(app_->queue.Count(), 2);
  EXPECT_EQ(host::StartedSignals(), 0);
}

TEST_F(StartUpTest, FirstPaintShowsIndicatorFrameZeroWhateverTheSettings) {
  // Must be on the card before StartUp reads it; the temporary stream closes the file at the end
  // of this statement. Both modes come out as 1, so a first paint that followed the settings would
  // not show frame 0.
  std::ofstream(storage_card_ / "qvSET.DAT") << "UA00";
  ASSERT_EQ(StartUp(*app_, reinterpret_cast<HINSTANCE>(1)), StartUpResult::kStarted);
  EXPECT_EQ(app_->settings.usb_mode, 1);
  EXPECT_EQ(app_->settings.aux_mode, 1);
  // Compare the BackBuffer with frame 0 of both indicators through a 32-bit copy.
  HDC probe = CreateCompatibleDC(app_->back_buffer.dc);
  HBITMAP expected = CreateCompatibleBitmap(app_->back_buffer.dc, 800, 480);
  SelectObject(probe, expected);
  // The panel goes down first and the indicator frames on top. Source row 0 with a height of 14
  // picks frame 0 of each stacked picture.
  BitBlt(probe, 0, 0, 800, 480, app_->skin.Member(218), 0, 0, SRCCOPY);
  BitBlt(probe, 174, 16, 52, 14, app_->skin.Member(211), 0, 0, SRCCOPY);
  BitBlt(probe, 270, 16, 72, 14, app_->skin.Member(212), 0, 0, SRCCOPY);
  HDC actual_dc = CreateCompatibleDC(app_->back_buffer.dc);
  HBITMAP actual = CreateCompatibleBitmap(app_->back_buffer.dc, 800, 480);
  SelectObject(actual_dc, actual);
  // The back buffer takes the same route as the expected picture, so colour conversion affects
  // both alike and cannot cause a difference.
  BitBlt(actual_dc, 0, 0, 800, 480, app_->back_buffer.dc, 0, 0, SRCCOPY);
  // Any difference in the two indicator rectangles shows up in a pixel-by-pixel walk.
  BITMAPINFO info{};
  // A 24-bit row of 800 pixels takes 2400 bytes, a multiple of four. The sections therefore have
  // no padding bytes whose content could upset the comparison.
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), 800, 480, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
  void* expected_bits = nullptr;
  void* actual_bits = nullptr;
  HBITMAP expected_section =
      CreateDIBSection(probe, &info, DIB_RGB_COLORS, &expected_bits, nullptr, 0);
  HBITMAP actual_section = CreateDIBSection(probe, &info, DIB_RGB_COLORS, &actual_bits, nullptr, 0);
  HDC section_dc = CreateCompatibleDC(probe);
  SelectObject(section_dc, expected_section);
  BitBlt(section_dc, 0, 0, 800, 480, probe, 0, 0, SRCCOPY);
  // Selecting the second section releases the first from the context; its pixels stay readable
  // through expected_bits.
  SelectObject(section_dc, actual_section);
  BitBlt(section_dc, 0, 0, 800, 480, actual_dc, 0, 0, SRCCOPY);
  // Compares all 1,152,000 bytes, so anything else painted over the panel at start-up fails the
  // case too, not just a wrong indicator.
  EXPECT_EQ(std::memcmp(expected_bits, actual_bits, 800 * 480 * 3), 0);
}

TEST_F(StartUpTest, FrameDibRecordsDescribeTwoBottomUpSections) {
  ASSERT_EQ(StartUp(*app_, reinterpret_cast<HINSTANCE>(1)), StartUpResult::kStarted);
  for (const FrameDib* frame : {&app_->background_frame, &app_->composed_frame}) {
    EXPECT_EQ(frame->record.bmType, 0);
    EXPECT_EQ(frame->record.bmWidth, 800);
    EXPECT_EQ(frame->record.bmHeight, 480);
    // 800 pixels of 3 bytes each, with no padding needed.
    EXPECT_EQ(frame->record.bmWidthBytes, 2400);
    EXPECT_EQ(frame->record.bmPlanes, 1);
    EXPECT_EQ(frame->record.bmBitsPixel, 24);
    EXPECT_NE(frame->record.bmBits, nullptr);
  }
  // The two frames need separate memory, or drawing into one would change the other.
  EXPECT_NE(app_->background_frame.record.bmBits, app_->composed_frame.record.bmBits);
}

// The skin load on its own, with chosen bitmaps absent.
class SkinLoadTest : public PanelFixture {
 protected:
  // Keeps PanelFixture's own SetUp from running, so each case calls StartPanel itself with the
  // bitmaps it wants absent.
  void SetUp() override {}
};

TEST_F(SkinLoadTest, AllPresentLoadsWithoutAMessage) {
  StartPanel();
  for (int resource : SkinSet::kLoadOrder) EXPECT_NE(app_->skin.Member(resource), nullptr);
  EXPECT_TRUE(host::MessageBoxes().empty());
}

TEST_F(SkinLoadTest, MissingBitmapStopsTheLoadThere) {
  struct Case {
    int missing;
    std::vector<int> loaded;  // members with a context and a bitmap
    int failed;               // the member that keeps its context without a bitmap
  };
  // Each list is the part of the load order before the missing bitmap: 218 comes first, so nothing
  // is loaded without it, while 213 has nine members ahead of it.
  const Case cases[] = {
      {218, {}, 218},
      {213, {218, 216, 191, 190, 192, 194, 212, 211, 210}, 213},
      {210, {218, 216, 191, 190, 192, 194, 212, 211}, 210},
  };
  for (const Case& c : cases) {
    // Each round needs a new app and platform: contexts left from the round before would look
    // loaded, and exactly one message box is expected per round.
    app_.reset();
    platform_.reset();
    StartPanel({c.missing});
    const std::vector<host::MessageBoxRecord> boxes = host::MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u) << c.missing;
    EXPECT_EQ(boxes[0].text, L"Error in Load Bitmap !");
    EXPECT_EQ(boxes[0].caption, L"Error");
    for (std::size_t i = 0; i < SkinSet::kLoadOrder.size(); ++i) {
      // The skin's bitmaps and contexts are indexed by position in the load order, not by resource
      // number.
      const int resource = SkinSet::kLoadOrder[i];
      const bool loaded = std::find(c.loaded.begin(), c.loaded.end(), resource) != c.loaded.end();
      EXPECT_EQ(app_->skin.bitmaps[i] != nullptr, loaded)
          << "missing " << c.missing << ": " << resource;
      // The context is made before the bitmap is loaded, so the failing member has one without a
      // bitmap, and the members after it have neither. With 213 missing, index 9 has a context
      // only.
      EXPECT_EQ(app_->skin.dcs[i] != nullptr, loaded || resource == c.failed)
          << "missing " << c.missing << ": " << resource;
    }
  }
}

}  // namespace
