/*
 * Paints each small picture of the skin into a new Image of fixed size and returns it, and builds
 * the two palettes for the 8-bit ones. Text goes through Font into pixel boxes, shapes come from
 * the raster functions, and the strip texture is computed pixel by pixel. Pictures with several
 * states stack their frames downwards, 14 rows apart. The drawing functions share only the colour
 * constants and helpers, so they can be called in any order.
 */
#include "small_bitmaps.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

namespace {

constexpr Color kGrey{150, 152, 158};
constexpr Color kBright{236, 238, 242};
constexpr Color kDim{78, 80, 84};
constexpr Color kRed{232, 40, 30};
constexpr Color kCyan{40, 208, 232};

float Clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

// Draws text in two colours: the words before the first space in `first`, the rest in `rest`.
void DrawTwoTone(Image& image, const Font& font, const std::string& text, RectF box, Color first,
                 Color rest) {
  // Works out the same placement that Draw will use, so that the colour boundary is known before
  // drawing.
  RectF placed = font.Place(text, box, Fit::kContain);
  RectF whole = font.InkPerEm(text);
  // Without a space, find returns npos and the head is the whole text; the split then falls past
  // the ink and everything is drawn in first.
  RectF head = font.InkPerEm(text.substr(0, text.find(' ')));
  float scale = (placed.right - placed.left) / (whole.right - whole.left);
  // scale is pixels per em. The extra 1.5 pixels put the boundary in the gap after the first word,
  // clear of its antialiased edge.
  float split = placed.left + (head.right - whole.left) * scale + 1.5f;
  font.Draw(image, text, box, Fit::kContain, [=](int x, int) { return x < split ? first : rest; });
}

// A circular arrow (the AUX source's loop symbol) of the given radius around centre.
void DrawLoopArrow(Image& image, PointF centre, float radius, Color color) {
  Path arc;
  // Since y runs downwards, growing angles turn clockwise on screen: the arc runs from the upper
  // left over the right side to the lower left, leaving the gap on the left.
  AppendArc(arc, centre, radius, -2.0f, 2.3f, 40);
  StrokePolyline(image, arc, 1.6f, Solid(color));
  // Arrowhead at the arc's end, pointing along the direction of travel.
  PointF tip{centre.x + radius * std::cos(2.3f), centre.y + radius * std::sin(2.3f)};
  float along = 2.3f + 1.5708f;  // the tangent in the arc's direction
  PointF dir{std::cos(along), std::sin(along)};
  PointF normal{-dir.y, dir.x};
  // The point lies 3.6 pixels ahead of the arc's end, and the base is 6.4 pixels wide across it.
  Path head{{tip.x + dir.x * 3.6f, tip.y + dir.y * 3.6f},
            {tip.x + normal.x * 3.2f, tip.y + normal.y * 3.2f},
            {tip.x - normal.x * 3.2f, tip.y - normal.y * 3.2f}};
  FillPaths(image, {head}, Solid(color));
}

}  // namespace

Image DrawUsbIndicator(const Font& font) {
  Image image(72, 28);
  DrawTwoTone(image, font, "USB AUDIO", PixelBox(1, 4, 70, 11), kGrey, kRed);
  DrawTwoTone(image, font, "USB NAVI", PixelBox(1, 18, 70, 25), kGrey, kCyan);
  return image;
}

Image DrawAuxIndicator(const Font& font) {
  Image image(52, 29);
  const Color colors[] = {kBright, kDim};
  for (int frame = 0; frame < 2; ++frame) {
    // Frame 0 is the bright state and starts at row 0; frame 1 is the dim one and starts at row
    // 14.
    int top = frame * 14;
    DrawLoopArrow(image, {10.5f, top + 8.0f}, 4.6f, colors[frame]);
    font.Draw(image, "AUX", PixelBox(19, top + 4, 50, top + 11), Fit::kContain,
              Solid(colors[frame]));
  }
  return image;  // row 28 stays black
}

Image DrawTimerLabels(const Font& font) {
  Image image(73, 42);
  const char* texts[] = {"TIMER 3", "TIMER 7", "TIMER OFF"};
  for (int frame = 0; frame < 3; ++frame) {
    int top = frame * 14;
    font.Draw(image, texts[frame], PixelBox(1, top + 3, 71, top + 10), Fit::kContain, Solid(kGrey));
  }
  return image;
}

Image DrawVersionLabel(const Font& font) {
  Image image(46, 10);
  font.Draw(image, "V1", PixelBox(1, 1, 13, 8), Fit::kContain, Solid(kGrey));
  font.Draw(image, "V2", PixelBox(16, 1, 28, 8), Fit::kContain, Solid(kGrey));
  font.Draw(image, "X", PixelBox(31, 1, 43, 8), Fit::kContain, Solid(kRed));
  return image;
}

Palette VersionLabelPalette() {
  // Black to grey and black to red, enough steps for smooth antialiasing.
  Palette palette;
  // Dividing by 127 gives the last entry of each half, 127 and 255, the factor 1 and so the full
  // colour.
  for (int i = 0; i < 128; ++i) {
    palette.colors[i] = Scale(kGrey, i / 127.0f);
    palette.colors[128 + i] = Scale(kRed, i / 127.0f);
  }
  return palette;
}

Image DrawStatusBox() {
  Image image(330, 106);
  RectF frame = PixelBox(1, 1, 328, 104);
  StrokeRoundedRect(image, frame, 10, 1.4f,
                    VerticalGradient(1, {150, 152, 158}, 104, {80, 82, 86}));
  return image;
}

Image DrawLaunchBanner(const Font& font) {
  Image image(632, 210);
  RectF placed = font.Draw(image, "Audio Launching", PixelBox(36, 60, 595, 149), Fit::kContain,
                           VerticalGradient(60, {255, 64, 48}, 149, {176, 12, 10}));
  // A faint line under the words, brightest in the middle.
  for (int x = 0; x < image.width(); ++x) {
    // t is 0 at the centre and reaches 1 at 300 pixels to either side, so the line fades from 0.8
    // to nothing at x = 15.5 and 615.5.
    float t = std::abs(x - 315.5f) / 300.0f;
    // The row follows the ink Draw actually placed, which can be lower than the box when the width
    // limits the size.
    image.Blend(x, static_cast<int>(placed.bottom) + 14, {200, 24, 16}, Clamp01(1 - t) * 0.8f);
  }
  return image;
}

Image DrawStripTexture() {
  Image image(800, 480);
  // A constant start value makes every run produce the same grain.
  uint32_t seed = 0x2545F491u;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      // Two families of diagonal threads, 6 px apart, over a near-black weave.
      float a = std::abs(std::fmod(static_cast<float>(x + y), 6.0f) - 3.0f);
      // x - y goes down to -479, and fmod would then return negative values. Adding 960 prevents
      // this, and as a multiple of 6 it doesn't shift the pattern.
      float b = std::abs(std::fmod(static_cast<float>(x - y + 960), 6.0f) - 3.0f);
      // Distances of 0, 1 and 2 from a thread's middle give 1, 0.5 and 0, so a thread is three
      // pixels across with softer sides. At crossings the brighter family wins.
      float thread = std::max(Clamp01(1.5f - a), Clamp01(1.5f - b) * 0.8f);
      seed = seed * 1664525u + 1013904223u;
      // Uses the top byte because the low bits of such a generator repeat after short periods. The
      // grain lies between -1.5 and 1.5, which keeps v between 6.5 and 22.5.
      float grain = ((seed >> 24) / 255.0f - 0.5f) * 3.0f;
      float v = 8 + 13 * thread + grain;
      image.At(x, y) = {v, v, v * 1.12f};
    }
  }
  return image;
}

Palette StripTexturePalette() {
  Palette palette;
  for (int i = 0; i < 256; ++i) {
    // Steps of a quarter reach 63.75, well above the brightest texture value, and give the dark
    // tones fine gradation. The 1.12 blue factor must match DrawStripTexture.
    float v = i * 0.25f;
    palette.colors[i] = {v, v, v * 1.12f};
  }
  return palette;
}

Image DrawIcon() {
  Image image(32, 32);
  RectF tile = PixelBox(1, 1, 30, 30);
  FillRoundedRect(image, tile, 6, VerticalGradient(1, {58, 58, 64}, 30, {14, 14, 16}));
  StrokeRoundedRect(image, tile, 6, 1, VerticalGradient(1, {150, 152, 158}, 30, {60, 62, 66}));
  // Level bars, as on the panel's display.
  const int heights[] = {8, 14, 19, 12, 16};
  for (int i = 0; i < 5; ++i) {
    // Bars are 3 pixels wide with a 1 pixel gap, starting at x = 6, 10, 14, 18 and 22. They share
    // bottom row 25; a height of 8 covers rows 17 to 25.
    int x = 6 + i * 4;
    FillRoundedRect(image, PixelBox(x, 25 - heights[i], x + 2, 25), 1,
                    VerticalGradient(25 - heights[i], {255, 70, 50}, 25, {170, 12, 8}));
  }
  return image;
}
