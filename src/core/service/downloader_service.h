#pragma once
// The one object through which the page drives the program. Its operations are reachable by
// name through Call(); each runs on a caller's thread and may overlap the others and the
// background download run. Its state lives in small parts with locks of their own: the
// catalogue store, the install settings, the component claims, the job table and the
// download run.
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "core/download/job_state.h"
#include "core/products/installed_app.h"
#include "core/service/catalogue/catalogue_store.h"
#include "core/service/installation/component_claims.h"
#include "core/service/installation/install_settings.h"
#include "core/service/installation/root_lock.h"
#include "core/service/queue/download_run.h"
#include "core/service/queue/job_table.h"
#include "core/service/operation_table.h"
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
  //! The lane a host runs the call of name on (quick for an unknown name).
  Lane LaneOf(std::string_view name) const;

  // ---- application shell ------------------------------------------------------------
  std::map<std::string, std::string> AppInfo();
  std::string GetLogDir();
  void MinimizeWindow();
  void ShowWindow();
  void HideToTray();
  void QuitApp();
  void RequestClosePrompt();

  // ---- catalogue (catalogue/) ---------------------------------------------------------
  // Every load that succeeds replaces the stored catalogue and then its source; a failed one
  // changes neither. Results are shared snapshots: they stay valid after later loads.
  std::string DefaultManifestURL() const;
  std::string GetManifestSource() const;
  Result<std::shared_ptr<const manifest::Manifest>> LoadEmbeddedManifest();
  Result<std::shared_ptr<const manifest::Manifest>> LoadManifestFromFile(const std::string& path);
  Result<std::shared_ptr<const manifest::Manifest>> LoadManifestFromURL(const std::string& address);
  Result<std::shared_ptr<const manifest::Manifest>> LoadDefaultManifest();
  Result<std::shared_ptr<const manifest::Manifest>> GetManifest();
  Result<std::vector<manifest::Suite>> ListSuites();
  //! The catalogue's windows-x64 components; the operation's answer adds the plugin mark
  //! "ide_plugin" to each record (operations/ops_catalog.cpp).
  Result<std::vector<manifest::Component>> ListComponents();
  //! The open-file dialog; "" when cancelled, else the cleaned path. Fails with "应用未就绪"
  //! before attachRuntime.
  Result<std::string> SelectManifestFile();
  //! The current catalogue, loading the default one first when none is loaded (the rule
  //! every catalogue-using operation follows).
  Result<std::shared_ptr<const manifest::Manifest>> currentManifest();

  // ---- job table (queue/job_table.h) --------------------------------------------------
  //! Every job in install order (the order the page installs in).
  std::vector<JobState> GetJobStates();
  bool AllDownloadsFinishedOK();

  // ---- install root, component installation (installation/) ---------------------------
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

  //! Installs a downloaded component under its own claim; a claimed id is refused with the
  //! claim's message. On a failure after the report was started, the error comes back and,
  //! when failedReport is given, the report is stored there.
  Result<InstallStepResult> InstallComponent(const std::string& id, InstallStepResult* failedReport = nullptr);
  Result<void> ensureIdeaInstalledBeforePlugin(const manifest::Manifest* catalogue);
  //! The folders installing or removing the component writes in, for its claim: its target
  //! folder or a plugin's own folder and, for the disk image and the signed IPA package, the
  //! iOS consoles' folders and the DeveloperDiskImage folders.
  std::vector<std::string> foldersWrittenBy(const manifest::Manifest& catalogue, const manifest::Component& component);
  //! The same over the current catalogue; an id it does not hold writes nowhere.
  Result<std::vector<std::string>> foldersWrittenBy(const std::string& id);
  Result<std::vector<std::string>> PreviewInstallPaths(const std::string& root, const std::vector<std::string>& ids);

  // ---- download queue (queue/) ---------------------------------------------------------
  //! Plans a run over ids (in dependency order) and starts it on the background task. Ids
  //! claimed by another operation refuse the whole start; jobs being installed stay.
  Result<void> StartDownloads(const std::vector<std::string>& ids);
  void PauseDownloads();
  //! Clears the pause; the active run carries on (or starts over when it was ending for the
  //! pause), else a new run starts over the waiting, paused and failed jobs.
  Result<void> ResumeDownloads();
  void SkipComponent(const std::string& id);

  // ---- conversion of downloads to zip -------------------------------------------------
  void SetConvertDownloadsToZip(bool on);
  bool GetConvertDownloadsToZip() const;
  //! With the option on, re-packs the finished tar.xz / tar.zst download of id as a zip
  //! beside it and points the job's ZipPath at it; the run's step after a download.
  Result<void> maybeConvertDownloadToZip(const std::string& id);

  // ---- installed products, launching, upgrade, uninstall (products/) ------------------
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
  //! Downloads the product (with its companions) again and installs it; the run holds the
  //! ids as an upgrade.
  Result<void> UpgradeProduct(const std::string& id);
  //! Removes the product's tree under its own claim.
  Result<void> UninstallProduct(const std::string& id);

  // ---- DeveloperDiskImage folders (installation/devimage_dirs.cpp) --------------------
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

  // ---- the parts ------------------------------------------------------------------------
  // Each keeps its state behind its own lock; the service and the tests go through these.
  JobTable& Jobs() { return jobs_; }
  CatalogueStore& Catalogue() { return catalogue_; }
  InstallSettings& Settings() { return settings_; }
  const InstallSettings& Settings() const { return settings_; }
  ComponentClaims& Claims() { return claims_; }
  RootWriteLock& RootLock() { return rootLock_; }
  DownloadRun& Run() { return run_; }

  //! The hand-over to the desktop; tests put a recorder here.
  void SetDesktopHandover(std::shared_ptr<platform::DesktopHandover> handover);
  platform::DesktopHandover* desktopHandover() const { return desktop_.get(); }

 private:
  // Download run internals (queue/).
  Result<void> startRun(const std::vector<std::string>& ids, ComponentWork work, bool installAfter);
  void launchRun(std::shared_ptr<const manifest::Manifest> catalogue, ComponentWork work,
                 std::vector<ComponentClaims::Claim> firstClaims);
  void runPass(const manifest::Manifest& catalogue, const std::string& root, ComponentWork work,
               std::vector<ComponentClaims::Claim>& claims);
  // One component of a pass: fetch, conversion, automatic installation. The pass ends when
  // the run ends for a pause.
  enum class PassStep { Next, EndForPause };
  PassStep passComponent(const manifest::Manifest& catalogue, const std::string& root, ComponentClaims::Claim& claim);
  // The fetch with its retries after a resume that came in as it stopped.
  enum class FetchEnd { Fetched, Failed, Paused };
  FetchEnd fetchClaimed(const manifest::Component& component, const std::string& zipPath,
                        ComponentClaims::Claim& claim);
  // The job goes to "error" with message and its claim is let go.
  void failClaimed(ComponentClaims::Claim& claim, const std::string& message);
  //! Fetches or writes the package; beforeDone runs just before the job is reported "done".
  Result<void> downloadOne(const manifest::Component& component, const std::string& zipPath,
                           const std::function<void()>& beforeDone);
  // Installation under a claim the caller holds (the run's auto-installation). An exception
  // from below never leaves it: the job goes to "error" with the reason, and an error returns.
  Result<InstallStepResult> installClaimed(const std::string& id, InstallStepResult* failedReport);
  Result<InstallStepResult> installBranches(const std::string& id, InstallStepResult* failedReport);
  // The run thread's last word on an exception out of a pass: every job it still holds that
  // has not finished goes to "error", and the claims go.
  void abandonPass(std::vector<ComponentClaims::Claim>& held, const std::string& reason) noexcept;
  Result<void> uninstallDevPlugin(const manifest::Manifest& catalogue, const manifest::Component& component);
  // The shell's event sink: "dl:progress" for each job change.
  void emitJob(const JobState& job);

  std::shared_ptr<platform::ShellApp> app_;
  std::shared_ptr<platform::ShellTray> systemTray_;
  std::shared_ptr<platform::ShellWindow> window_;
  std::shared_ptr<std::atomic<bool>> allowQuit_;
  std::shared_ptr<platform::DesktopHandover> desktop_;
  std::atomic<bool> convertDownloadsToZip_{false};

  CatalogueStore catalogue_;
  InstallSettings settings_;
  ComponentClaims claims_;
  RootWriteLock rootLock_;  // against other processes; claims_ keeps this one's operations apart
  JobTable jobs_;
  DownloadRun run_;  // last: its thread uses every part above and stops first
  std::unique_ptr<OperationTable> ops_;
};

}  // namespace mv
