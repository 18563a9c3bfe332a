// The bounded walk of a product folder: each folder is listed once and opened as a handle
// for the visitor, links (junctions, symbolic links) never entered.
#include <windows.h>

#include <algorithm>
#include <vector>

#include "platform/files.h"
#include "platform/win/file_handles.h"
#include "platform/win/reparse.h"
#include "platform/win/wide_text.h"

namespace mv::platform {
namespace {

struct Entry {
  std::string name;
  bool isFolder;
};

// The listing of the folder at path, sorted by name (UTF-8 byte order, as on Linux).
std::vector<Entry> sortedEntries(const std::string& path) {
  std::vector<Entry> entries;
  std::wstring pattern = win::WidePath(path);
  if (!pattern.empty() && pattern.back() != L'\\') pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW found{};
  HANDLE find = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr,
                                   FIND_FIRST_EX_LARGE_FETCH);
  if (find == INVALID_HANDLE_VALUE) return entries;
  do {
    std::wstring_view n = found.cFileName;
    if (n == L"." || n == L"..") continue;
    const bool folder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !(found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
    entries.push_back({win::Narrow(n), folder});
  } while (::FindNextFileW(find, &found));
  ::FindClose(find);
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
  return entries;
}

HANDLE openFolder(const std::wstring& path, DWORD extraFlags) {
  return ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | extraFlags, nullptr);
}

class Walker {
 public:
  // Names below root are joined in root's own style, so that a cleaned Windows path stays
  // one with backslashes only.
  Walker(const std::string& root, int maxDepth, const std::function<bool(const WalkedFile&)>& visit)
      : separator_(root.find('\\') != std::string::npos ? '\\' : '/'), maxDepth_(maxDepth), visit_(visit) {}

  bool folder(const FileHandle& dir, std::string& path, int depth) {
    const size_t base = path.size();
    const bool endsInSeparator = !path.empty() && (path.back() == '/' || path.back() == '\\');
    const std::vector<Entry> entries = sortedEntries(path);
    for (const Entry& e : entries) {
      if (!endsInSeparator) path += separator_;
      path += e.name;
      bool stop = false;
      if (!e.isFolder) {
        stop = visit_(WalkedFile{dir, e.name, path, depth});
      } else if (depth + 1 <= maxDepth_) {
        HANDLE h = openFolder(win::ChildPath(dir, e.name), FILE_FLAG_OPEN_REPARSE_POINT);
        if (h != INVALID_HANDLE_VALUE) {
          FileHandle sub = win::Adopt(h, path);
          stop = folder(sub, path, depth + 1);
        }
      }
      path.resize(base);
      if (stop) return true;
    }
    return false;
  }

 private:
  char separator_;
  int maxDepth_;
  const std::function<bool(const WalkedFile&)>& visit_;
};

// What the command processor runs by itself; Windows has no execute permission of its own.
bool hasRunnableExtension(std::string_view name) {
  static constexpr std::string_view kRunnable[] = {".exe", ".com", ".bat", ".cmd"};
  if (name.size() < 4) return false;
  std::string ext(name.substr(name.size() - 4));
  for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return std::find(std::begin(kRunnable), std::end(kRunnable), ext) != std::end(kRunnable);
}

}  // namespace

bool WalkFiles(const std::string& root, int maxDepth, const std::function<bool(const WalkedFile&)>& visit) {
  HANDLE h = openFolder(win::WidePath(root), 0);
  if (h == INVALID_HANDLE_VALUE) return false;
  FileHandle dir = win::Adopt(h, root);
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(h, &info) || !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
  std::string path = root;
  return Walker(root, maxDepth, visit).folder(dir, path, 0);
}

bool IsExecutableIn(const FileHandle& folder, std::string_view name) {
  if (!hasRunnableExtension(name)) return false;
  // Links followed, as the program would be started through them.
  HANDLE h = ::CreateFileW(win::ChildPath(folder, name).c_str(), FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info{};
  const bool regular = ::GetFileInformationByHandle(h, &info) && !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
                       ::GetFileType(h) == FILE_TYPE_DISK;
  ::CloseHandle(h);
  return regular;
}

}  // namespace mv::platform
