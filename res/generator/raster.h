#pragma once
// Antialiased shapes: rounded rectangles from their distance field, and polygons (flattened
// curves) by exact horizontal coverage on sixteen sub-scanlines per pixel row.

#include <functional>
#include <vector>

#include "image.h"

struct PointF {
  float x = 0;
  float y = 0;
};

// A rectangle in continuous coordinates: pixel (x, y) covers [x, x + 1) x [y, y + 1).
struct RectF {
  float left = 0;
  float top = 0;
  float right = 0;
  float bottom = 0;
};

// The continuous rectangle covered by the inclusive pixel range x0..x1, y0..y1.
RectF PixelBox(int x0, int y0, int x1, int y1);
RectF Inset(RectF r, float amount);

// The colour of a shape at a pixel.
using Shader = std::function<Color(int x, int y)>;
Shader Solid(Color c);
// Runs from c0 at y0 to c1 at y1 (pixel centres), constant beyond both ends.
Shader VerticalGradient(float y0, Color c0, float y1, Color c1);

// Signed distance from p to the rounded rectangle's edge, negative inside.
float RoundedRectDistance(PointF p, RectF r, float radius);

void FillRoundedRect(Image& image, RectF r, float radius, const Shader& shader, float opacity = 1);
// A band of the given width just inside the rounded rectangle's edge.
void StrokeRoundedRect(Image& image, RectF r, float radius, float width, const Shader& shader,
                       float opacity = 1);

using Path = std::vector<PointF>;

// Appends a cubic curve from the path's last point through the control points to p3.
void AppendCubic(Path& path, PointF c1, PointF c2, PointF p3, int steps = 24);
// Appends an arc of a circle, angles in radians, y downwards.
void AppendArc(Path& path, PointF centre, float radius, float from, float to, int steps = 48);

// Fills closed paths with the even-odd rule (a path inside another cuts a hole).
void FillPaths(Image& image, const std::vector<Path>& paths, const Shader& shader,
               float opacity = 1);
// Draws an open polyline as a line of the given width with round joins.
void StrokePolyline(Image& image, const Path& path, float width, const Shader& shader,
                    float opacity = 1);
// Distance from p to the segment a-b.
float SegmentDistance(PointF p, PointF a, PointF b);

// Per-pixel coverage (0 to 1) of closed paths, for callers that combine it themselves.
std::vector<float> PathCoverage(int width, int height, const std::vector<Path>& paths);
