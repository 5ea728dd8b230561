#pragma once
// The BackBuffer and the two FrameDibs: made at start-up, released at the end.

struct App;

// Releases the BackBuffer and both FrameDibs under the composition mutex; afterwards the
// frames are unusable, so a later frame pass composes nothing.
void ReleaseSurfaces(App& app);
