// The records whose documented sizes are those of the 32-bit platform have them there: the
// app fills them field by field and passes sizeof, so a field out of place shows up here.

#include "app/link_state.h"
#include "platform/platform.h"

namespace {
constexpr bool kPointersAre32Bit = sizeof(void*) == 4;
}  // namespace

static_assert(!kPointersAre32Bit || sizeof(SectorRequest) == 28, "SG_REQ is 28 bytes");
static_assert(!kPointersAre32Bit || sizeof(BITMAP) == 24, "BITMAP is 24 bytes");
static_assert(!kPointersAre32Bit || sizeof(SHELLEXECUTEINFO) == 60, "SHELLEXECUTEINFO is 60 bytes");
