#pragma once
// Whether a text holds a CJK character: the test of "this message is Chinese" that the text
// checks of the page's operations and of the command line share.
#include <string>

namespace mv::testing {

inline bool HasCjk(const std::string& s) {
  for (size_t i = 0; i + 2 < s.size(); i++) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if ((b0 & 0xF0) != 0xE0) continue;
    const char32_t cp = ((b0 & 0x0F) << 12) | ((static_cast<unsigned char>(s[i + 1]) & 0x3F) << 6) |
                        (static_cast<unsigned char>(s[i + 2]) & 0x3F);
    if ((cp >= 0x3000 && cp <= 0x9FFF) || (cp >= 0xFF00 && cp <= 0xFFEF)) return true;
  }
  return false;
}

}  // namespace mv::testing
