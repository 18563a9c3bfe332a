#pragma once
// The HTTP client of one DownloadFile call: one libcurl handle reused by every attempt, so
// that a retry can reuse the kept-alive connection.
#include <memory>
#include <string>

#include "base/error.h"

typedef void CURL;

namespace mv::fetch {

class DownloadClient {
 public:
  explicit DownloadClient(CURL* handle) : handle_(handle) {}
  ~DownloadClient();
  DownloadClient(const DownloadClient&) = delete;
  DownloadClient& operator=(const DownloadClient&) = delete;

  CURL* handle() const { return handle_; }

 private:
  CURL* handle_;
};

//! Connect time-out 30 s (TLS handshake included), TCP keep-alive every 30 s, proxies from
//! the environment, HTTP/2 where offered, at most 4 kept connections closed after 90 s idle,
//! no overall deadline, up to 10 redirects, certificates verified. Only http and https are
//! allowed, for the first request and for every redirect.
Result<std::unique_ptr<DownloadClient>> newDownloadClient();

//! The "Referer" of package requests: the origin of the vendor's site followed by "/".
std::string downloadReferer();

inline constexpr const char* kUserAgent = "Morvelant-Downloader/0.1";

}  // namespace mv::fetch
