/*
 * Looks host up afresh and reports true when the resolver says to try again or the lookup now
 * succeeds.
 */
#include "platform/name_lookup.h"

#include <netdb.h>
#include <sys/socket.h>

namespace mv::platform {

bool NameLookupLooksTemporary(const std::string& host) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &res);
  if (res) ::freeaddrinfo(res);
  return rc == EAI_AGAIN || rc == 0;
}

}  // namespace mv::platform
