// Removal that never follows a reparse point: each folder on the way is opened with
// FILE_FLAG_OPEN_REPARSE_POINT and refused when it is a link; inside the tree a junction or
// symbolic link is removed as the link itself, its target left alone.
#include "platform/safe_remove.h"

#include <windows.h>

#include <cerrno>
#include <vector>

#include <fmt/format.h>

#include "platform/files.h"
#include "platform/win/file_handles.h"
#include "platform/win/reparse.h"
#include "platform/win/wide_text.h"

namespace mv::platform {
namespace {

// Splits at both kinds of slash and keeps empty parts, so that RemoveTreeBeneath can refuse them:
// "a//b" gives "a", "" and "b", and an empty text gives one empty name.
std::vector<std::string> splitNames(std::string_view relative) {
  std::vector<std::string> names;
  size_t start = 0;
  // The comparison includes the end itself, so "a/" still yields its last, empty name.
  while (start <= relative.size()) {
    size_t end = relative.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = relative.size();
    names.emplace_back(relative.substr(start, end - start));
    start = end + 1;
  }
  return names;
}

std::string sysMessage(std::string_view op, std::string_view path, DWORD err) {
  return OsError(op, path, win::ErrnoFromWin32(err)).Message();
}

Result<void> removeEntry(const std::wstring& path, const std::string& shown);

// Empties a folder but leaves the folder itself to removeEntry, which calls this and is called
// back for each entry. The names are collected and the search closed before the first removal, so
// the listing is not changed while it is read.
Result<void> clearFolder(const std::wstring& folder, const std::string& shown) {
  WIN32_FIND_DATAW found{};
  HANDLE find = ::FindFirstFileExW((folder + L"\\*").c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) return Fail(sysMessage("opendir", shown, ::GetLastError()), ErrorCode::Io);
  std::vector<std::wstring> names;
  do {
    std::wstring_view n = found.cFileName;
    if (n != L"." && n != L"..") names.emplace_back(n);
  } while (::FindNextFileW(find, &found));
  // Read before FindClose can overwrite it: the loop ends the same way for a finished listing and
  // a failed one, and only this code tells them apart.
  const DWORD err = ::GetLastError();
  ::FindClose(find);
  if (err != ERROR_NO_MORE_FILES) return Fail(sysMessage("readdir", shown, err), ErrorCode::Io);
  // The first failure ends the loop; entries removed before it stay removed.
  for (const std::wstring& n : names) MV_TRY(removeEntry(folder + L"\\" + n, shown + "\\" + win::Narrow(n)));
  return {};
}

// Removes one entry with whatever lies below it. An entry that is missing, or vanishes between the
// steps, counts as success, since the wanted state is reached.
Result<void> removeEntry(const std::wstring& path, const std::string& shown) {
  const DWORD attrs = ::GetFileAttributesW(path.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES) {
    const DWORD err = ::GetLastError();
    if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) return {};
    return Fail(sysMessage("lstat", shown, err), ErrorCode::Io);
  }
  // A link (junction, symbolic link) or a file goes as itself; only a real folder is entered.
  if ((attrs & FILE_ATTRIBUTE_REPARSE_POINT) || !(attrs & FILE_ATTRIBUTE_DIRECTORY))
    return win::RemoveEntryAsItself(path, shown);
  // Held open without the delete share while it is emptied, so it cannot be swapped for a link.
  HANDLE held = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (held == INVALID_HANDLE_VALUE) {
    const DWORD err = ::GetLastError();
    if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) return {};
    return Fail(sysMessage("open", shown, err), ErrorCode::Io);
  }
  BY_HANDLE_FILE_INFORMATION info{};
  // The attributes are read again from the handle, because the path may have come to name
  // something else since the first look. If they cannot be read, the entry is treated as a link
  // and not entered.
  const bool isLink = !::GetFileInformationByHandle(held, &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
  // The result is kept, not returned at once, so that the handle is closed on failure too. It must
  // also be closed before RemoveDirectoryW, which its missing delete share would block.
  Result<void> cleared = isLink ? Result<void>{} : clearFolder(path, shown);
  ::CloseHandle(held);
  if (isLink) return win::RemoveEntryAsItself(path, shown);
  MV_TRY(std::move(cleared));
  if (::RemoveDirectoryW(path.c_str())) return {};
  const DWORD err = ::GetLastError();
  if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) return {};
  return Fail(sysMessage("rmdir", shown, err), ErrorCode::Io);
}

}  // namespace

// Climbs from path until something opens, noting the names it drops, then appends them to the real
// location found. If only C:\a exists, C:\a\new\x notes x and new, and comes back as C:\a\new\x
// with links in C:\a resolved.
std::string ResolveExistingPrefix(std::string_view path) {
  std::string current = path.empty() ? std::string(".") : std::string(path);
  std::vector<std::string> missing;
  for (;;) {
    HANDLE h = ::CreateFileW(win::WidePath(current).c_str(), FILE_READ_ATTRIBUTES,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      // The first call returns the size needed with the closing null, the second the length
      // without it; the later resize drops the spare character.
      DWORD n = ::GetFinalPathNameByHandleW(h, nullptr, 0, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
      std::wstring buf(n, L'\0');
      n = ::GetFinalPathNameByHandleW(h, buf.data(), n, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
      ::CloseHandle(h);
      buf.resize(n);
      // Takes off the extended-length prefix: \\?\UNC\server\share becomes \\server\share, and
      // \\?\C:\x becomes C:\x. The UNC form is tested first because it also begins with the
      // shorter prefix.
      if (buf.rfind(L"\\\\?\\UNC\\", 0) == 0) buf = L"\\\\" + buf.substr(8);
      else if (buf.rfind(L"\\\\?\\", 0) == 0) buf = buf.substr(4);
      std::string resolved = win::Narrow(buf);
      // Names were noted from the end of the path backwards, so reverse order puts the outermost
      // first.
      for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        // Applied to the resolved text, so it steps up from a link's target, not from the link's
        // own place. With no parent left it changes nothing.
        if (*it == "..") {
          auto [parent, name] = SplitLast(resolved);
          if (!parent.empty()) resolved = parent;
          continue;
        }
        if (*it == "." || it->empty()) continue;
        if (resolved.back() != '\\') resolved += '\\';
        resolved += *it;
      }
      return resolved;
    }
    auto [parent, name] = SplitLast(current);
    // A lone relative name has no parent to climb to, so the search goes on from the current
    // folder.
    if (parent.empty()) {
      missing.push_back(current);
      current = ".";
      continue;
    }
    if (parent == current) return std::string(path);  // a root that cannot be opened
    missing.push_back(name);
    current = parent;
  }
}

Result<void> RemoveTreeBeneath(std::string_view root, std::string_view relative) {
  std::vector<std::string> names = splitNames(relative);
  // All names are checked before anything is opened. A colon is refused because it could introduce
  // a drive or a file's named stream.
  for (const std::string& n : names)
    if (n.empty() || n == "." || n == ".." || n.find(':') != std::string::npos)
      return Fail(fmt::format("拒绝删除 {} 下的 {:?}：路径不合法", root, relative), ErrorCode::PathEscape);

  const std::string rootText(root);
  // Opened with links followed, so root itself may be a link; only the folders beneath it must be
  // real.
  HANDLE h = ::CreateFileW(win::WidePath(rootText).c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD err = ::GetLastError();
    if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) return {};
    return Fail(sysMessage("open", rootText, err), ErrorCode::Io);
  }
  // Every folder on the way stays open (without the delete share) until the removal ends,
  // so none of them can be swapped for a link meanwhile.
  std::vector<FileHandle> held;
  held.push_back(win::Adopt(h, rootText));
  std::string shown = rootText;
  // Stops short of the last name, which removeEntry handles: for "a/b/c" the folders a and b are
  // opened and c is removed.
  for (size_t i = 0; i + 1 < names.size(); i++) {
    shown += "\\" + names[i];
    const std::wstring path = win::ChildPath(held.back(), names[i]);
    HANDLE next = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (next == INVALID_HANDLE_VALUE) {
      const DWORD err = ::GetLastError();
      if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) return {};
      return Fail(sysMessage("open", shown, err), ErrorCode::Io);
    }
    held.push_back(win::Adopt(next, shown));
    BY_HANDLE_FILE_INFORMATION info{};
    // Asked of the open handle, so the answer concerns the very folder being held. A plain file in
    // the middle of the path is refused as well.
    if (!::GetFileInformationByHandle(next, &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
        !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
      return Fail(fmt::format("拒绝删除：{} 不是真实的文件夹（可能是链接）", shown), ErrorCode::PathEscape);
  }
  return removeEntry(win::ChildPath(held.back(), names.back()), shown + "\\" + names.back());
}

}  // namespace mv::platform
