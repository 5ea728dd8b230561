// WM_PAINT and the frame-ready message: where the mirror and the indicators land in the
// BackBuffer and on the screen, window placement and background refresh on a mode change,
// standby, and missing surfaces.

#include "mirror/drawing_handlers.h"

#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

#include "app/messages.h"
#include "mirror/compositors.h"
#include "mirror/frame_pass.h"
#include "mirror_fixture.h"

namespace {

struct SkinMember {
  int resource;
  int width, height;
  int tag;  // red channel base, far from both mirror colours
};
constexpr SkinMember kSkinMembers[] = {{218, 800, 480, 0x10},
                                       {216, 800, 480, 0x20},
                                       {211, 52, 28, 0x30},
                                       {212, 72, 28, 0x40},
                                       {214, 30, 10, 0x50}};

// Every skin pixel tells where it came from: which member, and its position there.
std::uint32_t SkinPixel(int resource, int x, int y) {
  for (const SkinMember& member : kSkinMembers) {
    if (member.resource != resource) continue;
    const std::uint32_t red = member.tag + (x >> 8) + ((y >> 8) << 2);
    return (red << 16) | ((y & 0xFF) << 8) | (x & 0xFF);
  }
  return 0;
}

class DrawingHandlersTest : public MirrorTest {
 protected:
  DrawingHandlersTest() {
    MakeFrames();
    MakeBackBuffer();
    MakeSkin();
    probe_dc_ = CreateCompatibleDC(nullptr);
    probe_ = CreateFrameDib(probe_dc_, 800, 480);
    SelectObject(probe_dc_, probe_);
    GetObjectW(probe_, sizeof(BITMAP), &probe_record_);
    windows_.SetHandler(
        [this](HWND window, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
          if (message == WM_PAINT) {
            PaintMainWindow(*app_, window);
            return 0;
          }
          if (message == kFrameReadyMessage) {
            OnFrameReady(*app_, window);
            return 0;
          }
          return std::nullopt;
        });
  }

  ~DrawingHandlersTest() override {
    DeleteDC(probe_dc_);
    DeleteObject(probe_);
    for (std::size_t i = 0; i < app_->skin.dcs.size(); ++i) {
      if (app_->skin.dcs[i] != nullptr) DeleteDC(app_->skin.dcs[i]);
      if (app_->skin.bitmaps[i] != nullptr) DeleteObject(app_->skin.bitmaps[i]);
    }
    if (app_->back_buffer.dc != nullptr) {
      SelectObject(app_->back_buffer.dc, app_->back_buffer.kept_bitmap);
      DeleteDC(app_->back_buffer.dc);
      DeleteObject(app_->back_buffer.bitmap);
    }
  }

  void MakeBackBuffer() {
    const HDC window_dc = GetDC(app_->main_window);
    app_->back_buffer.bitmap = CreateCompatibleBitmap(window_dc, 800, 480);
    app_->back_buffer.dc = CreateCompatibleDC(window_dc);
    app_->back_buffer.kept_bitmap = SelectObject(app_->back_buffer.dc, app_->back_buffer.bitmap);
    ReleaseDC(app_->main_window, window_dc);
  }

  void MakeSkin() {
    for (const SkinMember& member : kSkinMembers) {
      std::size_t index = 0;
      while (SkinSet::kLoadOrder[index] != member.resource) ++index;
      const HDC dc = CreateCompatibleDC(nullptr);
      const HBITMAP bitmap = CreateFrameDib(dc, member.width, member.height);
      SelectObject(dc, bitmap);
      BITMAP record{};
      GetObjectW(bitmap, sizeof(BITMAP), &record);
      for (int y = 0; y < member.height; ++y) {
        auto* row = static_cast<std::uint8_t*>(record.bmBits) +
                    (member.height - 1 - y) * record.bmWidthBytes;
        for (int x = 0; x < member.width; ++x) {
          const std::uint32_t pixel = SkinPixel(member.resource, x, y);
          row[3 * x] = pixel & 0xFF;
          row[3 * x + 1] = (pixel >> 8) & 0xFF;
          row[3 * x + 2] = pixel >> 16;
        }
      }
      app_->skin.dcs[index] = dc;
      app_->skin.bitmaps[index] = bitmap;
    }
  }

  void Paint() { SendMessageW(app_->main_window, WM_PAINT, 0, 0); }
  void FrameReady() { SendMessageW(app_->main_window, kFrameReadyMessage, 0, 0); }
  // Both handlers once, in the other mode and back, so that the background holds the skin.
  void RefreshBackground() {
    app_->panel.display_mode = kStripMode;
    FrameReady();
    app_->panel.display_mode = kFullPanelMode;
    Paint();
  }

  // The BackBuffer as it is now, for Captured.
  void Capture() { BitBlt(probe_dc_, 0, 0, 800, 480, app_->back_buffer.dc, 0, 0, SRCCOPY); }
  std::uint32_t Captured(int x, int y) const { return FramePixel(probe_record_, x, y); }
  std::uint32_t BackBufferPixel(int x, int y) {
    Capture();
    return Captured(x, y);
  }
  std::uint32_t BackgroundPixel(int x, int y) const {
    return FramePixel(app_->background_frame.record, x, y);
  }
  static std::uint32_t FramePixel(const BITMAP& record, int x, int y) {
    const auto* p = static_cast<const std::uint8_t*>(record.bmBits) +
                    (record.bmHeight - 1 - y) * record.bmWidthBytes + 3 * x;
    return (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) | p[0];
  }
  // A pixel of the main window's client area, as the screen shows it.
  std::uint32_t WindowPixel(int x, int y) {
    RECT rect{};
    GetWindowRect(app_->main_window, &rect);
    return host::ScreenPixel(rect.left + x, rect.top + y) & 0xFFFFFF;
  }
  RECT WindowRect() {
    RECT rect{};
    GetWindowRect(app_->main_window, &rect);
    return rect;
  }
  void LightCell(int column, int row) {
    // One more bit in the cell's page row; the end-of-frame row then runs the pass, which
    // composes and sends the frame-ready message.
    const int half = column < 160 ? 0 : 1;
    std::uint8_t page_row[LcdPageBuffer::kRowBytes];
    std::memcpy(page_row, app_->pages.current[row / 8] + 160 * half, sizeof(page_row));
    page_row[column - 160 * half] |= 1 << (row % 8);
    StorePageRow(*app_, static_cast<std::uint8_t>(row / 8 + 0x80 * half), page_row);
    StoreRow(kEndOfFrameRowId);
  }

  HDC probe_dc_ = nullptr;
  HBITMAP probe_ = nullptr;
  BITMAP probe_record_{};
};

bool operator==(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Mask cell (c, r) on the panel: the 2 x 2 block from window (78 + 2c, 32 + 2r) in the solid
// look, its top-left pixel in the dotted look; the rest shows the panel skin.
TEST_F(DrawingHandlersTest, PanelShowsLitCellInBothLooksAndAToggleRecomposes) {
  RefreshBackground();
  constexpr int c = 100, r = 40, x = 78 + 2 * c, y = 32 + 2 * r;
  app_->settings.solid_pixels = 0;
  LightCell(c, r);  // composes and sends the frame-ready message
  EXPECT_EQ(WindowPixel(x, y), kMirrorRed);
  EXPECT_EQ(WindowPixel(x + 1, y), SkinPixel(218, x + 1, y));
  EXPECT_EQ(WindowPixel(x, y + 1), SkinPixel(218, x, y + 1));
  EXPECT_EQ(WindowPixel(x + 1, y + 1), SkinPixel(218, x + 1, y + 1));

  // What the solid-pixels touch does: toggle, recompose, frame ready.
  app_->settings.solid_pixels = 1;
  {
    std::lock_guard<std::mutex> lock(app_->composition_mutex);
    ComposeFullPanel(*app_);
  }
  FrameReady();
  for (const auto& [dx, dy] : {std::pair{0, 0}, {1, 0}, {0, 1}, {1, 1}}) {
    EXPECT_EQ(WindowPixel(x + dx, y + dy), kMirrorRed) << dx << "," << dy;
    EXPECT_EQ(BackBufferPixel(x + dx, y + dy), kMirrorRed);
  }
  EXPECT_EQ(WindowPixel(x + 2, y), SkinPixel(218, x + 2, y));
  EXPECT_EQ(WindowPixel(x, y + 2), SkinPixel(218, x, y + 2));
}

// Mask row 14 is seen only by its lower pixel row in the solid look, at the top edge of the
// mirror area; window rows 272 to 280 lie below the mask and always show the skin.
TEST_F(DrawingHandlersTest, PanelMirrorAreaEdges) {
  RefreshBackground();
  for (const int solid : {1, 0}) {
    SCOPED_TRACE(solid ? "solid" : "dotted");
    app_->settings.solid_pixels = solid;
    std::memset(app_->mask.cells, 0, sizeof(app_->mask.cells));
    std::memset(app_->mask.cells[14], 0xFF, MirrorMask::kColumns);
    std::memset(app_->mask.cells[119], 0xFF, MirrorMask::kColumns);
    for (auto& row : app_->mask.cells) row[317] = row[318] = 0xFF;
    {
      std::lock_guard<std::mutex> lock(app_->composition_mutex);
      ComposeFullPanel(*app_);
    }
    FrameReady();
    // Row 14: column 7 by its right pixel, column 8 by its left; lower pixel row only.
    EXPECT_EQ(WindowPixel(93, 61), solid ? kMirrorRed : SkinPixel(218, 93, 61));
    EXPECT_EQ(WindowPixel(94, 61), solid ? kMirrorRed : SkinPixel(218, 94, 61));
    EXPECT_EQ(WindowPixel(94, 60), SkinPixel(218, 94, 60));  // outside the area: the skin
    EXPECT_EQ(WindowPixel(400, 270), kMirrorRed);            // mask row 119, upper pixel
    EXPECT_EQ(WindowPixel(400, 271), solid ? kMirrorRed : SkinPixel(218, 400, 271));
    // Column 317: its left pixel ends the area, its right one is outside.
    EXPECT_EQ(WindowPixel(712, 150), kMirrorRed);
    EXPECT_EQ(WindowPixel(712, 151), solid ? kMirrorRed : SkinPixel(218, 712, 151));
    EXPECT_EQ(WindowPixel(713, 150), SkinPixel(218, 713, 150));
    for (int wy = 272; wy <= 280; ++wy) {
      for (int wx : {93, 400, 711, 712}) {
        EXPECT_EQ(WindowPixel(wx, wy), SkinPixel(218, wx, wy)) << wx << "," << wy;
      }
    }
  }
}

// In the strip, cell (c, r) is the one window pixel (c, r - 47), in the strip colour; rows
// 0 to 46 and 105 to 119 are not shown.
TEST_F(DrawingHandlersTest, StripShowsItsBandOfTheMaskInTheStripColour) {
  struct Case {
    int strip_colour;
    std::uint32_t expected;
  };
  for (const Case& test : {Case{1, kMirrorBlue}, Case{0, kMirrorRed}}) {
    SCOPED_TRACE(test.strip_colour);
    app_->pages = LcdPageBuffer{};
    app_->mask = MirrorMask{};
    app_->settings.strip_colour = test.strip_colour;
    app_->panel.display_mode = kStripMode;
    Paint();
    for (const auto& [c, r] : {std::pair{5, 50}, {312, 47}, {2, 104}, {9, 46}, {9, 105}}) {
      LightCell(c, r);
    }
    int painted = 0;
    Capture();
    for (int y = 0; y < 58; ++y) {
      for (int x = 0; x < 320; ++x) {
        const std::uint32_t pixel = Captured(x, y);
        if (pixel == SkinPixel(216, x, y + 34)) continue;
        ++painted;
        EXPECT_EQ(pixel, test.expected) << x << "," << y;
      }
    }
    EXPECT_EQ(painted, 3);
    EXPECT_EQ(WindowPixel(5, 3), test.expected);
    EXPECT_EQ(WindowPixel(312, 0), test.expected);
    EXPECT_EQ(WindowPixel(2, 57), test.expected);
    app_->panel.display_mode = kFullPanelMode;
    Paint();
  }
}

// Whichever handler runs first after a mode change places the window, refreshes the
// background from the mode's skin member and recomposes.
TEST_F(DrawingHandlersTest, ModeSwitchPlacesTheWindowAndRefreshesTheBackground) {
  struct Case {
    const char* name;
    UINT to_strip, to_panel;
  };
  app_->settings.aux_mode = 1;
  app_->settings.usb_mode = 0;
  app_->link.BoxVersion = 1;
  for (const Case& test : {Case{"frame ready, then paint", kFrameReadyMessage, WM_PAINT},
                           Case{"paint, then frame ready", WM_PAINT, kFrameReadyMessage}}) {
    SCOPED_TRACE(test.name);
    app_->panel.display_mode = kStripMode;
    SendMessageW(app_->main_window, test.to_strip, 0, 0);
    EXPECT_EQ(app_->panel.drawn_mode, kStripMode);
    EXPECT_TRUE(WindowRect() == (RECT{240, 0, 560, 59}));
    EXPECT_TRUE(IsWindowVisible(app_->main_window));
    for (const auto& [x, y] : {std::pair{0, 0}, {319, 109}, {100, 60}}) {
      EXPECT_EQ(BackgroundPixel(x, y), SkinPixel(216, x, y));
    }
    EXPECT_EQ(BackBufferPixel(10, 0), SkinPixel(216, 10, 34));
    EXPECT_EQ(WindowPixel(319, 57), SkinPixel(216, 319, 91));

    app_->panel.display_mode = kFullPanelMode;
    SendMessageW(app_->main_window, test.to_panel, 0, 0);
    EXPECT_EQ(app_->panel.drawn_mode, kFullPanelMode);
    EXPECT_TRUE(WindowRect() == (RECT{0, 0, 800, 480}));
    for (const auto& [x, y] : {std::pair{0, 0}, {639, 259}, {300, 100}}) {
      EXPECT_EQ(BackgroundPixel(x, y), SkinPixel(218, x + 78, y + 29));
    }
    EXPECT_EQ(WindowPixel(93, 61), SkinPixel(218, 93, 61));
    EXPECT_EQ(WindowPixel(712, 280), SkinPixel(218, 712, 280));
    // The indicators: AUX frame 1, USB frame 0, version label 1.
    EXPECT_EQ(WindowPixel(176, 16), SkinPixel(211, 0, 14));
    EXPECT_EQ(WindowPixel(227, 29), SkinPixel(211, 51, 27));
    EXPECT_EQ(WindowPixel(269, 16), SkinPixel(212, 0, 0));
    EXPECT_EQ(WindowPixel(340, 29), SkinPixel(212, 71, 13));
    EXPECT_EQ(WindowPixel(780, 470), SkinPixel(214, 15, 0));
    EXPECT_EQ(WindowPixel(794, 479), SkinPixel(214, 29, 9));
  }
}

TEST_F(DrawingHandlersTest, FrameReadyRedrawsTheIndicatorsFromTheSettings) {
  Paint();
  EXPECT_EQ(WindowPixel(180, 20), SkinPixel(211, 4, 4));
  app_->settings.aux_mode = 1;
  app_->settings.usb_mode = 1;
  FrameReady();
  EXPECT_EQ(WindowPixel(180, 20), SkinPixel(211, 4, 18));
  EXPECT_EQ(WindowPixel(270, 17), SkinPixel(212, 1, 15));
}

// In standby WM_PAINT draws nothing and the frame-ready message only redraws the clock; the
// drawn mode stays, so a mode change waits for the end of standby.
TEST_F(DrawingHandlersTest, StandbyDrawsOnlyTheClock) {
  Paint();
  Capture();
  std::vector<std::uint32_t> before;
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 800; ++x) before.push_back(Captured(x, y));
  }
  app_->panel.standby = 1;
  app_->panel.display_mode = kStripMode;
  app_->settings.aux_mode = 1;
  app_->settings.solid_pixels = 1;
  std::memset(app_->mask.cells, 0xFF, sizeof(app_->mask.cells));
  {
    std::lock_guard<std::mutex> lock(app_->composition_mutex);
    ComposeFullPanel(*app_);
  }
  Paint();
  EXPECT_TRUE(WindowRect() == (RECT{0, 0, 800, 480}));
  EXPECT_EQ(app_->panel.drawn_mode, kFullPanelMode);
  Capture();
  EXPECT_EQ(Captured(180, 20), SkinPixel(211, 4, 4));

  FrameReady();
  EXPECT_TRUE(WindowRect() == (RECT{0, 0, 800, 480}));
  EXPECT_EQ(app_->panel.drawn_mode, kFullPanelMode);
  // Only the big clock changed (in the strip's place, the display mode being strip now); no
  // mirror, indicator or date line.
  Capture();
  int changed_in_clock = 0, changed_elsewhere = 0;
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 800; ++x) {
      const bool in_clock = x < 320 && y < 58;
      if (Captured(x, y) == before[y * 800 + x]) continue;
      ++(in_clock ? changed_in_clock : changed_elsewhere);
    }
  }
  EXPECT_GT(changed_in_clock, 0);
  EXPECT_EQ(changed_elsewhere, 0);
  EXPECT_EQ(WindowPixel(400, 200), Captured(400, 200));  // the BackBuffer went to the window
  EXPECT_TRUE(host::MessageBoxes().empty());

  app_->panel.standby = 0;
  Paint();
  EXPECT_TRUE(WindowRect() == (RECT{240, 0, 560, 59}));
  EXPECT_EQ(app_->panel.drawn_mode, kStripMode);
}

TEST_F(DrawingHandlersTest, WithoutFramesTheHandlersStillRun) {
  for (FrameDib* frame : {&app_->background_frame, &app_->composed_frame}) {
    DeleteDC(frame->dc);
    DeleteObject(frame->bitmap);
    *frame = FrameDib{};
  }
  app_->panel.display_mode = kStripMode;
  FrameReady();
  EXPECT_TRUE(WindowRect() == (RECT{240, 0, 560, 59}));
  EXPECT_EQ(app_->panel.drawn_mode, kStripMode);
  app_->panel.display_mode = kFullPanelMode;
  Paint();
  EXPECT_TRUE(WindowRect() == (RECT{0, 0, 800, 480}));
  EXPECT_EQ(WindowPixel(10, 300), SkinPixel(218, 10, 300));
  EXPECT_TRUE(host::MessageBoxes().empty());
}

TEST_F(DrawingHandlersTest, MissingBackBufferContextIsReportedAndHandlingGoesOn) {
  SelectObject(app_->back_buffer.dc, app_->back_buffer.kept_bitmap);
  DeleteDC(app_->back_buffer.dc);
  DeleteObject(app_->back_buffer.bitmap);
  app_->back_buffer = BackBuffer{};
  app_->panel.display_mode = kStripMode;
  FrameReady();
  const std::vector<host::MessageBoxRecord> boxes = host::MessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].owner, app_->main_window);
  EXPECT_EQ(boxes[0].text, L"h_MemDC NULL !!!");
  EXPECT_EQ(boxes[0].caption, L"Error");
  EXPECT_TRUE(WindowRect() == (RECT{240, 0, 560, 59}));
  EXPECT_EQ(app_->panel.drawn_mode, kStripMode);
}

}  // namespace
