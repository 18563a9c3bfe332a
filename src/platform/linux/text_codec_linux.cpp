/*
 * Converts legacy-encoded bytes and wide strings to UTF-8 through iconv. Decoding bytes is all or
 * nothing, while the wide conversion replaces each bad character and carries on.
 */
#include "platform/text_codec.h"

#include <iconv.h>

#include <cstring>
#include <vector>

namespace mv::platform {

std::optional<std::string> DecodeToUtf8(LegacyEncoding encoding, std::string_view raw) {
  const char* from = encoding == LegacyEncoding::GBK ? "GBK" : encoding == LegacyEncoding::GB18030 ? "GB18030" : "CP437";
  iconv_t cd = iconv_open("UTF-8", from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string in(raw);
  // Sized so the output cannot run out: a CP437 byte needs at most three UTF-8 bytes, and 10 input
  // bytes get 56.
  std::vector<char> out(raw.size() * 4 + 16);
  char* inPtr = in.data();
  size_t inLeft = in.size();
  char* outPtr = out.data();
  size_t outLeft = out.size();
  size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
  bool ok = rc != static_cast<size_t>(-1) && inLeft == 0;
  // Flush any shift state; a truncated multibyte tail shows up as inLeft != 0 above.
  if (ok && iconv(cd, nullptr, nullptr, &outPtr, &outLeft) == static_cast<size_t>(-1)) ok = false;
  iconv_close(cd);
  if (!ok) return std::nullopt;
  return std::string(out.data(), outPtr - out.data());
}

std::string WideToUtf8(std::wstring_view wide) {
  std::string out;
  // If this converter cannot be opened, the result is an empty string, the same as for empty
  // input.
  iconv_t cd = iconv_open("UTF-8", "WCHAR_T");
  if (cd == reinterpret_cast<iconv_t>(-1)) return out;
  for (wchar_t w : wide) {
    // One character at a time, so a value that is not a character becomes U+FFFD alone.
    char in[sizeof(wchar_t)];
    std::memcpy(in, &w, sizeof w);
    char buf[8];
    char* inPtr = in;
    size_t inLeft = sizeof in;
    char* outPtr = buf;
    size_t outLeft = sizeof buf;
    if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1)) {
      out += "\xEF\xBF\xBD";
      // Puts the descriptor back in its initial state, so the failed character cannot affect the
      // next one.
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    } else {
      out.append(buf, outPtr - buf);
    }
  }
  iconv_close(cd);
  return out;
}

}  // namespace mv::platform
