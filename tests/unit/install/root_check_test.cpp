/*
 * Checks which install roots are accepted and which exact message each rejected one gets. One
 * table runs through the validator with Windows and Posix rules: blank input first, then paths
 * that name no particular folder, then the characters of the path. No disk is touched.
 */
#include "core/install/root_check.h"

#include <gtest/gtest.h>

namespace mv::rootcheck {
namespace {

using pathrules::PathStyle;

// The Windows rows expect the D: example and the Posix rows the home-folder one further down, so
// the wording depends on the style passed in, not on the platform running the test.
constexpr const char* kBlank = "安装目录不能包含空格，请改用英文路径（如 D:\\Morvelant）";
constexpr const char* kNonAscii = "安装目录不能包含中文或非英文字符，请改用英文路径（如 D:\\Morvelant）";
// The home-folder example shown where the default root lives in the home folder.
constexpr const char* kBlankHome = "安装目录不能包含空格，请改用英文路径（如 ~/Morvelant）";
constexpr const char* kNonAsciiHome = "安装目录不能包含中文或非英文字符，请改用英文路径（如 ~/Morvelant）";

TEST(RootCheckValidateInstallRoot, RulesInOrderForBothStyles) {
  struct Case {
    PathStyle style;
    const char* path;
    const char* message;  // nullptr: accepted
  } cases[] = {
      {PathStyle::Windows, "  D:/Tools//Morvelant/  ", nullptr},
      {PathStyle::Windows, "D:\\", nullptr},
      {PathStyle::Windows, "tools", nullptr},
      {PathStyle::Windows, "", "安装目录不能为空"},
      {PathStyle::Windows, " \t\u3000", "安装目录不能为空"},
      {PathStyle::Windows, ".", "请选择具体的安装目录"},
      {PathStyle::Windows, "\\", "请选择具体的安装目录"},
      {PathStyle::Windows, "/", "请选择具体的安装目录"},
      {PathStyle::Windows, "a\\..", "请选择具体的安装目录"},
      {PathStyle::Windows, "C:\\Program Files\\Morvelant", kBlank},
      {PathStyle::Windows, "D:\\a\tb", kBlank},
      {PathStyle::Windows, "D:\\a\u3000b", kBlank},
      {PathStyle::Windows, "D:\\a\u00a0b", kBlank},
      {PathStyle::Windows, "D:\\工具", kNonAscii},
      {PathStyle::Windows, "D:\\caf\xc3\xa9", kNonAscii},
      {PathStyle::Windows, "D:\\bad\xff", kNonAscii},
      {PathStyle::Windows, "D:\\a&b", "安装目录不能包含特殊字符 \"&\"，仅允许字母、数字、下划线、短横线与点"},
      {PathStyle::Windows, "D:\\a:b", "安装目录不能包含特殊字符 \":\"，仅允许字母、数字、下划线、短横线与点"},
      {PathStyle::Windows, "D:\\a\"b", "安装目录不能包含特殊字符 \"\\\"\"，仅允许字母、数字、下划线、短横线与点"},
      {PathStyle::Windows, "D:\\a\x01" "b", "安装目录不能包含特殊字符 \"\\x01\"，仅允许字母、数字、下划线、短横线与点"},
      // The first offending character decides, even when a worse one follows.
      {PathStyle::Windows, "D:\\a$b 工具", "安装目录不能包含特殊字符 \"$\"，仅允许字母、数字、下划线、短横线与点"},
      {PathStyle::Posix, " /home/u//Morvelant/ ", nullptr},
      {PathStyle::Posix, "tools", nullptr},
      {PathStyle::Posix, "/", "请选择具体的安装目录"},
      {PathStyle::Posix, "//", "请选择具体的安装目录"},
      {PathStyle::Posix, "/home/u/My Tools", kBlankHome},
      {PathStyle::Posix, "/home/u/工具", kNonAsciiHome},
      {PathStyle::Posix, "/home/u/a:b", "安装目录不能包含特殊字符 \":\"，仅允许字母、数字、下划线、短横线与点"},
      {PathStyle::Posix, "/home/u/$HOME", "安装目录不能包含特殊字符 \"$\"，仅允许字母、数字、下划线、短横线与点"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto verdict = ValidateInstallRoot(c.path, c.style);
    if (!c.message) {
      EXPECT_TRUE(verdict.has_value()) << verdict.error().Message();
    } else {
      ASSERT_FALSE(verdict.has_value());
      // The whole text is compared, including how the offending character is shown: a quote
      // appears with a backslash and the control byte as \x01.
      EXPECT_EQ(verdict.error().Message(), c.message);
    }
  }
}

}  // namespace
}  // namespace mv::rootcheck
