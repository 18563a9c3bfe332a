#include "platform/user_folders.h"

#include <windows.h>

#include <cstdlib>

#include "core/base/path_rules.h"
#include "platform/win/wide_text.h"

namespace mv::platform {

bool DriveRootExists(char letter) {
  const wchar_t root[] = {static_cast<wchar_t>(letter), L':', L'\\', L'\0'};
  // No "insert a disk" box for an empty removable drive while the letters are walked.
  const UINT previous = ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  const DWORD attrs = ::GetFileAttributesW(root);
  ::SetErrorMode(previous);
  return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY);
}

std::string LastResortFolder() { return "C:\\"; }

std::string DefaultInstallRoot() { return InstallRootFromDrives(DriveRootExists); }

Result<std::string> UserPluginFolder(std::string_view name) {
  const wchar_t* appData = ::_wgetenv(L"APPDATA");
  if (!appData || !*appData) return Fail("%APPDATA% is not defined", ErrorCode::NotFound);
  return pathrules::Join({win::Narrow(appData), "JetBrains", name, "plugins"}, pathrules::PathStyle::Windows);
}

}  // namespace mv::platform
