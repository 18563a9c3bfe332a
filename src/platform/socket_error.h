#pragma once
// Socket failures as the core understands them: POSIX error numbers.

namespace mv::platform {

//! The POSIX error number for the socket error the system reported (libcurl's OS errno):
//! the same number on Linux; Winsock's own numbers (WSAECONNREFUSED, ...) on Windows.
//! Numbers without a POSIX meaning come back unchanged.
int SocketErrno(long systemError);

}  // namespace mv::platform
