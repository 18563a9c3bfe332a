/*
 * Passes system error numbers through as int, with no mapping.
 */
#include "platform/socket_error.h"

namespace mv::platform {

int SocketErrno(long systemError) { return static_cast<int>(systemError); }

}  // namespace mv::platform
