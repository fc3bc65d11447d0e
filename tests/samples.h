#pragma once

// The screens of samples/, read once, for tests that build containers around them.
#include <algorithm>
#include <string>

#include "test_util.h"

namespace zxpix::test {

inline Screen SampleScreen(const char* name) {
  const std::vector<std::uint8_t> bytes = ReadFile(std::string(ZXPIX_SAMPLES "/") + name);
  Screen s{};
  std::copy_n(bytes.begin(), std::min(bytes.size(), s.size()), s.begin());
  return s;
}
inline const Screen& Testcard() {
  static const Screen s = SampleScreen("testcard.scr");
  return s;
}
inline const Screen& Rings() {
  static const Screen s = SampleScreen("rings.scr");
  return s;
}

}  // namespace zxpix::test
