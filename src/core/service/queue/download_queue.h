#pragma once
// The download queue: runs over the selected components on the background task (fetch or
// demo package, optional conversion to zip, the automatic installation where marked), and
// the controls the page has over them.
#include <functional>
#include <optional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/error.h"
#include "core/service/parts/component_claims.h"
#include "core/service/queue/download_run.h"

namespace mv::manifest {
struct Manifest;
struct Component;
}  // namespace mv::manifest

namespace mv {

class Installation;
struct ServiceParts;
namespace testing {
struct ServiceInternals;
}

class DownloadQueue {
 public:
  DownloadQueue(ServiceParts& parts, Installation& installation) : parts_(parts), installation_(installation) {}
  DownloadQueue(const DownloadQueue&) = delete;
  DownloadQueue& operator=(const DownloadQueue&) = delete;
  ~DownloadQueue() { run_.Stop(); }  // the run uses the parts and the installation

  //! Plans a run over ids (in dependency order) and starts it on the background task. Ids
  //! claimed by another operation refuse the whole start; jobs being installed stay. With
  //! installAfter, each component is installed right after its download.
  Result<void> Start(const std::vector<std::string>& ids, ComponentWork work, bool installAfter);
  void Pause() { run_.Pause(); }
  //! Clears the pause; the active run carries on (or starts over when it was ending for the
  //! pause), else a new run starts over the waiting, paused and failed jobs.
  Result<void> Resume();
  bool Active() const { return run_.Active(); }
  //! With the option on, re-packs the finished tar.xz / tar.zst download of id as a zip
  //! beside it and points the job's ZipPath at it; the run's step after a download.
  Result<void> maybeConvertDownloadToZip(const std::string& id);

 private:
  friend struct testing::ServiceInternals;  // tests hold the run to see a start refused

  void launch(std::shared_ptr<const manifest::Manifest> catalogue, ComponentWork work,
              std::vector<ComponentClaims::Claim> firstClaims);
  void runPass(const manifest::Manifest& catalogue, const std::string& root, ComponentWork work,
               std::vector<ComponentClaims::Claim>& claims);
  // One component of a pass: fetch, conversion, automatic installation. The pass ends when
  // the run ends for a pause.
  enum class PassStep { Next, EndForPause };
  PassStep passComponent(const manifest::Manifest& catalogue, const std::string& root, ComponentClaims::Claim& claim);
  // A fetch of the run, the package's or a patch's: tried again when a resume came in as it
  // stopped for a pause; Paused (the row says so) when the run ends for the pause, Failed
  // with the fetch's error otherwise.
  enum class FetchEnd { Fetched, Failed, Paused };
  struct Fetched {
    FetchEnd end = FetchEnd::Fetched;
    std::optional<Error> error;  // with Failed
  };
  Fetched fetchPausable(const std::string& id, const std::function<Result<void>()>& fetch);
  // The package's fetch; a failure puts the row in "error" and lets the claim go.
  FetchEnd fetchClaimed(const manifest::Component& component, const std::string& zipPath,
                        ComponentClaims::Claim& claim);
  // An upgrade by content patch where the catalogue offers one for the installed version
  // (patch_upgrade.cpp): Installed when it is done, FullPackage when the package is to be
  // fetched after all (no patch, or it failed: logged), Paused when the run ended for a pause.
  enum class PatchEnd { Installed, FullPackage, Paused };
  PatchEnd upgradeByPatch(const manifest::Manifest& catalogue, const manifest::Component& component,
                          const std::string& zipPath, ComponentClaims::Claim& claim);
  // The job goes to "error" with message and its claim is let go.
  void failClaimed(ComponentClaims::Claim& claim, const std::string& message);
  //! Fetches or writes the package; beforeDone runs just before the job is reported "done".
  Result<void> downloadOne(const manifest::Component& component, const std::string& zipPath,
                           const std::function<void()>& beforeDone);
  // The run thread's last word on an exception out of a pass: every job it still holds that
  // has not finished goes to "error", and the claims go.
  void abandonPass(std::vector<ComponentClaims::Claim>& held, const std::string& reason) noexcept;

  ServiceParts& parts_;
  Installation& installation_;
  // Patches (product folder and address) that failed once: the full package is used from then on. Only
  // the run thread touches it, and one run at a time.
  std::set<std::string> failedPatches_;
  DownloadRun run_;  // last: its thread uses everything above and stops first
};

}  // namespace mv
