#pragma once
// A fresh platform per test, with a storage card in a temporary folder, and helpers to read
// and write the pixels of bitmaps directly.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/gdi/gdi_system.h"
#include "platform/host.h"
#include "platform/platform.h"
#include "platform/system.h"

class GdiFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    root_ = std::filesystem::temp_directory_path() /
            (std::string("panel-") + info->test_suite_name() + "-" + info->name() + "-" +
             std::to_string(::getpid()));
    std::string name = root_.filename().string();
    std::replace(name.begin(), name.end(), '/', '_');
    root_ = root_.parent_path() / name;
    std::filesystem::remove_all(root_);
    storage_card_ = root_ / "card";
    std::filesystem::create_directories(storage_card_);
    host::Options options;
    options.virtual_clock = true;
    options.storage_card_root = storage_card_.string();
    options.instance_namespace = "gdi-test-" + std::to_string(::getpid());
    platform_ = std::make_unique<host::Platform>(options);
  }
  void TearDown() override {
    platform_.reset();
    std::filesystem::remove_all(root_);
  }

  // The pixels behind a bitmap handle (compatible bitmaps have no pointer of their own).
  static Surface& SurfaceOf(HBITMAP bitmap) {
    GdiSystem& gdi = *Sys().gdi;
    std::lock_guard lock(gdi.mutex);
    GdiObject* object = gdi.FindObject(bitmap);
    EXPECT_TRUE(object && object->bitmap);
    return object->bitmap->surface;
  }
  // 0x00RRGGBB of image pixel (x, y), y = 0 the top row, whatever the layout.
  static std::uint32_t PixelOf(HBITMAP bitmap, int x, int y) {
    const Surface& surface = SurfaceOf(bitmap);
    const std::uint8_t* p = surface.Row(y) + x * (surface.bits_per_pixel / 8);
    return p[0] | (p[1] << 8) | (static_cast<std::uint32_t>(p[2]) << 16);
  }
  // Writes as drawing through the layer does, recording the change.
  static void SetPixelOf(HBITMAP bitmap, int x, int y, std::uint32_t rgb) {
    Surface& surface = SurfaceOf(bitmap);
    std::uint8_t* p = surface.Row(y) + x * (surface.bits_per_pixel / 8);
    p[0] = static_cast<std::uint8_t>(rgb);
    p[1] = static_cast<std::uint8_t>(rgb >> 8);
    p[2] = static_cast<std::uint8_t>(rgb >> 16);
    surface.history.Changed(RECT{x, y, x + 1, y + 1});
  }
  static void Fill(HBITMAP bitmap, std::uint32_t rgb) {
    const Surface& surface = SurfaceOf(bitmap);
    for (int y = 0; y < surface.height; ++y) {
      for (int x = 0; x < surface.width; ++x) SetPixelOf(bitmap, x, y, rgb);
    }
  }

  // A memory context holding a new compatible bitmap of the given size.
  struct MemoryBitmap {
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
  };
  static MemoryBitmap MakeMemoryBitmap(int width, int height) {
    HDC screen = GetDC(nullptr);
    MemoryBitmap result;
    result.dc = CreateCompatibleDC(screen);
    result.bitmap = CreateCompatibleBitmap(screen, width, height);
    SelectObject(result.dc, result.bitmap);
    ReleaseDC(nullptr, screen);
    return result;
  }
  // A 24-bit bottom-up DIB section as the frames use.
  static HBITMAP MakeFrameDib(int width, int height, void** bits = nullptr) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    return CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, bits, nullptr, 0);
  }

  std::filesystem::path root_;
  std::filesystem::path storage_card_;
  std::unique_ptr<host::Platform> platform_;
};
