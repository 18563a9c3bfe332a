#pragma once
// Which download failures a retry may cure, and the text the user sees for a failure.
#include <string>

#include "core/base/error.h"

namespace mv::fetchdl {

//! Transient: the text (lower-cased) names a reset, broken pipe, early end of the body, a
//! time-out or an unreachable network, or an error in the cause chain is marked transient.
//! HTTP status, file, address and certificate errors are not. False for no error (null).
bool isTransientNetErr(const Error* err);

//! "下载失败" for no error, the resume hint for a transient one, else the error's own text.
std::string friendlyNetErr(const Error* err);

//! The error for a failed libcurl transfer: its text, the system's reason where one is known
//! (so "connection reset by peer" reads as such), and the transient mark by the kind of
//! failure. code is a CURLcode, osErrno CURLINFO_OS_ERRNO (0 when unknown). A failed name
//! lookup is transient only when detail says the failure was temporary.
Error curlTransferError(int code, const std::string& detail, long osErrno);

}  // namespace mv::fetchdl
