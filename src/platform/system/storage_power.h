#pragma once
// The storage card's power, which a test can cut (host::CutStoragePowerAfter): every change
// to the card first asks here whether it still reaches the card.

#include <cstdio>

// Takes up to `changes` of the changes the card still takes and returns how many it took:
// all of them while no cut is due, fewer once the cut comes, none after it.
int TakeStoragePower(int changes);

// A stream for writing the storage-card file open on `fd` with fopen's `mode`: fdopen's,
// except while a cut is due, when each byte counts as a change and those past the cut are
// dropped (reported as written).
std::FILE* OpenStorageStream(int fd, const char* mode);
