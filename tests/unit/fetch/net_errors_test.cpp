// Which download failures are retried, and what the user reads for them.
#include <curl/curl.h>

#include <cerrno>
#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <winsock2.h>
#endif

#include <gtest/gtest.h>

#include "core/download/fetch_errors.h"

namespace mv::fetch {
namespace {

// Compared word for word with what friendlyNetErr gives for a transient error, in place of that
// error's own text.
constexpr const char* kResumeHint = "网络连接中断（已保存进度），请点「继续/重试」断点续传";

TEST(NetErrorsTest, TextsAloneNeverMakeAnErrorTransient) {
  // Only where an error arises is it marked retryable; words in a message (a path holding
  // "eof", a server's text) decide nothing.
  struct Case {
    const char* text;
    ErrorCode code;
  } cases[] = {
      {"open /home/geoff/Morvelant/Downloader/cache/pkg.zip.part: no space left on device", ErrorCode::Io},
      {"open /srv/reset-tests/pkg.zip: permission denied", ErrorCode::Io},
      {"read: connection reset by peer", ErrorCode::Generic},
      {"unexpected EOF", ErrorCode::Generic},
      {"dial tcp: i/o timeout", ErrorCode::Invalid},
      {"download http 416", ErrorCode::Http},
      {"md5 mismatch: got a want b", ErrorCode::Checksum},
      {"connect: network is unreachable", ErrorCode::Network},  // not marked where it arose
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // No case calls SetTransient, not even the one with the Network code, so friendlyNetErr hands
    // each text back unchanged.
    Error e(c.text, c.code);
    EXPECT_FALSE(isTransientNetErr(&e));
    EXPECT_EQ(friendlyNetErr(&e), c.text);
  }
}

// The mark counts only together with the Network code: a full disk stays a lasting failure even
// after SetTransient, because trying the download again would not free any space.
TEST(NetErrorsTest, OnlyNetworkErrorsCanBeMarkedTransient) {
  Error disk("write /x/eof.part: no space left on device", ErrorCode::Io);
  disk.SetTransient();
  EXPECT_FALSE(isTransientNetErr(&disk));
  Error reset("download: Recv failure", ErrorCode::Network);
  reset.SetTransient();
  EXPECT_TRUE(isTransientNetErr(&reset));
  EXPECT_EQ(friendlyNetErr(&reset), kResumeHint);
}

// A null pointer is valid input and means there is no error at hand: it is not transient, and the
// text falls back to a general failure message.
TEST(NetErrorsTest, NoErrorAndCauseChain) {
  EXPECT_FALSE(isTransientNetErr(nullptr));
  EXPECT_EQ(friendlyNetErr(nullptr), "下载失败");

  Error timeout("operation timed out after 30000 ms", ErrorCode::Network);
  timeout.SetTransient();
  // Wrap joins prefix and message without adding a separator, so the prefix brings its own colon
  // and space.
  Error wrapped = Error::Wrap("get package: ", timeout);
  EXPECT_EQ(wrapped.Message(), "get package: operation timed out after 30000 ms");
  EXPECT_TRUE(isTransientNetErr(&wrapped)) << "a transient cause anywhere in the chain counts";

  // Wrapping alone does not make an error transient; the cause here was never marked.
  Error plain = Error::Wrap("get package: ", Error("bad thing", ErrorCode::Http));
  EXPECT_FALSE(isTransientNetErr(&plain));
}

// For a failed connect the libcurl code does not settle the matter, the system's error number
// does: CURLE_COULDNT_CONNECT with ETIMEDOUT is retried, with ECONNREFUSED it is not. Failures
// that would repeat, such as a bad certificate or a malformed address, are not retried. A 0 means
// that no system error is known.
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
    // Every kind carries the Network code, even a failed local write, so the code cannot tell
    // callers whether to retry; only the transient mark does.
    EXPECT_TRUE(e.Is(ErrorCode::Network));
  }
}

// Both errors have the same libcurl code, so the caller has to pass in what kind of lookup failure
// it was. Left out, the argument counts as lasting, and a mistyped host name is not tried over and
// over.
TEST(NetErrorsTest, OnlyATemporaryLookupFailureIsRetried) {
  Error unknown = curlTransferError(CURLE_COULDNT_RESOLVE_HOST, "Could not resolve host: nosuch.invalid", 0);
  EXPECT_FALSE(isTransientNetErr(&unknown));
  Error temporary = curlTransferError(CURLE_COULDNT_RESOLVE_HOST, "Could not resolve host: cdn.host", 0,
                                      NameLookup::Temporary);
  EXPECT_TRUE(isTransientNetErr(&temporary));
}

// The reason derived from the error number is appended even where libcurl's text already gives it
// in English, as the second case shows.
TEST(NetErrorsTest, LibcurlTextCarriesTheSystemReason) {
  Error e = curlTransferError(CURLE_RECV_ERROR, "Recv failure", ECONNRESET);
  EXPECT_EQ(e.Message(), "download: Recv failure（连接被重置）");
  Error same = curlTransferError(CURLE_RECV_ERROR, "Recv failure: Connection reset by peer", ECONNRESET);
  EXPECT_EQ(same.Message(), "download: Recv failure: Connection reset by peer（连接被重置）");
}

#ifdef _WIN32
// libcurl on Windows reports Winsock's numbers, not errno's: they must read and retry alike.
TEST(NetErrorsTest, WinsockNumbersMeanWhatTheirErrnoDoes) {
  // In the Windows headers WSAECONNREFUSED and ECONNREFUSED are different numbers, so a lookup
  // that knew only errno values would lose both the reason text and the retry decision for these
  // cases.
  struct Case {
    const char* name;
    CURLcode code;
    long wsaError;
    bool transient;
    const char* reason;
  } cases[] = {
      {"refused", CURLE_COULDNT_CONNECT, WSAECONNREFUSED, false, "（连接被拒绝）"},
      {"connect timed out", CURLE_COULDNT_CONNECT, WSAETIMEDOUT, true, "（连接超时）"},
      {"network unreachable", CURLE_COULDNT_CONNECT, WSAENETUNREACH, true, "（网络不可达）"},
      {"host unreachable", CURLE_COULDNT_CONNECT, WSAEHOSTUNREACH, true, "（主机不可达）"},
      {"reset during TLS handshake", CURLE_SSL_CONNECT_ERROR, WSAECONNRESET, true, "（连接被重置）"},
      {"reset while receiving", CURLE_RECV_ERROR, WSAECONNRESET, true, "（连接被重置）"},
      {"aborted while sending", CURLE_SEND_ERROR, WSAECONNABORTED, true, "（连接被中止）"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The short text "x" leaves the appended reason as the only part of the message that varies.
    Error e = curlTransferError(c.code, "x", c.wsaError);
    EXPECT_EQ(isTransientNetErr(&e), c.transient);
    EXPECT_EQ(e.Message(), std::string("download: x") + c.reason);
  }
}
#endif

}  // namespace
}  // namespace mv::fetch
