#pragma once
// Device contexts, bitmaps, fonts and brushes. Handles are ids looked up in one table, so a
// stale or foreign handle is refused instead of followed. Objects are shared: a bitmap that is
// deleted while a context still holds it lives on until the context lets go of it.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/surface.h"
#include "platform/win_types.h"

struct FontFace;
class FontCache;

struct GdiBitmap {
  Surface surface;
  bool dib_section = false;  // the BITMAP record carries the pixel pointer
};

// A face at one size. A null face stands for the default font, resolved when first drawn.
struct GdiFont {
  std::shared_ptr<FontFace> face;
  LOGFONTW log_font{};
  // The face's scale in 26.6 pixels per em on each axis, and the line it lays text on.
  long x_ppem_26_6 = 0;
  long y_ppem_26_6 = 0;
  int ascent = 0;       // pixels from the line's top to the baseline
  int line_height = 0;  // the character cell's height
};

struct GdiBrush {
  COLORREF color = 0;
};

struct GdiObject {
  std::shared_ptr<GdiBitmap> bitmap;
  std::shared_ptr<GdiFont> font;
  std::shared_ptr<GdiBrush> brush;
  bool stock = false;  // never deleted
};

struct GdiContext {
  HWND window = nullptr;  // a window's context draws into that window's surface
  bool memory = false;    // a memory context draws into its selected bitmap
  HGDIOBJ bitmap_handle = nullptr;
  std::shared_ptr<GdiBitmap> bitmap;
  HGDIOBJ font_handle = nullptr;
  std::shared_ptr<GdiFont> font;
  COLORREF text_color = RGB(0, 0, 0);
  COLORREF bk_color = RGB(255, 255, 255);
  int bk_mode = OPAQUE;
};

struct GdiSystem {
  GdiSystem();
  ~GdiSystem();

  std::mutex mutex;  // guards the tables below, not the pixels
  std::map<std::uintptr_t, GdiObject> objects;
  std::map<std::uintptr_t, std::shared_ptr<GdiContext>> contexts;
  std::uintptr_t next_id = 0x10000;
  HGDIOBJ black_brush = nullptr;
  HGDIOBJ default_bitmap = nullptr;  // 1 x 1, what a new memory context holds
  HGDIOBJ default_font = nullptr;    // a context's font until another is selected
  std::unique_ptr<FontCache> fonts;  // faces, loaded once each and kept

  // The table nodes (and context and font storage) of entries that were released, kept for
  // the next ones: the app takes a window context and makes a font on every repaint, and
  // reusing their storage keeps drawing free of heap allocation.
  std::vector<decltype(objects)::node_type> spare_objects;
  std::vector<decltype(contexts)::node_type> spare_contexts;

  // Call with `mutex` held.
  HGDIOBJ AddObject(GdiObject object);
  HDC AddContext(std::shared_ptr<GdiContext> context);
  GdiObject* FindObject(HGDIOBJ handle);
  std::shared_ptr<GdiContext> FindContext(HDC hdc);
  void RemoveObject(HGDIOBJ handle);
  void RemoveContext(HDC hdc);
  // Fresh storage for a context or a font, reused from a released entry when nobody else
  // holds it.
  std::shared_ptr<GdiContext> NewContext();
  std::shared_ptr<GdiFont> NewFont();
};

// Makes a 32-bit top-down bitmap of the given pixels' size and returns its handle (used by
// the resource loader, which decodes into a Surface first).
HBITMAP CreateBitmapFromSurface(Surface surface);

// A copy of a context's state taken under the table lock, so drawing runs without it while
// another thread may select other objects into the context. Null for an unknown handle.
std::optional<GdiContext> SnapshotContext(HDC hdc);

// The surfaces that drawing between contexts reaches. Holds the screen lock while any of them
// is a window's (windows resize, and the screen is composed from their surfaces on another
// thread) and tells the screen about the changed area of a window once the lock is released.
class DrawingScope {
 public:
  DrawingScope(const GdiContext* first, const GdiContext* second = nullptr);
  ~DrawingScope();
  DrawingScope(const DrawingScope&) = delete;
  DrawingScope& operator=(const DrawingScope&) = delete;

  // The surface the context draws into; null when there is none (an unknown window).
  Surface* SurfaceOf(const GdiContext& context);
  // Call after writing through the context: `changed` (surface coordinates) holds every
  // pixel whose value changed.
  void Changed(const GdiContext& context, const RECT& changed);

 private:
  std::unique_lock<std::mutex> screen_lock_;
  HWND changed_window_ = nullptr;
  RECT changed_{};
};

// The face family a font resolved to (e.g. "Liberation Sans"); empty for an unknown handle.
std::string FontFamilyName(HFONT font);
