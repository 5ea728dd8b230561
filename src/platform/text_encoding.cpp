// Wide strings here hold one code point per character (wchar_t is 32-bit on Linux), so the
// conversions are UTF-32 <-> UTF-8, done by the C library's iconv through SDL. The inputs are
// converted with their terminating zero, so the results end with one too.

#include "platform/text_encoding.h"

#include <SDL.h>

#include <algorithm>
#include <bit>
#include <cstdint>

static_assert(sizeof(wchar_t) == 4, "wide characters are UTF-32 code points");
static_assert(std::endian::native == std::endian::little, "UTF-32LE is the memory order");

std::string WideToUtf8(std::wstring_view text) {
  // Plain ASCII (face names, most paths) is the same bytes in UTF-8: no converter needed.
  // wchar_t is signed on x86-64 and unsigned on arm64; as unsigned, negatives are not ASCII.
  const auto ascii = [](wchar_t c) { return static_cast<std::uint32_t>(c) < 0x80; };
  if (std::all_of(text.begin(), text.end(), ascii)) {
    return std::string(text.begin(), text.end());
  }
  const std::wstring terminated(text);
  char* converted =
      SDL_iconv_string("UTF-8", "UTF-32LE", reinterpret_cast<const char*>(terminated.c_str()),
                       (terminated.size() + 1) * sizeof(wchar_t));
  if (!converted) return {};
  std::string result(converted);
  SDL_free(converted);
  return result;
}

std::wstring Utf8ToWide(std::string_view text) {
  const std::string terminated(text);
  char* converted =
      SDL_iconv_string("UTF-32LE", "UTF-8", terminated.c_str(), terminated.size() + 1);
  if (!converted) return {};
  std::wstring result(reinterpret_cast<const wchar_t*>(converted));
  SDL_free(converted);
  return result;
}
