#pragma once
// What the page has chosen for installing: the install root, and the DeveloperDiskImage
// folders remembered for this run of the program. Each value is copied out under the lock.
#include <mutex>
#include <string>
#include <vector>

namespace mv {

class InstallSettings {
 public:
  //! The cleaned install root; "" until one is set.
  std::string Root() const;
  void SetRoot(std::string root);

  std::vector<std::string> DiskImageFolders() const;
  //! Adds folder unless an equal path is remembered already.
  void RememberDiskImageFolder(const std::string& folder);

 private:
  mutable std::mutex mu_;
  std::string root_;
  std::vector<std::string> diskImageFolders_;
};

}  // namespace mv
