/*
 * Maps a chosen path to its disk image folder, by name first and then by a look inside it.
 */
#include "core/devimage/disk_image_folder.h"

#include "base/path_rules.h"
#include "core/devimage/console_homes.h"

namespace mv::diskimagefolder {

Result<std::string> diskImageFolderFor(const std::string& cleaned) {
  // The name alone decides here, so this folder need not exist yet.
  if (text::EqualFold(pathrules::Base(cleaned), kDiskImageFolderName)) return cleaned;
  std::string inside = pathrules::Join(cleaned, kDiskImageFolderName);
  if (isFolder(inside)) return inside;
  return Fail("请选择名为 DeveloperDiskImage 的文件夹（或包含该文件夹的上级目录）", ErrorCode::Invalid);
}

}  // namespace mv::diskimagefolder
