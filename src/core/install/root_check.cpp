/*
 * Checks an install root character by character and reports the first rule it breaks. The path is
 * trimmed and cleaned before the scan, so positions and messages refer to the cleaned form, not to
 * the text as typed. A refused character gets one of three messages: space, non-ASCII, or other
 * ASCII, the last with the character quoted.
 */
#include "core/install/root_check.h"
#include "core/install/example_root.h"

#include <string>

namespace mv::rootcheck {
namespace {

// position counts characters from zero, so the colon of C:/x passes at 1, while the one in /a:b is
// refused at 2.
bool allowed(char32_t c, size_t position) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-' || c == '.' || c == '/' || c == '\\' || (c == ':' && position == 1);
}

// One ASCII character as a double-quoted string with escapes, the way %q prints it.
std::string quoteAscii(char32_t c) {
  switch (c) {
    case '\a': return "\"\\a\"";
    case '\b': return "\"\\b\"";
    case '\f': return "\"\\f\"";
    case '\n': return "\"\\n\"";
    case '\r': return "\"\\r\"";
    case '\t': return "\"\\t\"";
    case '\v': return "\"\\v\"";
    case '"': return "\"\\\"\"";
    case '\\': return "\"\\\\\"";
    default: break;
  }
  // Control characters without a short escape come out in hex: 0x1B gives "\x1b".
  if (c < 0x20 || c == 0x7F) return fmt::format("\"\\x{:02x}\"", static_cast<unsigned>(c));
  return std::string("\"") + static_cast<char>(c) + "\"";
}

}  // namespace

Result<void> ValidateInstallRoot(std::string_view path, pathrules::PathStyle style) {
  const std::string trimmed = text::TrimSpace(path);
  if (trimmed.empty()) return Fail("安装目录不能为空", ErrorCode::Invalid);
  const std::string cleaned = pathrules::Clean(trimmed, style);
  if (cleaned == "." || cleaned == std::string(1, pathrules::Separator(style)))
    return Fail("请选择具体的安装目录", ErrorCode::Invalid);
  size_t position = 0;
  for (size_t i = 0; i < cleaned.size(); position++) {
    const char32_t c = text::DecodeRune(cleaned, i);
    if (allowed(c, position)) continue;
    // Tested before the non-ASCII rule, so that a space outside ASCII is still reported as a
    // space.
    if (text::IsUnicodeSpace(c))
      return Fail(fmt::format("安装目录不能包含空格，请改用英文路径（如 {}）", ExampleRoot(style)), ErrorCode::Invalid);
    if (c > 0x7F)
      return Fail(fmt::format("安装目录不能包含中文或非英文字符，请改用英文路径（如 {}）", ExampleRoot(style)),
                  ErrorCode::Invalid);
    return Fail(fmt::format("安装目录不能包含特殊字符 {}，仅允许字母、数字、下划线、短横线与点", quoteAscii(c)),
                ErrorCode::Invalid);
  }
  return {};
}

}  // namespace mv::rootcheck
