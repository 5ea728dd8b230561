// Loading resources from the selected set by number.

#include <SDL.h>

#include <algorithm>
#include <charconv>
#include <cstring>

#include "platform/gdi/gdi_system.h"
#include "platform/host.h"
#include "platform/platform.h"
#include "platform/resources/resource_system.h"
#include "platform/system.h"

namespace {

// Holds the selected set of embedded files and hands out its contents by number. SetResources
// parses strings and accelerator tables and registers icons at once, while a bitmap stays encoded
// until LoadBitmapW decodes it, anew on each call. Icon and accelerator handles are plain pointers
// to objects that the current set, or the retired list after a change, keeps alive, so callers do
// not own them. The maps are read and replaced under the resource mutex.
ResourceSystem& Resources() { return *Sys().resources; }

std::string_view AsText(std::span<const unsigned char> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The number of a resource named by number; -1 for a name given as a string, which this
// program's resources never use.
int ResourceNumber(LPCWSTR name) {
  // A number passed as a name is a pointer value that fits in 16 bits, so the result is 0 to
  // 65535.
  if (!IS_INTRESOURCE(name)) return -1;
  return static_cast<int>(reinterpret_cast<std::uintptr_t>(name));
}

// "icons/101.bmp" -> 101; -1 when the stem is not a number.
int IconNumber(std::string_view name) {
  // The name must start with "icons/", which SetResources checks before the call.
  name.remove_prefix(std::strlen("icons/"));
  int number = -1;
  auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), number);
  // The digits must run to the end or to a dot, so "101b.bmp" gives -1.
  if (error != std::errc() || (end != name.data() + name.size() && *end != '.')) return -1;
  return number;
}

// Decodes a BMP file (palette, 16-bit and 24-bit) into the screen's 32-bit layout.
bool DecodeBmp(std::span<const unsigned char> bytes, Surface* out) {
  SDL_RWops* stream = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
  if (!stream) return false;
  // The 1 makes SDL close the stream, also when loading fails, so it is not closed here.
  SDL_Surface* loaded = SDL_LoadBMP_RW(stream, 1);
  if (!loaded) return false;
  // ARGB8888 is stored B, G, R, A in memory on this little-endian machine, as the screen is.
  SDL_Surface* converted = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ARGB8888, 0);
  SDL_FreeSurface(loaded);
  if (!converted) return false;
  SDL_LockSurface(converted);
  out->Allocate(converted->w, converted->h, 32, false);
  for (int y = 0; y < converted->h; ++y) {
    // Rows are found by the pitch, since SDL may pad a row beyond its pixels.
    const auto* from = static_cast<const std::uint8_t*>(converted->pixels) +
                       static_cast<std::ptrdiff_t>(y) * converted->pitch;
    std::uint8_t* to = out->Row(y);
    for (int x = 0; x < converted->w; ++x) {
      to[4 * x] = from[4 * x];
      to[4 * x + 1] = from[4 * x + 1];
      to[4 * x + 2] = from[4 * x + 2];
      // The fourth byte is cleared instead of keeping the alpha that SDL fills in.
      to[4 * x + 3] = 0;
    }
  }
  SDL_UnlockSurface(converted);
  SDL_FreeSurface(converted);
  return true;
}

}  // namespace

namespace host {

void SetResources(std::span<const EmbeddedFile> files, std::set<int> missing_bitmaps) {
  ResourceSystem& resources = Resources();
  std::lock_guard lock(resources.mutex);
  // Has to come before the maps are cleared: they may hold the last reference, and handles already
  // given out would then point to freed objects.
  for (auto& [id, table] : resources.accelerators) resources.retired.push_back(table);
  for (auto& [id, icon] : resources.icons) resources.retired.push_back(icon);
  resources.files.clear();
  resources.strings.clear();
  resources.accelerators.clear();
  resources.icons.clear();
  resources.missing_bitmaps = std::move(missing_bitmaps);
  for (const EmbeddedFile& file : files) {
    const std::string name = file.name;
    const std::span<const unsigned char> bytes(file.data, file.size);
    // Only a view is stored, so the file's data must outlive the set. When a name comes twice, the
    // later file wins.
    resources.files[name] = bytes;
    if (name == "strings.txt") resources.strings = ParseStrings(AsText(bytes));
    if (name == "accelerators.txt") resources.accelerators = ParseAccelerators(AsText(bytes));
    if (name.starts_with("icons/")) {
      const int number = IconNumber(name);
      // The icon keeps just its number; its picture is not decoded here.
      if (number >= 0)
        resources.icons[number] = std::make_shared<IconResource>(IconResource{number});
    }
  }
}

}  // namespace host

HBITMAP LoadBitmapW(HINSTANCE, LPCWSTR name) {
  const int number = ResourceNumber(name);
  if (number < 0) return nullptr;
  std::span<const unsigned char> bytes;
  {
    ResourceSystem& resources = Resources();
    std::lock_guard lock(resources.mutex);
    // A number listed as missing fails even when its file is in the set.
    if (resources.missing_bitmaps.contains(number)) return nullptr;
    auto it = resources.files.find("bitmaps/" + std::to_string(number) + ".bmp");
    if (it == resources.files.end()) return nullptr;
    // The view is copied out so that the slow decoding runs without the lock. A change of set
    // meanwhile does not disturb it, as the map never owned the bytes.
    bytes = it->second;
  }
  Surface surface;
  if (!DecodeBmp(bytes, &surface)) return nullptr;
  return CreateBitmapFromSurface(std::move(surface));
}

int LoadStringW(HINSTANCE, UINT id, LPWSTR buffer, int buffer_chars) {
  if (!buffer || buffer_chars <= 0) return 0;
  ResourceSystem& resources = Resources();
  std::lock_guard lock(resources.mutex);
  auto it = resources.strings.find(id);
  // An unknown id gives an empty string and 0, the same result as a string that is empty.
  if (it == resources.strings.end()) {
    buffer[0] = L'\0';
    return 0;
  }
  // Truncated to the buffer, always terminated.
  const int count = std::min<int>(static_cast<int>(it->second.size()), buffer_chars - 1);
  std::copy_n(it->second.data(), count, buffer);
  buffer[count] = L'\0';
  return count;
}

HICON LoadIconW(HINSTANCE, LPCWSTR name) {
  const int number = ResourceNumber(name);
  ResourceSystem& resources = Resources();
  std::lock_guard lock(resources.mutex);
  auto it = resources.icons.find(number);
  if (it == resources.icons.end()) return nullptr;
  // Repeated loads give the same handle until the set changes.
  return reinterpret_cast<HICON>(it->second.get());
}

HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name) {
  // Only the system's arrow exists; the program has no cursors of its own.
  if (instance || name != IDC_ARROW) return nullptr;
  // No lock is needed: the arrow is a member that SetResources leaves alone, so its address stays
  // the same.
  return reinterpret_cast<HCURSOR>(&Resources().arrow_cursor);
}

HACCEL LoadAcceleratorsW(HINSTANCE, LPCWSTR table_name) {
  const int number = ResourceNumber(table_name);
  ResourceSystem& resources = Resources();
  std::lock_guard lock(resources.mutex);
  auto it = resources.accelerators.find(number);
  if (it == resources.accelerators.end()) return nullptr;
  // The pointer is to the whole table, which later goes to the retired list, so the handle works
  // after a change of set.
  return reinterpret_cast<HACCEL>(it->second.get());
}
