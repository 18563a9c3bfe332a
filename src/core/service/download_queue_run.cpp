// The background run of the download queue: one component at a time, fetch or demo
// package, optional conversion to zip, then the automatic installation where marked.
#include <fmt/format.h>

#include "core/base/path_rules.h"
#include "core/catalog/manifest.h"
#include "core/download/demozip.h"
#include "core/download/fetch_download.h"
#include "core/log/applog.h"
#include "core/service/download_queue.h"
#include "core/service/downloader_service.h"
#include "core/service/install_component.h"

namespace mv {

namespace downloadqueue {

std::string installRootOf(DownloaderService& svc) { return svc.GetInstallRoot(); }

Result<std::shared_ptr<const manifest::Manifest>> runCatalogue(DownloaderService& svc) {
  return svc.currentManifest();
}

void startRunTask(DownloaderService& svc, std::shared_ptr<const manifest::Manifest> catalogue) {
  // The mutex covers both the join and the assignment below, so two starters can't interleave
  // there. Assigning to a std::thread that is still joinable calls std::terminate, hence the join
  // comes first.
  std::lock_guard lock(svc.downloadTaskMu);
  // The previous run has released `running` and is at most finishing its last statement.
  if (svc.downloadTask.joinable()) svc.downloadTask.join();
  // The thread shares ownership of the catalogue but holds svc only by reference, so svc must
  // outlive the run.
  svc.downloadTask = std::thread([&svc, catalogue = std::move(catalogue)] { svc.runDownloads(catalogue); });
}

}  // namespace downloadqueue

namespace {

// Clears `running` on every way out of the run.
struct RunningReset {
  std::atomic<bool>& running;
  // A thread that reads false with an acquire load also sees everything the run wrote before this
  // store.
  ~RunningReset() { running.store(false, std::memory_order_release); }
};

}  // namespace

void DownloaderService::runDownloads(std::shared_ptr<const manifest::Manifest> catalogue) {
  // Declared first and so destroyed last: running clears once the other locals are gone, on the
  // paused return as well as at the end.
  RunningReset reset{running};
  std::vector<std::string> ids;
  {
    // Copied so that mu is free during the downloads. An id added to order later is not part of
    // this run.
    std::lock_guard lock(mu);
    ids = order;
  }
  for (const std::string& id : ids) {
    std::string status, zipPath;
    {
      // Status and path are read when the id's turn comes, so a job marked Skipped during an
      // earlier download is still passed over, and one removed from jobs is ignored.
      std::lock_guard lock(mu);
      auto it = jobs.find(id);
      if (it == jobs.end()) continue;
      status = it->second.Status;
      zipPath = it->second.ZipPath;
    }
    if (status == jobstatus::Skipped || status == jobstatus::Done) continue;

    // The pointer leads into the catalogue, which this function's shared_ptr keeps alive through
    // the whole turn.
    const manifest::Component* component = catalogue->ComponentByID(id);
    if (!component) {
      setJob(id, [](JobState& j) {
        j.Status = jobstatus::Error;
        j.Message = "组件不存在";
      });
      continue;
    }

    if (auto fetched = downloadOne(*component, zipPath); !fetched) {
      const Error& err = fetched.error();
      // A pause or stop reaches this point as a failed fetch. The flags are tested before the
      // error is reported, so whatever the fetch returned meanwhile counts as Paused. Returning
      // leaves the later ids with the status they had.
      if (paused.load() || stopping.load() || err.Message() == "paused") {
        setJob(id, [](JobState& j) {
          j.Status = jobstatus::Paused;
          j.Message = "已暂停";
        });
        return;
      }
      applog::Errorf("download {}: {}", id, err.Message());
      setJob(id, [&](JobState& j) {
        j.Status = jobstatus::Error;
        j.Message = err.Message();
      });
      continue;
    }

    // A failure here overwrites whatever status downloadOne left and skips the automatic
    // installation; the run then goes on with the next id.
    if (auto converted = maybeConvertDownloadToZip(id); !converted) {
      const std::string text = converted.error().Message();
      applog::Errorf("convert to zip {}: {}", id, text);
      setJob(id, [&](JobState& j) {
        j.Status = jobstatus::Error;
        j.Message = "转换为 zip 失败：" + text;
      });
      continue;
    }

    setJob(id, [](JobState& j) {
      j.Status = jobstatus::Done;
      j.Percent = 100;
      j.Message = "下载完成";
    });

    if (takeAutoInstall(id)) {
      // Installs on the run's own thread, so the next download waits for it. A failure turns Done
      // into Error, which the status check above does not skip if the id comes round again.
      if (auto installed = InstallComponent(id); !installed) {
        const std::string text = installed.error().Message();
        applog::Errorf("auto-install after download {}: {}", id, text);
        setJob(id, [&](JobState& j) {
          j.Status = jobstatus::Error;
          j.Message = text;
        });
      }
    }
  }
}

// Failures are returned without touching the job's status; runDownloads chooses between Paused and
// Error.
Result<void> DownloaderService::downloadOne(const manifest::Component& component, const std::string& zipPath) {
  const std::string& id = component.ID;
  setJob(id, [](JobState& j) {
    j.Status = jobstatus::Downloading;
    j.Message = "下载中";
  });
  if (pathrules::TrimSpace(component.URL).empty()) return Fail("下载地址为空");

  if (demozip::IsPlaceholderURL(component.URL)) {
    applog::Infof("placeholder URL for {} — generating demo zip", id);
    setJob(id, [](JobState& j) {
      j.Status = jobstatus::Downloading;
      j.Message = "生成演示包";
    });
    MV_TRY(demozip::EnsureDemoZip(zipPath, id, component.Name));
    setJob(id, [](JobState& j) {
      j.Status = jobstatus::Done;
      j.Received = 0;
      j.Percent = 100;
      j.Message = "下载完成";
    });
    return {};
  }

  auto progress = [this](const fetchdl::Progress& r) {
    setJob(r.componentID, [&](JobState& j) {
      j.Status = r.status;
      j.Received = r.received;
      // A report without a total keeps the known one: with Total at 500, a report of 0 leaves 500.
      if (r.total > 0) j.Total = r.total;
      j.Percent = r.percent;
      if (!r.message.empty())
        j.Message = r.message;
      else if (r.status == jobstatus::Downloading)
        j.Message = "下载中";
    });
  };
  auto mayContinue = [this] { return !paused.load() && !stopping.load(); };
  fetchdl::DownloadOptions options;
  options.expectedSHA256 = component.SHA256;
  return fetchdl::DownloadFile(component.URL, zipPath, component.Size, component.MD5, progress, mayContinue, id,
                               options);
}

}  // namespace mv
