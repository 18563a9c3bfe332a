#pragma once
// The tests' view of the service's parts, which its public face does not hand out: tests
// seed the job table, the settings and the catalogue, and call the installation and the
// queue's steps directly.
#include "core/service/downloader_service.h"
#include "core/service/installation/installation.h"
#include "core/service/queue/download_queue.h"
#include "core/service/parts/service_parts.h"

namespace mv::testing {

struct ServiceInternals {
  static ServiceParts& Parts(DownloaderService& svc) { return *svc.parts_; }
  static Installation& InstallationOf(DownloaderService& svc) { return *svc.installation_; }
  static DownloadQueue& QueueOf(DownloaderService& svc) { return *svc.queue_; }
  static DownloadRun& RunOf(DownloaderService& svc) { return svc.queue_->run_; }
};

inline ServiceParts& PartsOf(DownloaderService& svc) { return ServiceInternals::Parts(svc); }
inline Installation& InstallationOf(DownloaderService& svc) { return ServiceInternals::InstallationOf(svc); }
inline DownloadQueue& QueueOf(DownloaderService& svc) { return ServiceInternals::QueueOf(svc); }
inline DownloadRun& RunOf(DownloaderService& svc) { return ServiceInternals::RunOf(svc); }

}  // namespace mv::testing
