// Zip entry name decoding: a decoded name is always UTF-8 and never holds a separator ("/" or
// "\") that was not a separator in the text the bytes stand for. GBK trail bytes can be 0x5C,
// so a byte-wise view of a legacy name sees separators the decoded text does not have.
#include <string>
#include <string_view>

#include "core/archive/zip_names.h"
#include "fuzz_check.h"

namespace {

size_t countSeparators(std::string_view text) {
  size_t n = 0;
  for (char c : text)
    if (c == '/' || c == '\\') ++n;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool notUTF8 = data[0] & 1;
  const std::string_view stored(reinterpret_cast<const char*>(data + 1), size - 1);

  const std::string name = mv::archives::decodeZipName(stored, notUTF8);
  FUZZ_CHECK(mv::archives::IsValidUTF8(name), "decoded name is not UTF-8");
  if (name == stored) return 0;

  // Any other decoding than a Chinese one (code page 437, or U+FFFD for bytes no decoder
  // takes) is byte by byte: its separators are the input's separator bytes.
  auto decoded = mv::archives::tryDecodeChinese(stored);
  if (!decoded || *decoded != name) {
    FUZZ_CHECK(countSeparators(name) == countSeparators(stored), "decoded name has %zu separators, the bytes %zu",
               countSeparators(name), countSeparators(stored));
    return 0;
  }

  // A Chinese decoding: every separator in it is an ASCII character the code page maps to
  // itself, so it stands at a single byte of the input that is not the trail byte of a two-
  // or four-byte character.
  // Walk the input by GB18030 character lengths (GBK is a subset) and count the separators
  // that are whole characters.
  size_t standalone = 0;
  for (size_t i = 0; i < stored.size();) {
    const unsigned char c = static_cast<unsigned char>(stored[i]);
    // 0x80 and 0xFF are single bytes; 0x81..0xFE lead a multi-byte character.
    if (c < 0x81 || c == 0xFF) {
      if (c == '/' || c == '\\') ++standalone;
      ++i;
    } else if (i + 1 < stored.size() && static_cast<unsigned char>(stored[i + 1]) >= 0x30 &&
               static_cast<unsigned char>(stored[i + 1]) <= 0x39) {
      i += 4;
    } else {
      i += 2;
    }
  }
  FUZZ_CHECK(countSeparators(name) == standalone, "decoded name has %zu separators, the text has %zu",
             countSeparators(name), standalone);
  return 0;
}
