#pragma once
// The resource set that LoadBitmapW, LoadStringW, LoadIconW, LoadCursorW and
// LoadAcceleratorsW read: files built into the executable, selected by host::SetResources.

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "platform/resources/embedded_file.h"
#include "platform/win_types.h"
#include "platform/windowing/accelerator_table.h"

// What an HICON or HCURSOR points to.
struct IconResource {
  int id = 0;
};

struct ResourceSystem {
  std::mutex mutex;
  std::map<std::string, std::span<const unsigned char>> files;  // by name, e.g. "bitmaps/218.bmp"
  std::set<int> missing_bitmaps;
  std::map<UINT, std::wstring> strings;
  std::map<int, std::shared_ptr<AcceleratorTable>> accelerators;
  std::map<int, std::shared_ptr<IconResource>> icons;
  // Everything handed out by earlier sets, so handles stay valid when the set changes.
  std::vector<std::shared_ptr<const void>> retired;
  IconResource arrow_cursor{32512};
};

// Parsers of the text resources, by the formats of the resource folder. Lines that do not
// parse are skipped.
// "<id><TAB><text>", UTF-8.
std::map<UINT, std::wstring> ParseStrings(std::string_view text);
// "<table id><TAB><modifiers><TAB><key><TAB><command>": modifiers NONE or CTRL, SHIFT, ALT
// joined by '+'; the key a letter or digit, or a virtual-key number.
std::map<int, std::shared_ptr<AcceleratorTable>> ParseAccelerators(std::string_view text);
