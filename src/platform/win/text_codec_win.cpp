/*
 * Converts legacy-encoded bytes to UTF-8 by way of UTF-16, and gives no value when the system
 * cannot decode them.
 */
#include "platform/text_codec.h"

#include <windows.h>

#include "platform/win/wide_text.h"

namespace mv::platform {

std::optional<std::string> DecodeToUtf8(LegacyEncoding encoding, std::string_view raw) {
  // MultiByteToWideChar reports failure for zero length, so empty input is answered here.
  if (raw.empty()) return std::string();
  // An encoding other than the two named falls to code page 437.
  const UINT codePage = encoding == LegacyEncoding::GBK ? 936 : encoding == LegacyEncoding::GB18030 ? 54936 : 437;
  // MB_ERR_INVALID_CHARS: bytes that are not text in the code page fail instead of becoming '?'.
  int n = ::MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, raw.data(), static_cast<int>(raw.size()), nullptr, 0);
  if (n <= 0) return std::nullopt;
  std::wstring wide(static_cast<size_t>(n), L'\0');
  if (::MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, raw.data(), static_cast<int>(raw.size()), wide.data(), n) != n)
    return std::nullopt;
  return win::Narrow(wide);
}

std::string WideToUtf8(std::wstring_view wide) { return win::Narrow(wide); }

}  // namespace mv::platform
