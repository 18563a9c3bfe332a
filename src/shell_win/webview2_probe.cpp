/*
 * Decides whether a usable WebView2 runtime is installed by following the registry to a folder,
 * judging the version by the folder's name and checking that the DLL exists there. RuntimeReady
 * repeats this for machine and user keys in both registry views and stops at the first success.
 */
#include "shell_win/webview2_probe.h"

#include <windows.h>

#include "base/path_rules.h"
#include "platform/win/wide_text.h"

namespace mv::webview2::win {
namespace {

// The same path is kept wide for the registry call and narrow for the detail text; change both
// together.
constexpr const wchar_t* kClientStateKey =
    L"Software\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
constexpr const char* kClientStateKeyText =
    "Software\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

}  // namespace

Probe RuntimeAt(bool localMachine, unsigned long view) {
  const std::string prefix = std::string(localMachine ? "HKLM" : "HKCU") + "\\" + kClientStateKeyText;
  HKEY key = nullptr;
  if (::RegOpenKeyExW(localMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER, kClientStateKey, 0, KEY_QUERY_VALUE | view,
                      &key) != ERROR_SUCCESS)
    return {false, prefix + ": absent"};
  DWORD type = 0, bytes = 0;
  std::wstring value;
  // The first query only fetches type and size, the second the data. A ten-character string stored
  // with its terminator takes 22 bytes, so value gets 11 characters and the trailing null is then
  // stripped.
  if (::RegQueryValueExW(key, L"EBWebView", nullptr, &type, nullptr, &bytes) == ERROR_SUCCESS && type == REG_SZ && bytes) {
    value.resize(bytes / sizeof(wchar_t));
    if (::RegQueryValueExW(key, L"EBWebView", nullptr, &type, reinterpret_cast<BYTE*>(value.data()), &bytes) != ERROR_SUCCESS)
      value.clear();
    while (!value.empty() && value.back() == L'\0') value.pop_back();
  }
  ::RegCloseKey(key);
  const std::string folder = text::TrimSpace(mv::platform::win::Narrow(value));
  if (folder.empty()) return {false, prefix + ": no EBWebView"};
  const std::string version = pathrules::Base(folder, pathrules::PathStyle::Windows);
  if (!versionAtLeast(version, kMinimumVersion)) return {false, prefix + ": version " + version};
  const std::string dll =
      pathrules::Join({folder, "EBWebView", "x64", "EmbeddedBrowserWebView.dll"}, pathrules::PathStyle::Windows);
  const DWORD attrs = ::GetFileAttributesW(mv::platform::win::WidePath(dll).c_str());
  // A directory with the DLL's name does not count as the DLL.
  if (attrs == INVALID_FILE_ATTRIBUTES || (attrs & FILE_ATTRIBUTE_DIRECTORY)) return {false, "dll missing " + dll};
  return {true, dll};
}

Probe RuntimeReady() {
  const std::pair<bool, unsigned long> places[] = {
      {true, KEY_WOW64_32KEY}, {true, KEY_WOW64_64KEY}, {false, KEY_WOW64_32KEY}, {false, KEY_WOW64_64KEY}};
  // Details of failed places are kept for the final answer and dropped once one place is ready.
  std::string details;
  for (const auto& [machine, view] : places) {
    Probe p = RuntimeAt(machine, view);
    if (p.ready) return p;
    if (!details.empty()) details += " | ";
    details += p.detail;
  }
  return {false, details};
}

}  // namespace mv::webview2::win
