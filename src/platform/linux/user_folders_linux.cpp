/*
 * Derives the user's install, data and plugin folders from environment variables. The data folders
 * prefer XDG_DATA_HOME and fall back to HOME, treating an empty variable as unset; with neither,
 * they fail with NotFound. Paths are only composed here, neither created nor checked for
 * existence.
 */
#include "platform/user_folders.h"

#include <cstdlib>

#include "base/path_rules.h"

namespace mv::platform {

bool DriveRootExists(char) { return false; }

std::string LastResortFolder() { return "/"; }

// Looks at HOME alone, and without it gives a folder at the file system root rather than an error.
std::string DefaultInstallRoot() {
  const char* home = std::getenv("HOME");
  if (!home || !*home) return "/Morvelant";
  return pathrules::Join(home, "Morvelant");
}

Result<std::string> UserIdeDataFolder() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return pathrules::Join(xdg, "JetBrains");
  if (const char* home = std::getenv("HOME"); home && *home) return pathrules::Join({home, ".local", "share", "JetBrains"});
  return Fail("无法确定用户数据目录：未设置 HOME", ErrorCode::NotFound);
}

Result<std::string> AppStateFolder() {
  // The web view keeps the page's local storage under the same name (the program's prgname).
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return pathrules::Join(xdg, "morvelant-downloader");
  if (const char* home = std::getenv("HOME"); home && *home)
    return pathrules::Join({home, ".local", "share", "morvelant-downloader"});
  return Fail("无法确定用户数据目录：未设置 HOME", ErrorCode::NotFound);
}

Result<std::string> UserPluginFolder(std::string_view name) {
  const std::string base = MV_TRY(UserIdeDataFolder());
  return pathrules::Join(base, name);
}

// The asterisk stays literal in the result. When no data folder can be determined, the fallback
// keeps an unexpanded "~", so it is not a path that system calls can open.
std::string UserPluginFolderPattern() {
  if (auto dir = UserPluginFolder("IntelliJIdea*")) return *dir;
  return "~/.local/share/JetBrains/IntelliJIdea*";
}

}  // namespace mv::platform
