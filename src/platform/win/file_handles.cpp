/*
 * Moves Win32 handles in and out of the C runtime descriptors that FileHandle holds, and maps
 * Win32 errors to errno values.
 */
#include "platform/win/file_handles.h"

#include <fcntl.h>
#include <io.h>

#include "platform/win/wide_text.h"

namespace mv::platform::win {

FileHandle Adopt(HANDLE h, std::string shownPath) {
  int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(h), _O_BINARY);
  // On success the descriptor owns h; otherwise h is closed here and the holder gets a negative
  // descriptor.
  if (fd < 0) ::CloseHandle(h);
  return FileHandle(fd, std::move(shownPath));
}

HANDLE HandleOf(const FileHandle& file) {
  return file.Valid() ? reinterpret_cast<HANDLE>(::_get_osfhandle(file.Descriptor())) : INVALID_HANDLE_VALUE;
}

Error Win32Error(std::string_view op, std::string_view path) { return OsError(op, path, ErrnoFromWin32(::GetLastError())); }

}  // namespace mv::platform::win
