#include "platform/user_folders.h"

#include <cstdlib>

#include "core/base/path_rules.h"

namespace mv::platform {

bool DriveRootExists(char) { return false; }

std::string LastResortFolder() { return "/"; }

std::string DefaultInstallRoot() {
  const char* home = std::getenv("HOME");
  if (!home || !*home) return "/Morvelant";
  return pathrules::Join(home, "Morvelant");
}

Result<std::string> UserPluginFolder(std::string_view name) {
  std::string base;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    base = pathrules::Join({home, ".local", "share"});
  } else {
    return Fail("$HOME is not defined", ErrorCode::NotFound);
  }
  return pathrules::Join({base, "JetBrains", name});
}

}  // namespace mv::platform
