#include "shell/skin_set.h"

bool LoadSkinSet(SkinSet& skin, HWND window, HINSTANCE module) {
  for (std::size_t i = 0; i < SkinSet::kLoadOrder.size(); ++i) {
    HDC window_dc = GetDC(window);
    skin.dcs[i] = CreateCompatibleDC(window_dc);
    HBITMAP bitmap = LoadBitmapW(module, MAKEINTRESOURCEW(SkinSet::kLoadOrder[i]));
    if (bitmap == nullptr) {
      // The rest of the set is not attempted: the panel is drawn without the missing pictures.
      MessageBoxW(window, L"Error in Load Bitmap !", L"Error", MB_OK);
      ReleaseDC(window, window_dc);
      return false;
    }
    skin.bitmaps[i] = bitmap;
    SelectObject(skin.dcs[i], bitmap);
    ReleaseDC(window, window_dc);
  }
  return true;
}
