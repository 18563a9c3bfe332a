#pragma once
// Planning of a download run, shared by the queue's files.
#include <cstdint>
#include <string>
#include <vector>

namespace mv {
class Installation;
namespace manifest {
struct Manifest;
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
  std::string url;
};

//! The download cache folder under root.
std::string cacheDir(const std::string& root);

//! Bytes the run will write: per job what is still to fetch (the size less the part in the
//! cache; an unknown size counts 0), twice the package again for a tar to be converted to
//! zip, and the margin. A placeholder address writes only a small demo package: 0. The sum
//! saturates at the largest int64_t, which no free space passes.
int64_t spaceNeeded(const std::vector<planned>& plan, bool convertToZip);

//! Package files and targets for the ids (already in dependency order); ids that are not in
//! the catalogue are dropped. Creates the cache folder.
std::vector<planned> planRun(Installation& installation, const manifest::Manifest& catalogue, const std::string& root,
                             const std::vector<std::string>& ids);

}  // namespace mv::downloadqueue
