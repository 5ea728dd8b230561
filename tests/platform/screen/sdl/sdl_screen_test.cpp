// The SDL screen driver on SDL's offscreen video driver: the window shows the screen, follows
// its changes, and turns mouse, finger and key events into the layer's touches and keys.
// Each step is synchronised by a read-back, which the driver's thread handles after every
// event queued before it.

#include "platform/screen/sdl/sdl_screen.h"

#include <SDL.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "platform/screen/sdl/sdl_keys.h"
#include "support/gdi_fixture.h"

namespace {

std::vector<MSG>* g_received = nullptr;

LRESULT RecordingProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (g_received &&
      (msg == WM_LBUTTONDOWN || msg == WM_LBUTTONUP || msg == WM_KEYDOWN || msg == WM_CLOSE)) {
    g_received->push_back(MSG{hwnd, msg, wparam, lparam, 0, {}});
  }
  if (msg == WM_CLOSE) return 0;  // stays open for the test to look at
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

class SdlScreenTest : public GdiFixture {
 protected:
  void SetUp() override {
    // Only the offscreen driver: a real display must not pop up windows during tests.
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    GdiFixture::SetUp();
    g_received = &received_;
    WNDCLASSW wc{};
    wc.lpfnWndProc = RecordingProc;
    wc.lpszClassName = L"SdlTestWindow";
    ASSERT_NE(RegisterClassW(&wc), 0);
    window_ = CreateWindowExW(0, L"SdlTestWindow", L"sdl", WS_POPUP, 0, 0, 800, 480, nullptr,
                              nullptr, nullptr, nullptr);
    ASSERT_NE(window_, nullptr);
    ShowWindow(window_, SW_SHOW);
    SetForegroundWindow(window_);
    Paint(0x203040);
    host::RunFor(0);
  }
  void TearDown() override {
    g_received = nullptr;
    GdiFixture::TearDown();
  }

  // Fills the window, with a marker pixel pattern to catch flips and offsets.
  void Paint(std::uint32_t colour) {
    MemoryBitmap source = MakeMemoryBitmap(800, 480);
    Fill(source.bitmap, colour);
    SetPixelOf(source.bitmap, 0, 0, 0xFF0000);
    SetPixelOf(source.bitmap, 799, 0, 0x00FF00);
    SetPixelOf(source.bitmap, 0, 479, 0x0000FF);
    SetPixelOf(source.bitmap, 400, 240, 0xFFFFFF);
    HDC dc = GetDC(window_);
    BitBlt(dc, 0, 0, 800, 480, source.dc, 0, 0, SRCCOPY);
    ReleaseDC(window_, dc);
    DeleteDC(source.dc);
    DeleteObject(source.bitmap);
  }

  // A small yellow patch at (x, y): a change the driver uploads on its own.
  void PaintPatch(int x, int y) {
    MemoryBitmap patch = MakeMemoryBitmap(7, 5);
    Fill(patch.bitmap, 0x00FFFF);
    HDC dc = GetDC(window_);
    BitBlt(dc, x, y, 7, 5, patch.dc, 0, 0, SRCCOPY);
    ReleaseDC(window_, dc);
    DeleteDC(patch.dc);
    DeleteObject(patch.bitmap);
  }

  static void ExpectWindowShowsScreen(SdlScreen& screen, int scale) {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels = screen.ReadWindowPixels(&width, &height);
    ASSERT_EQ(width, 800 * scale);
    ASSERT_EQ(height, 480 * scale);
    ASSERT_EQ(pixels.size(), static_cast<std::size_t>(width * height));
    std::vector<std::uint32_t> expected(800 * 480);
    host::CopyScreen(expected.data());
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        ASSERT_EQ(pixels[y * width + x], expected[(y / scale) * 800 + x / scale]) << x << "," << y;
      }
    }
  }

  void Sync(SdlScreen& screen) {
    int width = 0;
    int height = 0;
    screen.ReadWindowPixels(&width, &height);
    host::RunFor(0);
  }

  static void Push(SDL_Event event) { ASSERT_EQ(SDL_PushEvent(&event), 1); }

  static SDL_Event MouseButton(bool down, int x, int y) {
    SDL_Event event{};
    event.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    event.button.button = SDL_BUTTON_LEFT;
    event.button.x = x;
    event.button.y = y;
    return event;
  }

  HWND window_ = nullptr;
  std::vector<MSG> received_;
};

TEST_F(SdlScreenTest, WindowShowsTheScreenAndFollowsItsChanges) {
  SdlScreen screen({.scale = 1, .title = "test", .message_box_program = {}, .global_keys = {}, .video_driver = {}});
  ASSERT_TRUE(screen.ok()) << screen.error();
  ExpectWindowShowsScreen(screen, 1);
  Paint(0x8090A0);
  ExpectWindowShowsScreen(screen, 1);
  // A small change: only its rectangle is uploaded, the rest stays as it was.
  PaintPatch(398, 238);
  ExpectWindowShowsScreen(screen, 1);
  // A window moved over part of it, and away again.
  const HWND cover = CreateWindowExW(0, L"SdlTestWindow", L"cover", WS_VISIBLE, 700, 400, 50, 50,
                                     nullptr, nullptr, nullptr, nullptr);
  ExpectWindowShowsScreen(screen, 1);
  SetWindowPos(cover, nullptr, 10, 10, 0, 0, SWP_NOSIZE);
  ExpectWindowShowsScreen(screen, 1);
}

TEST_F(SdlScreenTest, ScaledWindowShowsEachPixelAsABlock) {
  SdlScreen screen({.scale = 2, .title = "test", .message_box_program = {}, .global_keys = {}, .video_driver = {}});
  ASSERT_TRUE(screen.ok()) << screen.error();
  ExpectWindowShowsScreen(screen, 2);
  // A small change is drawn at its scaled place.
  PaintPatch(793, 238);
  ExpectWindowShowsScreen(screen, 2);
}

TEST_F(SdlScreenTest, MouseAndFingerEventsBecomeTouchesInScreenCoordinates) {
  SdlScreen screen({.scale = 2, .title = "test", .message_box_program = {}, .global_keys = {}, .video_driver = {}});
  ASSERT_TRUE(screen.ok()) << screen.error();
  Push(MouseButton(true, 201, 101));
  Push(MouseButton(false, 201, 101));
  SDL_Event finger{};
  finger.type = SDL_FINGERDOWN;
  finger.tfinger.x = 0.5f;
  finger.tfinger.y = 0.25f;
  Push(finger);
  // SDL's mouse copy of a finger is not a second touch.
  SDL_Event copy = MouseButton(true, 800, 240);
  copy.button.which = SDL_TOUCH_MOUSEID;
  Push(copy);
  Sync(screen);

  ASSERT_EQ(received_.size(), 3u);
  EXPECT_EQ(received_[0].message, WM_LBUTTONDOWN);
  EXPECT_EQ(received_[0].lParam, MAKELPARAM(100, 50));
  EXPECT_EQ(received_[1].message, WM_LBUTTONUP);
  EXPECT_EQ(received_[2].message, WM_LBUTTONDOWN);
  EXPECT_EQ(received_[2].lParam, MAKELPARAM(400, 120));
}

TEST_F(SdlScreenTest, KeysGoThroughTheHookFirst) {
  SdlScreen screen({.scale = 1, .title = "test", .message_box_program = {}, .global_keys = {}, .video_driver = {}});
  ASSERT_TRUE(screen.ok()) << screen.error();
  std::vector<std::pair<int, bool>> hooked;
  screen.SetKeyHook([&hooked](int key, bool ctrl) {
    hooked.emplace_back(key, ctrl);
    return key == SDLK_q;  // the hook keeps q, passes the rest on
  });
  for (auto [key, mod] : {std::pair{SDLK_q, KMOD_NONE}, {SDLK_a, KMOD_LCTRL}}) {
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.keysym.sym = key;
    event.key.keysym.mod = mod;
    Push(event);
  }
  Sync(screen);

  const std::vector<std::pair<int, bool>> expected_hooked{{SDLK_q, false}, {SDLK_a, true}};
  EXPECT_EQ(hooked, expected_hooked);
  ASSERT_EQ(received_.size(), 1u);
  EXPECT_EQ(received_[0].message, WM_KEYDOWN);
  EXPECT_EQ(received_[0].wParam, static_cast<WPARAM>('A'));
}

TEST_F(SdlScreenTest, ClosingTheWindowAsksTheProgramToQuit) {
  SdlScreen screen({.scale = 1, .title = "test", .message_box_program = {}, .global_keys = {}, .video_driver = {}});
  ASSERT_TRUE(screen.ok()) << screen.error();
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  Push(quit);
  Sync(screen);
  ASSERT_EQ(received_.size(), 1u);
  EXPECT_EQ(received_[0].message, WM_CLOSE);
}

TEST(SdlKeysTest, KeysMapToVirtualKeys) {
  const std::pair<int, int> cases[] = {{SDLK_a, 'A'},       {SDLK_z, 'Z'},     {SDLK_0, '0'},
                                       {SDLK_9, '9'},       {SDLK_F1, 0x70},   {SDLK_F12, 0x7B},
                                       {SDLK_RETURN, 0x0D}, {SDLK_LEFT, 0x25}, {SDLK_DOWN, 0x28},
                                       {SDLK_ESCAPE, 0x1B}, {SDLK_LSHIFT, 0}};
  for (auto [sdl, expected] : cases) EXPECT_EQ(VirtualKeyFromSdl(sdl), expected) << sdl;
}

}  // namespace
