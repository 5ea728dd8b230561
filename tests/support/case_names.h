#pragma once
// Readable names for parameterised cases, so test listings name each case instead of printing
// its raw bytes.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

// `text` as a test name: letters and digits kept, every other character becomes '_'.
inline std::string CaseNameFrom(std::string_view text) {
  std::string name;
  for (const char c : text) {
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    name += alnum ? c : '_';
  }
  return name.empty() ? "_" : name;
}

// Names each case after its `name` member.
struct NameMember {
  template <class Case>
  std::string operator()(const testing::TestParamInfo<Case>& info) const {
    return CaseNameFrom(info.param.name);
  }
};
