/*
 * Turns shapes into per-pixel coverage from 0 to 1 and blends a shader's colour with that coverage
 * times the opacity. Rounded rectangles and polylines derive coverage from a distance measured at
 * the pixel centre and visit pixels through ForPixelsNear. Closed paths get theirs from
 * PathCoverage, which scans the whole image area. Curves and arcs have to be flattened into path
 * points by AppendCubic and AppendArc before they are painted.
 */
#include "raster.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int kSubScanlines = 16;

float Clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

// Calls paint(x, y, coverage) for every pixel near r whose coverage is not zero.
template <typename CoverageAt, typename Paint>
void ForPixelsNear(const Image& image, RectF r, CoverageAt coverage_at, Paint paint) {
  // The extra pixel on each side catches the antialiased ramp, which reaches half a pixel past the
  // edge. Clamping to the image lets a shape hang over the border.
  int x0 = std::max(0, static_cast<int>(std::floor(r.left)) - 1);
  int y0 = std::max(0, static_cast<int>(std::floor(r.top)) - 1);
  int x1 = std::min(image.width() - 1, static_cast<int>(std::ceil(r.right)) + 1);
  int y1 = std::min(image.height() - 1, static_cast<int>(std::ceil(r.bottom)) + 1);
  for (int y = y0; y <= y1; ++y) {
    for (int x = x0; x <= x1; ++x) {
      float c = coverage_at(PointF{x + 0.5f, y + 0.5f});
      if (c > 0) paint(x, y, c);
    }
  }
}

}  // namespace

RectF PixelBox(int x0, int y0, int x1, int y1) {
  // The + 1 moves from the last inclusive pixel to its far edge: pixels 1 to 30 become 1 to 31, a
  // width of 30.
  return {static_cast<float>(x0), static_cast<float>(y0), static_cast<float>(x1 + 1),
          static_cast<float>(y1 + 1)};
}

RectF Inset(RectF r, float amount) {
  return {r.left + amount, r.top + amount, r.right - amount, r.bottom - amount};
}

Shader Solid(Color c) {
  return [c](int, int) { return c; };
}

Shader VerticalGradient(float y0, Color c0, float y1, Color c1) {
  // y0 and y1 must differ, as their difference is the divisor.
  return [=](int, int y) { return Mix(c0, c1, Clamp01((y + 0.5f - y0) / (y1 - y0))); };
}

float RoundedRectDistance(PointF p, RectF r, float radius) {
  float cx = (r.left + r.right) / 2;
  float cy = (r.top + r.bottom) / 2;
  // qx and qy tell how far p lies beyond the rectangle shrunk by radius. If both are positive, p
  // is in a corner and hypot rounds it; otherwise the larger one decides. For a 10 x 10 box at the
  // origin with radius 2, p = (5, 1) gives qx = -3, qy = 1 and a distance of 1 - 2 = -1.
  float qx = std::abs(p.x - cx) - ((r.right - r.left) / 2 - radius);
  float qy = std::abs(p.y - cy) - ((r.bottom - r.top) / 2 - radius);
  float outside = std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f));
  return outside + std::min(std::max(qx, qy), 0.0f) - radius;
}

void FillRoundedRect(Image& image, RectF r, float radius, const Shader& shader, float opacity) {
  // Coverage is a ramp one pixel wide: full at half a pixel inside the edge, 0.5 on it, zero at
  // half a pixel outside.
  ForPixelsNear(
      image, r, [&](PointF p) { return Clamp01(0.5f - RoundedRectDistance(p, r, radius)); },
      [&](int x, int y, float c) { image.Blend(x, y, shader(x, y), c * opacity); });
}

void StrokeRoundedRect(Image& image, RectF r, float radius, float width, const Shader& shader,
                       float opacity) {
  ForPixelsNear(
      image, r,
      [&](PointF p) {
        float d = RoundedRectDistance(p, r, radius);
        // Coverage of the full shape minus that of the shape shrunk by width leaves the band. With
        // width 1.4, d = -0.7 gives 1 - 0 = 1, while d = -2 gives 1 - 1 = 0.
        return Clamp01(0.5f - d) - Clamp01(0.5f - (d + width));
      },
      [&](int x, int y, float c) { image.Blend(x, y, shader(x, y), c * opacity); });
}

void AppendCubic(Path& path, PointF c1, PointF c2, PointF p3, int steps) {
  // The path must already hold a point, which is the curve's start; the loop begins at 1 so as not
  // to repeat it.
  PointF p0 = path.back();
  for (int i = 1; i <= steps; ++i) {
    float t = static_cast<float>(i) / steps;
    float u = 1 - t;
    float a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
    path.push_back(
        {a * p0.x + b * c1.x + c * c2.x + d * p3.x, a * p0.y + b * c1.y + c * c2.y + d * p3.y});
  }
}

void AppendArc(Path& path, PointF centre, float radius, float from, float to, int steps) {
  // Both ends are included, so steps + 1 points are added. On a path that already has points, a
  // straight edge joins the last one to the arc's start.
  for (int i = 0; i <= steps; ++i) {
    float a = from + (to - from) * i / steps;
    path.push_back({centre.x + radius * std::cos(a), centre.y + radius * std::sin(a)});
  }
}

std::vector<float> PathCoverage(int width, int height, const std::vector<Path>& paths) {
  std::vector<float> coverage(static_cast<size_t>(width) * height, 0.0f);
  std::vector<float> crossings;
  for (int y = 0; y < height; ++y) {
    float* row = &coverage[static_cast<size_t>(y) * width];
    for (int s = 0; s < kSubScanlines; ++s) {
      float yy = y + (s + 0.5f) / kSubScanlines;
      crossings.clear();
      for (const Path& path : paths) {
        for (size_t i = 0; i < path.size(); ++i) {
          PointF a = path[i];
          PointF b = path[(i + 1) % path.size()];
          // A point exactly on yy counts as above it, so a vertex shared by two edges is treated
          // the same way in both and the crossings come in pairs. Horizontal edges are skipped
          // here too, which keeps the division below from dividing by zero.
          if ((a.y <= yy) == (b.y <= yy)) continue;
          crossings.push_back(a.x + (yy - a.y) * (b.x - a.x) / (b.y - a.y));
        }
      }
      std::sort(crossings.begin(), crossings.end());
      // After sorting, the spans between crossings 0-1, 2-3 and so on are inside; the gaps between
      // them are the even-odd holes.
      for (size_t i = 0; i + 1 < crossings.size(); i += 2) {
        float from = std::clamp(crossings[i], 0.0f, static_cast<float>(width));
        float to = std::clamp(crossings[i + 1], 0.0f, static_cast<float>(width));
        for (int x = static_cast<int>(from); x < width && x < to; ++x) {
          // A span from 2.25 to 4.5 gives pixel 2 an overlap of 0.75, pixel 3 of 1 and pixel 4 of
          // 0.5, each then divided by 16.
          float overlap = std::min(to, x + 1.0f) - std::max(from, static_cast<float>(x));
          if (overlap > 0) row[x] += overlap / kSubScanlines;
        }
      }
    }
  }
  return coverage;
}

void FillPaths(Image& image, const std::vector<Path>& paths, const Shader& shader, float opacity) {
  std::vector<float> coverage = PathCoverage(image.width(), image.height(), paths);
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      float c = coverage[static_cast<size_t>(y) * image.width() + x];
      if (c > 0) image.Blend(x, y, shader(x, y), std::min(c, 1.0f) * opacity);
    }
  }
}

float SegmentDistance(PointF p, PointF a, PointF b) {
  float dx = b.x - a.x, dy = b.y - a.y;
  float length_sq = dx * dx + dy * dy;
  // Clamping t holds the nearest point between the ends. A segment of zero length uses t = 0, so
  // the distance is measured to a.
  float t = length_sq > 0 ? Clamp01(((p.x - a.x) * dx + (p.y - a.y) * dy) / length_sq) : 0;
  return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

void StrokePolyline(Image& image, const Path& path, float width, const Shader& shader,
                    float opacity) {
  // Starts inverted so that the first point sets all four sides. An empty path leaves it inverted,
  // and then no pixel is visited.
  RectF bounds{1e9f, 1e9f, -1e9f, -1e9f};
  for (PointF p : path) {
    bounds = {std::min(bounds.left, p.x), std::min(bounds.top, p.y), std::max(bounds.right, p.x),
              std::max(bounds.bottom, p.y)};
  }
  ForPixelsNear(
      image, Inset(bounds, -width),
      [&](PointF p) {
        // Taking the nearest segment, rather than blending segments one by one, paints each pixel
        // once, so translucent lines don't darken at the joins.
        float d = 1e9f;
        for (size_t i = 0; i + 1 < path.size(); ++i) {
          d = std::min(d, SegmentDistance(p, path[i], path[i + 1]));
        }
        return Clamp01(width / 2 + 0.5f - d);
      },
      [&](int x, int y, float c) { image.Blend(x, y, shader(x, y), c * opacity); });
}
