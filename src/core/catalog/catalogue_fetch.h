#pragma once
// GET of a catalogue over http or https (redirects included; any other scheme is refused as
// a transport failure) with a whole-exchange time limit and a read cap.
#include <cstddef>
#include <string>

#include "base/error.h"

namespace mv::manifest {

struct FetchLimits {
  long timeoutSeconds = 30;                 // connect, redirects and body together
  long maxRedirects = 10;
  size_t maxBodyBytes = 8u * 1024u * 1024u; // bytes beyond are neither read nor reported
};

//! The body of a 200 answer, cut at maxBodyBytes. Errors, in the page's words:
//! "下载 Manifest 失败：%w" (no answer), "下载 Manifest 失败：HTTP %d" (any status but 200),
//! "读取 Manifest 失败：%w" (the body broke off), or the address's own parse error.
Result<std::string> FetchCatalogue(const std::string& address, const FetchLimits& limits = {});

//! A catalogue's signature file is its own name with this suffix.
inline constexpr const char* kSignatureSuffix = ".minisig";
//! A minisign signature file is a few hundred bytes.
inline constexpr size_t kMaxSignatureBytes = 64 * 1024;
//! "<address>.minisig", the suffix going on the path rather than after a query or fragment.
std::string SignatureAddress(const std::string& url);

}  // namespace mv::manifest
