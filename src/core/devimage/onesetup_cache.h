#pragma once
// The iOS consoles' one-setup cache: copies of the disk image and signed IPA packages and a
// stamp naming what the cache holds. The layout and the stamp are read by the console
// programs and bind exactly. Only writes; keeps no state; runs on the installing thread and
// relies on its caller not to seed one console home from two threads at once.
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/path_rules.h"
#include "core/catalog/product_ids.h"

namespace mv::onesetupcache {

inline constexpr std::string_view kStampFileName = ".mv_onesetup_stamp";
inline constexpr std::string_view kDiskImageID = productid::kIosDiskImage;
inline constexpr std::string_view kSignedIpaID = productid::kOfflineSignedIpa;
inline constexpr std::string_view kDiskImageKind = "ios_disk_image";
inline constexpr std::string_view kSignedIpaKind = "offline_signed_ipa";

//! home/cache for a non-blank home; the relative path "cache" for a blank one.
std::string CacheRoot(std::string_view home, pathrules::PathStyle style = pathrules::NativeStyle());

//! The console home holding a DeveloperDiskImage folder (by the known layouts, else its
//! grandparent, skipping a "relaydir"); "" when the folder is not named DeveloperDiskImage.
std::string CenterHomeFromDDIDir(std::string_view folder, pathrules::PathStyle style = pathrules::NativeStyle());

//! The stamp's compact JSON text: {"id":…,"version":…,"md5":…}, "unknown" for a blank version.
std::string StampText(std::string_view id, std::string_view version, std::string_view md5);
//! Writes folder/.mv_onesetup_stamp (creating folder), replacing an existing stamp whole.
Result<void> WriteStamp(const std::string& folder, std::string_view id, std::string_view version,
                        std::string_view md5);

//! Stamps a disk image folder and copies the package into its console's cache.
Result<void> SeedDevImage(const std::string& folder, const std::string& package, std::string_view version,
                          std::string_view md5);
//! Copies and unpacks the signed IPA package into home's cache and stamps the version folder.
Result<void> SeedSignedIpa(const std::string& home, const std::string& package, std::string_view version,
                           std::string_view md5);
//! SeedSignedIpa for each non-blank home; every home is tried; answers the first failure.
Result<void> SeedSignedIpaMany(const std::vector<std::string>& homes, const std::string& package,
                               std::string_view version, std::string_view md5);

Result<void> copyArchiveToVersionCache(const std::string& cacheRoot, std::string_view kind, const std::string& package,
                                       std::string_view version);
//! Copies package into folder under its own file name.
Result<void> copyIntoDir(const std::string& package, const std::string& folder);
//! Unpacks package into folder; an .ipa file or a kind that cannot be unpacked is copied instead.
Result<void> extractForOnesetup(const std::string& package, const std::string& folder);
//! Streams source (a regular file, not a link) to destination (0644) through a temporary name,
//! then renames it into place; missing folders are created.
Result<void> copyFile(const std::string& source, const std::string& destination);
//! Trimmed text with "/", "\", ":" and ".." each replaced by "_", scanning left to right.
std::string sanitize(std::string_view text);
//! The version folder name: the trimmed version, "unknown" when blank, sanitized.
std::string versionFolderName(std::string_view version);

}  // namespace mv::onesetupcache
