#pragma once
// Where the iOS consoles keep their DeveloperDiskImage folders: the console table, the
// markers of a console home, the known folder layouts and the depth-bounded search.
// Nothing here fails: a file-system query that fails counts as "absent".
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/path_rules.h"
#include "core/catalog/product_ids.h"

namespace mv::manifest {
struct Manifest;
}

namespace mv::diskimagefolder {

inline constexpr std::string_view kDiskImageFolderName = "DeveloperDiskImage";

struct ConsoleRow {
  std::string_view componentID;
  std::string_view defaultFolder;
};

//! The iOS consoles, in the order every result follows.
inline constexpr ConsoleRow kConsoleTable[] = {
    {productid::kIosConsole, "IosConsole"},
    {productid::kIosOfflineConsole, "IosOfflineConsole"},
};

//! The row's folder under root: the catalogue's non-blank target_dir for the row's id (as
//! written, separators made the style's own) when it stays below root, else the default
//! folder name.
std::string consoleFolder(const ConsoleRow& row, std::string_view root, const manifest::Manifest* catalogue,
                          pathrules::PathStyle style = pathrules::NativeStyle());

//! True when path exists and is a folder (links followed).
bool isFolder(const std::string& path);

bool isIOSConsoleHome(const std::string& folder);
//! The folder itself when it is a home, else its first sub-folder (byte order) that is one,
//! else the folder when it exists; "" otherwise.
std::string findIOSConsoleHome(const std::string& folder);
//! findIOSConsoleHome, or the console folder itself when that finds nothing.
std::string consoleHome(const std::string& consoleFolder);
//! home/relaydir/config/DeveloperDiskImage when home/relaydir exists, else home/config/...
std::string preferredCreateDeveloperDiskImageDir(const std::string& home);
//! The two known disk image folders inside a console home, in order of preference.
std::vector<std::string> knownDiskImageDirs(std::string_view home,
                                            pathrules::PathStyle style = pathrules::NativeStyle());

//! Folders named exactly "DeveloperDiskImage" at most maxDepth levels below root, depth
//! first in ascending byte order; links below root are not followed, unreadable folders are
//! passed over, and a found folder is not entered.
std::vector<std::string> searchDeveloperDiskImageDirs(const std::string& root, int maxDepth);
inline constexpr int kConsoleSearchDepth = 6;
inline constexpr int kRootSearchDepth = 5;

//! The four folders the disk images would go to under root; touches no disk.
std::vector<std::string> previewDeveloperDiskImagePaths(std::string_view root, const manifest::Manifest* catalogue,
                                                        pathrules::PathStyle style = pathrules::NativeStyle());

//! list with path (cleaned) appended unless an entry's cleaned form equals it exactly.
std::vector<std::string> appendUniquePath(std::vector<std::string> list, std::string_view path,
                                          pathrules::PathStyle style = pathrules::NativeStyle());

//! Collects candidate folders in the order they are first accepted: a candidate is cleaned,
//! ignored when already taken, and taken only when it exists as a folder.
class CandidateFolders {
 public:
  void offer(std::string_view candidate);
  void offerAll(const std::vector<std::string>& candidates);
  //! Takes a folder that need not exist yet (one the installer will create).
  void propose(std::string_view candidate);
  bool empty() const { return result_.empty(); }
  std::vector<std::string> take() { return std::move(result_); }

 private:
  std::vector<std::string> result_;
  std::set<std::string> seen_;
};

}  // namespace mv::diskimagefolder
