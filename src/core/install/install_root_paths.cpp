/*
 * Answers existence queries by asking the platform layer and treating a failed query as "no", and
 * builds on them the upward search for a folder that exists.
 */
#include "core/install/install_root_paths.h"

#include <cstdlib>
#include <system_error>

#include "platform/files.h"
#include "platform/user_folders.h"

namespace mv {


std::string userHomeDir() { return platform::HomeFolder(); }

bool isExistingDir(const std::string& path) {
  auto kind = platform::KindOfPath(path);
  return kind && *kind == platform::PathKind::Folder;
}

bool pathExists(const std::string& path) {
  auto kind = platform::KindOfPath(path);
  return kind && *kind != platform::PathKind::Missing;
}

std::string preferredWindowsInstallRoot() { return platform::DefaultInstallRoot(); }

std::string existingDirOrFallback(std::string_view path) {
  const std::string cleaned = pathrules::CleanedForm(path);
  const std::string lone(1, pathrules::Separator());
  // The lone separator ends the climb without being returned: if neither /x/y nor /x exists, the
  // result is the home folder, not /. The parent == p test stops at a path that is its own parent,
  // which would otherwise loop forever.
  for (std::string p = cleaned; !p.empty() && p != "." && p != lone;) {
    if (isExistingDir(p)) return p;
    std::string parent = pathrules::Dir(p);
    if (parent == p) break;
    p = std::move(parent);
  }
  const std::string volume = pathrules::VolumeName(cleaned);
  if (!volume.empty() && isExistingDir(volume + pathrules::Separator())) return volume + pathrules::Separator();
  const std::string home = userHomeDir();
  if (!home.empty() && isExistingDir(home)) return home;
  return platform::LastResortFolder();
}

}  // namespace mv
