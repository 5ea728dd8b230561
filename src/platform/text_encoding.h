#pragma once
// Conversions between the platform's wide strings and the UTF-8 of files, paths and logs.

#include <string>
#include <string_view>

std::string WideToUtf8(std::wstring_view text);
// Invalid sequences are dropped.
std::wstring Utf8ToWide(std::string_view text);
