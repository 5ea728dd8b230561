#pragma once
// PNG files of 0x00RRGGBB pixels, rows top-down, written and read with libpng.

#include <cstdint>
#include <string>
#include <vector>

bool WritePng(const std::string& path, int width, int height, const std::uint32_t* pixels);
// Any PNG that libpng can expand to 8-bit RGB; alpha is dropped.
bool ReadPng(const std::string& path, int* width, int* height, std::vector<std::uint32_t>* pixels);
