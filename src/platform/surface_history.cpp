/*
 * Numbers each recorded change of a surface and keeps the areas of the latest ones in a ring, so a
 * caller holding an older generation can learn what was written since. The same object hands out
 * slots for remembered copies, reusing the least recently used one.
 */
#include "platform/surface_history.h"

#include <algorithm>
#include <atomic>

#include "platform/rect_math.h"

namespace {

std::uint64_t NewSurfaceId() {
  // Shared by every platform in the process: ids must never repeat while a memo may hold one.
  static std::atomic<std::uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

bool SamePoint(POINT a, POINT b) { return a.x == b.x && a.y == b.y; }

}  // namespace

SurfaceHistory::SurfaceHistory() : id_(NewSurfaceId()) {}

void SurfaceHistory::Changed(const RECT& area) {
  if (IsEmptyRect(area)) return;
  ++generation_;
  changes_[generation_ % kKeptChanges] = area;
}

std::optional<RECT> SurfaceHistory::ChangedSince(std::uint64_t generation) const {
  // With 8 changes kept and generation_ at 10, asking since 2 joins changes 3 to 10, one per slot.
  // Since 1 would also need change 2, whose slot change 10 has taken.
  if (generation > generation_ || generation_ - generation > kKeptChanges) return std::nullopt;
  RECT changed{};
  for (std::uint64_t g = generation + 1; g <= generation_; ++g) {
    changed = UnionOf(changed, changes_[g % kKeptChanges]);
  }
  return changed;
}

bool SurfaceHistory::UnchangedSince(std::uint64_t generation, const RECT& area) const {
  const std::optional<RECT> changed = ChangedSince(generation);
  return changed && IsEmptyRect(IntersectionOf(*changed, area));
}

CopyMemo& SurfaceHistory::CopyFrom(std::uint64_t source_id, POINT source, const RECT& dest) {
  ++uses_;
  for (CopyMemo& memo : copies_) {
    if (memo.source_id == source_id && SamePoint(memo.source, source) &&
        SameRect(memo.dest, dest)) {
      memo.last_use = uses_;
      return memo;
    }
  }
  CopyMemo& oldest = *std::min_element(
      copies_.begin(), copies_.end(),
      [](const CopyMemo& a, const CopyMemo& b) { return a.last_use < b.last_use; });
  // Surface ids start at 1, so 0 matches no surface. The generations and source_pixels still hold
  // the evicted copy's values.
  oldest.source_id = 0;
  oldest.source = source;
  oldest.dest = dest;
  oldest.last_use = uses_;
  return oldest;
}
