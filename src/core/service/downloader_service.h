#pragma once
// The one object through which the page drives the program. Its operations are reachable by
// name through Call(); each runs on a caller's thread and may overlap the others and the
// background download task.
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/error.h"
#include "core/download/job_state.h"
#include "core/products/installed_app.h"
#include "platform/shell_runtime.h"

namespace mv::manifest {
struct Manifest;
struct Component;
struct Suite;
}  // namespace mv::manifest

namespace mv::platform {
class DesktopHandover;
}

namespace mv {

struct InstallStepResult;

class OperationTable;

class DownloaderService {
 public:
  //! Makes the record around the built-in catalogue text; loads no catalogue.
  explicit DownloaderService(std::string embeddedCatalogue);
  ~DownloaderService();
  DownloaderService(const DownloaderService&) = delete;
  DownloaderService& operator=(const DownloaderService&) = delete;

  //! Stores the shell's handles; called once by start-up before the run loop starts.
  void attachRuntime(std::shared_ptr<platform::ShellApp> app, std::shared_ptr<platform::ShellTray> tray,
                     std::shared_ptr<platform::ShellWindow> window, std::shared_ptr<std::atomic<bool>> allowQuit);

  //! Runs a bound operation by name with a JSON array of arguments. An unknown name fails
  //! with ErrorCode::NotFound, a wrong argument list with ErrorCode::Invalid.
  Result<nlohmann::json> Call(std::string_view name, const nlohmann::json& args);
  //! Names of every bound operation, in table order.
  std::vector<std::string> OperationNames() const;

  // ---- application shell ------------------------------------------------------------
  std::map<std::string, std::string> AppInfo();
  std::string GetLogDir();
  void MinimizeWindow();
  void ShowWindow();
  void HideToTray();
  void QuitApp();
  void RequestClosePrompt();

  // ---- catalogue ----------------------------------------------------------------------
  // Every load that succeeds replaces current and then manifestSource; a failed one changes
  // neither. Results are shared snapshots: they stay valid after later loads.
  std::string DefaultManifestURL() const;
  std::string GetManifestSource() const;
  Result<std::shared_ptr<const manifest::Manifest>> LoadEmbeddedManifest();
  Result<std::shared_ptr<const manifest::Manifest>> LoadManifestFromFile(const std::string& path);
  Result<std::shared_ptr<const manifest::Manifest>> LoadManifestFromURL(const std::string& address);
  Result<std::shared_ptr<const manifest::Manifest>> LoadDefaultManifest();
  Result<std::shared_ptr<const manifest::Manifest>> GetManifest();
  Result<std::vector<manifest::Suite>> ListSuites();
  Result<std::vector<manifest::Component>> ListComponents();
  //! The open-file dialog; "" when cancelled, else the cleaned path. Fails with "应用未就绪"
  //! before attachRuntime.
  Result<std::string> SelectManifestFile();
  //! The current catalogue, loading the default one first when none is loaded (the rule
  //! every catalogue-using operation follows).
  Result<std::shared_ptr<const manifest::Manifest>> currentManifest();
  //! Stores a parsed catalogue (after the legacy id rewrite) with its source label.
  std::shared_ptr<const manifest::Manifest> storeManifest(manifest::Manifest parsed, std::string source);

  // ---- job table ----------------------------------------------------------------------
  //! Edits the job of id under mu, then emits "dl:progress" with a copy after releasing mu.
  //! Nothing happens (no event) when id has no job.
  void setJob(const std::string& id, const std::function<void(JobState&)>& change);
  std::vector<JobState> GetJobStates();
  bool AllDownloadsFinishedOK();
  //! Drops the job of id and its automatic-installation mark; no event.
  void clearComponentJob(const std::string& id);

  // ---- install root, component installation ------------------------------------------
  // Install root (install_root.cpp). installRoot is read and replaced under fieldsMu only.
  std::string DefaultInstallRoot();
  std::string GetInstallRoot() const;
  //! {"ok", "message", "path"}; never fails and touches nothing on disk.
  nlohmann::json ValidateInstallRoot(const std::string& path);
  //! Creates the folder, stores the cleaned root, opens a new log in it.
  Result<void> SetInstallRoot(const std::string& path);
  //! The folder dialog; "" when cancelled, else the stored root. "应用未就绪" without a shell.
  Result<std::string> SelectInstallDirectory(const std::string& start);
  //! The install root joined with the component's target_dir; "" when either is missing.
  std::string productTargetDir(const manifest::Component* component) const;
  // IDEA and plugin folders under the stored root (see core/install/idea_home.h,
  // plugin_extract.h).
  Result<std::string> ideaHomeUnder(const manifest::Manifest* catalogue) const;
  Result<std::string> ideaPluginsDir(const manifest::Manifest* catalogue) const;
  std::string pluginStampDir(const manifest::Component* component) const;
  Result<std::string> resolvePluginPluginsRoot(const manifest::Manifest* catalogue,
                                               const manifest::Component& component) const;

  //! Installs a downloaded component. On a failure after the report was started, the error
  //! comes back and, when failedReport is given, the report is stored there.
  Result<InstallStepResult> InstallComponent(const std::string& id, InstallStepResult* failedReport = nullptr);
  Result<void> ensureIdeaInstalledBeforePlugin(const manifest::Manifest* catalogue);
  Result<std::vector<std::string>> PreviewInstallPaths(const std::string& root, const std::vector<std::string>& ids);
  std::set<std::string> installingIDs;  // guarded by mu: installations in progress

  // ---- download queue -----------------------------------------------------------------
  //! Plans a run over ids (in dependency order) and starts it on the background task.
  Result<void> StartDownloads(const std::vector<std::string>& ids);
  void PauseDownloads();
  //! Clears the pause; starts a new run over the waiting, paused and failed jobs when idle.
  Result<void> ResumeDownloads();
  void SkipComponent(const std::string& id);
  std::vector<std::string> pendingOrPausedIDs();
  void markAutoInstall(const std::vector<std::string>& ids);
  bool takeAutoInstall(const std::string& id);
  void runDownloads(std::shared_ptr<const manifest::Manifest> catalogue);
  Result<void> downloadOne(const manifest::Component& component, const std::string& zipPath);
  //! Asks the background run to stop at its next check and waits for it; the destructor's step.
  void stopDownloadTask();
  std::mutex downloadTaskMu;  // guards downloadTask (the thread object, not the run)
  std::thread downloadTask;
  std::atomic<bool> stopping{false};

  // ---- conversion of downloads to zip -------------------------------------------------
  void SetConvertDownloadsToZip(bool on);
  bool GetConvertDownloadsToZip() const;
  //! With the option on, re-packs the finished tar.xz / tar.zst download of id as a zip
  //! beside it and points the job's ZipPath at it; the run's step after a download.
  Result<void> maybeConvertDownloadToZip(const std::string& id);

  // ---- installed products, launching, upgrade, uninstall -----------------------------
  //! The installed products under the root with versions, programs and live job status.
  Result<std::vector<InstalledApp>> ListLaunchableInstalled();
  //! The folder a component is or would be installed in (job target, else root + target_dir).
  std::string componentInstallDir(const std::string& id);
  //! The existing installed folder of a component, or "".
  std::string installedTargetDir(const manifest::Component* component, const manifest::Manifest* catalogue);
  //! The existing folder of a plugin this program installed, or "".
  std::string installedPluginTargetDir(const manifest::Component* component, const manifest::Manifest* catalogue);
  bool canUninstallComponent(const manifest::Component* component);
  Result<void> OpenComponentProgram(const std::string& id);
  Result<void> OpenComponentFolder(const std::string& id);
  Result<std::string> resolveComponentProgram(const std::string& id, const std::string& folder);
  Result<void> UpgradeProduct(const std::string& id);
  Result<void> UninstallProduct(const std::string& id);
  Result<void> uninstallDevPlugin(const manifest::Manifest& catalogue, const manifest::Component& component);

  // ---- DeveloperDiskImage folders ----------------------------------------------------
  //! Every DeveloperDiskImage folder under the install root (existing only); fails with
  //! "请先设置安装目录" or when none is found.
  Result<std::vector<std::string>> LocateDeveloperDiskImageDirs();
  //! The folder dialog; "" when cancelled, else the chosen folder, which is remembered.
  Result<std::string> SelectDeveloperDiskImageDirectory();
  Result<void> RememberDeveloperDiskImageDir(const std::string& path);
  //! Where the disk image package goes: remembered folders, those of the installed consoles,
  //! any under the root, else the folders to create inside the installed consoles.
  Result<std::vector<std::string>> developerDiskImageDirs(const manifest::Manifest* catalogue);
  //! Homes of the installed iOS consoles, in console table order; empty without a root.
  std::vector<std::string> iosConsoleHomes(const manifest::Manifest* catalogue);

  // ---- hand-over to the desktop --------------------------------------------------------
  //! Opens an http or https address in the default browser; other schemes are refused.
  Result<void> OpenURL(const std::string& address);
  Result<void> OpenFolder(const std::string& path);
  //! A file shown selected in the file manager, a folder opened, a missing path's folder opened.
  Result<void> RevealPath(const std::string& path);
  //! Starts a program in its own folder, detached, and brings its window to the front in the
  //! background; only a failure to start is reported.
  Result<void> RunFile(const std::string& path);

  // ---- fields -------------------------------------------------------------------------
  const std::string embedded;

  // current, manifestSource and installRoot are written by page calls and read everywhere;
  // fieldsMu protects them (held only to copy or replace the value).
  mutable std::mutex fieldsMu;
  std::shared_ptr<const manifest::Manifest> current;
  std::string manifestSource = "内置样例";
  std::string installRoot;

  std::mutex mu;  // guards jobs, order, autoInstallAfter, devImageDirs
  std::map<std::string, JobState> jobs;
  std::vector<std::string> order;
  std::atomic<bool> running{false};
  std::atomic<bool> paused{false};
  std::map<std::string, bool> autoInstallAfter;
  std::vector<std::string> devImageDirs;
  std::atomic<bool> convertDownloadsToZip{false};

  std::shared_ptr<platform::ShellApp> app;
  std::shared_ptr<platform::ShellTray> systemTray;
  std::shared_ptr<platform::ShellWindow> window;
  std::shared_ptr<std::atomic<bool>> allowQuit;

  // Hand-over to the desktop (open address, folder, start program); tests put a recorder here.
  std::shared_ptr<platform::DesktopHandover> desktop;

 private:
  std::unique_ptr<OperationTable> ops_;
};

}  // namespace mv
