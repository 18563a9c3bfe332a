#pragma once
// ASCII text helpers: the program's rules about names and addresses are ASCII-only, so no
// locale takes part.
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

//! The protocols (libcurl's list form) a redirect from address may go to: a secure address
//! never steps down to plain http.
const char* RedirectProtocolsFor(std::string_view address);

}  // namespace mv::text
