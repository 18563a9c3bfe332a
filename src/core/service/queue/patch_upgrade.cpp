// The run's upgrade of an installed product by content patch: the patch is fetched like a
// package (resumed, retried, its digest checked) under a cache name of its own, applied beside
// the product folder and swapped in. Any failure falls back, once, to the full package.
#include <memory>
#include <optional>

#include <fmt/format.h>

#include "base/path_rules.h"
#include "core/catalog/manifest.h"
#include "core/download/demozip.h"
#include "core/download/fetch_download.h"
#include "core/download/resume_validator.h"
#include "core/download/transfer_rate.h"
#include "core/log/applog.h"
#include "core/service/installation/install_component.h"
#include "core/service/installation/installation.h"
#include "core/service/parts/service_parts.h"
#include "core/service/queue/download_queue.h"
#include "platform/files.h"

namespace mv {

namespace {

// Beside the package's own cache file but never taken for it: a reinstall after a patch
// upgrade finds no package and downloads it.
std::string patchCachePath(const std::string& zipPath, const std::string& from) {
  std::string version = from;
  for (char& c : version)
    if (c == '/' || c == '\\' || c == '\0') c = '_';
  return zipPath + ".from-" + version + ".mvpatch";
}

}  // namespace

DownloadQueue::PatchEnd DownloadQueue::upgradeByPatch(const manifest::Manifest& catalogue,
                                                      const manifest::Component& component,
                                                      const std::string& zipPath, ComponentClaims::Claim& claim) {
  const manifest::Patch* patch = installation_.PatchFor(component);
  if (!patch || demozip::IsPlaceholderURL(component.URL)) return PatchEnd::FullPackage;
  const std::string& id = component.ID;
  // A failure belongs to that tree: the same patch over another root is tried afresh.
  const std::string failedKey = installation_.productTargetDir(&component) + "\n" + patch->URL;
  if (failedPatches_.contains(failedKey)) return PatchEnd::FullPackage;
  const std::string patchPath = patchCachePath(zipPath, patch->From);
  applog::Infof("upgrade {} {} -> {} by patch {} ({} bytes)", id, patch->From, component.Version, patch->URL,
                patch->Size);

  auto rate = std::make_shared<TransferRate>();
  // The row counts the patch's bytes; it is never "done" until the patch is applied, so
  // nothing installs the job's package meanwhile.
  auto progress = [this, rate](const fetch::Progress& r) {
    std::optional<double> speed;
    if (r.status == JobStatus::Downloading) speed = rate->Sample(r.received, TransferRate::Clock::now());
    parts_.jobs.Transferred(r.componentID, r.status == JobStatus::Verifying ? JobStatus::Verifying : JobStatus::Downloading,
                            r.received, r.total, r.percent, speed, "下载增量包");
  };
  parts_.jobs.StartDownloading(id, "下载增量包", patch->Size);
  const Fetched fetched = fetchPausable(id, [&] {
    return fetch::DownloadFile(
        {.url = patch->URL, .dest = patchPath, .expectedSize = patch->Size, .expectedSHA256 = patch->SHA256,
         .componentID = id},
        progress, [this] { return run_.MayContinue(); });
  });
  if (fetched.end == FetchEnd::Paused) return PatchEnd::Paused;
  if (fetched.end == FetchEnd::Failed) {
    applog::Errorf("upgrade {}: patch download failed, downloading the full package: {}", id, fetched.error->Chain());
    failedPatches_.insert(failedKey);
    return PatchEnd::FullPackage;
  }

  Result<InstallStepResult> installed = Fail("");
  if (auto widened = claim.Widen(ComponentWork::Installing, installation_.FoldersWrittenBy(catalogue, component));
      !widened)
    installed = Fail(widened.error());
  else
    installed = installation_.InstallPatchClaimed(id, patchPath);
  // Applied or not, the patch has served: a second try would fail the same way.
  (void)platform::RemoveFile(patchPath);
  (void)fetch::RemoveResumeValidator(patchPath);
  if (!installed) {
    applog::Errorf("upgrade {}: patch not applied, downloading the full package: {}", id, installed.error().Chain());
    failedPatches_.insert(failedKey);
    return PatchEnd::FullPackage;
  }
  (void)parts_.jobs.TakeAutoInstall(id);
  // Last: a page that sees "installed" finds the patch gone from the cache.
  parts_.jobs.Installed(id, "已安装");
  applog::Infof("upgrade {} by patch: {} bytes downloaded instead of {}, {} saved", id, patch->Size, component.Size,
                component.Size > patch->Size ? component.Size - patch->Size : 0);
  return PatchEnd::Installed;
}

}  // namespace mv
