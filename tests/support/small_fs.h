#pragma once
// A tmpfs of a chosen size mounted for one test, so that "the disk is full" can be reached
// without filling a real disk. Needs the right to mount; tests skip when it is missing (and
// on Windows, which has no tmpfs: never mounted there).
#include <string>

#ifndef _WIN32
#include <sys/mount.h>
#endif

#include "support/temp_dir.h"

namespace mv::testing {

class SmallFs {
 public:
  //! size as mount's option ("8m"); mode 0755 so that the folder counts as a safe root.
  explicit SmallFs(const std::string& size) {
#ifdef _WIN32
    (void)size;
#else
    const std::string options = "size=" + size + ",mode=0755";
    mounted_ = ::mount("tmpfs", dir_.path().c_str(), "tmpfs", 0, options.c_str()) == 0;
#endif
  }
  ~SmallFs() {
#ifndef _WIN32
    if (mounted_ && ::umount2(dir_.path().c_str(), 0) != 0) ::umount2(dir_.path().c_str(), MNT_DETACH);
#endif
  }
  SmallFs(const SmallFs&) = delete;
  SmallFs& operator=(const SmallFs&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& path() const { return dir_.path(); }
  std::string operator/(const std::string& rel) const { return dir_ / rel; }

 private:
  TempDir dir_;  // outlives the mount: members go in reverse order
  bool mounted_ = false;
};

}  // namespace mv::testing
