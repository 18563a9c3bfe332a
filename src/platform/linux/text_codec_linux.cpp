#include "platform/text_codec.h"

#include <iconv.h>

#include <vector>

namespace mv::platform {

std::optional<std::string> DecodeToUtf8(LegacyEncoding encoding, std::string_view raw) {
  iconv_t cd = iconv_open("UTF-8", encoding == LegacyEncoding::GBK ? "GBK" : "GB18030");
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string in(raw);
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

}  // namespace mv::platform
