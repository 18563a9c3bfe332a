#include "core/download/fetch_client.h"

#include <curl/curl.h>

#include <mutex>

#include "base/build_settings.h"

namespace mv::fetch {

DownloadClient::~DownloadClient() { curl_easy_cleanup(handle_); }

Result<std::unique_ptr<DownloadClient>> newDownloadClient() {
  static std::once_flag globalInit;
  std::call_once(globalInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

  CURL* h = curl_easy_init();
  if (!h) return Fail("下载失败：无法创建 HTTP 客户端", ErrorCode::Network);
  auto client = std::make_unique<DownloadClient>(h);

  bool ok = true;
  auto set = [&](CURLoption opt, auto value) { ok = ok && curl_easy_setopt(h, opt, value) == CURLE_OK; };
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_CONNECTTIMEOUT_MS, 30000L);
  set(CURLOPT_TCP_KEEPALIVE, 1L);
  set(CURLOPT_TCP_KEEPIDLE, 30L);
  set(CURLOPT_TCP_KEEPINTVL, 30L);
  // HTTP/2 over TLS where this curl has it; a curl without it (the Windows build) refuses
  // the setting, which would fail every download, so it stays with HTTP/1.1 there.
  if (curl_version_info(CURLVERSION_NOW)->features & CURL_VERSION_HTTP2)
    set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
  set(CURLOPT_MAXCONNECTS, 4L);
  set(CURLOPT_MAXAGE_CONN, 90L);
  set(CURLOPT_EXPECT_100_TIMEOUT_MS, 1000L);
  set(CURLOPT_FOLLOWLOCATION, 1L);
  set(CURLOPT_MAXREDIRS, 10L);
  // Package addresses come from a remote catalogue: never let one make us read local files
  // or speak another protocol, not even through a redirect.
  set(CURLOPT_PROTOCOLS_STR, "http,https");
  set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  set(CURLOPT_SSL_VERIFYPEER, 1L);
  set(CURLOPT_SSL_VERIFYHOST, 2L);
  set(CURLOPT_BUFFERSIZE, 256L * 1024L);
  set(CURLOPT_USERAGENT, kUserAgent);
  if (!ok) return Fail("下载失败：无法配置 HTTP 客户端", ErrorCode::Network);
  return client;
}

std::string downloadReferer() {
  std::string site = build::kSiteURL;
  auto scheme = site.find("://");
  auto pathStart = scheme == std::string::npos ? std::string::npos : site.find('/', scheme + 3);
  return site.substr(0, pathStart) + "/";
}

}  // namespace mv::fetch
