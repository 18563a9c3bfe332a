#pragma once
// Text helpers. The rules about names and addresses are ASCII-only, so no locale takes part
// in those; path names follow Unicode's white space and simple case folding (UTF-8 below).
#include <cstdint>
#include <string>
#include <string_view>

namespace mv::text {

//! text without the ASCII white space (space, \t, \n, \r, \v, \f) at either end.
std::string_view TrimAsciiSpace(std::string_view text);
//! text with A-Z turned into a-z; other bytes unchanged.
std::string AsciiLower(std::string_view text);
//! Whether text starts with prefix, A-Z and a-z counted alike.
bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix);
//! Whether text ends with suffix, A-Z and a-z counted alike.
bool EndsWithIgnoringCase(std::string_view text, std::string_view suffix);

//! A size as the page shows it: "-" for 0 or less, else KB / MB (no decimals) or GB (one),
//! in steps of 1024, halves rounded up as the page's toFixed does.
std::string FormatSize(int64_t bytes);

//! UTF-8: the code point at text[i], advancing i; an invalid byte reads as U+FFFD and
//! advances by one.
char32_t DecodeRune(std::string_view text, size_t& i);
bool IsUnicodeSpace(char32_t c);
//! text without the Unicode white space at either end.
std::string TrimSpace(std::string_view text);
//! Equality under Unicode simple case folding (Go's strings.EqualFold).
bool EqualFold(std::string_view a, std::string_view b);

}  // namespace mv::text
