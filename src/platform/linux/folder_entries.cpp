#include "platform/linux/folder_entries.h"

#include <dirent.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files.h"

namespace mv::platform {

Result<std::vector<std::string>> FolderEntries(int folder, std::string_view shownPath) {
  // closedir closes the descriptor it was given.
  int listFd = ::dup(folder);
  if (listFd < 0) return Fail(OsError("dup", shownPath, errno));
  DIR* dir = ::fdopendir(listFd);
  if (!dir) {
    int err = errno;
    ::close(listFd);
    return Fail(OsError("opendir", shownPath, err));
  }
  // The duplicate shares the caller's position in the folder.
  ::rewinddir(dir);
  std::vector<std::string> names;
  errno = 0;
  while (dirent* entry = ::readdir(dir)) {
    std::string_view n = entry->d_name;
    if (n != "." && n != "..") names.emplace_back(n);
    errno = 0;
  }
  int err = errno;
  ::closedir(dir);
  if (err) return Fail(OsError("readdir", shownPath, err));
  return names;
}

}  // namespace mv::platform
