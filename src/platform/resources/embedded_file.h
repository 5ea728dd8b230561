#pragma once
// A file built into the executable (the resource folder's bitmaps, strings, icon, accelerators).

#include <cstddef>
#include <span>

struct EmbeddedFile {
  const char* name;  // path relative to the resource folder, e.g. "bitmaps/218.bmp"
  const unsigned char* data;
  std::size_t size;
};

// The program's own resource files; defined by the generated resource library.
std::span<const EmbeddedFile> PanelResourceFiles();
