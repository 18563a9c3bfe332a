#pragma once
// The user's standard places that differ between the systems: the default install root and
// IDEA's user plugin folder.
#include <functional>
#include <string>
#include <string_view>

#include "core/base/error.h"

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

//! The folder a dialog starts in when nothing better exists: the root of drive C on Windows,
//! "/" on Linux.
std::string LastResortFolder();

//! IDEA's user plugin folder for a configuration name ("IntelliJIdea2024.1"): on Windows
//! %APPDATA%\JetBrains\<name>\plugins, on Linux ${XDG_DATA_HOME:-~/.local/share}/JetBrains/<name>.
//! NotFound when the base folder is unknown.
Result<std::string> UserPluginFolder(std::string_view name);

}  // namespace mv::platform
