#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#endif

#include "core/archive/zip_names.h"

namespace mv::archives {
namespace {

TEST(ZipNames, NotUTF8Marker) {
  struct {
    const char* name;
    std::string_view stored;
    bool utf8Flag;
    bool marker;
  } cases[] = {
      {"plain ascii", "dir/file.txt", false, false},
      {"utf-8 without flag", "中文.txt", false, true},
      {"utf-8 with flag", "中文.txt", true, false},
      {"backslash without flag", "a\\b", false, true},
      {"tilde with flag", "a~b", true, false},
      {"invalid utf-8 even with flag", "\xd6\xd0.txt", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ZipNameNotUTF8(c.stored, "", c.utf8Flag), c.marker);
  }
  // A comment that is not UTF-8 marks the entry too.
  EXPECT_TRUE(ZipNameNotUTF8("a.txt", "\xff", true));
}

TEST(ZipNames, DecodesGBKAndGB18030) {
  struct {
    const char* name;
    std::string raw;
    std::optional<std::string> decoded;
  } cases[] = {
      {"gbk folder and file", "\xd6\xd0\xce\xc4/\xcb\xb5\xc3\xf7.txt", "中文/说明.txt"},
      // 乗 is 0x81 0x5C: the second byte is the backslash byte and must stay part of it.
      {"gbk second byte 0x5c", "\x81\x5c.txt", "乗.txt"},
      {"ascii", "a_b-c", "a_b-c"},
      {"not decodable", "\xff\xfe", std::nullopt},
      {"nothing useful", "~ ~", std::nullopt},
      {"empty", "", std::nullopt},
      // Four-byte GB18030 form of U+00C0 (no GBK form) followed by an ASCII letter.
      {"gb18030 only", "\x81\x30\x86\x38x", "Àx"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
#ifdef _WIN32
    // Wine's code page 54936 has no four-byte sequences; Windows has.
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    if (std::string_view(c.name) == "gb18030 only" && ntdll && ::GetProcAddress(ntdll, "wine_get_version")) continue;
#endif
    EXPECT_EQ(tryDecodeChinese(c.raw), c.decoded);
  }
}

TEST(ZipNames, DecodeZipNameKeepsProperNames) {
  EXPECT_EQ(decodeZipName("中文.txt", false), "中文.txt");
  EXPECT_EQ(decodeZipName("\xd6\xd0\xce\xc4.txt", true), "中文.txt");
  EXPECT_EQ(decodeZipName("\xff\xfe", true), "\xff\xfe");
  EXPECT_EQ(decodeZipName("", true), "");
}

}  // namespace
}  // namespace mv::archives
