// The background run of the download queue: one component at a time, fetch or demo
// package, optional conversion to zip, then the automatic installation where marked.
#include <memory>
#include <optional>

#include <fmt/format.h>

#include "base/path_rules.h"
#include "core/catalog/manifest.h"
#include "core/download/demozip.h"
#include "core/download/fetch_download.h"
#include "core/download/layout_package.h"
#include "core/download/transfer_rate.h"
#include "core/log/applog.h"
#include "core/service/installation/install_component.h"
#include "core/service/installation/installation.h"
#include "core/service/queue/download_queue.h"
#include "core/service/parts/service_parts.h"
#include "core/service/parts/thread_fault.h"

namespace mv {

namespace {

bool isWaiting(JobStatus status) {
  return status == JobStatus::Pending || status == JobStatus::Paused || status == JobStatus::Error;
}

}  // namespace

void DownloadQueue::launch(std::shared_ptr<const manifest::Manifest> catalogue, ComponentWork work,
                           std::vector<ComponentClaims::Claim> firstClaims) {
  auto held = std::make_shared<std::vector<ComponentClaims::Claim>>(std::move(firstClaims));
  run_.Launch([this, catalogue = std::move(catalogue), root = parts_.Root(), work, held] {
    // Nothing may leave the run thread: an exception there would end the whole process.
    try {
      runPass(*catalogue, root, work, *held);
    } catch (...) {
      abandonPass(*held, threadfault::CurrentText());
    }
  });
}

void DownloadQueue::abandonPass(std::vector<ComponentClaims::Claim>& held, const std::string& reason) noexcept {
  std::string message;
  try {
    message = "任务意外中止：" + (reason.empty() ? std::string("内部错误") : reason);
    applog::Errorf("download run: {}", message);
  } catch (...) {
  }
  for (ComponentClaims::Claim& claim : held) {
    if (!claim.held()) continue;
    try {
      // A finished row keeps what it says (the table refuses the move).
      parts_.jobs.Failed(claim.id(), message);
    } catch (...) {
      // Only the page's event sink runs after the row is set: the row holds "error" already.
    }
  }
  held.clear();
}

void DownloadQueue::runPass(const manifest::Manifest& catalogue, const std::string& root, ComponentWork work,
                            std::vector<ComponentClaims::Claim>& held) {
  // A pass after the first (a resume, or a start-over after a pause) claims what is waiting;
  // ids another operation holds are left for a later run.
  if (held.empty()) {
    parts_.jobs.RetryFailed();
    for (const std::string& id : parts_.jobs.WaitingIDs())
      if (auto claim = parts_.claims.Take(id, work)) held.push_back(std::move(*claim));
  }
  for (ComponentClaims::Claim& claim : held)
    if (passComponent(catalogue, root, claim) == PassStep::EndForPause) break;
  held.clear();
}

DownloadQueue::PassStep DownloadQueue::passComponent(const manifest::Manifest& catalogue, const std::string& root,
                                                     ComponentClaims::Claim& claim) {
  const std::string id = claim.id();
  const std::optional<JobState> job = parts_.jobs.Find(id);
  if (!job || !isWaiting(job->Status)) {
    claim.Release();
    return PassStep::Next;
  }
  const manifest::Component* component = catalogue.ComponentByID(id);
  if (!component) {
    failClaimed(claim, "组件不存在");
    return PassStep::Next;
  }

  // The root is held from the fetch to the end of the automatic installation; another
  // process writing there fails this job, which a resume retries.
  auto rootHold = parts_.rootLock.Take(root);
  if (!rootHold) {
    applog::Errorf("download {}: {}", id, rootHold.error().Chain());
    failClaimed(claim, rootHold.error().Message());
    return PassStep::Next;
  }

  switch (upgradeByPatch(catalogue, *component, job->ZipPath, claim)) {
    case PatchEnd::Installed:
      claim.Release();
      return PassStep::Next;
    case PatchEnd::Paused:
      return PassStep::EndForPause;
    case PatchEnd::FullPackage:
      break;
  }
  switch (fetchClaimed(*component, job->ZipPath, claim)) {
    case FetchEnd::Paused:
      return PassStep::EndForPause;
    case FetchEnd::Failed:
      return PassStep::Next;
    case FetchEnd::Fetched:
      break;
  }
  if (!claim.held()) {
    // Released at its "done" report: an installation may own the row by now.
    parts_.jobs.ConfirmDone(id);
    return PassStep::Next;
  }

  if (auto converted = maybeConvertDownloadToZip(id); !converted) {
    applog::Errorf("convert to zip {}: {}", id, converted.error().Chain());
    failClaimed(claim, "转换为 zip 失败：" + converted.error().Message());
    return PassStep::Next;
  }
  parts_.jobs.Done(id);

  if (parts_.jobs.TakeAutoInstall(id)) {
    // The installation also claims the folders it writes (a console's, for the disk image).
    Result<InstallStepResult> installed = Fail("");
    if (auto widened = claim.Widen(ComponentWork::Installing, installation_.FoldersWrittenBy(catalogue, *component)); !widened)
      installed = Fail(widened.error());
    else
      installed = installation_.InstallClaimed(id);
    if (!installed) {
      applog::Errorf("auto-install after download {}: {}", id, installed.error().Chain());
      failClaimed(claim, installed.error().Message());
      return PassStep::Next;
    }
  }
  claim.Release();
  return PassStep::Next;
}

DownloadQueue::FetchEnd DownloadQueue::fetchClaimed(const manifest::Component& component, const std::string& zipPath,
                                                    ComponentClaims::Claim& claim) {
  const std::string& id = component.ID;
  // A job shown "done" must be free to install at once (the page and the command line
  // install as soon as they see it), so the claim goes before that report unless a
  // conversion or an automatic installation still needs the package.
  const bool packageNeededAfter = parts_.convertDownloadsToZip.load() || parts_.jobs.AutoInstallMarked(id);
  auto beforeDone = [&claim, packageNeededAfter] {
    if (!packageNeededAfter) claim.Release();
  };
  Fetched fetched = fetchPausable(id, [&] { return downloadOne(component, zipPath, beforeDone); });
  if (fetched.end == FetchEnd::Failed) {
    applog::Errorf("download {}: {}", id, fetched.error->Chain());
    failClaimed(claim, fetched.error->Message());
  }
  return fetched.end;
}

DownloadQueue::Fetched DownloadQueue::fetchPausable(const std::string& id, const std::function<Result<void>()>& fetch) {
  for (;;) {
    auto fetched = fetch();
    if (fetched) return {};
    if (fetch::IsPausedError(fetched.error()) || !run_.MayContinue()) {
      // A resume that came in after the transfer stopped carries on with the same fetch.
      if (!run_.EndForPause()) continue;
      parts_.jobs.Paused(id);
      return {FetchEnd::Paused, std::nullopt};
    }
    return {FetchEnd::Failed, std::move(fetched).error()};
  }
}

void DownloadQueue::failClaimed(ComponentClaims::Claim& claim, const std::string& message) {
  parts_.jobs.Failed(claim.id(), message);
  claim.Release();
}

Result<void> DownloadQueue::downloadOne(const manifest::Component& component, const std::string& zipPath,
                                        const std::function<void()>& beforeDone) {
  const std::string& id = component.ID;
  parts_.jobs.StartDownloading(id, "下载中");
  if (text::TrimSpace(component.URL).empty()) return Fail("下载地址为空");

  if (demozip::IsPlaceholderURL(component.URL)) {
    applog::Infof("placeholder URL for {} — generating demo zip", id);
    parts_.jobs.StartDownloading(id, "生成演示包");
    MV_TRY(demozip::EnsureDemoZip(zipPath, id, component.Name));
    beforeDone();
    parts_.jobs.Transferred(id, JobStatus::Done, 0, 0, 100, std::nullopt, "下载完成");
    return {};
  }

  // Speed comes from the progress reports: the fetch itself keeps no clock.
  auto rate = std::make_shared<TransferRate>();
  auto progress = [this, rate, &beforeDone](const fetch::Progress& r) {
    if (r.status == JobStatus::Done) beforeDone();
    std::optional<double> speed;
    if (r.status == JobStatus::Downloading) speed = rate->Sample(r.received, TransferRate::Clock::now());
    parts_.jobs.Transferred(r.componentID, r.status, r.received, r.total, r.percent, speed, r.message);
  };
  auto mayContinue = [this] { return run_.MayContinue(); };
  const fetch::PackageRequest request{.url = component.URL,
                                      .dest = zipPath,
                                      .expectedSize = component.Size,
                                      .expectedMD5 = component.MD5,
                                      .expectedSHA256 = component.SHA256,
                                      .componentID = id};
  // A catalogue read from a file takes its packages from the offline layout beside it.
  if (const std::string layout = parts_.catalogue.LayoutPackagesFor(component); !layout.empty())
    if (MV_TRY(layoutpackage::TakeFromLayout(layout, request, progress, mayContinue)) == layoutpackage::Taken::Copied)
      return {};
  return fetch::DownloadFile(request, progress, mayContinue);
}

}  // namespace mv
