#pragma once
// The user's standard places that differ between the systems: the default install root and
// IDEA's user plugin folder.
#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace mv::platform {

//! Whether the root folder of the drive with this letter exists ("E:\"). Tests pass a fake.
using DriveProbe = std::function<bool(char letter)>;
//! The system's drive probe (no drives on Linux).
bool DriveRootExists(char letter);

//! The drive walk: the first of the drives D to Z whose root answers, joined with
//! "Morvelant" ("E:\Morvelant"); "D:\Morvelant" when none does. A, B and C are never proposed.
std::string InstallRootFromDrives(const DriveProbe& probe);

//! The default install root: the drive walk on Windows; $HOME/Morvelant on Linux
//! ("/Morvelant" without a home).
std::string DefaultInstallRoot();

//! The program's own per-user state folder, beside the page's local settings: on Windows
//! %LOCALAPPDATA%\MorvelantDownloader (the home folder's AppData\Local when unset), on Linux
//! ${XDG_DATA_HOME:-~/.local/share}/morvelant-downloader. NotFound when no base is known.
Result<std::string> AppStateFolder();

//! The folder a dialog starts in when nothing better exists: the root of drive C on Windows,
//! "/" on Linux.
std::string LastResortFolder();

//! The per-user folder that JetBrains IDEs keep their data in: on Windows
//! %APPDATA%\JetBrains (the home folder's AppData\Roaming when APPDATA is empty), on Linux
//! ${XDG_DATA_HOME:-~/.local/share}/JetBrains. NotFound when neither variable nor the home
//! folder is known.
Result<std::string> UserIdeDataFolder();

//! IDEA's user plugin folder for a configuration name ("IntelliJIdea2024.1"): on Windows
//! <UserIdeDataFolder>\<name>\plugins, on Linux <UserIdeDataFolder>/<name>.
Result<std::string> UserPluginFolder(std::string_view name);

//! The plugin folder shown before IDEA is installed, its version left open by "IntelliJIdea*";
//! when even the base folder is unknown, the same in the system's own notation
//! ("%APPDATA%\JetBrains\IntelliJIdea*\plugins", "~/.local/share/JetBrains/IntelliJIdea*").
std::string UserPluginFolderPattern();

}  // namespace mv::platform
