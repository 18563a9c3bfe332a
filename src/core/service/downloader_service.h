#pragma once
// The one object through which the page drives the program: its operations, reachable by
// name through Call(), and the few calls a host makes. Each operation runs on a caller's
// thread and may overlap the others and the background download run. The state lives in
// parts with locks of their own (service_parts.h), shared with the installation
// (installation/) and the download queue (queue/).
#include <functional>
#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "core/download/job_state.h"
#include "core/products/installed_app.h"
#include "core/service/operation_table.h"
#include "platform/shell_runtime.h"

namespace mv::manifest {
struct Manifest;
struct Component;
struct Suite;
}  // namespace mv::manifest

namespace mv {

struct InstallStepResult;
struct ServiceParts;
class Installation;
class DownloadQueue;
class OperationTable;

namespace testing {
struct ServiceInternals;  // the tests' view of the parts
}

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

  // ---- application shell (operations/shell_operations.cpp) ----------------------------
  std::map<std::string, std::string> AppInfo();
  std::string GetLogDir();
  void MinimizeWindow();
  void ShowWindow();
  void HideToTray();
  void QuitApp();
  void RequestClosePrompt();

  // ---- catalogue (operations/catalogue_operations.cpp) --------------------------------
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
  //! "ide_plugin" to each record (operations/operation_rows.cpp).
  Result<std::vector<manifest::Component>> ListComponents();
  //! The open-file dialog; "" when cancelled, else the cleaned path. Fails with "应用未就绪"
  //! before attachRuntime.
  Result<std::string> SelectManifestFile();

  // ---- job table (operations/queue_operations.cpp) ------------------------------------
  //! Every job in install order (the order the page installs in).
  std::vector<JobState> GetJobStates();
  bool AllDownloadsFinishedOK();

  // ---- install root, component installation (operations/install_*operations.cpp) -----
  std::string DefaultInstallRoot();
  std::string GetInstallRoot() const;
  //! {"ok", "message", "path"}; never fails and touches nothing on disk.
  nlohmann::json ValidateInstallRoot(const std::string& path);
  //! Creates the folder, stores the cleaned root, opens a new log in it.
  Result<void> SetInstallRoot(const std::string& path);
  //! The folder dialog; "" when cancelled, else the stored root. "应用未就绪" without a shell.
  Result<std::string> SelectInstallDirectory(const std::string& start);

  //! Installs a downloaded component under its own claim; a claimed id is refused with the
  //! claim's message.
  Result<InstallStepResult> InstallComponent(const std::string& id);
  //! The guided install for a host without the page (the command line): InstallComponent for
  //! each downloaded row of the job list, in its install order, until one fails or stop()
  //! holds before a row. Each row's answer (InstallComponent's, or {"ok": false, "message"}
  //! for a refusal, with "name" and "component_id") goes to onRow as it ends. The page runs
  //! the same steps one call at a time, in the same order.
  struct GuidedInstallEnd {
    std::string failure;   // the first failing row's message; empty when every row installed
    bool stopped = false;  // stop() ended it before a row
  };
  GuidedInstallEnd InstallDownloaded(const std::function<bool()>& stop,
                                     const std::function<void(nlohmann::json row)>& onRow);
  Result<std::vector<std::string>> PreviewInstallPaths(const std::string& root, const std::vector<std::string>& ids);

  // ---- download queue (operations/queue_operations.cpp) -------------------------------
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

  // ---- installed products, launching, upgrade, uninstall (operations/products_*.cpp) --
  //! The installed products under the root with versions, programs and live job status.
  Result<std::vector<InstalledApp>> ListLaunchableInstalled();
  Result<void> OpenComponentProgram(const std::string& id);
  Result<void> OpenComponentFolder(const std::string& id);
  //! Downloads the product (with its companions) again and installs it; the run holds the
  //! ids as an upgrade.
  Result<void> UpgradeProduct(const std::string& id);
  //! Removes the product's tree under its own claim.
  Result<void> UninstallProduct(const std::string& id);

  // ---- DeveloperDiskImage folders (operations/disk_image_operations.cpp) --------------
  //! Every DeveloperDiskImage folder under the install root (existing only); fails with
  //! "请先设置安装目录" or when none is found.
  Result<std::vector<std::string>> LocateDeveloperDiskImageDirs();
  //! The folder dialog; "" when cancelled, else the chosen folder, which is remembered.
  Result<std::string> SelectDeveloperDiskImageDirectory();
  Result<void> RememberDeveloperDiskImageDir(const std::string& path);

  // ---- hand-over to the desktop (operations/desktop_handover_operations.cpp) ----------
  //! Opens an http or https address in the default browser; other schemes are refused.
  Result<void> OpenURL(const std::string& address);
  Result<void> OpenFolder(const std::string& path);
  //! A file shown selected in the file manager, a folder opened, a missing path's folder opened.
  Result<void> RevealPath(const std::string& path);
  //! Starts a program in its own folder, detached, and brings its window to the front in the
  //! background; only a failure to start is reported.
  Result<void> RunFile(const std::string& path);

  // ---- the rest is the service's own ---------------------------------------------------
 private:
  friend struct testing::ServiceInternals;

  // Helpers of the installed-products operations (products/).
  //! The folder a component is or would be installed in (job target, else root + target_dir).
  std::string componentInstallDir(const std::string& id);
  //! The existing installed folder of a component, or "".
  std::string installedTargetDir(const manifest::Component* component, const manifest::Manifest* catalogue);
  //! The existing folder of a plugin this program installed, or "".
  std::string installedPluginTargetDir(const manifest::Component* component, const manifest::Manifest* catalogue);
  bool canUninstallComponent(const manifest::Component* component);
  Result<std::string> resolveComponentProgram(const std::string& id, const std::string& folder);
  Result<void> uninstallDevPlugin(const manifest::Manifest& catalogue, const manifest::Component& component);

  // Destroyed from the bottom up: the table, then the queue (its run thread stops there),
  // then what the run used.
  std::unique_ptr<ServiceParts> parts_;
  std::unique_ptr<Installation> installation_;
  std::unique_ptr<DownloadQueue> queue_;
  std::unique_ptr<OperationTable> ops_;
};

}  // namespace mv
