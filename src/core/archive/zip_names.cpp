#include "core/archive/zip_names.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/text_codec.h"

namespace mv::archives {
namespace {

// Decodes one UTF-8 sequence at s[i]; returns its code point and length, or length 0 when
// the bytes there are not valid UTF-8 (overlong forms and surrogates included).
std::pair<char32_t, size_t> DecodeRune(std::string_view s, size_t i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) return {c, 1};
  size_t len;
  char32_t r;
  char32_t min;
  if ((c & 0xE0) == 0xC0) { len = 2; r = c & 0x1F; min = 0x80; }
  else if ((c & 0xF0) == 0xE0) { len = 3; r = c & 0x0F; min = 0x800; }
  else if ((c & 0xF8) == 0xF0) { len = 4; r = c & 0x07; min = 0x10000; }
  else return {0, 0};
  if (i + len > s.size()) return {0, 0};
  for (size_t k = 1; k < len; ++k) {
    unsigned char cc = static_cast<unsigned char>(s[i + k]);
    if ((cc & 0xC0) != 0x80) return {0, 0};
    r = (r << 6) | (cc & 0x3F);
  }
  if (r < min || r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) return {0, 0};
  return {r, len};
}

// Go's detectUTF8: valid when the text is UTF-8; require when it holds a character that
// CP-437 and common legacy code pages do not share with ASCII.
std::pair<bool, bool> DetectUTF8(std::string_view s) {
  bool require = false;
  for (size_t i = 0; i < s.size();) {
    auto [r, len] = DecodeRune(s, i);
    if (len == 0) return {false, false};
    if (r < 0x20 || r > 0x7d || r == 0x5c) require = true;
    i += len;
  }
  return {true, require};
}

bool Acceptable(const std::string& text) {
  if (text.empty() || !IsValidUTF8(text)) return false;
  bool hasUseful = false;
  for (size_t i = 0; i < text.size();) {
    auto [r, len] = DecodeRune(text, i);
    if (r == 0xFFFD) return false;
    if ((r >= '0' && r <= '9') || (r >= 'a' && r <= 'z') || (r >= 'A' && r <= 'Z') || r == '_' || r == '-' ||
        r == '.' || r == '/' || r == '\\' || r >= 0x4E00)
      hasUseful = true;
    i += len;
  }
  return hasUseful;
}

}  // namespace

bool IsValidUTF8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    auto [r, len] = DecodeRune(s, i);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

bool ZipNameNotUTF8(std::string_view name, std::string_view comment, bool utf8Flag) {
  auto [valid1, require1] = DetectUTF8(name);
  auto [valid2, require2] = DetectUTF8(comment);
  if (!valid1 || !valid2) return true;
  if (!require1 && !require2) return false;
  // Might be UTF-8 or a legacy code page: the entry's flag decides.
  return !utf8Flag;
}

std::optional<std::string> tryDecodeChinese(std::string_view raw) {
  for (platform::LegacyEncoding encoding : {platform::LegacyEncoding::GBK, platform::LegacyEncoding::GB18030}) {
    auto text = platform::DecodeToUtf8(encoding, raw);
    if (text && Acceptable(*text)) return text;
  }
  return std::nullopt;
}

bool IsMultiByteUTF8(std::string_view s) {
  return IsValidUTF8(s) && std::any_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

std::string ValidUTF8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    auto [r, len] = DecodeRune(s, i);
    if (len == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out += s.substr(i, len);
      i += len;
    }
  }
  return out;
}

std::string decodeZipName(std::string_view stored, bool notUTF8, std::string_view comment) {
  if (stored.empty() || (!notUTF8 && IsValidUTF8(stored))) return std::string(stored);
  // Archive Utility, Java and most Linux tools store UTF-8 without the flag. Chinese GBK
  // names are rarely valid UTF-8 by chance (a lead byte needs its exact count of trail bytes).
  if (IsMultiByteUTF8(stored) && IsValidUTF8(comment)) return std::string(stored);
  if (auto decoded = tryDecodeChinese(stored)) return *decoded;
  // The zip format's own default code page: names of old Windows and DOS tools.
  if (auto latin = platform::DecodeToUtf8(platform::LegacyEncoding::CP437, stored); latin && IsValidUTF8(*latin))
    return *latin;
  return ValidUTF8(stored);
}

}  // namespace mv::archives
