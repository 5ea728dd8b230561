#pragma once
// The BackBuffer and the two FrameDibs: made at start-up, released at the end.

struct App;
struct FrameDib;

// The 800 x 480 screen-compatible bitmap in its own memory context.
void CreateBackBuffer(App& app);
// One 800 x 480 x 24 FrameDib with its context and BITMAP record; false when the record
// cannot be read.
bool CreateFrame(App& app, FrameDib& frame);

// Releases the BackBuffer and both FrameDibs under the composition mutex; afterwards the
// frames are unusable, so a later frame pass composes nothing.
void ReleaseSurfaces(App& app);
