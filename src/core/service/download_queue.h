#pragma once
// Internals of the download queue shared by its files (download_queue*.cpp).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/base/error.h"

namespace mv {
class DownloaderService;
namespace manifest {
struct Manifest;
struct Component;
}  // namespace manifest
}  // namespace mv

namespace mv::downloadqueue {

//! One component of a run being planned.
struct planned {
  std::string id;
  std::string name;
  std::string version;
  std::string zipPath;  // package file in the download cache
  std::string target;   // folder the component is to be installed into
  int64_t total = 0;    // the catalogue's size
};

//! The stored install root (copied under the service's field lock).
std::string installRootOf(DownloaderService& svc);

//! The catalogue a run works over: the loaded one, else the default one.
Result<std::shared_ptr<const manifest::Manifest>> runCatalogue(DownloaderService& svc);

//! The download cache folder under root.
std::string cacheDir(const std::string& root);

//! Package files and targets for the ids (already in dependency order); ids that are not in
//! the catalogue are dropped. Creates the cache folder.
std::vector<planned> planRun(DownloaderService& svc, const manifest::Manifest& catalogue, const std::string& root,
                             const std::vector<std::string>& ids);

//! Starts runDownloads on the background task. The caller holds the claim on `running`,
//! which the run releases when it ends.
void startRunTask(DownloaderService& svc, std::shared_ptr<const manifest::Manifest> catalogue);

//! The plugin test: category exactly "plugin" or an id ending in "_ide_plugin".
bool isIDEPlugin(const manifest::Component& component);

}  // namespace mv::downloadqueue
