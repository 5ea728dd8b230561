#pragma once
// What was written into a surface lately, so that drawing which would write the same pixels
// again can tell so and skip them: a copy of an unchanged source into an unchanged place, or
// the same text drawn over the same pixels. Every write through the layer that changes pixels
// is recorded here; a surface whose memory the app may write itself (a DIB section) is
// watched for writes, or compared where it cannot be watched.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/win_types.h"

// A copy into a surface, remembered in the destination.
struct CopyMemo {
  std::uint64_t source_id = 0;  // 0: nothing remembered
  std::uint64_t source_generation = 0;
  std::uint64_t generation = 0;  // the destination's, right after the copy
  std::uint64_t last_use = 0;
  RECT dest{};
  POINT source{};  // the top-left of the copied area in the source
  // A source written directly: its pixels as last copied, row after row, and, when it is
  // watched, its count of writes at that copy.
  std::vector<std::uint8_t> source_pixels;
  std::uint64_t source_writes = 0;
};

// Text drawn into a surface, remembered in it.
struct TextMemo {
  bool repeatable = false;       // drawing it again over its own result writes the same pixels
  std::uint64_t generation = 0;  // the surface's, right after the drawing
  std::wstring text;
  RECT rect{};
  RECT clip{};
  UINT format = 0;
  const void* face = nullptr;
  long x_ppem_26_6 = 0;
  long y_ppem_26_6 = 0;
  COLORREF text_color = 0;
  COLORREF bk_color = 0;
  int bk_mode = 0;
};

class SurfaceHistory {
 public:
  SurfaceHistory();
  // One per surface: a copy would share the surface's id while holding other pixels.
  SurfaceHistory(const SurfaceHistory&) = delete;
  SurfaceHistory& operator=(const SurfaceHistory&) = delete;
  SurfaceHistory(SurfaceHistory&&) = default;
  SurfaceHistory& operator=(SurfaceHistory&&) = default;

  // Unique among all surfaces the process ever had, so a remembered source is never mistaken
  // for a later surface at the same address.
  std::uint64_t id() const { return id_; }
  std::uint64_t generation() const { return generation_; }

  // Records pixels changed inside `area`; an empty area records nothing.
  void Changed(const RECT& area);
  // The area changed after `generation`; nothing when the record no longer reaches back that
  // far (then take everything as changed).
  std::optional<RECT> ChangedSince(std::uint64_t generation) const;
  // Whether nothing inside `area` changed after `generation`.
  bool UnchangedSince(std::uint64_t generation, const RECT& area) const;

  // The remembered copy from `source_id` at `source` to `dest`, or, when there is none, the
  // least recently used one emptied for it (source_id 0, its storage kept).
  CopyMemo& CopyFrom(std::uint64_t source_id, POINT source, const RECT& dest);
  TextMemo& text() { return text_; }

 private:
  static constexpr std::size_t kKeptChanges = 8;
  static constexpr std::size_t kKeptCopies = 6;

  std::uint64_t id_;
  std::uint64_t generation_ = 0;
  std::array<RECT, kKeptChanges> changes_{};  // change g at g % kKeptChanges
  std::uint64_t uses_ = 0;
  std::array<CopyMemo, kKeptCopies> copies_{};
  TextMemo text_;
};
