// Stands in for MicrosoftEdgeWebview2Setup.exe: records that it ran in "setup-ran.txt" beside
// itself and ends with status 0, installing nothing.
#include <windows.h>

#include <string>

int main() {
  std::wstring path(32768, L'\0');
  DWORD n = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  path.resize(n);
  path = path.substr(0, path.find_last_of(L"\\/") + 1) + L"setup-ran.txt";
  HANDLE f = ::CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return 3;
  DWORD written = 0;
  ::WriteFile(f, "ran\n", 4, &written, nullptr);
  ::CloseHandle(f);
  return 0;
}
