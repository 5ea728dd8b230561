// The wide strings of the platform and the UTF-8 of files, paths and logs, both ways.

#include "platform/text_encoding.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(TextEncodingTest, ConvertsBothWays) {
  const struct {
    const char* name;
    std::string utf8;
    std::wstring wide;
  } kCases[] = {
      {"empty", "", L""},
      {"ASCII", "\\Storage Card\\qvSET.DAT", L"\\Storage Card\\qvSET.DAT"},
      {"two-byte", "Fr\xC3\xA9quence", L"Fr\u00E9quence"},
      {"three-byte", "\xE2\x82\xAC 5", L"\u20AC 5"},
      {"four-byte", "\xF0\x9F\x8E\xB5", L"\U0001F3B5"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Utf8ToWide(c.utf8), c.wide);
    EXPECT_EQ(WideToUtf8(c.wide), c.utf8);
  }
}

TEST(TextEncodingTest, DropsWhatIsNotUtf8) {
  // A lone continuation byte, a cut sequence at the end, and a byte UTF-8 never has.
  EXPECT_EQ(Utf8ToWide("a\x80"
                       "b"),
            L"ab");
  EXPECT_EQ(Utf8ToWide("ab\xE2\x82"), L"ab");
  EXPECT_EQ(Utf8ToWide("\xFF"
                       "caf\xC3\xA9"),
            L"caf\u00E9");
}

}  // namespace
