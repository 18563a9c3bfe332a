#pragma once
// Legacy encodings of zip names (Chinese, and the zip format's own code page 437) and wide
// characters to UTF-8, with the system's own converter (iconv on Linux, code pages 936, 54936
// and 437 and the UTF-16 APIs on Windows).
#include <optional>
#include <string>
#include <string_view>

namespace mv::platform {

enum class LegacyEncoding { GBK, GB18030, CP437 };

//! raw decoded as encoding; nullopt when it is not valid text in that encoding.
std::optional<std::string> DecodeToUtf8(LegacyEncoding encoding, std::string_view raw);

//! Text in the system's wide characters (UTF-16 on Windows, UTF-32 on Linux) as UTF-8; a
//! character that cannot be converted becomes U+FFFD.
std::string WideToUtf8(std::wstring_view wide);

}  // namespace mv::platform
