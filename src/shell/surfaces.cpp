/*
 * Tears down the drawing surfaces once, under the composition mutex; a second call finds the flag
 * set and leaves.
 */
#include "shell/surfaces.h"

#include "shell/app.h"

namespace {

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

void ReleaseSurfaces(App& app) {
  std::lock_guard lock(app.composition_mutex);
  if (app.surfaces_released.exchange(true)) return;
  BackBuffer& back = app.back_buffer;
  // GDI will not delete a bitmap still selected into a context: hence this swap, and the frames'
  // contexts going before their bitmaps.
  SelectObject(back.dc, back.kept_bitmap);
  DeleteObject(back.bitmap);
  DeleteDC(back.dc);
  back = BackBuffer{};
  DeleteFrameDc(app.background_frame);
  DeleteFrameDc(app.composed_frame);
  DeleteFrameBitmap(app.background_frame);
  DeleteFrameBitmap(app.composed_frame);
}
