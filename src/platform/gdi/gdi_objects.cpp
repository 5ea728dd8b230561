// Device contexts and the objects selected into them.

#include <cstring>

#include "platform/gdi/font_cache.h"
#include "platform/gdi/gdi_system.h"
#include "platform/platform.h"
#include "platform/rect_math.h"
#include "platform/system.h"
#include "platform/windowing/window_surface.h"

namespace {

// Large enough for any screen this panel runs on; refuses sizes whose byte count overflows.
constexpr int kMaxBitmapSide = 16384;

// A handle is only a table key cast to a pointer type and is not dereferenced here. A null handle
// becomes 0, below the first id of 0x10000, so looking it up finds nothing.
std::uintptr_t Id(const void* handle) { return reinterpret_cast<std::uintptr_t>(handle); }

GdiSystem& Gdi() { return *Sys().gdi; }

// The screen lock is dropped on return, so the answer may be stale at once;
// DrawingScope::SurfaceOf looks the window up again when something draws.
bool WindowExists(HWND hwnd) {
  std::lock_guard lock(ScreenMutex());
  return WindowSurfaceLocked(hwnd) != nullptr;
}

}  // namespace

// The limit for each spare list. The constructor reserves this many slots, so putting a node back
// does not allocate.
constexpr std::size_t kSpareNodes = 8;

GdiSystem::GdiSystem() : fonts(std::make_unique<FontCache>()) {
  spare_objects.reserve(kSpareNodes);
  spare_contexts.reserve(kSpareNodes);
  GdiObject brush;
  brush.brush = std::make_shared<GdiBrush>(GdiBrush{RGB(0, 0, 0)});
  brush.stock = true;
  black_brush = AddObject(std::move(brush));

  GdiObject bitmap;
  bitmap.bitmap = std::make_shared<GdiBitmap>();
  bitmap.bitmap->surface.Allocate(1, 1, 32, false);
  bitmap.stock = true;
  default_bitmap = AddObject(std::move(bitmap));

  GdiObject font;
  font.font = std::make_shared<GdiFont>();
  font.stock = true;
  default_font = AddObject(std::move(font));
}

GdiSystem::~GdiSystem() = default;

// Ids only grow, even when a node is reused: an object deleted as 0x10005 may lend its node to
// 0x10009, but the old handle still finds nothing.
HGDIOBJ GdiSystem::AddObject(GdiObject object) {
  const std::uintptr_t id = next_id++;
  if (spare_objects.empty()) {
    objects.emplace(id, std::move(object));
  } else {
    auto node = std::move(spare_objects.back());
    spare_objects.pop_back();
    // A key can be changed only while its node is outside the map, which is why nodes are
    // extracted rather than erased.
    node.key() = id;
    node.mapped() = std::move(object);
    objects.insert(std::move(node));
  }
  return reinterpret_cast<HGDIOBJ>(id);
}

HDC GdiSystem::AddContext(std::shared_ptr<GdiContext> context) {
  const std::uintptr_t id = next_id++;
  if (spare_contexts.empty()) {
    contexts.emplace(id, std::move(context));
  } else {
    auto node = std::move(spare_contexts.back());
    spare_contexts.pop_back();
    node.key() = id;
    node.mapped() = std::move(context);
    contexts.insert(std::move(node));
  }
  return reinterpret_cast<HDC>(id);
}

// Extracting unlinks the entry without freeing it. With eight spares already kept, a ninth node is
// destroyed on return and drops its references the ordinary way.
void GdiSystem::RemoveObject(HGDIOBJ handle) {
  auto node = objects.extract(Id(handle));
  if (node.empty() || spare_objects.size() >= kSpareNodes) return;
  // Keep a font's storage only when nothing else holds it, and nothing that holds memory.
  GdiObject& object = node.mapped();
  // A count of 1 means no context or snapshot shares the font, so it can be cleared in place,
  // which also lets go of its face. Clearing a shared one would change the font under whoever
  // still draws with it.
  if (object.font && object.font.use_count() == 1) {
    *object.font = GdiFont{};
  } else {
    object.font.reset();
  }
  object.bitmap.reset();
  object.brush.reset();
  spare_objects.push_back(std::move(node));
}

// The caller must drop its own pointer from FindContext first. Otherwise the count is 2 and the
// storage is given up instead of kept.
void GdiSystem::RemoveContext(HDC hdc) {
  auto node = contexts.extract(Id(hdc));
  if (node.empty() || spare_contexts.size() >= kSpareNodes) return;
  std::shared_ptr<GdiContext>& context = node.mapped();
  if (context.use_count() == 1) {
    *context = GdiContext{};  // lets go of the selected bitmap and font
  } else {
    context.reset();
  }
  spare_contexts.push_back(std::move(node));
}

// Takes the storage out of a spare node but leaves the node in the list for AddContext. What it
// hands out is already in its default state, because RemoveContext cleared it.
std::shared_ptr<GdiContext> GdiSystem::NewContext() {
  for (auto& node : spare_contexts) {
    if (node.mapped() && node.mapped().use_count() == 1) return std::move(node.mapped());
  }
  return std::make_shared<GdiContext>();
}

std::shared_ptr<GdiFont> GdiSystem::NewFont() {
  for (auto& node : spare_objects) {
    // Nodes left by bitmaps or brushes have no font, and neither do nodes whose font was already
    // taken, so the search passes over them.
    std::shared_ptr<GdiFont>& font = node.mapped().font;
    if (font && font.use_count() == 1) return std::move(font);
  }
  return std::make_shared<GdiFont>();
}

// Map entries don't move when others are added, but this one goes with its removal, so use the
// pointer only while the mutex is held.
GdiObject* GdiSystem::FindObject(HGDIOBJ handle) {
  auto it = objects.find(Id(handle));
  return it == objects.end() ? nullptr : &it->second;
}

std::shared_ptr<GdiContext> GdiSystem::FindContext(HDC hdc) {
  auto it = contexts.find(Id(hdc));
  return it == contexts.end() ? nullptr : it->second;
}

// The copy holds its own references to the selected bitmap and font, so deleting or deselecting
// them elsewhere cannot free them during drawing. The pixels are shared, not copied.
std::optional<GdiContext> SnapshotContext(HDC hdc) {
  GdiSystem& gdi = Gdi();
  std::lock_guard lock(gdi.mutex);
  std::shared_ptr<GdiContext> context = gdi.FindContext(hdc);
  if (!context) return std::nullopt;
  return *context;
}

// One lock serves both contexts, even when both are windows; locking the same mutex twice would
// deadlock. Drawing between memory contexts takes no lock.
DrawingScope::DrawingScope(const GdiContext* first, const GdiContext* second) {
  if ((first && first->window) || (second && second->window)) {
    screen_lock_ = std::unique_lock(ScreenMutex());
  }
}

DrawingScope::~DrawingScope() {
  // Members are destroyed only after this body ends, so without the explicit unlock the
  // notification would run with the screen lock held.
  if (screen_lock_.owns_lock()) screen_lock_.unlock();
  if (changed_window_ != nullptr) NotifyWindowDrawn(changed_window_, changed_);
}

// A window's context must be one of those given to the constructor, since the lookup relies on the
// screen lock taken there. The whole-screen context has neither window nor bitmap and gets null.
Surface* DrawingScope::SurfaceOf(const GdiContext& context) {
  if (context.window) return WindowSurfaceLocked(context.window);
  if (context.memory && context.bitmap) return &context.bitmap->surface;
  return nullptr;
}

void DrawingScope::Changed(const GdiContext& context, const RECT& changed) {
  if (!context.window || IsEmptyRect(changed)) return;
  // A later call replaces the earlier rectangle instead of joining it, so report one rectangle
  // that covers everything.
  changed_window_ = context.window;
  changed_ = changed;
}

HBITMAP CreateBitmapFromSurface(Surface surface) {
  GdiObject object;
  object.bitmap = std::make_shared<GdiBitmap>();
  object.bitmap->surface = std::move(surface);
  GdiSystem& gdi = Gdi();
  // Takes the table lock itself, so callers must not hold it.
  std::lock_guard lock(gdi.mutex);
  return gdi.AddObject(std::move(object));
}

HDC GetDC(HWND hwnd) {
  // A null window is the whole screen: a valid context to make compatible ones from, which
  // draws nowhere itself.
  if (hwnd && !WindowExists(hwnd)) return nullptr;
  GdiSystem& gdi = Gdi();
  std::lock_guard lock(gdi.mutex);
  std::shared_ptr<GdiContext> context = gdi.NewContext();
  context->window = hwnd;
  context->font_handle = gdi.default_font;
  // The lookup cannot come back null: DeleteObject leaves stock entries in the table.
  context->font = gdi.FindObject(gdi.default_font)->font;
  return gdi.AddContext(std::move(context));
}

int ReleaseDC(HWND hwnd, HDC hdc) {
  GdiSystem& gdi = Gdi();
  std::lock_guard lock(gdi.mutex);
  std::shared_ptr<GdiContext> context = gdi.FindContext(hdc);
  // Memory contexts belong to DeleteDC, and the window must be the one given to GetDC, null
  // included.
  if (!context || context->memory || context->window != hwnd) return 0;
  context.reset();  // so that its storage can be reused
  gdi.RemoveContext(hdc);
  return 1;
}

HDC CreateCompatibleDC(HDC hdc) {
  GdiSystem& gdi = Gdi();
  std::lock_guard lock(gdi.mutex);
  if (hdc && !gdi.FindContext(hdc)) return nullptr;
  std::shared_ptr<GdiContext> context = gdi.NewContext();
  context->memory = true;
  context->bitmap_handle = gdi.default_bitmap;
  context->bitmap = gdi.FindObject(gdi.default_bitmap)->bitmap;
  context->font_handle = gdi.default_font;
  context->font = gdi.FindObject(gdi.default_font)->font;
  return gdi.AddContext(std::move(context));
}

HBITMAP CreateCompatibleBitmap(HDC hdc, int width, int height) {
  // At the limit, 16384 x 16384 pixels of 4 bytes make 1,073,741,824 bytes, which still fits a
  // signed 32-bit int.
  if (width <= 0 || height <= 0 || width > kMaxBitmapSide || height > kMaxBitmapSide) {
    return nullptr;
  }
  {
    // The block ends the lock before CreateBitmapFromSurface takes it again. Unlike in
    // CreateCompatibleDC, a null context is refused.
    GdiSystem& gdi = Gdi();
    std::lock_guard lock(gdi.mutex);
    if (!gdi.FindContext(hdc)) return nullptr;
  }
  // Always the screen's format, whatever the context holds.
  Surface surface;
  surface.Allocate(width, height, 32, false);
  return CreateBitmapFromSurface(std::move(surface));
}

int GetObjectW(HGDIOBJ object, int size, LPVOID out) {
  GdiSystem& gdi = Gdi();
  std::lock_guard lock(gdi.mutex);
  GdiObject* found = gdi.FindObject(object);
  if (!found) return 0;
  if (found->bitmap) {
    // A null buffer asks for the size needed; one that is too small gets 0 and is left untouched.
    if (!out) return sizeof(BITMAP);
    if (size < static_cast<int>(sizeof(BITMAP))) return 0;
    Surface& surface = found->bitmap->surface;
    BITMAP record{};
    record.bmType = 0;
    record.bmWidth = surface.width;
    record.bmHeight = surface.height;
    record.bmWidthBytes = surface.stride;
    record.bmPlanes = 1;
    record.bmBitsPixel = static_cast<WORD>(surface.bits_per_pixel);
    record.bmBits = found->bitmap->dib_section ? surface.bits() : nullptr;
    std::memcpy(out, &record, sizeof(record));
    return sizeof(BITMAP);
  }
  // The default font has no face, so it falls through to 0, as brushes do.
  if (found->font && found->font->face) {
    if (!out) return sizeof(LOGFONTW);
    if (size < static_cast<int>(sizeof(LOGFONTW))) return 0;
    std::memcpy(out, &found->font->log_font, sizeof(LOGFONTW));
    return sizeof(LOGFONTW);
  }
  return 0;
}

HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object) {
  GdiSystem& gdi = Gdi();
  std::lock_guard lock(gdi.mutex);
  std::shared_ptr<GdiContext> context = gdi.FindContext(hdc);
  GdiObject* found = gdi.FindObject(object);
  if (!context || !found) return nullptr;
  if (found->bitmap) {
    // Only a memory context holds a bitmap; a window's context draws into the window.
    if (!context->memory) return nullptr;
    // Handle and reference change together: the handle is what the next call returns, the
    // reference keeps the bitmap alive after its deletion.
    HGDIOBJ previous = context->bitmap_handle;
    context->bitmap_handle = object;
    context->bitmap = found->bitmap;
    return previous;
  }
  if (found->font) {
    HGDIOBJ previous = context->font_handle;
    context->font_handle = object;
    context->font = found->font;
    return previous;
  }
  // Brushes: nothing here draws with a selected brush.
  return gdi.black_brush;
}

BOOL DeleteObject(HGDIOBJ object) {
  GdiSystem& gdi = Gdi();
  std::lock_guard lock(gdi.mutex);
  GdiObject* found = gdi.FindObject(object);
  if (!found) return FALSE;
  if (found->stock) return TRUE;
  // A context that still holds the object keeps it alive through its own reference; the
  // handle itself is gone at once.
  gdi.RemoveObject(object);
  return TRUE;
}

BOOL DeleteDC(HDC hdc) {
  GdiSystem& gdi = Gdi();
  std::lock_guard lock(gdi.mutex);
  std::shared_ptr<GdiContext> context = gdi.FindContext(hdc);
  if (!context || !context->memory) return FALSE;
  context.reset();  // so that its storage can be reused
  gdi.RemoveContext(hdc);
  return TRUE;
}

HGDIOBJ GetStockObject(int object) {
  if (object != BLACK_BRUSH) return nullptr;
  return Gdi().black_brush;
}

COLORREF SetBkColor(HDC hdc, COLORREF color) {
  GdiSystem& gdi = Gdi();
  std::lock_guard lock(gdi.mutex);
  std::shared_ptr<GdiContext> context = gdi.FindContext(hdc);
  if (!context) return 0xFFFFFFFFu;  // CLR_INVALID
  const COLORREF previous = context->bk_color;
  // Dropping the top byte keeps a stored color from ever equalling the failure value: 0xFF123456
  // is kept as 0x123456.
  context->bk_color = color & 0xFFFFFF;
  return previous;
}

COLORREF SetTextColor(HDC hdc, COLORREF color) {
  GdiSystem& gdi = Gdi();
  std::lock_guard lock(gdi.mutex);
  std::shared_ptr<GdiContext> context = gdi.FindContext(hdc);
  if (!context) return 0xFFFFFFFFu;  // CLR_INVALID
  const COLORREF previous = context->text_color;
  context->text_color = color & 0xFFFFFF;
  return previous;
}

int SetBkMode(HDC hdc, int mode) {
  // Since 0 is neither mode, it can report failure without being mistaken for a previous mode.
  if (mode != OPAQUE && mode != TRANSPARENT) return 0;
  GdiSystem& gdi = Gdi();
  std::lock_guard lock(gdi.mutex);
  std::shared_ptr<GdiContext> context = gdi.FindContext(hdc);
  if (!context) return 0;
  const int previous = context->bk_mode;
  context->bk_mode = mode;
  return previous;
}
