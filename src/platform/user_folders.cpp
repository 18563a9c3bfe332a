/*
 * Builds an install path from the first drive letter the caller's probe accepts.
 */
#include "platform/user_folders.h"

namespace mv::platform {

std::string InstallRootFromDrives(const DriveProbe& probe) {
  for (char letter = 'D'; letter <= 'Z'; letter++)
    if (probe(letter)) return std::string(1, letter) + ":\\Morvelant";
  return "D:\\Morvelant";
}

}  // namespace mv::platform
