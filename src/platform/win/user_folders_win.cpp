/*
 * Finds the Windows folders for user data and picks the default install root. The two data-folder
 * lookups read an environment variable first and otherwise build the path from the home folder,
 * giving NotFound when neither is there. UserPluginFolder extends the result of UserIdeDataFolder,
 * and UserPluginFolderPattern turns that into display text that is there even when the lookup
 * fails.
 */
#include "platform/user_folders.h"

#include <windows.h>

#include <cstdlib>

#include "base/path_rules.h"
#include "platform/files.h"
#include "platform/win/wide_text.h"

namespace mv::platform {

bool DriveRootExists(char letter) {
  const wchar_t root[] = {static_cast<wchar_t>(letter), L':', L'\\', L'\0'};
  // No "insert a disk" box for an empty removable drive while the letters are walked.
  const UINT previous = ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  const DWORD attrs = ::GetFileAttributesW(root);
  ::SetErrorMode(previous);
  // INVALID_FILE_ATTRIBUTES has every bit set, so it would pass the directory test if it were not
  // excluded first.
  return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY);
}

std::string LastResortFolder() { return "C:\\"; }

std::string DefaultInstallRoot() { return InstallRootFromDrives(DriveRootExists); }

Result<std::string> UserIdeDataFolder() {
  constexpr auto kStyle = pathrules::PathStyle::Windows;
  if (const wchar_t* appData = ::_wgetenv(L"APPDATA"); appData && *appData)
    return pathrules::Join(win::Narrow(appData), "JetBrains", kStyle);
  // Without APPDATA the roaming folder is still where it always is under the profile.
  const std::string home = HomeFolder();
  if (home.empty()) return Fail("无法确定用户数据目录：未设置 APPDATA，也找不到用户主目录", ErrorCode::NotFound);
  return pathrules::Join({home, "AppData", "Roaming", "JetBrains"}, kStyle);
}

Result<std::string> AppStateFolder() {
  // Beside the web view's profile (MorvelantDownloader\WebView2).
  constexpr auto kStyle = pathrules::PathStyle::Windows;
  if (const wchar_t* local = ::_wgetenv(L"LOCALAPPDATA"); local && *local)
    return pathrules::Join(win::Narrow(local), "MorvelantDownloader", kStyle);
  const std::string home = HomeFolder();
  if (home.empty()) return Fail("无法确定用户数据目录：未设置 LOCALAPPDATA，也找不到用户主目录", ErrorCode::NotFound);
  return pathrules::Join({home, "AppData", "Local", "MorvelantDownloader"}, kStyle);
}

Result<std::string> UserPluginFolder(std::string_view name) {
  const std::string base = MV_TRY(UserIdeDataFolder());
  return pathrules::Join({base, name, "plugins"}, pathrules::PathStyle::Windows);
}

std::string UserPluginFolderPattern() {
  // The star is an ordinary character to the joining code and stays in the result as a wildcard.
  if (auto dir = UserPluginFolder("IntelliJIdea*")) return *dir;
  return "%APPDATA%\\JetBrains\\IntelliJIdea*\\plugins";
}

}  // namespace mv::platform
