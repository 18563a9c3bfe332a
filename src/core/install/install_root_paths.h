#pragma once
// Where an install root is proposed, where a folder dialog opens, and where a catalogue
// component lands under the root. Only existence queries touch the disk.
#include <string>
#include <string_view>

#include "base/path_rules.h"

namespace mv {

//! The proposed install root: "Morvelant" in the user's home folder ("/Morvelant" when the
//! home folder is unknown). Never fails.
std::string preferredWindowsInstallRoot();

//! The nearest existing folder at or above path (cleaned), else the home folder, else "/".
//! Failed queries count as missing; never fails.
std::string existingDirOrFallback(std::string_view path);

//! The user's home folder as the system reports it; "" when unknown.
std::string userHomeDir();

//! Whether path names an existing folder (links followed); any failed query answers false.
bool isExistingDir(const std::string& path);
//! Whether path exists at all (links followed); any failed query answers false.
bool pathExists(const std::string& path);

}  // namespace mv
