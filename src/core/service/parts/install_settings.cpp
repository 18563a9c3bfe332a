/*
 * Guards the install root and the remembered disk image folders with one mutex. Getters return
 * copies, so no caller keeps a reference to guarded data.
 */
#include "core/service/parts/install_settings.h"

#include "core/devimage/console_homes.h"

namespace mv {

std::string InstallSettings::Root() const {
  std::lock_guard lock(mu_);
  return root_;
}

void InstallSettings::SetRoot(std::string root) {
  std::lock_guard lock(mu_);
  root_ = std::move(root);
}

std::vector<std::string> InstallSettings::DiskImageFolders() const {
  std::lock_guard lock(mu_);
  return diskImageFolders_;
}

void InstallSettings::RememberDiskImageFolder(const std::string& folder) {
  std::lock_guard lock(mu_);
  // The list is moved out and assigned back under one lock, so readers never see it emptied.
  diskImageFolders_ = diskimagefolder::appendUniquePath(std::move(diskImageFolders_), folder);
}

}  // namespace mv
