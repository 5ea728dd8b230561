// Wide strings here hold one code point per character (wchar_t is 32-bit on Linux), so the
// conversions are UTF-32 <-> UTF-8, done by the C library's iconv.

#include "platform/text_encoding.h"

#include <iconv.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>

static_assert(sizeof(wchar_t) == 4, "wide characters are UTF-32 code points");
static_assert(std::endian::native == std::endian::little, "UTF-32LE is the memory order");

namespace {

// `size` bytes at `in` from the encoding `from` into `to`; what is not valid in `from` is
// skipped one code unit (`unit` bytes) at a time. Four output bytes per input byte are enough
// both ways: a UTF-8 byte starts at most one code point, a UTF-32 code point needs at most
// four UTF-8 bytes.
std::string Convert(const char* to, const char* from, const char* in, std::size_t size,
                    std::size_t unit) {
  const iconv_t converter = iconv_open(to, from);
  if (converter == reinterpret_cast<iconv_t>(-1)) return {};
  std::string out(size * 4, '\0');
  char* in_at = const_cast<char*>(in);
  std::size_t in_left = size;
  char* out_at = out.data();
  std::size_t out_left = out.size();
  while (in_left > 0 &&
         iconv(converter, &in_at, &in_left, &out_at, &out_left) == static_cast<std::size_t>(-1)) {
    if (errno != EILSEQ && errno != EINVAL) break;
    const std::size_t skipped = std::min(unit, in_left);
    in_at += skipped;
    in_left -= skipped;
  }
  iconv_close(converter);
  out.resize(out.size() - out_left);
  return out;
}

}  // namespace

std::string WideToUtf8(std::wstring_view text) {
  // Plain ASCII (face names, most paths) is the same bytes in UTF-8: no converter needed.
  // wchar_t is signed on x86-64 and unsigned on arm64; as unsigned, negatives are not ASCII.
  const auto ascii = [](wchar_t c) { return static_cast<std::uint32_t>(c) < 0x80; };
  if (std::all_of(text.begin(), text.end(), ascii)) {
    return std::string(text.begin(), text.end());
  }
  return Convert("UTF-8", "UTF-32LE", reinterpret_cast<const char*>(text.data()),
                 text.size() * sizeof(wchar_t), sizeof(wchar_t));
}

std::wstring Utf8ToWide(std::string_view text) {
  const std::string bytes = Convert("UTF-32LE", "UTF-8", text.data(), text.size(), 1);
  std::wstring wide(bytes.size() / sizeof(wchar_t), L'\0');
  std::copy(bytes.begin(), bytes.end(), reinterpret_cast<char*>(wide.data()));
  return wide;
}
