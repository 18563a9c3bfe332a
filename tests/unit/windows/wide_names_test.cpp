// Names that libraries hand over in wide characters (libarchive's on Windows) come out as the
// same text in UTF-8, and a value that is no character becomes U+FFFD instead of ending it.
#include <gtest/gtest.h>

#include "platform/text_codec.h"

namespace {

struct WideCase {
  const char* name;
  std::wstring wide;
  std::string utf8;
};

TEST(WideToUtf8, ConvertsEveryPlane) {
  const WideCase cases[] = {
      {"ascii", L"plugins/lib.jar", "plugins/lib.jar"},
      {"chinese", L"中文/插件.txt", "中文/插件.txt"},
      {"beyond the basic plane", L"\U0002000B.txt", "\U0002000B.txt"},
      {"empty", L"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(mv::platform::WideToUtf8(c.wide), c.utf8);
  }
}

TEST(WideToUtf8, LoneSurrogateBecomesReplacement) {
  std::wstring wide = L"a";
  wide += static_cast<wchar_t>(0xD800);
  wide += L"b";
  EXPECT_EQ(mv::platform::WideToUtf8(wide), "a\uFFFDb");
}

}  // namespace
