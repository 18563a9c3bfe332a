#pragma once
// Installed-version stamps: a small file in a product's folder recording the installed
// version and, for IDE plugins, where the plugin really went. Reading never fails (a
// missing or malformed stamp gives less information); writing reports its error.
#include <string>
#include <string_view>

#include "base/error.h"

namespace mv::installedversion {

struct installedStamp {
  std::string Version;      // "version", always written
  std::string InstallPath;  // "install_path", written only when not empty
};

//! The key with every character other than ASCII letters, digits, "-", "." and "_" turned
//! into "_" (per code point), after trimming; "" selects the general stamp.
std::string sanitizeVersionKey(std::string_view key);

//! folder/.mv_installed_version, or folder/.mv_installed_version.<sanitised key>.
std::string installedVersionPathFor(std::string_view folder, std::string_view key);

//! The stamp for key in folder, falling back to the general stamp when a keyed one is
//! absent. An empty stamp file is present (empty values) and stops the fallback.
installedStamp readInstalledStamp(std::string_view folder, std::string_view key);

//! Writes the stamp whole (0644, through a temporary name, synced to the disk): plain "version\n" without key
//! and path, else indented JSON. An empty path keeps the path recorded before; a blank
//! version becomes "unknown". A blank folder does nothing.
Result<void> writeInstalledStamp(std::string_view folder, std::string_view key, std::string_view version,
                                 std::string_view installPath);

//! Removes the stamp for key; a missing file and every error are ignored.
void clearInstalledStamp(std::string_view folder, std::string_view key);

//! Removes the stamp for key before the folder's files change, durably (the folder is synced)
//! and reporting errors: a crash while the files are replaced then leaves no stamp naming a
//! version whose files are not all there. A missing folder or stamp is success.
Result<void> dropInstalledStamp(std::string_view folder, std::string_view key);

//! Whether the catalogue offers another version: false without a catalogue version, true
//! without a local one, otherwise a difference beyond letter case.
bool versionsDiffer(std::string_view local, std::string_view catalogue);

}  // namespace mv::installedversion
