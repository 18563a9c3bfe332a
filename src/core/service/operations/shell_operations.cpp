/*
 * Answers the page's questions about the program and carries out its window commands. AppInfo
 * merges build constants with one snapshot of the catalogue store. The window, tray and app are
 * reached through pointers in parts_->shell, each tested before use, so a command whose target is
 * absent does nothing.
 */
#include "base/build_settings.h"
#include "core/catalog/catalogue_trust.h"
#include "core/catalog/manifest.h"
#include "core/catalog/site_settings.h"
#include "core/log/applog.h"
#include "core/service/downloader_service.h"
#include "core/service/parts/service_parts.h"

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
  // One Snapshot call, not Current and Source in turn, so that docs_base and manifest_from
  // describe the same catalogue even if a load finishes in between.
  const auto [catalogue, source] = parts_->catalogue.Snapshot();
  std::string docsBase = manifest::DefaultDocsBase();
  // The catalogue is null before the first load; then, or when it names no DocsBase, the default
  // stays.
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
      {"catalogue_verified", cataloguetrust::ProgramVerifies() ? "true" : "false"},
  };
}

std::string DownloaderService::GetLogDir() { return applog::Dir(); }

void DownloaderService::MinimizeWindow() {
  if (parts_->shell.window) parts_->shell.window->Minimise();
}

void DownloaderService::ShowWindow() {
  if (!parts_->shell.window) return;
  // Shown first, since HideToTray may have hidden the window and focus needs a visible one.
  parts_->shell.window->Show();
  parts_->shell.window->Focus();
}

void DownloaderService::HideToTray() {
  if (parts_->shell.window) parts_->shell.window->Hide();
  if (parts_->shell.tray) parts_->shell.tray->Show();
}

void DownloaderService::QuitApp() {
  // Set before destroying so that the close hook lets the window go without asking again.
  if (parts_->shell.allowQuit) parts_->shell.allowQuit->store(true);
  if (parts_->shell.app) parts_->shell.app->QuitOnUiThread();
}

// Only emits the event; nothing is closed or hidden here.
void DownloaderService::RequestClosePrompt() {
  if (parts_->shell.app) parts_->shell.app->Emit("app:close-request", "close");
}

}  // namespace mv
