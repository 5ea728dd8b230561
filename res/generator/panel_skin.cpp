/*
 * Draws the panel in its released state, then derives from it the strips that show indicator slots
 * lit. DrawPanelSkin paints the top bar, display, keys and lower panel, adds lettering and arrows,
 * and only then cuts the slots and crops the frames, so a strip holds the finished panel's own
 * pixels. One strip serves several places, which works only while the panel looks the same under
 * each of them. The coordinate tables and gradients are arranged for that, and GlowPlacesMatch
 * verifies it.
 */
#include "panel_skin.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "pixel_font.h"

namespace {

constexpr Color kBlack{0, 0, 0};
constexpr Color kLabel{240, 242, 246};
constexpr Color kGreyType{150, 152, 158};
constexpr Color kFrameLight{138, 140, 146};
constexpr Color kFrameDark{62, 64, 68};
constexpr Color kSeparator{92, 94, 100};
constexpr Color kSlot{30, 30, 34};
constexpr Color kSlotEdge{56, 56, 62};
constexpr Color kKeyFace{24, 24, 28};
constexpr Color kStripTop{216, 36, 30};
constexpr Color kStripBottom{122, 8, 8};
constexpr Color kDisplayBase{7, 7, 9};
constexpr Color kDisplayLine{15, 15, 19};

// Size of one frame; a strip holds two side by side, lit at x = 0 and released at x = 32.
constexpr int kGlowWidth = 32;
constexpr int kGlowHeight = 12;

// A key of the side columns and POWER: black where its indicator slot sits, a soft sheen
// towards its lower edge, and a bevelled grey rim.
constexpr int kKeyDarkRows = 20;

struct Label {
  const char* text;
  int x0, y0, x1, y1;  // inclusive ink box
};

constexpr Label kLabels[] = {
    {"NAVI", 93, 18, 122, 30},     {"SCREEN", 386, 18, 437, 30},   {"EJECT", 577, 18, 619, 30},
    {"BSM", 679, 18, 705, 30},     {"FM", 23, 86, 44, 99},         {"AM", 21, 161, 44, 173},
    {"CD", 24, 234, 45, 247},      {"AUX", 747, 87, 777, 99},      {"INFO", 746, 161, 780, 173},
    {"SETUP", 743, 235, 786, 247}, {"VOL", 86, 377, 116, 389},     {"SEEK", 224, 377, 260, 389},
    {"SCAN", 334, 377, 372, 389},  {"FOLDER", 432, 377, 491, 389}, {"FILE", 587, 372, 617, 384},
    {"MENU", 587, 391, 616, 398},  {"ENTER", 697, 377, 746, 389},  {"POWER", 27, 453, 77, 464},
};

struct Arrow {
  bool up;
  int x0, x1;  // on the bottom row's label line
};

// Pairs, down on the left and up on the right, around VOL, SEEK, FOLDER and the stacked FILE and
// MENU.
constexpr Arrow kArrows[] = {
    {false, 52, 60},   {true, 142, 150}, {false, 194, 201}, {true, 283, 291},
    {false, 411, 419}, {true, 504, 512}, {false, 553, 561}, {true, 643, 651},
};
constexpr int kArrowTop = 377;
constexpr int kArrowBottom = 389;

constexpr int kTopSeparators[] = {153, 251, 357, 469, 547, 646};
constexpr int kBottomSeparators[] = {172, 313, 392, 533, 673};
constexpr int kPresetSeparators[] = {201, 300, 400, 499, 599};
// One more centre than there are dividers; the digit loop in DrawLowerPanel runs over exactly
// these six.
constexpr int kPresetCentres[] = {151, 250, 349, 448, 547, 645};

// Side keys: left and right columns share the three rows.
constexpr int kKeyTops[] = {60, 135, 208};
// With the tops above, the keys cover rows 60 to 125, 135 to 200 and 208 to 273. The glow places
// sit 7 rows below each top, so a key and its places must move together.
constexpr int kKeyHeight = 66;
constexpr int kLeftKeyX0 = 5, kLeftKeyX1 = 67;
constexpr int kRightKeyX0 = 732, kRightKeyX1 = 794;
constexpr int kPowerKeyX0 = 7, kPowerKeyX1 = 96, kPowerKeyY0 = 424;
constexpr int kPowerKeyHeight = 51;

float Clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

void DrawKey(Image& image, int x0, int y0, int x1, int height) {
  RectF box = PixelBox(x0, y0, x1, y0 + height - 1);
  // The flat black part matters to the glow strips: on the key at 60, the frame covers rows 67 to
  // 78 and the face only starts to lighten at 80.
  FillRoundedRect(image, box, 8,
                  VerticalGradient(y0 + kKeyDarkRows, kBlack, y0 + height, kKeyFace));
  StrokeRoundedRect(image, box, 8, 1.6f,
                    VerticalGradient(y0, kFrameLight, y0 + height, kFrameDark));
  // A faint inner highlight under the top rim reads as a bevel.
  StrokePolyline(image, {{x0 + 9.0f, y0 + 2.5f}, {x1 - 8.0f, y0 + 2.5f}}, 1, Solid({48, 48, 54}));
}

// The recessed indicator slot that the press glow lights up, in the glow frame's coordinates.
RectF SlotBox(int resource) {
  // Strip 190 lies on the red band and has a narrower slot, set two rows lower, than the other
  // strips. Both slots are centred across the 32 pixel frame.
  if (resource == 190) return PixelBox(6, 7, 25, 9);
  return PixelBox(5, 5, 26, 7);
}

void DrawSlot(Image& image, PointF at, int resource, Color fill, Color edge) {
  RectF slot = SlotBox(resource);
  RectF placed{slot.left + at.x, slot.top + at.y, slot.right + at.x, slot.bottom + at.y};
  FillRoundedRect(image, placed, 1.5f, Solid(fill));
  // The lower lip catches light; the slot looks sunk into the face.
  StrokePolyline(
      image, {{placed.left + 2, placed.bottom + 0.5f}, {placed.right - 2, placed.bottom + 0.5f}}, 1,
      Solid(edge), 0.8f);
}

void DrawTopBar(Image& image) {
  // Both ends lie at y = -1, just above the picture, so the tab appears to hang from the top edge.
  // The gradient starts at row 30, which leaves the glow frames in rows 1 to 12 on plain black.
  Path tab{{28, -1}};
  AppendCubic(tab, {52, -1}, {50, 44}, {72, 44});
  tab.push_back({727, 44});
  AppendCubic(tab, {749, 44}, {747, -1}, {771, -1});
  FillPaths(image, {tab}, VerticalGradient(30, kBlack, 43, {26, 26, 30}));

  // The rim along the tab's lower edge: brightest in the middle, fading into the shoulders.
  Path rim(tab.begin(), tab.end());
  Shader rim_shader = [](int x, int) {
    // Distance from the middle column as a share of half the width. The darkest tone is reached at
    // t = 0.79, about 316 pixels out, shortly before the shoulders begin.
    float t = std::abs(x - 399.5f) / 400.0f;
    return Mix({150, 152, 158}, {64, 66, 70}, Clamp01(t * t * 1.6f));
  };
  StrokePolyline(image, rim, 2.0f, rim_shader);
  // A soft light spill under the rim.
  for (int y = 45; y <= 49; ++y) {
    for (int x = 72; x <= 727; ++x) {
      // Falls from 0.83 at y = 45 to 0.17 at y = 49; squaring it makes the opacity drop from about
      // 0.24 to 0.01, so the spill ends without a step.
      float fade = 1.0f - (y - 44) / 6.0f;
      image.Blend(x, y, {44, 44, 50}, 0.35f * fade * fade);
    }
  }

  for (int x : kTopSeparators) {
    // The half pixel centres a line of width 1 on one column; at whole coordinates it would
    // straddle two columns and look blurred.
    StrokePolyline(image, {{x + 0.5f, 17.5f}, {x + 0.5f, 30.5f}}, 1.0f,
                   VerticalGradient(17, {56, 58, 62}, 24, kSeparator));
  }

  // Version digits above the close box.
  DrawPixelText(image, "1.22", 779, 2, kGreyType);
  RectF close = PixelBox(779, 8, 791, 20);
  StrokeRoundedRect(image, close, 2.5f, 1.2f, Solid({128, 130, 136}));
  StrokePolyline(image, {{782.5f, 11.5f}, {788.5f, 17.5f}}, 1.3f, Solid({150, 152, 158}));
  StrokePolyline(image, {{788.5f, 11.5f}, {782.5f, 17.5f}}, 1.3f, Solid({150, 152, 158}));
}

void DrawDisplayWindow(Image& image) {
  RectF outer = PixelBox(81, 52, 718, 278);
  constexpr float kRadius = 12;
  // Glass: near black, faint scan lines, darker towards the rim, a hint of sheen at the top.
  for (int y = 52; y <= 278; ++y) {
    for (int x = 81; x <= 718; ++x) {
      PointF p{x + 0.5f, y + 0.5f};
      float d = RoundedRectDistance(p, outer, kRadius);
      // The distance is negative inside the window. The glass begins half a pixel in and is fully
      // opaque 1.5 pixels in, leaving the outermost edge to the rim strokes.
      float inside = Clamp01(-0.5f - d);
      if (inside <= 0) continue;
      Color c = (y % 2 == 1) ? kDisplayLine : kDisplayBase;
      // Stays 0 for the first 3 pixels from the edge and reaches 1 at 13, taking brightness from
      // 35 percent to full.
      float depth = Clamp01((-d - 3) / 10.0f);
      c = Scale(c, 0.35f + 0.65f * depth);
      // Strongest down to y = 56 and gone by y = 126; with both factors the tint never exceeds
      // 17.5 percent.
      float sheen = Clamp01(1.0f - (y - 56) / 70.0f) * 0.5f;
      c = Mix(c, {28, 28, 34}, sheen * 0.35f);
      image.Blend(x, y, c, inside);
    }
  }
  // A bevelled rim: light outer line, dark groove, thin inner highlight.
  StrokeRoundedRect(image, outer, kRadius, 1.4f,
                    VerticalGradient(52, {158, 160, 166}, 278, {70, 72, 76}));
  // Each inset is the sum of the stroke widths outside it, 1.4 and then 1.4 + 1.2, and the radius
  // shrinks by the same amount, so the three lines stay concentric and meet without gaps.
  StrokeRoundedRect(image, Inset(outer, 1.4f), kRadius - 1.4f, 1.2f, Solid({20, 20, 22}));
  StrokeRoundedRect(image, Inset(outer, 2.6f), kRadius - 2.6f, 1.0f,
                    VerticalGradient(52, {60, 62, 68}, 278, {34, 34, 38}));
}

void DrawLowerPanel(Image& image, const Font& font) {
  RectF frame = PixelBox(31, 286, 767, 417);
  // The gradient reaches black at y = 350 because the glow frames here start at 355 and need an
  // identical backdrop.
  FillRoundedRect(image, frame, 14, VerticalGradient(287, {18, 18, 21}, 350, kBlack));
  StrokeRoundedRect(image, frame, 14, 1.8f, VerticalGradient(286, kFrameLight, 417, kFrameDark));

  // The preset strip: a glossy red band with engraved dividers.
  RectF strip = PixelBox(85, 295, 714, 337);
  // Band and gloss vary only with y, so the six frames of strip 190 see the same red whatever
  // their x. Dividers and digits have to stay outside those frames.
  FillRoundedRect(image, strip, 5, VerticalGradient(295, kStripTop, 337, kStripBottom));
  for (int y = 296; y <= 315; ++y) {
    float t = 1.0f - (y - 296) / 20.0f;
    for (int x = 87; x <= 712; ++x) image.AddLight(x, y, {255, 200, 190}, 0.10f * t);
  }
  StrokePolyline(image, {{89, 295.5f}, {710, 295.5f}}, 1, Solid({250, 120, 110}), 0.7f);
  StrokePolyline(image, {{89, 337.5f}, {710, 337.5f}}, 1, Solid({70, 0, 0}), 0.8f);
  for (int x : kPresetSeparators) {
    StrokePolyline(image, {{x + 0.5f, 300}, {x + 0.5f, 333}}, 1, Solid({84, 4, 4}));
    // A lighter line one pixel to the right of the dark one makes the divider look cut into the
    // band.
    StrokePolyline(image, {{x + 1.5f, 300}, {x + 1.5f, 333}}, 1, Solid({236, 84, 74}), 0.6f);
  }
  for (int i = 0; i < 6; ++i) {
    float cx = kPresetCentres[i] + 0.5f;
    std::string digit(1, static_cast<char>('1' + i));
    font.Draw(image, digit, {cx - 12, 306, cx + 12, 321}, Fit::kContain, Solid(kLabel));
  }

  for (int x : kBottomSeparators) {
    Shader fade = [](int, int y) {
      // Full separator colour at y = 381, a quarter of the way to black halfway out, and black at
      // both ends, 350 and 412.
      float t = std::abs(y - 381.0f) / 31.0f;
      return Mix(kSeparator, kBlack, Clamp01(t * t));
    };
    StrokePolyline(image, {{x + 0.5f, 350}, {x + 0.5f, 412}}, 1, fade);
  }
}

Path ArrowPath(const Arrow& arrow) {
  RectF box = PixelBox(arrow.x0, kArrowTop, arrow.x1, kArrowBottom);
  float w = box.right - box.left;
  float h = box.bottom - box.top;
  float cx = (box.left + box.right) / 2;
  // An arrow 9 pixels wide gets a shaft of 3.6; the minimum of 3 keeps narrower ones from thinning
  // out.
  float shaft = std::max(3.0f, w * 0.4f);
  float head = h * 0.52f;
  // Drawn pointing down, flipped for up.
  Path down{{cx - shaft / 2, 0},
            {cx + shaft / 2, 0},
            {cx + shaft / 2, h - head},
            {box.right, h - head},
            {cx, h},
            {box.left, h - head},
            {cx - shaft / 2, h - head}};
  // Until here y runs from 0 at the tail to h at the tip, while x is already absolute. Measuring
  // from the bottom edge instead of the top mirrors the arrow within the same box.
  for (PointF& p : down) p.y = arrow.up ? box.bottom - p.y : box.top + p.y;
  return down;
}

std::vector<GlowStrip> GlowPlaces() {
  // Coordinates are the top left corners of whole frames, in panel pixels. Each list needs at
  // least one entry, since the first supplies the released picture, and a whole frame must fit
  // inside the panel at each place.
  std::vector<GlowStrip> glows(4);
  glows[0].resource = 190;
  glows[0].places = {{135, 290}, {233, 290}, {332, 290}, {432, 290}, {530, 290}, {629, 290}};
  glows[1].resource = 191;
  glows[1].places = {{131, 355}, {41, 355},  {632, 355}, {541, 355}, {182, 355},
                     {272, 355}, {398, 355}, {495, 355}, {337, 355}};
  glows[2].resource = 192;
  glows[2].places = {{745, 67}, {745, 142}, {745, 215}, {20, 215}, {20, 67}, {20, 142}};
  glows[3].resource = 194;
  glows[3].places = {{36, 431}, {674, 1}, {579, 1},   {89, 1},
                     {187, 1},  {287, 1}, {706, 355}, {492, 1}};
  return glows;
}

// The lit frame: the slot glows and its light spills softly over the released look, fading
// out before the frame's border so it blends into the panel around it.
Image LitGlow(const Image& released, int resource) {
  Image lit = released;
  RectF slot = SlotBox(resource);
  Color light = resource == 190 ? Color{255, 236, 220} : Color{236, 240, 250};
  Color core = resource == 190 ? Color{255, 250, 244} : Color{250, 252, 255};
  for (int y = 0; y < kGlowHeight; ++y) {
    for (int x = 0; x < kGlowWidth; ++x) {
      PointF p{x + 0.5f, y + 0.5f};
      float d = RoundedRectDistance(p, slot, 1.5f);
      float border = std::min({p.x, kGlowWidth - p.x, p.y, kGlowHeight - p.y});
      // Rises from the frame's edge to 1 three pixels in, forcing the bloom down to almost nothing
      // at the border; without it the lit frame would show as a rectangle.
      float window = Clamp01(border / 3.0f);
      // Distances inside the slot count as 0, so the bloom is full there; 3 pixels outside it is
      // down to about 0.28 before the window is applied.
      float bloom = std::exp(-std::max(d, 0.0f) * std::max(d, 0.0f) / 7.0f) * window;
      lit.AddLight(x, y, light, 0.75f * bloom);
      // Opaque from half a pixel inside the slot's edge and absent half a pixel outside, which
      // gives the core a smooth one pixel border.
      lit.Blend(x, y, core, Clamp01(0.5f - d));
    }
  }
  return lit;
}

}  // namespace

PanelSkin DrawPanelSkin(const Font& font) {
  PanelSkin skin;
  Image& image = skin.panel;
  DrawTopBar(image);
  DrawDisplayWindow(image);
  for (int top : kKeyTops) {
    DrawKey(image, kLeftKeyX0, top, kLeftKeyX1, kKeyHeight);
    DrawKey(image, kRightKeyX0, top, kRightKeyX1, kKeyHeight);
  }
  DrawKey(image, kPowerKeyX0, kPowerKeyY0, kPowerKeyX1, kPowerKeyHeight);
  DrawLowerPanel(image, font);

  for (const Label& label : kLabels) {
    font.Draw(image, label.text, PixelBox(label.x0, label.y0, label.x1, label.y1), Fit::kStretch,
              Solid(kLabel));
  }
  for (const Arrow& arrow : kArrows) FillPaths(image, {ArrowPath(arrow)}, Solid(kLabel));

  skin.glows = GlowPlaces();
  for (GlowStrip& glow : skin.glows) {
    // The slots have to be in the panel before the crop below, or the released frame would lack
    // its slot and differ from the panel.
    for (PointF at : glow.places) {
      bool on_red = glow.resource == 190;
      DrawSlot(image, at, glow.resource, on_red ? Color{96, 6, 6} : kSlot,
               on_red ? Color{236, 80, 70} : kSlotEdge);
    }
    PointF first = glow.places.front();
    Image released =
        image.Crop(static_cast<int>(first.x), static_cast<int>(first.y), kGlowWidth, kGlowHeight);
    glow.pixels.Paste(LitGlow(released, glow.resource), 0, 0);
    glow.pixels.Paste(released, kGlowWidth, 0);
  }
  return skin;
}

// Compares the released half of each strip with the panel at each place and stops at the first
// difference. The coordinates go to At without a bounds check, so the places must keep their
// frames within the panel.
bool GlowPlacesMatch(const PanelSkin& skin) {
  for (const GlowStrip& glow : skin.glows) {
    for (PointF at : glow.places) {
      for (int y = 0; y < kGlowHeight; ++y) {
        for (int x = 0; x < kGlowWidth; ++x) {
          const Color& a = glow.pixels.At(kGlowWidth + x, y);
          const Color& b = skin.panel.At(static_cast<int>(at.x) + x, static_cast<int>(at.y) + y);
          // Rounded as the 24-bit writer rounds, so only differences that would reach the files
          // count: 99.6 and 100.4 are equal, 100.4 and 100.6 are not.
          if (std::lround(a.r) != std::lround(b.r) || std::lround(a.g) != std::lround(b.g) ||
              std::lround(a.b) != std::lround(b.b)) {
            return false;
          }
        }
      }
    }
  }
  return true;
}
