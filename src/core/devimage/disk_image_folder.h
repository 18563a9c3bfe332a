#pragma once
// Which folder counts as a DeveloperDiskImage folder that the user chose or the page names.
#include <string>

#include "base/error.h"

namespace mv::diskimagefolder {

//! The chosen folder for cleaned: cleaned itself when its last element is
//! "DeveloperDiskImage" (any letter case), else cleaned/DeveloperDiskImage when that is a
//! folder; otherwise fails with "请选择名为 DeveloperDiskImage 的文件夹（或包含该文件夹的上级目录）"
//! (ErrorCode::Invalid), so that no other folder becomes a place disk images are unpacked.
Result<std::string> diskImageFolderFor(const std::string& cleaned);

}  // namespace mv::diskimagefolder
