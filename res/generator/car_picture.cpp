/*
 * Paints the car back to front on an 800 by 480 white picture, with y growing downwards. Later
 * layers cover earlier ones: shadow, body, wheel wells and wheels, glass, then trim and the arrow.
 * Shapes are paths in absolute pixel coordinates, so the outlines, the wheel centres and the
 * shading bands inside DrawCarPicture depend on one another; moving one part means moving those
 * that touch it. Where shading must stay inside a shape, the shape's coverage serves as a mask.
 */
#include "car_picture.h"

#include <algorithm>
#include <cmath>

#include "raster.h"

namespace {

constexpr float kPi = 3.14159265f;
constexpr PointF kRearWheel{245, 330};
constexpr PointF kFrontWheel{575, 330};
constexpr float kTyreRadius = 44;
constexpr float kArchRadius = 52;
// The wheel centres' y plus the tyre radius, 330 + 44, so the shadow is centred where the tyres
// touch the ground.
constexpr float kGround = 374;

float Clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

float Radians(float degrees) { return degrees * kPi / 180; }

Path BodyOutline() {
  Path body{{130, 340}};
  AppendCubic(body, {118, 330}, {114, 305}, {118, 290});
  AppendCubic(body, {122, 268}, {130, 255}, {152, 249});
  AppendCubic(body, {182, 243}, {206, 240}, {232, 236});
  AppendCubic(body, {262, 214}, {286, 176}, {322, 168});
  AppendCubic(body, {372, 158}, {432, 158}, {472, 166});
  AppendCubic(body, {506, 176}, {530, 214}, {560, 232});
  AppendCubic(body, {612, 240}, {664, 246}, {690, 262});
  AppendCubic(body, {700, 272}, {705, 286}, {703, 300});
  AppendCubic(body, {702, 318}, {699, 332}, {688, 340});
  // The outline has run over the roof from rear to front and now returns along the underside, so
  // the front arch comes first and both arcs sweep from right to left. Swapping them or reversing
  // the angles would make the outline cross itself.
  AppendArc(body, kFrontWheel, kArchRadius, Radians(-6), Radians(-174));
  AppendArc(body, kRearWheel, kArchRadius, Radians(-6), Radians(-174));
  return body;
}

Path Greenhouse() {
  Path glass{{254, 232}};
  AppendCubic(glass, {278, 206}, {298, 184}, {328, 177});
  AppendCubic(glass, {372, 169}, {428, 169}, {466, 175});
  AppendCubic(glass, {494, 184}, {516, 210}, {540, 232});
  return glass;
}

void DrawWheel(Image& image, PointF centre) {
  auto disc = [&](float radius, const Shader& shader) {
    Path circle;
    AppendArc(circle, centre, radius, 0, 2 * kPi, 96);
    FillPaths(image, {circle}, shader);
  };
  disc(kTyreRadius, Solid({34, 34, 38}));
  disc(kTyreRadius - 5, Solid({24, 24, 27}));
  disc(29, VerticalGradient(centre.y - 29, {226, 228, 232}, centre.y + 29, {132, 136, 144}));
  // Five spokes' gaps, then the hub.
  for (int i = 0; i < 5; ++i) {
    // Starting at -90 degrees and adding half of the 72 degree step puts the first gap at -54,
    // leaving a spoke pointing straight up. Gaps reach from 10 to 24 pixels from the centre, clear
    // of the hub (7) and the rim's edge (29).
    float a = -kPi / 2 + i * 2 * kPi / 5 + kPi / 5;
    Path hole;
    AppendArc(hole, {centre.x + 17 * std::cos(a), centre.y + 17 * std::sin(a)}, 7, 0, 2 * kPi, 40);
    FillPaths(image, {hole}, Solid({46, 48, 54}));
  }
  disc(7, Solid({110, 114, 122}));
  disc(3, Solid({60, 62, 68}));
}

void DrawBackArrow(Image& image) {
  const PointF centre{62, 422};
  const float radius = 22;
  const Color grey{112, 114, 120};
  Path arc;
  AppendArc(arc, centre, radius, Radians(-150), Radians(150), 64);
  StrokePolyline(image, arc, 5, Solid(grey));
  // The head at the arc's upper end points back, anticlockwise.
  PointF end{centre.x + radius * std::cos(Radians(-150)),
             centre.y + radius * std::sin(Radians(-150))};
  // Offsets are taken from the arc's computed end, about (43, 411), so the head follows if the
  // centre or radius changes; a new start angle must be changed in both places.
  Path head{{end.x - 10, end.y - 2}, {end.x + 6, end.y - 10}, {end.x + 4, end.y + 9}};
  FillPaths(image, {head}, Solid(grey));
}

}  // namespace

Image DrawCarPicture() {
  Image image(800, 480, {255, 255, 255});

  // A soft contact shadow.
  for (int y = 340; y < 400; ++y) {
    for (int x = 80; x < 740; ++x) {
      float dx = (x + 0.5f - 410) / 330;
      float dy = (y + 0.5f - kGround) / 16;
      float d = dx * dx + dy * dy;
      // Opacity is 0.55 at the centre and falls to about 0.02 where d reaches 1, so the loop's
      // bounds leave no visible edge.
      image.Blend(x, y, {70, 72, 78}, 0.55f * std::exp(-d * 3.2f));
    }
  }

  Path body = BodyOutline();
  FillPaths(image, {body}, VerticalGradient(165, {222, 46, 40}, 345, {92, 6, 8}));
  // Shoulder highlight and the darker sill give the body its curvature.
  std::vector<float> inside = PathCoverage(image.width(), image.height(), {body});
  for (int y = 150; y < 350; ++y) {
    for (int x = 100; x < 720; ++x) {
      // Coverage weights both effects, so they fade with the body's soft edge and never tint the
      // white around it.
      float c = inside[static_cast<size_t>(y) * image.width() + x];
      if (c <= 0) continue;
      // A band centred on y = 252 that drops to about 0.37 seven pixels away; the sill below ramps
      // from 0 at y = 318 to 1 at 338.
      float shoulder = std::exp(-std::pow((y - 252.0f) / 7.0f, 2.0f));
      float sill = Clamp01((y - 318.0f) / 20.0f);
      image.AddLight(x, y, {255, 230, 225}, 0.55f * shoulder * c);
      image.Blend(x, y, {50, 4, 6}, 0.5f * sill * c);
    }
  }

  // Dark wheel wells under the arches, then the wheels in them.
  for (PointF centre : {kRearWheel, kFrontWheel}) {
    Path well;
    // Slightly smaller than the arch, 50.5 against 52, and carried 15 degrees below the wheel's
    // centre line on both sides.
    AppendArc(well, centre, kArchRadius - 1.5f, Radians(15), Radians(-195), 64);
    FillPaths(image, {well}, Solid({30, 30, 34}));
    DrawWheel(image, centre);
  }

  Path glass = Greenhouse();
  FillPaths(image, {glass}, VerticalGradient(172, {120, 136, 152}, 234, {34, 40, 50}));
  // A diagonal reflection across the glass.
  Path glare{{330, 234}, {392, 170}, {420, 170}, {358, 234}};
  std::vector<float> glass_cover = PathCoverage(image.width(), image.height(), {glass});
  std::vector<float> glare_cover = PathCoverage(image.width(), image.height(), {glare});
  for (size_t i = 0; i < glass_cover.size(); ++i) {
    // The smaller of the two coverages acts as their intersection, so the slanted band is cut off
    // at the glass. The index is split by 800, which must stay equal to the picture's width.
    float c = std::min(glass_cover[i], glare_cover[i]);
    if (c > 0)
      image.AddLight(static_cast<int>(i % 800), static_cast<int>(i / 800), {255, 255, 255},
                     0.25f * c);
  }
  // Pillar between the doors' windows.
  FillPaths(image, {{{392, 172}, {402, 172}, {400, 234}, {390, 234}}}, Solid({40, 10, 12}));

  // Door seams, handles and the lights.
  const Color seam{70, 8, 10};
  StrokePolyline(image, {{396, 238}, {397, 322}}, 1.4f, Solid(seam));
  StrokePolyline(image, {{256, 238}, {298, 322}}, 1.4f, Solid(seam));
  StrokePolyline(image, {{538, 238}, {522, 322}}, 1.4f, Solid(seam));
  for (float x : {352.0f, 490.0f}) {
    FillRoundedRect(image, {x, 254, x + 22, 259}, 2.5f, Solid({236, 226, 226}));
  }
  Path head_light{{664, 258}, {692, 266}, {699, 282}, {672, 276}};
  FillPaths(image, {head_light}, VerticalGradient(258, {255, 252, 236}, 282, {200, 200, 196}));
  Path tail_light{{122, 270}, {148, 262}, {150, 276}, {121, 282}};
  FillPaths(image, {tail_light}, Solid({150, 0, 10}));
  FillRoundedRect(image, {543, 226, 566, 240}, 4, Solid({120, 12, 14}));

  DrawBackArrow(image);
  return image;
}
