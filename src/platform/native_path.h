#pragma once
// UTF-8 text to and from std::filesystem paths. A path made from a plain std::string is read in
// the ANSI code page on Windows, which turns every non-ASCII name (a user folder called "Jörg"
// or "张伟") into another name.
#include <filesystem>
#include <string>
#include <string_view>

namespace mv::platform {

inline std::filesystem::path NativePath(std::string_view utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

inline std::string Utf8Text(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace mv::platform
