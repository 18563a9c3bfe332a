// Junctions for the Windows tests' fixtures: std::filesystem cannot make links with MinGW.
#include <windows.h>
#include <winioctl.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "unit/windows/win_test_support.h"

namespace mv::testing::win {

bool MakeJunction(const std::string& link, const std::string& target) {
  if (!MakeFolder(link)) return false;
  // REPARSE_DATA_BUFFER for a mount point: the substitute name in NT form, then the print name.
  std::wstring full = L"\\??\\" + W(target);
  const std::wstring print = W(target);
  const size_t subBytes = full.size() * sizeof(wchar_t), printBytes = print.size() * sizeof(wchar_t);
  std::vector<char> buf(8 + 8 + subBytes + printBytes + 4 + 8, 0);
  auto put16 = [&](size_t at, size_t v) { uint16_t x = static_cast<uint16_t>(v); std::memcpy(&buf[at], &x, 2); };
  uint32_t tag = IO_REPARSE_TAG_MOUNT_POINT;
  std::memcpy(&buf[0], &tag, 4);
  put16(4, 8 + subBytes + printBytes + 4);    // ReparseDataLength
  put16(8, 0);                                // SubstituteNameOffset
  put16(10, subBytes);                        // SubstituteNameLength
  put16(12, subBytes + 2);                    // PrintNameOffset
  put16(14, printBytes);                      // PrintNameLength
  std::memcpy(&buf[16], full.data(), subBytes);
  std::memcpy(&buf[16 + subBytes + 2], print.data(), printBytes);
  HANDLE h = ::CreateFileW(W(link).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD returned = 0;
  const DWORD size = static_cast<DWORD>(8 + 8 + subBytes + printBytes + 4);
  const bool ok = ::DeviceIoControl(h, FSCTL_SET_REPARSE_POINT, buf.data(), size, nullptr, 0, &returned, nullptr);
  ::CloseHandle(h);
  if (!ok) {
    ::RemoveDirectoryW(W(link).c_str());
    // Where mount points cannot be made (Wine), a folder's symbolic link is the same kind of
    // reparse point for the removal.
    if (!::CreateSymbolicLinkW(W(link).c_str(), W(target).c_str(),
                               SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE))
      return false;
  }
  const DWORD attrs = ::GetFileAttributesW(W(link).c_str());
  return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_REPARSE_POINT);
}

}  // namespace mv::testing::win
