// Zip entry names stored in GBK / GB18030 come through code pages 936 and 54936.
#include <gtest/gtest.h>
#include <windows.h>

#include "core/archive/zip_names.h"
#include "platform/text_codec.h"

namespace {

using mv::platform::LegacyEncoding;

// Each row gives raw bytes, an encoding and the UTF-8 text wanted from DecodeToUtf8, with
// std::nullopt for input that must be refused. A lone GBK lead byte such as D6 is refused, not
// partly decoded. The separate zip test covers decodeZipName: with true it converts GBK bytes,
// with false UTF-8 text comes back unchanged.
struct CodePageCase {
  const char* name;
  LegacyEncoding encoding;
  std::string raw;
  std::optional<std::string> expected;
};

class CodePages : public ::testing::TestWithParam<CodePageCase> {};

bool underWine() {
  HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  // Wine's ntdll exports this function and Windows' own does not, so finding its address is the
  // test.
  return ntdll && ::GetProcAddress(ntdll, "wine_get_version");
}

TEST_P(CodePages, DecodesOrRefuses) {
  const CodePageCase& c = GetParam();
  // The size check keeps the skip narrow: only raw input of exactly four bytes, such as 81 30 86
  // 30, is passed over, and other GB18030 rows would still run under Wine.
  if (underWine() && c.encoding == LegacyEncoding::GB18030 && c.raw.size() == 4)
    GTEST_SKIP() << "Wine's code page 54936 has no four-byte sequences; Windows has";
  EXPECT_EQ(mv::platform::DecodeToUtf8(c.encoding, c.raw), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CodePages,
    ::testing::Values(CodePageCase{"GbkChinese", LegacyEncoding::GBK, "\xD6\xD0\xCE\xC4/\xB2\xE5\xBC\xFE.txt", "中文/插件.txt"},
                      CodePageCase{"Cp437Latin", LegacyEncoding::CP437, "\x91\x86.txt", "\u00e6\u00e5.txt"},
                      CodePageCase{"GbkAscii", LegacyEncoding::GBK, "plugins/lib.jar", "plugins/lib.jar"},
                      CodePageCase{"GbkTruncatedLead", LegacyEncoding::GBK, "\xD6", std::nullopt},
                      // A four-byte GB18030 sequence (U+00E9) that GBK does not have.
                      CodePageCase{"Gb18030FourBytes", LegacyEncoding::GB18030, "\x81\x30\x86\x30", "\u00e9"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ZipNames, GbkNameWithoutUtf8FlagBecomesUtf8) {
  EXPECT_EQ(mv::archives::decodeZipName("\xD6\xD0\xCE\xC4.txt", true), "中文.txt");
  EXPECT_EQ(mv::archives::decodeZipName("中文.txt", false), "中文.txt");
}

}  // namespace
