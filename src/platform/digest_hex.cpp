/*
 * Spells bytes as text by table lookup, two digits per byte; size 0 gives "".
 */
#include "platform/digest.h"

namespace mv::platform {

std::string HexOf(const unsigned char* bytes, size_t size) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex(size * 2, '0');
  for (size_t i = 0; i < size; ++i) {
    // High four bits first: 0x3f becomes "3f".
    hex[2 * i] = kHex[bytes[i] >> 4];
    hex[2 * i + 1] = kHex[bytes[i] & 15];
  }
  return hex;
}

}  // namespace mv::platform
