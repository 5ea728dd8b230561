#include "mirror/drawing_handlers.h"

#include <mutex>

#include "app/app.h"
#include "mirror/compositors.h"
#include "panel/glow.h"
#include "panel/status_line.h"

namespace {

bool InStripMode(const App& app) { return app.panel.display_mode != kFullPanelMode; }

void PlaceWindow(HWND window, bool strip) {
  if (strip) {
    SetWindowPos(window, HWND_TOPMOST, 240, 0, 320, 59, SWP_SHOWWINDOW);
  } else {
    SetWindowPos(window, HWND_TOPMOST, 0, 0, 800, 480, SWP_SHOWWINDOW);
  }
}

// After a change of display mode: the background behind the mirror for the new mode, and the
// mask composed over it. Both frames are used by the device thread's compositions too.
void RefreshAndCompose(App& app, bool strip) {
  std::lock_guard<std::mutex> lock(app.composition_mutex);
  if (strip) {
    BitBlt(app.background_frame.dc, 0, 0, 320, 110, app.skin.Member(kDarkTexture), 0, 0, SRCCOPY);
    ComposeStrip(app);
  } else {
    BitBlt(app.background_frame.dc, 0, 0, 640, 260, app.skin.Member(kPanelSkin), 78, 29, SRCCOPY);
    ComposeFullPanel(app);
  }
}

// The shown part of the composed frame into the BackBuffer; under the lock so that a
// composition on the device thread is never copied half done.
void CopyMirror(App& app, bool strip) {
  std::lock_guard<std::mutex> lock(app.composition_mutex);
  if (strip) {
    BitBlt(app.back_buffer.dc, 0, 0, 320, 58, app.composed_frame.dc, 0, 34, SRCCOPY);
  } else {
    BitBlt(app.back_buffer.dc, 93, 61, 620, 220, app.composed_frame.dc, 15, 32, SRCCOPY);
  }
}

void DrawIndicators(App& app) {
  const HDC back = app.back_buffer.dc;
  BitBlt(back, 176, 16, 52, 14, app.skin.Member(kAuxIndicator), 0, 14 * app.settings.aux_mode,
         SRCCOPY);
  BitBlt(back, 269, 16, 72, 14, app.skin.Member(kUsbIndicator), 0, 14 * app.settings.usb_mode,
         SRCCOPY);
  BitBlt(back, 780, 470, 15, 10, app.skin.Member(kVersionLabel), 15 * app.link.BoxVersion, 0,
         SRCCOPY);
}

void ShowBackBuffer(App& app, HDC dc) {
  BitBlt(dc, 0, 0, 800, 480, app.back_buffer.dc, 0, 0, SRCCOPY);
}

}  // namespace

void PaintMainWindow(App& app, HWND window) {
  PAINTSTRUCT paint{};
  const HDC dc = BeginPaint(window, &paint);
  if (!app.panel.standby) {
    const bool strip = InStripMode(app);
    const bool mode_changed = app.panel.drawn_mode != app.panel.display_mode;
    if (strip) {
      if (mode_changed) {
        PlaceWindow(window, strip);
        RefreshAndCompose(app, strip);
      }
    } else {
      // The panel is placed and redrawn at every paint; the mirror's background only after a
      // mode change.
      PlaceWindow(window, strip);
      BitBlt(app.back_buffer.dc, 0, 0, 800, 480, app.skin.Member(kPanelSkin), 0, 0, SRCCOPY);
      DrawIndicators(app);
      if (mode_changed) RefreshAndCompose(app, strip);
    }
    CopyMirror(app, strip);
    ShowBackBuffer(app, dc);
    app.panel.drawn_mode = app.panel.display_mode;
  }
  EndPaint(window, &paint);
}

void OnFrameReady(App& app, HWND window) {
  const HDC dc = GetDC(window);
  if (app.panel.standby) {
    DrawStatusText(app, app.back_buffer.dc, 0);
    ShowBackBuffer(app, dc);
    ReleaseDC(window, dc);
    return;
  }
  if (app.back_buffer.dc == nullptr) {
    MessageBoxW(window, L"h_MemDC NULL !!!", L"Error", MB_OK);
  }
  const bool strip = InStripMode(app);
  if (app.panel.drawn_mode != app.panel.display_mode) {
    PlaceWindow(window, strip);
    RefreshAndCompose(app, strip);
  }
  CopyMirror(app, strip);
  if (strip) {
    ShowBackBuffer(app, dc);
  } else {
    DrawIndicators(app);
    DrawStatusText(app, app.back_buffer.dc, 1);
    ShowBackBuffer(app, dc);
    DrawPressedGlow(app, dc);
  }
  app.panel.drawn_mode = app.panel.display_mode;
  ReleaseDC(window, dc);
}
