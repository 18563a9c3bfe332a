#pragma once
// Legacy Chinese encodings to UTF-8, with the system's own converter (iconv on Linux, code
// pages 936 and 54936 on Windows).
#include <optional>
#include <string>
#include <string_view>

namespace mv::platform {

enum class LegacyEncoding { GBK, GB18030 };

//! raw decoded as encoding; nullopt when it is not valid text in that encoding.
std::optional<std::string> DecodeToUtf8(LegacyEncoding encoding, std::string_view raw);

}  // namespace mv::platform
