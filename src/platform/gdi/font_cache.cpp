// Faces by family name through fontconfig, opened with FreeType and kept; fonts as sized
// views of them.

#include "platform/gdi/font_cache.h"

#include <fontconfig/fontconfig.h>

#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cctype>
#include <cmath>

#include "platform/platform.h"
#include "platform/system.h"
#include "platform/text_encoding.h"

struct FontLibrary {
  FT_Library library = nullptr;
  FontLibrary() {
    if (FT_Init_FreeType(&library) != 0) library = nullptr;
  }
  ~FontLibrary() {
    if (library) FT_Done_FreeType(library);
  }
};

namespace {

constexpr int kDefaultCellHeight = 16;
constexpr const char* kDefaultFamily = "sans-serif";

// Families that a metric-compatible face stands in for when the family itself is absent, in
// case the fontconfig set-up does not alias them already.
struct Substitute {
  const char* family;
  const char* stand_in;
};
constexpr Substitute kSubstitutes[] = {
    {"arial", "Liberation Sans"},
    {"times new roman", "Liberation Serif"},
    {"courier new", "Liberation Mono"},
};

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

struct Match {
  std::string file;
  int index = 0;
  std::string family;
};

bool MatchFace(const std::string& family, int weight, bool italic, Match* match) {
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  // The platform's weights run from 100 to 900 (400 regular, 700 bold); fontconfig has its own
  // scale.
  FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(weight));
  FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* found = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  if (!found) return false;
  FcChar8* file = nullptr;
  FcChar8* found_family = nullptr;
  int index = 0;
  const bool ok = FcPatternGetString(found, FC_FILE, 0, &file) == FcResultMatch;
  if (ok) {
    match->file = reinterpret_cast<const char*>(file);
    if (FcPatternGetInteger(found, FC_INDEX, 0, &index) == FcResultMatch) match->index = index;
    if (FcPatternGetString(found, FC_FAMILY, 0, &found_family) == FcResultMatch) {
      match->family = reinterpret_cast<const char*>(found_family);
    }
  }
  FcPatternDestroy(found);
  return ok;
}

// The average character width that lfWidth asks for: the weighted average of the lowercase
// letters and the space, the figure the platform reports for Arial (about 904/2048 em with
// Liberation Sans). Wine takes the face's own OS/2 average field instead (1187/2048 em), so
// text with a width is 1.31 times narrower there; the skin's labels and clocks were laid out
// for the platform's figure, so we keep it.
double AverageWidthUnits(FT_Face face) {
  // Weights per thousand of the lowercase letters a to z, with 166 for the space.
  constexpr int kLetterWeights[26] = {64, 14, 27, 35, 100, 20, 14, 42, 63, 3,  6, 35, 20,
                                      56, 56, 17, 4,  49,  56, 71, 31, 10, 18, 3, 18, 2};
  constexpr int kSpaceWeight = 166;
  double total = 0;
  auto advance = [face](FT_ULong code) -> double {
    if (FT_Get_Char_Index(face, code) == 0) return -1;
    if (FT_Load_Char(face, code, FT_LOAD_NO_SCALE) != 0) return -1;
    return static_cast<double>(face->glyph->metrics.horiAdvance);
  };
  for (int i = 0; i < 26; ++i) {
    const double width = advance('a' + i);
    if (width < 0) total = -1;
    if (total < 0) break;
    total += kLetterWeights[i] * width;
  }
  const double space = advance(' ');
  if (total >= 0 && space >= 0) return (total + kSpaceWeight * space) / 1000.0;
  // A face without those letters: its own recorded average, else half an em.
  const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  if (os2 && os2->xAvgCharWidth > 0) return os2->xAvgCharWidth;
  return face->units_per_EM / 2.0;
}

}  // namespace

FontFace::~FontFace() {
  if (face) FT_Done_Face(face);
}

FontCache::FontCache() : library_(std::make_shared<FontLibrary>()) {}

FontCache::~FontCache() = default;

std::shared_ptr<FontFace> FontCache::Find(const std::string& family, int weight, bool italic) {
  std::lock_guard lock(mutex_);
  const auto key = std::make_tuple(Lower(family), weight, italic);
  auto it = faces_.find(key);
  if (it != faces_.end()) return it->second;
  std::shared_ptr<FontFace> face = Open(family.empty() ? kDefaultFamily : family, weight, italic);
  // Failures are kept too, so a missing face is not searched for again.
  faces_.emplace(key, face);
  return face;
}

std::shared_ptr<FontFace> FontCache::Open(const std::string& family, int weight, bool italic) {
  if (!library_->library) return nullptr;
  Match match;
  if (!MatchFace(family, weight, italic, &match)) return nullptr;
  const std::string wanted = Lower(family);
  if (Lower(match.family) != wanted) {
    for (const Substitute& substitute : kSubstitutes) {
      Match stand_in;
      if (wanted == substitute.family &&
          MatchFace(substitute.stand_in, weight, italic, &stand_in) &&
          Lower(stand_in.family) == Lower(substitute.stand_in)) {
        match = stand_in;
      }
    }
  }
  auto face = std::make_shared<FontFace>();
  face->library = library_;
  if (FT_New_Face(library_->library, match.file.c_str(), match.index, &face->face) != 0) {
    face->face = nullptr;
    return nullptr;
  }
  if (!FT_IS_SCALABLE(face->face)) return nullptr;
  face->family = face->face->family_name ? face->face->family_name : match.family;
  face->average_width_units = AverageWidthUnits(face->face);
  return face;
}

GdiFont FontCache::MakeFont(std::shared_ptr<FontFace> face, const LOGFONTW& log_font) {
  GdiFont font;
  font.log_font = log_font;
  const FT_Face ft = face->face;
  const double units_per_em = ft->units_per_EM;
  // The character cell: what the face reserves above and below the baseline.
  double cell_ascent = ft->ascender;
  double cell_units = ft->ascender - ft->descender;
  const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(ft, FT_SFNT_OS2));
  if (os2 && os2->usWinAscent + os2->usWinDescent > 0) {
    cell_ascent = os2->usWinAscent;
    cell_units = os2->usWinAscent + os2->usWinDescent;
  }
  // A positive height is the cell's, a negative one the em's; zero asks for the default.
  double y_ppem = 0;
  if (log_font.lfHeight > 0) {
    y_ppem = log_font.lfHeight * units_per_em / cell_units;
  } else if (log_font.lfHeight < 0) {
    y_ppem = -static_cast<double>(log_font.lfHeight);
  } else {
    y_ppem = kDefaultCellHeight * units_per_em / cell_units;
  }
  // A width stretches or narrows the face so its average character is that wide.
  double x_ppem = y_ppem;
  if (log_font.lfWidth > 0 && face->average_width_units > 0) {
    x_ppem = log_font.lfWidth * units_per_em / face->average_width_units;
  }
  font.x_ppem_26_6 = std::lround(x_ppem * 64);
  font.y_ppem_26_6 = std::lround(y_ppem * 64);
  font.line_height = log_font.lfHeight > 0
                         ? log_font.lfHeight
                         : static_cast<int>(std::lround(cell_units * y_ppem / units_per_em));
  font.ascent = static_cast<int>(std::lround(cell_ascent * y_ppem / units_per_em));
  font.face = std::move(face);
  return font;
}

std::shared_ptr<GdiFont> FontCache::DefaultFont() {
  {
    std::lock_guard lock(mutex_);
    if (default_font_) return default_font_;
  }
  std::shared_ptr<FontFace> face = Find(kDefaultFamily, 400, false);
  if (!face) return nullptr;
  LOGFONTW log_font{};
  log_font.lfHeight = kDefaultCellHeight;
  log_font.lfWeight = 400;
  auto font = std::make_shared<GdiFont>(MakeFont(std::move(face), log_font));
  std::lock_guard lock(mutex_);
  if (!default_font_) default_font_ = font;
  return default_font_;
}

HFONT CreateFontIndirectW(const LOGFONTW* log_font) {
  if (!log_font) return nullptr;
  const std::wstring_view family(
      log_font->lfFaceName,
      std::find(log_font->lfFaceName, log_font->lfFaceName + LF_FACESIZE, L'\0') -
          log_font->lfFaceName);
  const int weight = log_font->lfWeight == 0 ? 400 : std::clamp<int>(log_font->lfWeight, 1, 1000);
  GdiSystem& gdi = *Sys().gdi;
  std::shared_ptr<FontFace> face = gdi.fonts->Find(WideToUtf8(family), weight, log_font->lfItalic);
  if (!face) return nullptr;
  GdiFont made;
  {
    std::lock_guard font_lock(gdi.fonts->mutex());
    made = FontCache::MakeFont(std::move(face), *log_font);
  }
  std::lock_guard lock(gdi.mutex);
  GdiObject object;
  object.font = gdi.NewFont();
  *object.font = std::move(made);
  return gdi.AddObject(std::move(object));
}

std::string FontFamilyName(HFONT font) {
  GdiSystem& gdi = *Sys().gdi;
  std::lock_guard lock(gdi.mutex);
  GdiObject* found = gdi.FindObject(font);
  if (!found || !found->font || !found->font->face) return {};
  return found->font->face->family;
}
