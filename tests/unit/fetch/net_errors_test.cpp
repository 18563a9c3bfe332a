// Which download failures are retried, and what the user reads for them.
#include <curl/curl.h>

#include <cerrno>

#include <gtest/gtest.h>

#include "core/download/fetch_errors.h"

namespace mv::fetchdl {
namespace {

constexpr const char* kResumeHint = "网络连接中断（已保存进度），请点「继续/重试」断点续传";

TEST(NetErrorsTest, TextRule) {
  struct Case {
    const char* text;
    bool transient;
  } cases[] = {
      {"read tcp 10.0.0.2:5000: wsarecv: An existing connection was forcibly closed", true},
      {"write: WSASend failed", true},
      {"read: connection reset by peer", true},
      {"Connection Reset by peer", true},  // letter case does not matter
      {"write: broken pipe", true},
      {"unexpected EOF", true},
      {"read: EOF", true},
      {"something about eofs", true},  // "eof" alone is enough
      {"dial tcp: i/o timeout", true},
      {"net/http: TLS: handshake timeout", true},
      {"use of closed network connection", true},
      {"lookup host: Temporary failure in name resolution", true},
      {"connect: network is unreachable", true},
      {"connect: no route to host", true},
      {"http2: stream closed", true},
      {"http: server closed idle connection", true},
      {"download http 404", false},
      {"download http 416", false},
      {"md5 mismatch: got a want b", false},
      {"open /x/y: Permission denied", false},
      {"connect: connection refused", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Error e(c.text);
    EXPECT_EQ(isTransientNetErr(&e), c.transient);
    EXPECT_EQ(friendlyNetErr(&e), c.transient ? kResumeHint : c.text);
  }
}

TEST(NetErrorsTest, NoErrorAndCauseChain) {
  EXPECT_FALSE(isTransientNetErr(nullptr));
  EXPECT_EQ(friendlyNetErr(nullptr), "下载失败");

  Error timeout("operation timed out after 30000 ms", ErrorCode::Network);
  timeout.SetTransient();
  Error wrapped = Error::Wrap("get package: operation timed out after 30000 ms", timeout);
  EXPECT_TRUE(isTransientNetErr(&wrapped)) << "a transient cause anywhere in the chain counts";

  Error plain = Error::Wrap("get package: bad thing", Error("bad thing", ErrorCode::Http));
  EXPECT_FALSE(isTransientNetErr(&plain));
}

TEST(NetErrorsTest, LibcurlFailuresByKind) {
  struct Case {
    const char* name;
    CURLcode code;
    long osErrno;
    bool transient;
  } cases[] = {
      {"body ended early", CURLE_PARTIAL_FILE, 0, true},
      {"receive failure", CURLE_RECV_ERROR, ECONNRESET, true},
      {"send failure", CURLE_SEND_ERROR, EPIPE, true},
      {"nothing answered", CURLE_GOT_NOTHING, 0, true},
      {"time-out", CURLE_OPERATION_TIMEDOUT, 0, true},
      {"http/2 stream", CURLE_HTTP2_STREAM, 0, true},
      {"http/2 framing", CURLE_HTTP2, 0, true},
      {"unknown name", CURLE_COULDNT_RESOLVE_HOST, 0, false},
      {"network unreachable", CURLE_COULDNT_CONNECT, ENETUNREACH, true},
      {"host unreachable", CURLE_COULDNT_CONNECT, EHOSTUNREACH, true},
      {"connect timed out", CURLE_COULDNT_CONNECT, ETIMEDOUT, true},
      {"reset during TLS handshake", CURLE_SSL_CONNECT_ERROR, ECONNRESET, true},
      {"refused", CURLE_COULDNT_CONNECT, ECONNREFUSED, false},
      {"certificate", CURLE_PEER_FAILED_VERIFICATION, 0, false},
      {"malformed address", CURLE_URL_MALFORMAT, 0, false},
      {"other scheme", CURLE_UNSUPPORTED_PROTOCOL, 0, false},
      {"too many redirects", CURLE_TOO_MANY_REDIRECTS, 0, false},
      {"local write", CURLE_WRITE_ERROR, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Error e = curlTransferError(c.code, "", c.osErrno);
    EXPECT_EQ(isTransientNetErr(&e), c.transient) << e.Message();
    EXPECT_TRUE(e.Is(ErrorCode::Network));
  }
}

TEST(NetErrorsTest, OnlyATemporaryLookupFailureIsRetried) {
  Error unknown = curlTransferError(CURLE_COULDNT_RESOLVE_HOST, "Could not resolve host: nosuch.invalid", 0);
  EXPECT_FALSE(isTransientNetErr(&unknown));
  Error temporary = curlTransferError(
      CURLE_COULDNT_RESOLVE_HOST, "Could not resolve host: cdn.host (temporary failure in name resolution)", 0);
  EXPECT_TRUE(isTransientNetErr(&temporary));
}

TEST(NetErrorsTest, LibcurlTextCarriesTheSystemReason) {
  Error e = curlTransferError(CURLE_RECV_ERROR, "Recv failure", ECONNRESET);
  EXPECT_EQ(e.Message(), "download: Recv failure (Connection reset by peer)");
  Error same = curlTransferError(CURLE_RECV_ERROR, "Recv failure: Connection reset by peer", ECONNRESET);
  EXPECT_EQ(same.Message(), "download: Recv failure: Connection reset by peer") << "reason not repeated";
}

}  // namespace
}  // namespace mv::fetchdl
