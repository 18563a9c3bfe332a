#include "core/install/root_ownership.h"

#include <fmt/format.h>

#include "base/path_rules.h"
#include "platform/files.h"

namespace mv::rootownership {
namespace {

bool isInside(const std::string& path, const std::string& folder) {
  if (folder.empty() || folder == "/") return false;
  return path == folder || path.starts_with(folder + "/");
}

Result<void> checkFolder(const std::string& folder, bool isRoot) {
  platform::FolderAccess access = MV_TRY(platform::InspectFolder(folder));
  if (!access.exists) return {};
  bool ownerSafe = access.ownedByUser || (!isRoot && access.ownedBySystem);
  if (!ownerSafe)
    return Fail(fmt::format("安装目录不安全：{} 属于其他用户，其他用户可借此篡改安装内容；请换一个属于自己的文件夹", folder),
                ErrorCode::Invalid);
  bool othersMayChange = access.writableByOthers && (isRoot || !access.sticky);
  if (othersMayChange)
    return Fail(fmt::format("安装目录不安全：{} 允许其他用户写入，其他用户可借此篡改安装内容；请换一个只有自己能写入的文件夹",
                            folder),
                ErrorCode::Invalid);
  return {};
}

}  // namespace

Result<void> CheckRootOwnership(const std::string& root) {
  const std::string cleaned = pathrules::Clean(root);
  std::string home = platform::HomeFolder();
  if (!home.empty()) home = pathrules::Clean(home);
  const std::string stop = isInside(cleaned, home) ? home : "/";
  MV_TRY(checkFolder(cleaned, true));
  // The program's own folders under the root hold the lock, the packages and the logs: a
  // folder there others may write lets them plant a FIFO as the lock or a file as a package.
  const std::string own = pathrules::Join(cleaned, "Downloader");
  MV_TRY(checkFolder(own, true));
  for (const char* sub : {"cache", "logs", "versions"}) MV_TRY(checkFolder(pathrules::Join(own, sub), true));
  if (cleaned == stop) return {};
  for (std::string folder = pathrules::Dir(cleaned); folder != stop && folder != "/" && folder != ".";) {
    MV_TRY(checkFolder(folder, false));
    std::string parent = pathrules::Dir(folder);
    if (parent == folder) break;
    folder = std::move(parent);
  }
  return {};
}

}  // namespace mv::rootownership
