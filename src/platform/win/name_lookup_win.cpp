/*
 * Resolves a host once and answers true when the lookup succeeds or fails with EAI_AGAIN; other
 * failures, Winsock's startup included, give false.
 */
#include "platform/name_lookup.h"

#include <winsock2.h>
#include <ws2tcpip.h>

namespace mv::platform {

bool NameLookupLooksTemporary(const std::string& host) {
  WSADATA wsa{};
  if (::WSAStartup(MAKEWORD(2, 2), &wsa) != 0) return false;
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &res);
  if (res) ::freeaddrinfo(res);
  ::WSACleanup();
  return rc == EAI_AGAIN || rc == 0;
}

}  // namespace mv::platform
