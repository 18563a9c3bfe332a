// dialog_probe.exe CAPTION text|yes|no|ok: finds the message box with that caption, then prints
// its text (UTF-8) or presses one of its buttons. Exits 1 when no such box is open.
#include <windows.h>
#include <shellapi.h>

#include <string>

namespace {

// The first call, given no buffer, returns the byte count and the second fills a string of that
// size. Passing the length explicitly keeps a terminating null out of the result.
std::string narrow(const std::wstring& w) {
  int n = ::WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string out(n, '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), out.data(), n, nullptr, nullptr);
  return out;
}

BOOL CALLBACK collect(HWND child, LPARAM data) {
  wchar_t cls[32] = {};
  ::GetClassNameW(child, cls, 32);
  // Only the box's text controls count; returning TRUE for the others keeps the enumeration going
  // to the next child.
  if (lstrcmpiW(cls, L"Static") != 0) return TRUE;
  int len = ::GetWindowTextLengthW(child);
  if (len <= 0) return TRUE;
  // The extra place takes the null that GetWindowTextW writes, and the resize to the returned
  // count drops it.
  std::wstring text(len + 1, L'\0');
  text.resize(::GetWindowTextW(child, text.data(), len + 1));
  auto* out = reinterpret_cast<std::wstring*>(data);
  if (!out->empty()) *out += L"\n";
  *out += text;
  return TRUE;
}

}  // namespace

int main() {
  int argc = 0;
  wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
  if (argc != 3) return 2;
  HWND box = ::FindWindowW(L"#32770", argv[1]);
  if (!box) return 1;
  std::wstring what = argv[2];
  if (what == L"text") {
    std::wstring text;
    ::EnumChildWindows(box, collect, reinterpret_cast<LPARAM>(&text));
    std::string bytes = narrow(text);
    DWORD written = 0;
    ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    return 0;
  }
  // A word other than yes or no counts as ok. A box without the chosen button ends with 1 before
  // anything is posted.
  int id = what == L"yes" ? IDYES : what == L"no" ? IDNO : IDOK;
  HWND button = ::GetDlgItem(box, id);
  if (!button) return 1;
  ::PostMessageW(box, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
  return 0;
}
