/*
 * Builds a whole panel on the test's own thread, drives it with messages and lets a test look at
 * the outcome. StartPanel makes the platform first, then the App, its window and its surfaces;
 * TearDown releases them in the opposite order. Input is sent rather than posted, so the window
 * procedure has dealt with it when a helper returns. A test then reads what was queued through
 * DrainQueue and what was drawn through the pixel helpers.
 */
#include "support/panel_fixture.h"

#include <unistd.h>

#include <string>

#include "app/messages.h"
#include "mirror/surfaces.h"
#include "shell/skin_set.h"
#include "shell/startup.h"

namespace {

std::uint32_t PixelOf(HDC dc, int x, int y) {
  // Copy one pixel out through a 24-bit section: the same path the app's copies take.
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = 1;
  info.bmiHeader.biHeight = 1;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  void* bits = nullptr;
  // GDI owns the memory behind `bits`, which lives only as long as the section.
  HBITMAP section = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HDC memory = CreateCompatibleDC(dc);
  HGDIOBJ old = SelectObject(memory, section);
  BitBlt(memory, 0, 0, 1, 1, dc, x, y, SRCCOPY);
  const auto* p = static_cast<const std::uint8_t*>(bits);
  // A 24-bit section stores blue, green, red in that order, so the bytes 10 20 30 (hex) become
  // 0x00302010.
  const std::uint32_t rgb = (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) | p[0];
  // The section has to leave the memory DC first, because GDI does not delete a bitmap that is
  // still selected.
  SelectObject(memory, old);
  DeleteObject(section);
  DeleteDC(memory);
  return rgb;
}

}  // namespace

// Takes at most 12 values, since the index is not checked; a shorter list leaves the remaining
// bytes zero.
PacketBytes Bytes(std::initializer_list<int> values) {
  PacketBytes bytes{};
  std::size_t i = 0;
  for (int v : values) bytes[i++] = static_cast<std::uint8_t>(v);
  return bytes;
}

void PanelFixture::StartPanel(std::set<int> missing) {
  // The process id and test name keep tests running in parallel out of each other's folder;
  // whatever an earlier run left under the same name is removed.
  storage_card_ = std::filesystem::temp_directory_path() /
                  ("panel-test-" + std::to_string(getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::filesystem::remove_all(storage_card_);
  std::filesystem::create_directories(storage_card_);
  host::Options options;
  options.virtual_clock = true;
  options.instance_namespace = "test-" + std::to_string(getpid());
  options.storage_card_root = storage_card_.string();
  // SYSTEMTIME puts the day of the week before the day, so this is Monday, 5 January 2026,
  // 09:05:00.
  options.virtual_local_time = SYSTEMTIME{2026, 1, 1, 5, 9, 5, 0, 0};
  platform_ = std::make_unique<host::Platform>(options);
  host::SetResources(PanelResourceFiles(), std::move(missing));

  app_ = std::make_unique<App>();
  App& app = *app_;
  app.module = reinterpret_cast<HINSTANCE>(1);
  LoadStringW(app.module, 1, app.title, 100);
  LoadStringW(app.module, 2, app.class_name, 100);
  // A failed ASSERT only returns from this function, so the members built so far stay for TearDown
  // to release.
  ASSERT_NE(RegisterMainClass(app.module, app.class_name), 0);
  app.main_window = CreateWindowExW(0, app.class_name, app.title, WS_BORDER, 0, 0, 800, 480,
                                    nullptr, nullptr, app.module, nullptr);
  ASSERT_NE(app.main_window, nullptr);
  // The messages sent while CreateWindowExW runs arrive before this pointer is stored here.
  SetWindowLongPtrW(app.main_window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&app));
  LoadSkinSet(app.skin, app.main_window, app.module);
  CreateBackBuffer(app);
  ASSERT_TRUE(CreateFrame(app, app.background_frame));
  ASSERT_TRUE(CreateFrame(app, app.composed_frame));
  BitBlt(app.back_buffer.dc, 0, 0, 800, 480, app.skin.Member(218), 0, 0, SRCCOPY);
}

void PanelFixture::TearDown() {
  // The App goes while the platform it was built on still exists.
  app_.reset();
  platform_.reset();
  std::filesystem::remove_all(storage_card_);
}

std::vector<PacketBytes> PanelFixture::DrainQueue() {
  std::vector<PacketBytes> packets;
  std::uint8_t sector[512] = {};
  while (app_->queue.Dequeue(sector)) {
    PacketBytes bytes{};
    // Only the first 12 bytes of the sector are kept as the packet.
    std::copy(sector, sector + 12, bytes.begin());
    packets.push_back(bytes);
  }
  return packets;
}

void PanelFixture::DeliverKey(std::uint8_t code) {
  // The message carries no key code (both parameters are 0), so KeyCode must be set before it is
  // sent.
  app_->poll.KeyCode = code;
  SendMessageW(app_->main_window, kDeviceKeyMessage, 0, 0);
}

void PanelFixture::TouchDown(int x, int y) {
  // MAKELPARAM puts x in the low word and y in the high word: (10, 20) travels as 0x0014000A.
  SendMessageW(app_->main_window, WM_LBUTTONDOWN, 0,
               MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)));
}

void PanelFixture::TouchUp(int x, int y) {
  SendMessageW(app_->main_window, WM_LBUTTONUP, 0,
               MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)));
}

void PanelFixture::ShowPanelInFront() {
  ShowWindow(app_->main_window, SW_SHOW);
  SetForegroundWindow(app_->main_window);
  // WM_PAINT is sent directly, so the panel handles it now without a message loop having to run.
  SendMessageW(app_->main_window, WM_PAINT, 0, 0);
}

HWND PanelFixture::ForeignWindowInFront(const wchar_t* title) {
  HWND window = host::CreateForeignWindow(L"Foreign", title, RECT{0, 0, 800, 480}, RGB(0, 0, 90));
  host::BringToFront(window);
  return window;
}

std::uint32_t PanelFixture::SkinPixel(int resource, int x, int y) {
  return PixelOf(app_->skin.Member(resource), x, y);
}

std::uint32_t PanelFixture::BackBufferPixel(int x, int y) {
  return PixelOf(app_->back_buffer.dc, x, y);
}
