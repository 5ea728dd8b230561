#pragma once
// SDL key codes to the platform's virtual keys.

// The virtual key of an SDL key code; 0 for keys the panel has no use for.
int VirtualKeyFromSdl(int sdl_key);
