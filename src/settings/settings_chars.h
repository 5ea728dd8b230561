#pragma once
// The settings file's text as a save writes it: exactly four characters, one per setting
// ('U' or '_', 'A' or '_', '0' or '1', '0' or '1'). Plain C++, so that `panel doctor`, which
// reads the file by itself, judges it as the loader does.

#include <string_view>

inline constexpr int kSettingsChars = 4;

inline bool AreCompleteSettings(std::string_view text) {
  return text.size() == kSettingsChars && (text[0] == 'U' || text[0] == '_') &&
         (text[1] == 'A' || text[1] == '_') && (text[2] == '0' || text[2] == '1') &&
         (text[3] == '0' || text[3] == '1');
}
