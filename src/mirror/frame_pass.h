#pragma once
// Page rows into the page buffer; the end-of-frame row runs the frame pass.

#include <cstdint>

#include "app/lcd_page_buffer.h"
#include "app/mirror_mask.h"

struct App;

inline constexpr std::uint8_t kEndOfFrameRowId = 0x8E;

// Stores one 160-byte page row; row id 0x8E then runs the frame pass.
void StorePageRow(App& app, std::uint8_t row_id, const std::uint8_t* data);
// Expands changed bytes into the mask; after a change composes, sends 0x503 and resets the
// repaint counter.
void RunFramePass(App& app);

// The frame pass proper: every byte of the frame's pages that differs from its previous copy
// rewrites its eight mask cells and becomes the previous copy. True when any byte changed;
// `changed`, when given, gets the mask rows of the pages that changed.
bool UpdateMirrorMask(LcdPageBuffer& pages, MirrorMask& mask, MaskRows* changed = nullptr);
