#pragma once
// The few socket calls the loopback test servers make, with one meaning on both systems:
// BSD sockets on Linux, Winsock 2 on Windows (whose handles are not file descriptors, whose
// close is closesocket and which must be started once per process).
#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <cstddef>
#include <mutex>

namespace mv::testsupport::sockets {

#ifdef _WIN32
using Handle = SOCKET;
inline constexpr Handle kNone = INVALID_SOCKET;
#else
using Handle = int;
inline constexpr Handle kNone = -1;
#endif

//! Starts Winsock once for the process (nothing to do on Linux); false when it cannot start.
inline bool Ready() {
#ifdef _WIN32
  static std::once_flag once;
  static bool ok = false;
  std::call_once(once, [] {
    WSADATA data;
    ok = ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  });
  return ok;
#else
  return true;
#endif
}

//! A TCP socket not inherited by child processes (the tests start some).
inline Handle OpenStream(int family) {
#ifdef _WIN32
  Handle s = ::WSASocketW(family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  return s;
#else
  return ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
#endif
}

inline Handle Accept(Handle listener) {
#ifdef _WIN32
  return ::accept(listener, nullptr, nullptr);  // takes the listener's no-inherit flag
#else
  return ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
#endif
}

inline void Close(Handle s) {
#ifdef _WIN32
  ::closesocket(s);
#else
  ::close(s);
#endif
}

//! No more sending: the peer reads the end of the stream once the data before it is through.
inline void ShutdownSend(Handle s) {
#ifdef _WIN32
  ::shutdown(s, SD_SEND);
#else
  ::shutdown(s, SHUT_WR);
#endif
}

//! Cuts both directions, so that a thread blocked on the socket returns.
inline void ShutdownBoth(Handle s) {
#ifdef _WIN32
  ::shutdown(s, SD_BOTH);
#else
  ::shutdown(s, SHUT_RDWR);
#endif
}

//! The close that follows sends a reset (RST) instead of the orderly end of the stream.
inline void ResetOnClose(Handle s) {
  linger lg{};
  lg.l_onoff = 1;
  lg.l_linger = 0;
  ::setsockopt(s, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&lg), sizeof lg);
}

inline void ReuseAddress(Handle s) {
  int one = 1;
  ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&one), sizeof one);
}

//! Sends it all; false when the peer is gone (no SIGPIPE on Linux).
inline bool SendAll(Handle s, const char* data, size_t len) {
  while (len > 0) {
#ifdef _WIN32
    int n = ::send(s, data, static_cast<int>(len > (1 << 30) ? (1 << 30) : len), 0);
#else
    ssize_t n = ::send(s, data, len, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
#endif
    if (n <= 0) return false;
    data += n;
    len -= static_cast<size_t>(n);
  }
  return true;
}

//! Bytes received, 0 at the end of the stream, negative on an error.
inline long Receive(Handle s, char* buf, size_t len) {
  for (;;) {
#ifdef _WIN32
    return ::recv(s, buf, static_cast<int>(len), 0);
#else
    ssize_t n = ::recv(s, buf, len, 0);
    if (n < 0 && errno == EINTR) continue;
    return static_cast<long>(n);
#endif
  }
}

enum class Wait { Readable, TimedOut, Failed };

//! Waits up to timeoutMs for s to have something to read (for a listener: a connection).
inline Wait WaitReadable(Handle s, int timeoutMs) {
#ifdef _WIN32
  WSAPOLLFD p{};
  p.fd = s;
  p.events = POLLRDNORM;
  int n = ::WSAPoll(&p, 1, timeoutMs);
#else
  pollfd p{s, POLLIN, 0};
  int n = ::poll(&p, 1, timeoutMs);
  if (n < 0 && errno == EINTR) return Wait::TimedOut;
#endif
  if (n < 0) return Wait::Failed;
  return n == 0 ? Wait::TimedOut : Wait::Readable;
}

}  // namespace mv::testsupport::sockets
