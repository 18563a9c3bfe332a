#include "base/build_settings.h"
#include "core/catalog/manifest.h"
#include "core/catalog/site_settings.h"
#include "core/log/applog.h"
#include "core/service/downloader_service.h"

namespace mv {

namespace {

// The processor the program was built for, in the names the page expects (the system comes
// from the build settings).
#if defined(__x86_64__)
constexpr const char* kGoarch = "amd64";
#elif defined(__aarch64__)
constexpr const char* kGoarch = "arm64";
#elif defined(__i386__)
constexpr const char* kGoarch = "386";
#else
constexpr const char* kGoarch = "unknown";
#endif

}  // namespace

std::map<std::string, std::string> DownloaderService::AppInfo() {
  const auto [catalogue, source] = catalogue_.Snapshot();
  std::string docsBase = manifest::DefaultDocsBase();
  if (catalogue && !catalogue->DocsBase.empty()) docsBase = catalogue->DocsBase;
  return {
      {"name", "Morvelant 开发者下载器"},
      {"goos", build::kSystemName},
      {"goarch", kGoarch},
      {"description", "面向开发者：勾选 IDEA、插件与中控等安装包"},
      {"docs_base", docsBase},
      {"manifest_url", DefaultManifestURL()},
      {"version", build::kVersion},
      {"manifest_from", source},
  };
}

std::string DownloaderService::GetLogDir() { return applog::Dir(); }

void DownloaderService::MinimizeWindow() {
  if (window_) window_->Minimise();
}

void DownloaderService::ShowWindow() {
  if (!window_) return;
  window_->Show();
  window_->Focus();
}

void DownloaderService::HideToTray() {
  if (window_) window_->Hide();
  if (systemTray_) systemTray_->Show();
}

void DownloaderService::QuitApp() {
  // Set before destroying so that the close hook lets the window go without asking again.
  if (allowQuit_) allowQuit_->store(true);
  if (app_) app_->QuitOnUiThread();
}

void DownloaderService::RequestClosePrompt() {
  if (app_) app_->Emit("app:close-request", "close");
}

}  // namespace mv
