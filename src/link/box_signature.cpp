#include "link/box_signature.h"

#include <cwchar>

namespace {

constexpr const wchar_t* kSignatureVersion2 = L"VARDELO0002";
constexpr const wchar_t* kSignatureVersion1 = L"VARDELO0001";
constexpr int kSignatureLength = 11;

}  // namespace

// The signature bytes as a wide string: a zero byte ends it early, so it cannot match.
bool SignatureMatches(const std::uint8_t* sector) {
  wchar_t text[kSignatureLength + 1];
  for (int i = 0; i < kSignatureLength; ++i) text[i] = sector[i];
  text[kSignatureLength] = L'\0';
  return std::wcscmp(text, kSignatureVersion2) == 0 || std::wcscmp(text, kSignatureVersion1) == 0;
}
