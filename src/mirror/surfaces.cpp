/*
 * Builds the GDI surfaces the mirror is drawn on and tears them down once. Each frame pairs a
 * memory context with a DIB section, and the compositors reach its pixels through the BITMAP
 * record filled here. Records change under the composition mutex, which the device thread's frame
 * pass also takes, and app.composition is reset with them.
 */
#include "mirror/surfaces.h"

#include "app/app.h"
#include "mirror/frame_dib.h"

namespace {

constexpr int kScreenWidth = 800;
constexpr int kScreenHeight = 480;

// Must run before DeleteFrameBitmap: GDI does not delete a bitmap that is still selected into a
// context.
void DeleteFrameDc(FrameDib& frame) {
  if (frame.dc != nullptr) DeleteDC(frame.dc);
  frame.dc = nullptr;
}

void DeleteFrameBitmap(FrameDib& frame) {
  if (frame.bitmap != nullptr) DeleteObject(frame.bitmap);
  frame.bitmap = nullptr;
  // An unusable record: a frame pass that comes later composes nothing.
  frame.record = BITMAP{};
}

}  // namespace

void CreateBackBuffer(App& app) {
  HDC window_dc = GetDC(app.main_window);
  app.back_buffer.bitmap = CreateCompatibleBitmap(window_dc, kScreenWidth, kScreenHeight);
  app.back_buffer.dc = CreateCompatibleDC(window_dc);
  app.back_buffer.kept_bitmap = SelectObject(app.back_buffer.dc, app.back_buffer.bitmap);
  ReleaseDC(app.main_window, window_dc);
}

bool CreateFrame(App& app, FrameDib& frame) {
  HDC window_dc = GetDC(app.main_window);
  frame.bitmap = CreateFrameDib(window_dc, kScreenWidth, kScreenHeight);
  frame.dc = CreateCompatibleDC(window_dc);
  SelectObject(frame.dc, frame.bitmap);
  bool described;
  {
    // The device thread's compositors read the records.
    std::lock_guard lock(app.composition_mutex);
    described = GetObjectW(frame.bitmap, sizeof(BITMAP), &frame.record) != 0;
    // New memory, maybe at a released frame's address: composed whole at first.
    app.composition = FrameComposition{};
  }
  ReleaseDC(app.main_window, window_dc);
  return described;
}

void ReleaseSurfaces(App& app) {
  std::lock_guard lock(app.composition_mutex);
  // exchange returns the earlier value, so a second call leaves before touching any handle.
  if (app.surfaces_released.exchange(true)) return;
  BackBuffer& back = app.back_buffer;
  // Here the bitmap goes before its context, so the kept one is selected back first to let
  // DeleteObject succeed.
  SelectObject(back.dc, back.kept_bitmap);
  DeleteObject(back.bitmap);
  DeleteDC(back.dc);
  back = BackBuffer{};
  DeleteFrameDc(app.background_frame);
  DeleteFrameDc(app.composed_frame);
  DeleteFrameBitmap(app.background_frame);
  DeleteFrameBitmap(app.composed_frame);
  app.composition = FrameComposition{};
}
