#include "core/download/fetch_errors.h"

#include <curl/curl.h>

#include <cerrno>

#include "platform/files.h"
#include "platform/socket_error.h"

namespace mv::fetch {
namespace {

bool transientConnectErrno(long e) {
  return e == ENETUNREACH || e == EHOSTUNREACH || e == ETIMEDOUT || e == ECONNRESET || e == ECONNABORTED;
}

bool transientCurlCode(CURLcode code, long osErrno) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_PARTIAL_FILE:       // the body ended early
    case CURLE_GOT_NOTHING:        // closed before any answer
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
      return true;
    case CURLE_COULDNT_CONNECT:  // a refused connection is a dead server, not a lost network
    case CURLE_SSL_CONNECT_ERROR:
      return transientConnectErrno(osErrno);
    default:
      return false;
  }
}

}  // namespace

bool isTransientNetErr(const Error* err) { return err && err->Transient(); }

std::string friendlyNetErr(const Error* err) {
  if (!err) return "下载失败";
  if (isTransientNetErr(err)) return "网络连接中断（已保存进度），请点「继续/重试」断点续传";
  return err->Message();
}

Error curlTransferError(int code, const std::string& detail, long systemError, NameLookup lookup) {
  auto c = static_cast<CURLcode>(code);
  // Windows reports Winsock's numbers: without this a refused connection reads "系统错误
  // 10061" and a connect time-out would not be retried.
  const long osErrno = platform::SocketErrno(systemError);
  std::string text = "download: " + (detail.empty() ? std::string(curl_easy_strerror(c)) : detail);
  bool socketLevel = c == CURLE_COULDNT_CONNECT || c == CURLE_SEND_ERROR || c == CURLE_RECV_ERROR ||
                     c == CURLE_SSL_CONNECT_ERROR;
  if (socketLevel && osErrno != 0) {
    // libcurl often quotes the system's English words already; the Chinese reason is added either way.
    text += "（" + platform::OsErrorText(static_cast<int>(osErrno)) + "）";
  }
  Error e(std::move(text), ErrorCode::Network);
  e.SetTransient(transientCurlCode(c, osErrno) || (c == CURLE_COULDNT_RESOLVE_HOST && lookup == NameLookup::Temporary));
  return e;
}

}  // namespace mv::fetch
