/*
 * Compares the mirror on the screen, pixel by pixel, with a picture composed anew from the frame
 * pages, the panel's background frame and its settings. Check drives it all: it judges the
 * background first, since the reference picture is drawn over that same background and would
 * inherit a wrong one. It then builds the mask, composes, copies the screen and compares. The
 * indicators are judged last, from the screen copy just taken. The mask, picture and screen
 * buffers are members reused by each call, and every comparison is made on 0x00RRGGBB values.
 */
#include "simulation/mirror_check.h"

#include <cstdio>
#include <string>

#include "app/app.h"
#include "mirror/reference_composition.h"
#include "platform/host.h"

namespace simulation {
namespace {

constexpr int kWidth = host::kScreenWidth;
constexpr int kHeight = host::kScreenHeight;
// Holds no padding. Bitmap rows are padded to a multiple of 4 bytes, so this equals a 24-bit
// bitmap's row length only while the width is a multiple of 4.
constexpr int kRowStride = kWidth * 3;
constexpr std::uint32_t kBlack = 0;

// Where the shown part of the composed frame lands on the screen, per mode.
struct ShownArea {
  int screen_x;
  int screen_y;
  int frame_x;
  int frame_y;
  int width;
  int height;
};
// Frame pixel (15, 32) lands on screen pixel (93, 61). The shift, 93 - 15 = 78 and 61 - 32 = 29,
// equals kPanelSkinX and kPanelSkinY, so the skin expected behind a frame pixel is the skin at its
// place on the screen.
constexpr ShownArea kFullPanelArea{93, 61, 15, 32, 620, 220};
constexpr ShownArea kStripArea{240, 0, 0, 34, 320, 58};
// The background frame holds the skin from these offsets, per mode.
constexpr int kPanelSkinX = 78;
constexpr int kPanelSkinY = 29;

// Rows are stored bottom-up, so y = 0 is the last row in memory, at (kHeight - 1) * stride. The
// bitmap must therefore be kHeight rows high. Each pixel's bytes are blue, green, red.
std::uint32_t FramePixel(const std::uint8_t* bits, int stride, int x, int y) {
  const std::uint8_t* p = bits + static_cast<long>(kHeight - 1 - y) * stride + 3 * x;
  return (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) | p[0];
}

std::string Where(int x, int y, std::uint32_t want, std::uint32_t got) {
  char text[96];
  std::snprintf(text, sizeof(text), "at (%d, %d): want %06X, screen %06X", x, y, want, got);
  return text;
}

// Each page byte covers eight rows of one column, lowest bit on top: bit 5 of page 3 sets row 3 *
// 8 + 5 = 29. Only rows 0 to 119 and columns 2 to 312 are written; other cells keep their value.
void MaskFrom(const FramePages& frame, MirrorMask* mask) {
  for (int page = 0; page < 15; ++page) {
    for (int column = 2; column <= 312; ++column) {
      const std::uint8_t byte = frame[page][column];
      for (int bit = 0; bit < 8; ++bit) {
        mask->cells[page * 8 + bit][column] = (byte >> bit) & 1 ? 0xFF : 0x00;
      }
    }
  }
}

}  // namespace

MirrorCheck::MirrorCheck(FailureLog& log)
    : log_(log),
      composed_(static_cast<std::size_t>(kRowStride) * kHeight),
      screen_(kWidth * kHeight) {}

MirrorCheck::Skin MirrorCheck::ReadSkin(const App& app, int resource, int width, int height) {
  // Through a 24-bit section, the same path the panel's own copies take.
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  // A positive height makes the section bottom-up, which is why the loop below flips the rows.
  info.bmiHeader.biHeight = height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  void* bits = nullptr;
  HDC member = app.skin.Member(resource);
  HBITMAP section = CreateDIBSection(member, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HDC memory = CreateCompatibleDC(member);
  HGDIOBJ old = SelectObject(memory, section);
  BitBlt(memory, 0, 0, width, height, member, 0, 0, SRCCOPY);
  // The row length comes from the bitmap itself because its rows may be padded.
  BITMAP record{};
  GetObjectW(section, sizeof(record), &record);
  Skin skin{width, height, std::vector<std::uint32_t>(static_cast<std::size_t>(width) * height)};
  const auto* rows = static_cast<const std::uint8_t*>(bits);
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* p = rows + static_cast<long>(height - 1 - y) * record.bmWidthBytes;
    for (int x = 0; x < width; ++x, p += 3) {
      skin.pixels[y * width + x] = (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) | p[0];
    }
  }
  // A bitmap still selected into a device context cannot be deleted, so the old one goes back
  // first. The bits die with the section; skin holds its own copy by now.
  SelectObject(memory, old);
  DeleteObject(section);
  DeleteDC(memory);
  return skin;
}

// The skins are read on the first call and kept for the life of the checker.
void MirrorCheck::ReadSkins(const App& app) {
  if (skins_read_) return;
  panel_skin_ = ReadSkin(app, kPanelSkin, kWidth, kHeight);
  dark_texture_ = ReadSkin(app, kDarkTexture, kWidth, kHeight);
  // The indicator bitmaps are 28 rows high: two frames of 14, one above the other.
  aux_indicator_ = ReadSkin(app, kAuxIndicator, 52, 28);
  usb_indicator_ = ReadSkin(app, kUsbIndicator, 72, 28);
  skins_read_ = true;
}

std::uint32_t MirrorCheck::ComposedPixel(int x, int y) const {
  return FramePixel(composed_.data(), kRowStride, x, y);
}

// The whole shown area must match one candidate. Both flags are carried over all pixels, so a
// background that is part skin and part black fails both. Once the mode has changed, black starts
// out false and only the skin or texture passes.
bool MirrorCheck::BackgroundAcceptable(const App& app, bool strip, bool mode_changed,
                                       std::int64_t now_ms) {
  const BITMAP& record = app.background_frame.record;
  const auto* bits = static_cast<const std::uint8_t*>(record.bmBits);
  const ShownArea& area = strip ? kStripArea : kFullPanelArea;
  bool skin = true;
  bool black = !mode_changed;
  for (int y = area.frame_y; y < area.frame_y + area.height; ++y) {
    for (int x = area.frame_x; x < area.frame_x + area.width; ++x) {
      const std::uint32_t pixel = FramePixel(bits, record.bmWidthBytes, x, y);
      const std::uint32_t want =
          strip ? dark_texture_.At(x, y) : panel_skin_.At(x + kPanelSkinX, y + kPanelSkinY);
      skin = skin && pixel == want;
      black = black && pixel == kBlack;
    }
  }
  if (skin || black) return true;
  log_.Report("the mirror is right",
              strip ? "the strip's background is not the dark texture"
                    : "the background behind the mirror is not the skin (nor the black of a "
                      "panel whose mode has not changed)",
              now_ms);
  return false;
}

// Reads the screen copy that Check has taken, so it must run after CopyScreen.
bool MirrorCheck::IndicatorsShown(const App& app, std::int64_t now_ms) {
  struct Indicator {
    const Skin& skin;
    int value;
    int screen_x;
    const char* name;
  };
  const Indicator indicators[] = {{aux_indicator_, app.settings.aux_mode, 176, "AUX"},
                                  {usb_indicator_, app.settings.usb_mode, 269, "USB"}};
  for (const Indicator& indicator : indicators) {
    for (int y = 0; y < 14; ++y) {
      for (int x = 0; x < indicator.skin.width; ++x) {
        // The setting picks the frame: 0 compares with skin rows 0 to 13, 1 with rows 14 to 27.
        const std::uint32_t want = indicator.skin.At(x, 14 * indicator.value + y);
        const std::uint32_t got = screen_[(16 + y) * kWidth + indicator.screen_x + x];
        if (want != got) {
          log_.Report("settings",
                      std::string("the ") + indicator.name +
                          " indicator does not show the setting " +
                          Where(indicator.screen_x + x, 16 + y, want, got),
                      now_ms);
          return false;
        }
      }
    }
  }
  return true;
}

void MirrorCheck::Check(const App& app, const FramePages& frame, bool mode_changed,
                        std::int64_t now_ms) {
  ReadSkins(app);
  ++checks_;
  const bool strip = app.panel.display_mode == kStripMode;
  if (!BackgroundAcceptable(app, strip, mode_changed, now_ms)) return;

  MaskFrom(frame, &mask_);
  // Takes over the background frame's size and row length but points at composed_, so the
  // reference draws there and not into the panel's own frame. ComposedPixel reads with kRowStride,
  // which the frame's row length must equal.
  BITMAP composed = app.background_frame.record;
  composed.bmBits = composed_.data();
  if (strip) {
    const COLORREF colour = app.settings.strip_colour == 1 ? RGB(0, 50, 255) : RGB(255, 20, 0);
    reference::Strip(mask_, app.background_frame.record, composed, colour);
  } else {
    reference::FullPanel(mask_, app.background_frame.record, composed,
                         app.settings.solid_pixels == 1);
  }

  host::CopyScreen(screen_.data());
  const ShownArea& area = strip ? kStripArea : kFullPanelArea;
  for (int y = 0; y < area.height; ++y) {
    for (int x = 0; x < area.width; ++x) {
      const std::uint32_t want = ComposedPixel(area.frame_x + x, area.frame_y + y);
      const std::uint32_t got = screen_[(area.screen_y + y) * kWidth + area.screen_x + x];
      if (want != got) {
        log_.Report("the mirror is right",
                    std::string(strip ? "strip" : "full panel") + " " +
                        Where(area.screen_x + x, area.screen_y + y, want, got),
                    now_ms);
        // The first wrong pixel ends the check, indicators included, so one fault gives one
        // report.
        return;
      }
    }
  }
  if (!strip) IndicatorsShown(app, now_ms);
}

}  // namespace simulation
