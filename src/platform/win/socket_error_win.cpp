/*
 * Translates common Winsock connection errors into their errno counterparts through one stateless
 * switch, since Winsock numbers them differently.
 */
#include "platform/socket_error.h"

#include <winsock2.h>

#include <cerrno>

namespace mv::platform {

int SocketErrno(long systemError) {
  switch (systemError) {
    case WSAECONNREFUSED: return ECONNREFUSED;
    case WSAECONNRESET: return ECONNRESET;
    case WSAECONNABORTED: return ECONNABORTED;
    case WSAETIMEDOUT: return ETIMEDOUT;
    case WSAENETUNREACH: return ENETUNREACH;
    case WSAEHOSTUNREACH: return EHOSTUNREACH;
    case WSAENETDOWN: return ENETDOWN;
    case WSAENETRESET: return ENETRESET;
    case WSAEADDRNOTAVAIL: return EADDRNOTAVAIL;
    case WSAEACCES: return EACCES;
    // Other codes pass through with their number unchanged, so 0 stays 0.
    default: return static_cast<int>(systemError);
  }
}

}  // namespace mv::platform
