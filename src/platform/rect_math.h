#pragma once
// Rectangle arithmetic for the layer's damage tracking. Rectangles are half-open: right and
// bottom are outside. Any rectangle without area counts as empty.

#include <algorithm>

#include "platform/win_types.h"

inline bool IsEmptyRect(const RECT& r) { return r.left >= r.right || r.top >= r.bottom; }

inline RECT IntersectionOf(const RECT& a, const RECT& b) {
  const RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
               std::min(a.bottom, b.bottom)};
  return IsEmptyRect(r) ? RECT{} : r;
}

// The smallest rectangle holding both; an empty one adds nothing.
inline RECT UnionOf(const RECT& a, const RECT& b) {
  if (IsEmptyRect(a)) return IsEmptyRect(b) ? RECT{} : b;
  if (IsEmptyRect(b)) return a;
  return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
              std::max(a.bottom, b.bottom)};
}

// Whether `inner` lies wholly inside `outer`; an empty `inner` lies inside anything.
inline bool ContainsRect(const RECT& outer, const RECT& inner) {
  if (IsEmptyRect(inner)) return true;
  return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
         inner.bottom <= outer.bottom;
}

inline RECT OffsetOf(const RECT& r, LONG dx, LONG dy) {
  return RECT{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
}

inline bool SameRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
