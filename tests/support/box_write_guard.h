#pragma once
// The guard the program gives every real disk: the box's signature in its signature sector.

#include "app/link_state.h"
#include "link/box_signature.h"
#include "platform/devices/block_device.h"

inline WriteGuard BoxWriteGuard() { return {kSignatureSector, kSignaturePrefix}; }
