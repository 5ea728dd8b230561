#include "mirror/frame_pass.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "app/app.h"
#include "app/messages.h"
#include "mirror/compositors.h"

namespace {

constexpr int kMaskRowsPerPage = 8;  // a page byte holds eight rows' cells, one per bit

}  // namespace

void StorePageRow(App& app, std::uint8_t row_id, const std::uint8_t* data) {
  const int slot = row_id & 0x0F;
  const int half = row_id >= LcdPageBuffer::kFirstRightRowId ? LcdPageBuffer::kRowBytes : 0;
  std::memcpy(&app.pages.current[slot][half], data, LcdPageBuffer::kRowBytes);
  if (row_id == kEndOfFrameRowId) RunFramePass(app);
}

bool UpdateMirrorMask(LcdPageBuffer& pages, MirrorMask& mask, MaskRows* changed_rows) {
  constexpr int kFirst = LcdPageBuffer::kFirstFrameByte;
  constexpr int kCount = LcdPageBuffer::kLastFrameByte - kFirst + 1;
  bool changed = false;
  MaskRows rows{MirrorMask::kRows, 0};
  for (int page = 0; page < LcdPageBuffer::kFramePages; ++page) {
    std::uint8_t* current = pages.current[page];
    std::uint8_t* previous = pages.previous[page];
    // A still page, by far the common case, costs one block comparison.
    if (std::memcmp(current + kFirst, previous + kFirst, kCount) == 0) continue;
    for (int c = kFirst; c < kFirst + kCount; ++c) {
      const std::uint8_t value = current[c];
      if (value == previous[c]) continue;
      for (int bit = 0; bit < 8; ++bit) {
        // 0x00 - 1 is 0xFF: a set bit lights its cell.
        mask.cells[page * kMaskRowsPerPage + bit][c] =
            static_cast<std::uint8_t>(0 - ((value >> bit) & 1));
      }
      previous[c] = value;
      changed = true;
      rows.first = std::min(rows.first, page * kMaskRowsPerPage);
      rows.end = (page + 1) * kMaskRowsPerPage;
    }
  }
  if (changed_rows != nullptr) *changed_rows = rows;
  return changed;
}

void RunFramePass(App& app) {
  {
    // Held for the pass and the composition only: the UI thread takes it while handling
    // the message sent below, and this thread waits for that handling.
    std::lock_guard<std::mutex> lock(app.composition_mutex);
    MaskRows changed;
    if (!UpdateMirrorMask(app.pages, app.mask, &changed)) return;
    if (app.panel.display_mode == kFullPanelMode) {
      ComposeFullPanel(app, changed);
    } else {
      ComposeStrip(app, changed);
    }
  }
  SendMessageW(app.main_window, kFrameReadyMessage, 0, 0);
  app.poll.repaint_counter = 0;
}
