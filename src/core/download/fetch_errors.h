#pragma once
// Which download failures a retry may cure, and the text the user sees for a failure.
#include <string>

#include "base/error.h"

namespace mv::fetch {

//! Transient: a network error in the chain was marked so where it arose (a reset, an early end
//! of the body, a time-out, an unreachable network). Texts play no part: HTTP status, file,
//! address and certificate errors are never transient. False for no error (null).
bool isTransientNetErr(const Error* err);

//! "下载失败" for no error, the resume hint for a transient one, else the error's own text.
std::string friendlyNetErr(const Error* err);

//! The error for a failed libcurl transfer: its text, the system's reason where one is known
//! (so "connection reset by peer" reads as such), and the transient mark by the kind of
//! failure. code is a CURLcode, osErrno CURLINFO_OS_ERRNO (0 when unknown; Winsock's numbers
//! on Windows). A failed name lookup is transient only when the resolver said the failure was
//! temporary.
enum class NameLookup { Failed, Temporary };
Error curlTransferError(int code, const std::string& detail, long osErrno, NameLookup lookup = NameLookup::Failed);

}  // namespace mv::fetch
