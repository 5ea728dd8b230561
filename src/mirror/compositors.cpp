#include "mirror/compositors.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "app/app.h"
#include "mirror/frame_dib.h"

namespace {

// The background is copied in blocks of rows; then only the lit cells are painted, eight mask
// cells at a time through precomputed byte masks, so the per-pixel work has no branch on the
// mask and no division.
static_assert(std::endian::native == std::endian::little, "cell groups are read as words");

constexpr int kBytesPerPixel = 3;
constexpr int kGroupCells = 8;
constexpr int kFirstPanelRow = 14;  // the rows above are the panel's own top bar
constexpr int kPanelRowOffset = 3;  // mask row r starts at frame row 2r + 3
constexpr int kStripRowOffset = 13;

// For every pattern of lit cells in a group of eight (bit i = cell i), the frame bytes that
// the group paints: each cell owns `cell_bytes` bytes, of which the first `lit_bytes` take the
// colour.
template <int kWords>
using GroupMasks = std::array<std::array<std::uint64_t, kWords>, 256>;

template <int kWords>
constexpr GroupMasks<kWords> MakeGroupMasks(int cell_bytes, int lit_bytes) {
  GroupMasks<kWords> masks{};
  for (int pattern = 0; pattern < 256; ++pattern) {
    for (int byte = 0; byte < kWords * 8; ++byte) {
      const bool lit = ((pattern >> (byte / cell_bytes)) & 1) != 0;
      if (lit && byte % cell_bytes < lit_bytes) {
        masks[pattern][byte / 8] |= std::uint64_t{0xFF} << (byte % 8 * 8);
      }
    }
  }
  return masks;
}

// Full panel: a cell is two pixels wide (6 bytes); the dotted look paints the first only.
constexpr GroupMasks<6> kSolidMasks = MakeGroupMasks<6>(6, 6);
constexpr GroupMasks<6> kDottedMasks = MakeGroupMasks<6>(6, 3);
// Strip: a cell is one pixel.
constexpr GroupMasks<3> kStripMasks = MakeGroupMasks<3>(3, 3);

// The colour as stored (blue, green, red), and repeated over the 48 bytes of the widest group.
struct Colour {
  explicit Colour(COLORREF rgb) : bgr{GetBValue(rgb), GetGValue(rgb), GetRValue(rgb)} {
    std::uint8_t bytes[sizeof(words)];
    for (std::size_t i = 0, k = 0; i < sizeof(bytes); ++i, k = k == 2 ? 0 : k + 1) {
      bytes[i] = bgr[k];
    }
    std::memcpy(words, bytes, sizeof(words));
  }
  std::uint8_t bgr[3];
  std::uint64_t words[6];
};

// Bit i set when cell i of the eight is lit (non-zero).
inline unsigned LitPattern(std::uint64_t cells) {
  constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
  const std::uint64_t high_bits = (((cells & kLow7) + kLow7) | cells) & ~kLow7;
  return static_cast<unsigned>(((high_bits >> 7) * 0x0102040810204080ull) >> 56);
}

// Two words at a time where the group allows (the compiler's vector registers), else one.
using WordPair = std::uint64_t __attribute__((vector_size(16)));

template <int kWords>
inline void PaintGroup(std::uint8_t* bytes, const std::array<std::uint64_t, kWords>& masks,
                       const Colour& colour) {
  int w = 0;
  for (; w + 2 <= kWords; w += 2) {
    WordPair pair, mask, paint;
    std::memcpy(&pair, bytes + w * 8, 16);
    std::memcpy(&mask, &masks[w], 16);
    std::memcpy(&paint, &colour.words[w], 16);
    pair ^= (pair ^ paint) & mask;
    std::memcpy(bytes + w * 8, &pair, 16);
  }
  for (; w < kWords; ++w) {
    std::uint64_t word;
    std::memcpy(&word, bytes + w * 8, 8);
    word ^= (word ^ colour.words[w]) & masks[w];
    std::memcpy(bytes + w * 8, &word, 8);
  }
}

inline void PaintPixel(std::uint8_t* pixel, std::uint8_t cell, const Colour& colour) {
  const auto lit = static_cast<std::uint8_t>(0 - (cell != 0));
  for (int k = 0; k < kBytesPerPixel; ++k) {
    pixel[k] = static_cast<std::uint8_t>(pixel[k] ^ ((pixel[k] ^ colour.bgr[k]) & lit));
  }
}

inline std::uint64_t LoadCells(const std::uint8_t* cells) {
  std::uint64_t word;
  std::memcpy(&word, cells, 8);
  return word;
}

// Which mask rows have any lit cell: most rows of a real display have none.
struct LitRows {
  explicit LitRows(const MirrorMask& mask) {
    for (int r = 0; r < MirrorMask::kRows; ++r) {
      std::uint64_t any = 0;
      for (int c = 0; c < MirrorMask::kColumns; c += 8) any |= LoadCells(mask.cells[r] + c);
      lit[r] = any != 0;
    }
  }
  bool lit[MirrorMask::kRows];
};

// Paints one mask row into the frame rows it covers (either may be null: not painted), both
// from the same group masks.
void PaintPanelRows(const std::uint8_t* cells, int width, std::uint8_t* upper, std::uint8_t* lower,
                    PixelLook look, const Colour& colour) {
  const GroupMasks<6>& masks = look == PixelLook::kSolid ? kSolidMasks : kDottedMasks;
  constexpr int kCellBytes = 2 * kBytesPerPixel;
  const int whole_cells = std::min(width >> 1, MirrorMask::kColumns);
  const int grouped = whole_cells & ~(kGroupCells - 1);
  for (int c = 0; c < grouped; c += kGroupCells) {
    const std::uint64_t group = LoadCells(cells + c);
    if (group == 0) continue;
    const auto& group_masks = masks[LitPattern(group)];
    if (upper != nullptr) PaintGroup<6>(upper + c * kCellBytes, group_masks, colour);
    if (lower != nullptr) PaintGroup<6>(lower + c * kCellBytes, group_masks, colour);
  }
  for (std::uint8_t* row : {upper, lower}) {
    if (row == nullptr) continue;
    for (int c = grouped; c < whole_cells; ++c) {
      PaintPixel(row + c * kCellBytes, cells[c], colour);
      if (look == PixelLook::kSolid) {
        PaintPixel(row + c * kCellBytes + kBytesPerPixel, cells[c], colour);
      }
    }
    // An odd width ends in the left pixel of a cell, which both looks paint.
    if ((width & 1) != 0 && whole_cells < MirrorMask::kColumns) {
      PaintPixel(row + whole_cells * kCellBytes, cells[whole_cells], colour);
    }
  }
}

void PaintStripRow(const std::uint8_t* cells, int cell_count, std::uint8_t* row,
                   const Colour& colour) {
  const int grouped = cell_count & ~(kGroupCells - 1);
  for (int c = 0; c < grouped; c += kGroupCells) {
    const std::uint64_t group = LoadCells(cells + c);
    if (group == 0) continue;
    PaintGroup<3>(row + c * kBytesPerPixel, kStripMasks[LitPattern(group)], colour);
  }
  for (int c = grouped; c < cell_count; ++c) {
    PaintPixel(row + c * kBytesPerPixel, cells[c], colour);
  }
}

// Frame rows as the copies see them (y = 0 at the top) in bottom-up memory.
class FrameRows {
 public:
  FrameRows(const BITMAP& background, const BITMAP& composed)
      : source_(static_cast<const std::uint8_t*>(background.bmBits)),
        target_(static_cast<std::uint8_t*>(composed.bmBits)),
        height_(composed.bmHeight),
        stride_(composed.bmWidthBytes),
        row_bytes_(static_cast<std::size_t>(composed.bmWidth) * kBytesPerPixel) {}

  std::uint8_t* Row(int y) const { return target_ + Offset(y); }

  // Copies background rows first to end - 1 into the composed frame: one block when the rows
  // have no padding between them.
  void CopyRows(int first, int end) const {
    if (first >= end) return;
    if (static_cast<std::size_t>(stride_) == row_bytes_) {
      const std::ptrdiff_t offset = Offset(end - 1);  // the lowest address of the block
      std::memcpy(target_ + offset, source_ + offset, row_bytes_ * (end - first));
      return;
    }
    for (int y = first; y < end; ++y) std::memcpy(Row(y), source_ + Offset(y), row_bytes_);
  }

 private:
  std::ptrdiff_t Offset(int y) const {
    return static_cast<std::ptrdiff_t>(height_ - 1 - y) * stride_;
  }

  const std::uint8_t* source_;
  std::uint8_t* target_;
  int height_;
  std::ptrdiff_t stride_;
  std::size_t row_bytes_;
};

// Rows that may take lit cells are copied a few at a time, so that they are still in the
// cache when painted.
constexpr int kChunkRows = 8;

}  // namespace

bool ComposeFullPanelFrame(const MirrorMask& mask, const BITMAP& background, const BITMAP& composed,
                           PixelLook look, MaskRows rows) {
  if (!FramesUsable(background, composed)) return false;
  const int width = composed.bmWidth;
  const int height = composed.bmHeight;
  if (width <= 0) return true;
  const FrameRows frame(background, composed);
  const Colour colour(kPanelMirrorColour);
  // Frame rows from here on lie below the mask's last row.
  const int mask_end = std::max(kFirstPanelRow, std::min(height, 2 * MirrorMask::kRows + 3));
  // Mask row r covers frame rows 2r + 3 and 2r + 4. The dotted look paints the one where
  // height + 3 - y is even: the upper one for an even height.
  const bool paint_upper = look == PixelLook::kSolid || (height & 1) == 0;
  const bool paint_lower = look == PixelLook::kSolid || (height & 1) != 0;
  const LitRows lit_rows(mask);
  constexpr int kChunkMaskRows = kChunkRows / 2;
  // The mask rows with a frame row at or below the panel's top bar and above mask_end.
  const int first_row = std::max((kFirstPanelRow - kPanelRowOffset) >> 1, rows.first);
  const int end_row = std::min((mask_end - kPanelRowOffset + 1) >> 1, rows.end);
  for (int r = first_row; r < end_row; r += kChunkMaskRows) {
    const int chunk_end = std::min(r + kChunkMaskRows, end_row);
    const int first_y = std::max(kFirstPanelRow, 2 * r + kPanelRowOffset);
    const int end_y = std::min(mask_end, 2 * chunk_end + kPanelRowOffset);
    frame.CopyRows(first_y, end_y);
    for (int m = r; m < chunk_end; ++m) {
      const int upper_y = 2 * m + kPanelRowOffset;
      const int lower_y = upper_y + 1;
      if (upper_y >= end_y || !lit_rows.lit[m]) continue;
      std::uint8_t* upper = paint_upper && upper_y >= first_y ? frame.Row(upper_y) : nullptr;
      std::uint8_t* lower = paint_lower && lower_y < end_y ? frame.Row(lower_y) : nullptr;
      PaintPanelRows(mask.cells[m], width, upper, lower, look, colour);
    }
  }
  if (rows.first <= 0 && rows.end >= MirrorMask::kRows) frame.CopyRows(mask_end, height);
  return true;
}

bool ComposeStripFrame(const MirrorMask& mask, const BITMAP& background, const BITMAP& composed,
                       COLORREF colour_rgb, MaskRows rows) {
  if (!FramesUsable(background, composed)) return false;
  const int width = composed.bmWidth;
  const int height = composed.bmHeight;
  if (width <= 0) return true;
  const FrameRows frame(background, composed);
  const Colour colour(colour_rgb);
  // Only the top-left quarter of the frame shows the mask.
  const int mask_end = std::max(0, std::min(height / 2, MirrorMask::kRows) - kStripRowOffset);
  const int cell_count = std::min(width / 2, MirrorMask::kColumns);
  const int first_y = std::max(0, rows.first - kStripRowOffset);
  const int end_y = std::min(mask_end, rows.end - kStripRowOffset);
  for (int y = first_y; y < end_y; y += kChunkRows) {
    const int chunk_end = std::min(y + kChunkRows, end_y);
    frame.CopyRows(y, chunk_end);
    for (int row = y; row < chunk_end; ++row) {
      PaintStripRow(mask.cells[row + kStripRowOffset], cell_count, frame.Row(row), colour);
    }
  }
  if (rows.first <= 0 && rows.end >= MirrorMask::kRows) frame.CopyRows(mask_end, height);
  return true;
}

namespace {

// The rows to compose: only the changed ones when the composed frame holds a whole
// composition of this mode and look, else all of them (recorded as such from then on).
MaskRows RowsToCompose(App& app, std::uint8_t mode, int look, MaskRows changed) {
  FrameComposition& held = app.composition;
  const void* pixels = app.composed_frame.record.bmBits;
  if (held.pixels == pixels && held.display_mode == mode && held.look == look) return changed;
  held = FrameComposition{pixels, mode, look};
  return MaskRows{};
}

}  // namespace

bool ComposeFullPanel(App& app, MaskRows changed) {
  const int setting = app.settings.solid_pixels;
  const PixelLook look = setting == 1 ? PixelLook::kSolid : PixelLook::kDotted;
  const MaskRows rows = RowsToCompose(app, kFullPanelMode, setting, changed);
  return ComposeFullPanelFrame(app.mask, app.background_frame.record, app.composed_frame.record,
                               look, rows);
}

bool ComposeStrip(App& app, MaskRows changed) {
  const int setting = app.settings.strip_colour;
  const COLORREF colour = setting == 1 ? kBlueStripColour : kPanelMirrorColour;
  const MaskRows rows = RowsToCompose(app, kStripMode, setting, changed);
  return ComposeStripFrame(app.mask, app.background_frame.record, app.composed_frame.record, colour,
                           rows);
}
