// UTF-8 text helpers: the Unicode white space and case rules that path names follow.
#include <clocale>
#include <cwctype>
#include <locale.h>
#include <wctype.h>

#include "base/text.h"

namespace mv::text {

// i must be below s.size(). Each continuation byte adds six bits: E4 B8 AD gives 0x4000 | 0xE00 |
// 0x2D = U+4E2D. A sequence that fails its checks falls through to the end and uses up one byte,
// so a caller's loop still advances.
char32_t DecodeRune(std::string_view s, size_t& i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  auto cont = [&](size_t k) { return i + k < s.size() && (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80; };
  auto byte = [&](size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(s[i + k]) & 0x3F); };
  if (b0 < 0x80) {
    i += 1;
    return b0;
  }
  // C0 and C1 could only spell code points below 0x80, which have a one-byte form.
  if ((b0 & 0xE0) == 0xC0 && b0 >= 0xC2 && cont(1)) {
    char32_t c = ((b0 & 0x1F) << 6) | byte(1);
    i += 2;
    return c;
  }
  if ((b0 & 0xF0) == 0xE0 && cont(1) && cont(2)) {
    char32_t c = ((b0 & 0x0F) << 12) | (byte(1) << 6) | byte(2);
    // Refuses overlong forms and surrogates, which UTF-8 may not encode.
    if (c >= 0x800 && (c < 0xD800 || c > 0xDFFF)) {
      i += 3;
      return c;
    }
  }
  if ((b0 & 0xF8) == 0xF0 && cont(1) && cont(2) && cont(3)) {
    char32_t c = ((b0 & 0x07) << 18) | (byte(1) << 12) | (byte(2) << 6) | byte(3);
    if (c >= 0x10000 && c <= 0x10FFFF) {
      i += 4;
      return c;
    }
  }
  i += 1;
  return 0xFFFD;
}

namespace {

// glibc's built-in C.UTF-8 locale carries the full Unicode case tables; the global locale
// is left alone so that other code is not affected.
locale_t caseLocale() {
  static locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  return loc;
}

char32_t foldRune(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
  locale_t loc = caseLocale();
  if (!loc) return c;
  auto w = static_cast<wint_t>(c);
  // Going up and then down unites letters that share a capital: final sigma U+03C2 becomes U+03A3,
  // then U+03C3, the plain sigma.
  return static_cast<char32_t>(towlower_l(towupper_l(w, loc), loc));
}

}  // namespace

bool IsUnicodeSpace(char32_t c) {
  switch (c) {
    case U'\t': case U'\n': case U'\v': case U'\f': case U'\r': case U' ':
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F:
    case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

std::string TrimSpace(std::string_view text) {
  size_t start = 0;
  while (start < text.size()) {
    size_t next = start;
    if (!IsUnicodeSpace(DecodeRune(text, next))) break;
    start = next;
  }
  size_t end = start;
  // Runs forward because decoding starts at a lead byte; end moves past each character that is not
  // white space, so inner blanks stay. " a b " ends with start 1 and end 4.
  for (size_t i = start; i < text.size();) {
    const bool space = IsUnicodeSpace(DecodeRune(text, i));
    if (!space) end = i;
  }
  return std::string(text.substr(start, end - start));
}

bool EqualFold(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    const char32_t ca = DecodeRune(a, i), cb = DecodeRune(b, j);
    if (ca != cb && foldRune(ca) != foldRune(cb)) return false;
  }
  // Letters that fold alike can differ in byte length, so the sizes are not compared up front; a
  // leftover in either text fails here.
  return i == a.size() && j == b.size();
}

}  // namespace mv::text
