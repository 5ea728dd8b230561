#pragma once
// The mask drawn into the composed frame: at double size in the panel, or in the strip.
// Callers hold the app's composition mutex.

struct App;

bool ComposeFullPanel(App& app);
bool ComposeStrip(App& app);
