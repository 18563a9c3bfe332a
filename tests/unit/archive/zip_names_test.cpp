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

// What each kind of tool stores, and the name that must come out.
TEST(ZipNames, DecodeZipNameGivesTheTextTheToolMeant) {
  struct {
    const char* name;
    std::string stored;
    bool marker;
    std::string comment;
    std::string decoded;
  } cases[] = {
      {"utf-8 with the flag", "中文.txt", false, "", "中文.txt"},
      // Archive Utility, Java and Info-ZIP: UTF-8 without the flag.
      {"utf-8 without the flag", "世界/说明.txt", true, "", "世界/说明.txt"},
      {"utf-8 name, comment in a legacy code page", "\xe4\xb8\x96\xe7\x95\x8c", true, "\xb9\xa4", "涓栫晫"},
      {"gbk file", "\xb0\xb2\xd7\xb0\xcb\xb5\xc3\xf7.txt", true, "", "安装说明.txt"},
      {"gbk folder", "\xd0\xc2\xbd\xa8\xce\xc4\xbc\xfe\xbc\xd0/", true, "", "新建文件夹/"},
      {"gbk folder and file", "\xb9\xa4\xbe\xdf/\xce\xc4\xb5\xb5.pdf", true, "", "工具/文档.pdf"},
      {"gbk second byte 0x5c", "\x81\x5c.txt", true, "", "乗.txt"},
      // Old Windows and DOS tools: code page 437, which neither Chinese decoder takes here.
      {"code page 437", "\x8f/\x86.txt", true, "", "\u00c5/\u00e5.txt"},
      {"code page 437 high bytes", "\xff\xfe", true, "", "\u00a0\u25a0"},
      {"empty", "", true, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = decodeZipName(c.stored, c.marker, c.comment);
    EXPECT_EQ(name, c.decoded);
    EXPECT_TRUE(IsValidUTF8(name));
  }
}

TEST(ZipNames, ValidUTF8ReplacesOnlyStrayBytes) {
  EXPECT_EQ(ValidUTF8("a\xff中\xe4\xb8"), "a\uFFFD中\uFFFD\uFFFD");
  EXPECT_EQ(ValidUTF8("plain/中文"), "plain/中文");
}

}  // namespace
}  // namespace mv::archives
