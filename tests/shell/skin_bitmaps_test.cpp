// The committed skin: file formats, the panel's labels against the touch areas they name, and
// the press glows against the panel under them.

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "support/case_names.h"

namespace {

// Decodes the skin's bitmaps with SDL and checks their pixels against tables of expected sizes,
// label boxes, glow positions, colours and dark areas. Picture gives the tests 32-bit pixels
// whatever the file's depth, so the depth itself is read separately from the file's header. The
// panel picture is decoded once and shared by the label and glow tests, while the others open the
// file named in their case. Pixel access has no bounds check, so a test must first see that the
// picture loaded, and the coordinates in the tables must lie inside it.
std::filesystem::path ResourceDir() {
  return std::filesystem::path(PANEL_TEST_DATA_DIR) / ".." / ".." / "res";
}

// Channels are held as int so that differences can go below zero and sums over many pixels do not
// wrap at 255.
struct Rgb {
  int r, g, b;
};

struct Rect {
  int x0, y0, x1, y1;  // inclusive
};

// A bitmap file decoded by SDL into 32-bit pixels, addressed top-down.
class Picture {
 public:
  // A file that cannot be loaded or converted leaves the surface null. Callers have to check ok()
  // first, because the size and pixel accessors dereference it.
  explicit Picture(const std::string& relative_path) {
    std::string path = (ResourceDir() / relative_path).string();
    SDL_Surface* loaded = SDL_LoadBMP(path.c_str());
    if (!loaded) return;
    // The conversion makes a new surface, so the loaded one still has to be freed here, whether or
    // not the conversion worked.
    surface_.reset(SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ARGB8888, 0));
    SDL_FreeSurface(loaded);
  }
  bool ok() const { return surface_ != nullptr; }
  int width() const { return surface_->w; }
  int height() const { return surface_->h; }
  Rgb At(int x, int y) const {
    // The pitch counts bytes and may exceed four times the width, so the row is found with byte
    // arithmetic before the pointer is turned into 32-bit pixels.
    auto* row = static_cast<const uint8_t*>(surface_->pixels) + y * surface_->pitch;
    uint32_t v = reinterpret_cast<const uint32_t*>(row)[x];
    // ARGB8888 keeps alpha in the top byte: 0xFF102030 gives red 16, green 32 and blue 48.
    return {static_cast<int>((v >> 16) & 0xFF), static_cast<int>((v >> 8) & 0xFF),
            static_cast<int>(v & 0xFF)};
  }

 private:
  // SDL surfaces must go back through SDL_FreeSurface, not delete.
  struct Free {
    void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
  };
  std::unique_ptr<SDL_Surface, Free> surface_;
};

// biBitCount as stored in the file's BITMAPINFOHEADER.
int FileBitCount(const std::string& relative_path) {
  std::ifstream file(ResourceDir() / relative_path, std::ios::binary);
  // The 14-byte file header is followed by the info header, whose bit count lies 14 bytes in. That
  // puts it at bytes 28 and 29, so 30 bytes are just enough.
  char header[30] = {};
  file.read(header, sizeof header);
  // A missing file or one shorter than 30 bytes ends here; -1 equals none of the expected depths.
  if (!file) return -1;
  // The value is little-endian, so 24 is stored as 0x18, 0x00. The casts stop a byte of 0x80 or
  // more from being sign-extended where char is signed.
  return static_cast<uint8_t>(header[28]) | (static_cast<uint8_t>(header[29]) << 8);
}

// Integer brightness with weights 3, 6 and 1 out of 10: white stays 255, while pure green at 255
// gives 153.
int Luma(Rgb c) { return (c.r * 3 + c.g * 6 + c.b) / 10; }

// Decoded on the first call and kept until the process ends. A failed load is kept too, so each
// test using it asserts ok() itself.
const Picture& Panel() {
  static const Picture panel("bitmaps/218.bmp");
  return panel;
}

// --- Formats -------------------------------------------------------------------------------

struct FormatCase {
  // The path also gives the case its name, through CaseNameFrom.
  const char* path;
  int width, height, bits;
};

class SkinFormatTest : public testing::TestWithParam<FormatCase> {};

TEST_P(SkinFormatTest, HasItsSizeAndDepth) {
  const FormatCase& c = GetParam();
  Picture picture(c.path);
  ASSERT_TRUE(picture.ok()) << SDL_GetError();
  EXPECT_EQ(picture.width(), c.width);
  EXPECT_EQ(picture.height(), c.height);
  // Taken from the file, because the decoded picture has 32 bits per pixel for each of these
  // files.
  EXPECT_EQ(FileBitCount(c.path), c.bits);
}

INSTANTIATE_TEST_SUITE_P(
    Files, SkinFormatTest,
    testing::Values(
        FormatCase{"bitmaps/218.bmp", 800, 480, 24}, FormatCase{"bitmaps/216.bmp", 800, 480, 8},
        FormatCase{"bitmaps/191.bmp", 64, 12, 24}, FormatCase{"bitmaps/190.bmp", 64, 12, 24},
        FormatCase{"bitmaps/192.bmp", 64, 12, 24}, FormatCase{"bitmaps/194.bmp", 64, 12, 24},
        FormatCase{"bitmaps/212.bmp", 72, 28, 24}, FormatCase{"bitmaps/211.bmp", 52, 29, 24},
        FormatCase{"bitmaps/210.bmp", 73, 42, 24}, FormatCase{"bitmaps/213.bmp", 800, 480, 24},
        FormatCase{"bitmaps/214.bmp", 46, 10, 8}, FormatCase{"bitmaps/217.bmp", 330, 106, 24},
        FormatCase{"bitmaps/189.bmp", 632, 210, 16}, FormatCase{"icons/101.bmp", 32, 32, 24}),
    [](const testing::TestParamInfo<FormatCase>& info) { return CaseNameFrom(info.param.path); });

// --- Panel labels --------------------------------------------------------------------------

enum class Ink { kWhite, kGrey };

struct LabelCase {
  const char* name;
  Rect box;           // where the layout puts the label's ink
  // Bounds the ink found, in addition to the box. For a word standing between two buttons it is
  // the joined area of both.
  Rect touch;         // the touch area the label names (a pair's two areas together)
  // When set, the left and right edges of the box are outer limits only, and the ink need not
  // reach them.
  bool centred_only;  // the layout gives only the centre across
  Ink ink;
};

// White ink needs all three channels at 160 or more, so a strongly coloured pixel does not count.
// Grey ink needs just one channel at 100 or more, so white pixels pass as grey too.
bool IsInk(Rgb c, Ink ink) {
  if (ink == Ink::kWhite) return std::min({c.r, c.g, c.b}) >= 160;
  return std::max({c.r, c.g, c.b}) >= 100;
}

class PanelLabelTest : public testing::TestWithParam<LabelCase> {};

TEST_P(PanelLabelTest, InkFillsItsBoxInsideItsTouchArea) {
  const LabelCase& c = GetParam();
  const Picture& panel = Panel();
  ASSERT_TRUE(panel.ok());
  // The search reaches five pixels beyond the box so that ink spilling over an edge is seen and
  // fails the limits below. Ink further out goes unnoticed.
  constexpr int kSearch = 5;
  // An inverted, empty rectangle: the first ink pixel replaces all four edges, and x1 stays at -1
  // if there is none.
  Rect ink{1000, 1000, -1, -1};
  // The edges are inclusive and clamped to the 800 by 480 panel. For the close box, whose top is
  // 2, the search starts at row 0 instead of -3.
  for (int y = std::max(0, c.box.y0 - kSearch); y <= std::min(479, c.box.y1 + kSearch); ++y) {
    for (int x = std::max(0, c.box.x0 - kSearch); x <= std::min(799, c.box.x1 + kSearch); ++x) {
      if (!IsInk(panel.At(x, y), c.ink)) continue;
      ink = {std::min(ink.x0, x), std::min(ink.y0, y), std::max(ink.x1, x), std::max(ink.y1, y)};
    }
  }
  ASSERT_GE(ink.x1, 0) << "no ink near " << c.name;
  // Inside the box, one pixel of antialiasing allowed.
  EXPECT_GE(ink.x0, c.box.x0 - 1);
  // Together with the check further down, this holds each edge within one pixel of the box, except
  // across for labels that are only centred.
  EXPECT_LE(ink.x1, c.box.x1 + 1);
  EXPECT_GE(ink.y0, c.box.y0 - 1);
  EXPECT_LE(ink.y1, c.box.y1 + 1);
  // And filling it.
  EXPECT_LE(ink.y0, c.box.y0 + 1);
  EXPECT_GE(ink.y1, c.box.y1 - 1);
  if (c.centred_only) {
    // The sum of the two edges is twice the centre, so a difference of 2 allows the centre to be
    // one pixel off. For preset 1 the box sums to 144 + 158 = 302, and ink from 148 to 153 sums to
    // 301 and passes.
    EXPECT_NEAR(ink.x0 + ink.x1, c.box.x0 + c.box.x1, 2);
  } else {
    EXPECT_LE(ink.x0, c.box.x0 + 1);
    EXPECT_GE(ink.x1, c.box.x1 - 1);
  }
  // Checked separately from the box, so a box in the table that strays outside its touch area
  // cannot hide a misplaced label.
  EXPECT_GE(ink.x0, c.touch.x0);
  EXPECT_LE(ink.x1, c.touch.x1);
  EXPECT_GE(ink.y0, c.touch.y0);
  EXPECT_LE(ink.y1, c.touch.y1);
}

// The areas of a pair do not meet: volume down ends at column 99 and volume up starts at 101,
// leaving column 100 to neither.
constexpr Rect kVolDown{16, 361, 99, 419}, kVolUp{101, 361, 169, 419};
constexpr Rect kSeekDown{171, 361, 239, 419}, kSeekUp{241, 361, 311, 419};
constexpr Rect kFolderDown{391, 361, 459, 419}, kFolderUp{461, 361, 530, 419};
constexpr Rect kFileDown{532, 361, 599, 419}, kFileUp{601, 361, 670, 419};

// The smallest rectangle around both, including the gap between them: the two volume areas join to
// columns 16 to 169.
constexpr Rect Join(Rect a, Rect b) {
  return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

// A 15 by 15 box around the given centre column, so 151 gives columns 144 to 158. Digits differ in
// width, which is why these cases are checked as centred only, while their height must still fill
// the box.
constexpr Rect Digit(int centre) { return {centre - 7, 306, centre + 7, 320}; }

INSTANTIATE_TEST_SUITE_P(
    Panel, PanelLabelTest,
    testing::Values(
        LabelCase{"NAVI", {93, 18, 122, 30}, {51, 1, 149, 49}, false, Ink::kWhite},
        LabelCase{"SCREEN", {386, 18, 437, 30}, {351, 1, 449, 49}, false, Ink::kWhite},
        LabelCase{"EJECT", {577, 18, 619, 30}, {546, 1, 644, 49}, false, Ink::kWhite},
        LabelCase{"BSM", {679, 18, 705, 30}, {651, 1, 739, 49}, false, Ink::kWhite},
        LabelCase{"close box", {779, 2, 791, 20}, {771, 0, 799, 29}, false, Ink::kGrey},
        LabelCase{"FM", {23, 86, 44, 99}, {1, 71, 79, 131}, false, Ink::kWhite},
        LabelCase{"AM", {21, 161, 44, 173}, {1, 133, 79, 214}, false, Ink::kWhite},
        LabelCase{"CD", {24, 234, 45, 247}, {1, 216, 79, 291}, false, Ink::kWhite},
        LabelCase{"AUX", {747, 87, 777, 99}, {721, 71, 799, 131}, false, Ink::kWhite},
        LabelCase{"INFO", {746, 161, 780, 173}, {721, 133, 799, 214}, false, Ink::kWhite},
        LabelCase{"SETUP", {743, 235, 786, 247}, {721, 216, 799, 291}, false, Ink::kWhite},
        LabelCase{"preset 1", Digit(151), {121, 296, 199, 344}, true, Ink::kWhite},
        LabelCase{"preset 2", Digit(250), {201, 296, 299, 344}, true, Ink::kWhite},
        LabelCase{"preset 3", Digit(349), {301, 296, 399, 344}, true, Ink::kWhite},
        LabelCase{"preset 4", Digit(448), {401, 296, 499, 344}, true, Ink::kWhite},
        LabelCase{"preset 5", Digit(547), {501, 296, 599, 344}, true, Ink::kWhite},
        LabelCase{"preset 6", Digit(645), {601, 296, 699, 344}, true, Ink::kWhite},
        LabelCase{"VOL down", {52, 377, 60, 389}, kVolDown, false, Ink::kWhite},
        LabelCase{"VOL", {86, 377, 116, 389}, Join(kVolDown, kVolUp), false, Ink::kWhite},
        LabelCase{"VOL up", {142, 377, 150, 389}, kVolUp, false, Ink::kWhite},
        LabelCase{"SEEK down", {194, 377, 201, 389}, kSeekDown, false, Ink::kWhite},
        LabelCase{"SEEK", {224, 377, 260, 389}, Join(kSeekDown, kSeekUp), false, Ink::kWhite},
        LabelCase{"SEEK up", {283, 377, 291, 389}, kSeekUp, false, Ink::kWhite},
        LabelCase{"SCAN", {334, 377, 372, 389}, {313, 361, 389, 419}, false, Ink::kWhite},
        LabelCase{"FOLDER down", {411, 377, 419, 389}, kFolderDown, false, Ink::kWhite},
        LabelCase{"FOLDER", {432, 377, 491, 389}, Join(kFolderDown, kFolderUp), false, Ink::kWhite},
        LabelCase{"FOLDER up", {504, 377, 512, 389}, kFolderUp, false, Ink::kWhite},
        LabelCase{"FILE down", {553, 377, 561, 389}, kFileDown, false, Ink::kWhite},
        LabelCase{"FILE", {587, 372, 617, 384}, Join(kFileDown, kFileUp), false, Ink::kWhite},
        LabelCase{"MENU", {587, 391, 616, 398}, Join(kFileDown, kFileUp), false, Ink::kWhite},
        LabelCase{"FILE up", {643, 377, 651, 389}, kFileUp, false, Ink::kWhite},
        LabelCase{"ENTER", {697, 377, 746, 389}, {672, 361, 779, 419}, false, Ink::kWhite},
        LabelCase{"POWER", {27, 453, 77, 464}, {0, 431, 119, 479}, false, Ink::kWhite}),
    [](const testing::TestParamInfo<LabelCase>& info) {
      std::string name = info.param.name;
      // GoogleTest does not accept spaces in test names, so "close box" becomes "close_box".
      std::replace(name.begin(), name.end(), ' ', '_');
      return name;
    });

// --- Press glows ---------------------------------------------------------------------------

struct GlowCase {
  // Number of the strip's bitmap file. Several buttons share one strip, so the number alone does
  // not identify a case.
  int strip;
  int x, y;  // where the glow is drawn on the panel
};

class GlowTest : public testing::TestWithParam<GlowCase> {};

TEST_P(GlowTest, ReleasedFrameIsThePanelAndPressedFrameLightsIt) {
  const GlowCase& c = GetParam();
  // The strip holds two 32 by 12 frames side by side: pressed at columns 0 to 31, released at
  // columns 32 to 63.
  Picture strip("bitmaps/" + std::to_string(c.strip) + ".bmp");
  ASSERT_TRUE(strip.ok());
  ASSERT_TRUE(Panel().ok());
  int pressed_light = 0, released_light = 0, brightest = 0;
  for (int y = 0; y < 12; ++y) {
    for (int x = 0; x < 32; ++x) {
      Rgb released = strip.At(32 + x, y);
      Rgb shown = Panel().At(c.x + x, c.y + y);
      // The match must be exact in each channel. As strip 190 serves all six presets, the panel
      // has to look identical at six places, and a change to the panel there means changing the
      // strip as well.
      ASSERT_EQ(released.r, shown.r) << "at " << x << "," << y;
      ASSERT_EQ(released.g, shown.g) << "at " << x << "," << y;
      ASSERT_EQ(released.b, shown.b) << "at " << x << "," << y;
      Rgb pressed = strip.At(x, y);
      // Summed over the whole frame, because single pixels near the border may hardly differ
      // between the two frames.
      pressed_light += Luma(pressed);
      released_light += Luma(released);
      brightest = std::max(brightest, Luma(pressed));
      // The glow fades out at the frame's border, so it blends into the panel around it.
      if (x == 0 || x == 31 || y == 0 || y == 11) {
        // Applies to the outermost ring of pixels; inside it the glow may be as strong as it
        // likes.
        EXPECT_LE(std::abs(Luma(pressed) - Luma(released)), 24) << "at " << x << "," << y;
      }
    }
  }
  // At least one pixel must be nearly white, which a faint but even brightening would not reach.
  EXPECT_GE(brightest, 220);
  // A frame has 32 x 12 = 384 pixels, so the total must rise by more than 11520, an average of
  // over 30 per pixel.
  EXPECT_GT(pressed_light, released_light + 32 * 12 * 30);
}

INSTANTIATE_TEST_SUITE_P(
    Buttons, GlowTest,
    testing::Values(GlowCase{194, 36, 431}, GlowCase{190, 135, 290}, GlowCase{190, 233, 290},
                    GlowCase{190, 332, 290}, GlowCase{190, 432, 290}, GlowCase{190, 530, 290},
                    GlowCase{190, 629, 290}, GlowCase{191, 131, 355}, GlowCase{191, 41, 355},
                    GlowCase{191, 632, 355}, GlowCase{191, 541, 355}, GlowCase{191, 182, 355},
                    GlowCase{191, 272, 355}, GlowCase{191, 398, 355}, GlowCase{191, 495, 355},
                    GlowCase{191, 337, 355}, GlowCase{192, 745, 67}, GlowCase{192, 745, 142},
                    GlowCase{192, 745, 215}, GlowCase{192, 20, 215}, GlowCase{192, 20, 67},
                    GlowCase{192, 20, 142}, GlowCase{194, 674, 1}, GlowCase{194, 579, 1},
                    GlowCase{194, 89, 1}, GlowCase{194, 187, 1}, GlowCase{194, 287, 1},
                    GlowCase{194, 706, 355}, GlowCase{194, 492, 1}),
    [](const testing::TestParamInfo<GlowCase>& info) {
      // The position keeps the names of cases sharing a strip apart, as in "Strip190At135_290".
      return "Strip" + std::to_string(info.param.strip) + "At" + std::to_string(info.param.x) +
             "_" + std::to_string(info.param.y);
    });

// --- Colours of the small pictures and dark backgrounds ------------------------------------

enum class Hue { kGrey, kRed, kCyan };

// The limits leave room for antialiased edges. Grey compares neighbouring channels only: (120,
// 110, 100) passes with two differences of 10, although red and blue are 20 apart.
bool HasHue(Rgb c, Hue hue) {
  switch (hue) {
    case Hue::kGrey:
      return c.r >= 100 && std::abs(c.r - c.g) < 16 && std::abs(c.g - c.b) < 16;
    case Hue::kRed:
      return c.r >= 150 && c.g < 90 && c.b < 90;
    case Hue::kCyan:
      return c.r < 100 && c.g >= 150 && c.b >= 150;
  }
  // Reached only by a value outside the enum, since each enumerator returns above.
  return false;
}

struct HueCase {
  const char* name;
  const char* path;
  // Must lie inside the picture, with its last row and column included.
  Rect area;
  Hue hue;
};

class HueTest : public testing::TestWithParam<HueCase> {};

TEST_P(HueTest, AreaShowsItsColour) {
  const HueCase& c = GetParam();
  Picture picture(c.path);
  ASSERT_TRUE(picture.ok());
  int matches = 0;
  for (int y = c.area.y0; y <= c.area.y1; ++y) {
    // The bool adds 1 for a matching pixel and 0 for any other.
    for (int x = c.area.x0; x <= c.area.x1; ++x) matches += HasHue(picture.At(x, y), c.hue);
  }
  // Eight pixels are enough because lettering covers a small part of its area. This proves that
  // the colour is present, not that the word is drawn correctly.
  EXPECT_GE(matches, 8) << c.name;
}

// The areas follow the frames stacked in each file. Bitmap 210 has 42 rows, three frames of 14;
// bitmap 212 has 28 rows, two frames of 14; bitmap 214 has its versions side by side, 15 columns
// each.
INSTANTIATE_TEST_SUITE_P(
    Pictures, HueTest,
    testing::Values(HueCase{"UsbWordOfAudio", "bitmaps/212.bmp", {0, 0, 24, 13}, Hue::kGrey},
                    HueCase{"AudioWord", "bitmaps/212.bmp", {34, 0, 71, 13}, Hue::kRed},
                    HueCase{"UsbWordOfNavi", "bitmaps/212.bmp", {0, 14, 30, 27}, Hue::kGrey},
                    HueCase{"NaviWord", "bitmaps/212.bmp", {40, 14, 71, 27}, Hue::kCyan},
                    HueCase{"TimerThree", "bitmaps/210.bmp", {0, 0, 72, 13}, Hue::kGrey},
                    HueCase{"TimerSeven", "bitmaps/210.bmp", {0, 14, 72, 27}, Hue::kGrey},
                    HueCase{"TimerOff", "bitmaps/210.bmp", {0, 28, 72, 41}, Hue::kGrey},
                    HueCase{"VersionOne", "bitmaps/214.bmp", {0, 0, 14, 9}, Hue::kGrey},
                    HueCase{"VersionTwo", "bitmaps/214.bmp", {15, 0, 29, 9}, Hue::kGrey},
                    HueCase{"VersionUnknown", "bitmaps/214.bmp", {30, 0, 44, 9}, Hue::kRed},
                    HueCase{"LaunchBanner", "bitmaps/189.bmp", {0, 0, 631, 209}, Hue::kRed},
                    HueCase{"StatusBoxFrame", "bitmaps/217.bmp", {0, 0, 329, 4}, Hue::kGrey}),
    [](const testing::TestParamInfo<HueCase>& info) { return std::string(info.param.name); });

struct DarkCase {
  const char* name;
  const char* path;
  Rect area;
  // Highest value allowed in any channel; 0 demands pure black.
  int max_channel;
};

class DarkAreaTest : public testing::TestWithParam<DarkCase> {};

// Areas that other pictures or the mirrored display are drawn over must stay dark.
TEST_P(DarkAreaTest, StaysDark) {
  const DarkCase& c = GetParam();
  Picture picture(c.path);
  ASSERT_TRUE(picture.ok());
  for (int y = c.area.y0; y <= c.area.y1; ++y) {
    for (int x = c.area.x0; x <= c.area.x1; ++x) {
      Rgb p = picture.At(x, y);
      // Testing the largest channel catches a saturated colour that an average would let through.
      // The first pixel over the limit ends the case and is reported with its position.
      ASSERT_LE(std::max({p.r, p.g, p.b}), c.max_channel) << c.name << " at " << x << "," << y;
    }
  }
}

// Bitmap 211 is 29 rows high, but its two frames of 14 rows fill only rows 0 to 27; the row left
// over, 28, must be black.
INSTANTIATE_TEST_SUITE_P(
    Pictures, DarkAreaTest,
    testing::Values(DarkCase{"DisplayWindow", "bitmaps/218.bmp", {90, 60, 709, 270}, 40},
                    DarkCase{"AuxIndicatorCell", "bitmaps/218.bmp", {176, 16, 227, 29}, 8},
                    DarkCase{"UsbIndicatorCell", "bitmaps/218.bmp", {269, 16, 340, 29}, 8},
                    DarkCase{"VersionLabelPlace", "bitmaps/218.bmp", {780, 470, 794, 479}, 8},
                    DarkCase{"DateLine", "bitmaps/218.bmp", {240, 447, 558, 477}, 8},
                    DarkCase{"StripBackground", "bitmaps/216.bmp", {0, 0, 319, 109}, 60},
                    DarkCase{"StatusBoxInside", "bitmaps/217.bmp", {5, 5, 324, 100}, 8},
                    DarkCase{"AuxIndicatorLastRow", "bitmaps/211.bmp", {0, 28, 51, 28}, 0}),
    [](const testing::TestParamInfo<DarkCase>& info) { return std::string(info.param.name); });

TEST(AuxIndicatorTest, FirstFrameIsBrighterThanSecond) {
  Picture picture("bitmaps/211.bmp");
  ASSERT_TRUE(picture.ok());
  int bright = 0, dim = 0;
  // The frames are stacked: rows 0 to 13 are the first, and adding 14 gives the same pixel in the
  // second.
  for (int y = 0; y < 14; ++y) {
    for (int x = 0; x < 52; ++x) {
      bright += Luma(picture.At(x, y));
      dim += Luma(picture.At(x, y + 14));
    }
  }
  EXPECT_GT(bright, dim * 2);
  // An entirely black second frame would pass the check above, so it has to show something as
  // well.
  EXPECT_GT(dim, 0);
}

}  // namespace
