// Scratch folders that outlive a killed process are swept by the next one. Each live folder
// has a named mutex of its own name in the session, made before the folder and held for as
// long as the process lives; the system removes it with the process. A sweep removes only
// folders whose mutex is gone, never one in use. No lock file lives inside the folder: an
// open file there would keep its owner from removing the folder.
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/process_control.h"
#include "platform/safe_remove.h"
#include "platform/win/file_handles.h"
#include "platform/win/wide_text.h"

namespace mv::platform {
namespace {

constexpr std::string_view kUnique = "XXXXXX";

std::wstring mutexNameFor(std::string_view folderName) { return L"Local\\MorvelantScratch-" + win::Widen(folderName); }

struct HeldMark {
  HANDLE mutex;
  std::wstring folder;
};

// This process's marks, kept while their folders exist.
std::mutex gMarksMutex;
std::vector<HeldMark> gMarks;

void releaseMarksOfRemovedFolders() {
  std::erase_if(gMarks, [](const HeldMark& m) {
    if (::GetFileAttributesW(m.folder.c_str()) != INVALID_FILE_ATTRIBUTES) return false;
    const DWORD err = ::GetLastError();
    if (err != ERROR_FILE_NOT_FOUND && err != ERROR_PATH_NOT_FOUND) return false;
    ::CloseHandle(m.mutex);
    return true;
  });
}

bool inUse(std::string_view folderName) {
  HANDLE m = ::OpenMutexW(SYNCHRONIZE, FALSE, mutexNameFor(folderName).c_str());
  if (m) {
    ::CloseHandle(m);
    return true;
  }
  // Only a name that is certainly free counts; a mutex we may not open is someone's.
  return ::GetLastError() != ERROR_FILE_NOT_FOUND;
}

void sweepLeftovers(const std::string& parent, std::string_view prefix) {
  std::wstring pattern = win::WidePath(parent);
  if (!pattern.empty() && pattern.back() != L'\\') pattern += L'\\';
  pattern += win::Widen(prefix) + L"*";
  WIN32_FIND_DATAW found{};
  HANDLE find = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) return;
  std::vector<std::string> candidates;
  do {
    const std::string name = win::Narrow(found.cFileName);
    // Folders only, never a link to one.
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !(found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
        name.size() == prefix.size() + kUnique.size() && name.starts_with(prefix))
      candidates.push_back(name);
  } while (::FindNextFileW(find, &found));
  ::FindClose(find);
  for (const std::string& name : candidates) {
    // Best effort: what cannot be removed now is tried again by the next sweep.
    if (!inUse(name)) (void)RemoveTreeBeneath(parent, name);
  }
}

std::string randomTail() {
  static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char bytes[6] = {};
  if (!FillRandom(bytes, sizeof bytes)) {
    LARGE_INTEGER t{};
    ::QueryPerformanceCounter(&t);
    for (size_t i = 0; i < sizeof bytes; ++i) bytes[i] = static_cast<unsigned char>((t.QuadPart >> (i * 5)) ^ ::GetCurrentProcessId());
  }
  std::string tail;
  for (unsigned char b : bytes) tail += kChars[b % (sizeof kChars - 1)];
  return tail;
}

// The system's answer ends in a backslash.
std::string systemTempFolder() {
  wchar_t temp[MAX_PATH + 1];
  const DWORD n = ::GetTempPathW(MAX_PATH + 1, temp);
  return n > 0 && n <= MAX_PATH ? win::Narrow(std::wstring_view(temp, n)) : std::string(".\\");
}

}  // namespace

Result<void> MakeScratchFolder(std::string& pattern) {
  auto [parentPart, name] = SplitLast(pattern);
  if (!name.ends_with(kUnique))
    return Fail(Error("scratch folder pattern must end in " + std::string(kUnique), ErrorCode::Invalid));
  const std::string parent = parentPart.empty() ? std::string(".") : parentPart;
  const std::string prefix = name.substr(0, name.size() - kUnique.size());
  sweepLeftovers(parent, prefix);

  const std::string stem = pattern.substr(0, pattern.size() - kUnique.size());
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string tail = randomTail();
    // The mark comes first, so a folder without one is never a live process's.
    HANDLE mark = ::CreateMutexW(nullptr, FALSE, mutexNameFor(prefix + tail).c_str());
    if (!mark) return Fail(win::Win32Error("lock", stem + tail));
    if (::GetLastError() == ERROR_ALREADY_EXISTS) {
      ::CloseHandle(mark);
      continue;
    }
    const std::wstring folder = win::WidePath(stem + tail);
    if (!::CreateDirectoryW(folder.c_str(), nullptr)) {
      const DWORD err = ::GetLastError();
      ::CloseHandle(mark);
      if (err == ERROR_ALREADY_EXISTS) continue;
      return Fail(OsError("mkdirtemp", pattern, win::ErrnoFromWin32(err)));
    }
    pattern = stem + tail;
    std::lock_guard guard(gMarksMutex);
    releaseMarksOfRemovedFolders();
    gMarks.push_back({mark, folder});
    return {};
  }
  return Fail(OsError("mkdirtemp", pattern, EEXIST));
}

Result<std::string> CreateScratchFolder(std::string_view prefix) {
  std::string path = systemTempFolder() + std::string(prefix) + "XXXXXX";
  MV_TRY(MakeScratchFolder(path));  // also sweeps what killed runs left
  return path;
}

void SweepScratchLeftovers(std::string_view prefix) {
  std::string parent = systemTempFolder();
  if (parent.size() > 3 && parent.back() == '\\') parent.pop_back();  // a drive's root keeps its backslash
  sweepLeftovers(parent, prefix);
}

}  // namespace mv::platform
