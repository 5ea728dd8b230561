#pragma once
// Font faces found with fontconfig and opened with FreeType, each once: the app creates and
// deletes a font on every redraw of its clock, so making a font must not search again.

#include <ft2build.h>
#include FT_FREETYPE_H

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "platform/gdi/gdi_system.h"

struct FontLibrary;

// A glyph rendered once at one size: the clock is redrawn with the same few characters over
// and over, and rendering them again would allocate inside FreeType every time.
struct RenderedGlyph {
  long advance_26_6 = 0;  // unhinted, in 26.6 pixels
  int left = 0;           // from the pen to the bitmap's left edge
  int top = 0;            // from the baseline up to the bitmap's top row
  int width = 0;
  int rows = 0;
  std::vector<std::uint8_t> coverage;  // 0 to 255, rows of `width`
};

struct FontFace {
  std::shared_ptr<FontLibrary> library;  // outlives every face opened with it
  FT_Face face = nullptr;
  std::string family;
  // Average character width in font units, as the classic definition weighs the lowercase
  // letters and the space; metric-compatible faces agree on it where their recorded
  // averages differ.
  double average_width_units = 0;
  // By x and y size in 26.6 pixels and character; used under the font cache's mutex.
  std::map<std::tuple<long, long, wchar_t>, RenderedGlyph> glyphs;
  ~FontFace();
};

class FontCache {
 public:
  FontCache();
  ~FontCache();
  FontCache(const FontCache&) = delete;
  FontCache& operator=(const FontCache&) = delete;

  // The face for a family name at a weight on the 100 to 900 scale; null when nothing can be
  // opened. Searches only the first time a name, weight and slant are asked for.
  std::shared_ptr<FontFace> Find(const std::string& family, int weight, bool italic);
  // A font sized as the record asks, on `face`.
  static GdiFont MakeFont(std::shared_ptr<FontFace> face, const LOGFONTW& log_font);
  // The font a context draws with until another is selected.
  std::shared_ptr<GdiFont> DefaultFont();

  // Held while FreeType is in use: faces are not safe to use from two threads at once.
  std::mutex& mutex() { return mutex_; }

 private:
  std::shared_ptr<FontFace> Open(const std::string& family, int weight, bool italic);

  std::mutex mutex_;
  std::shared_ptr<FontLibrary> library_;
  std::map<std::tuple<std::string, int, bool>, std::shared_ptr<FontFace>> faces_;
  std::shared_ptr<GdiFont> default_font_;
};
