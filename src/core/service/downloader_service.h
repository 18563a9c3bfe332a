#pragma once
// The one object through which the page drives the program. Its operations are reachable by
// name through Call(); each runs on a caller's thread and may overlap the others and the
// background download task.
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/error.h"
#include "core/download/job_state.h"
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
struct InstalledApp;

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

  // ---- download queue -----------------------------------------------------------------

  // ---- conversion of downloads to zip -------------------------------------------------
  void SetConvertDownloadsToZip(bool on);
  bool GetConvertDownloadsToZip() const;
  //! With the option on, re-packs the finished tar.xz / tar.zst download of id as a zip
  //! beside it and points the job's ZipPath at it; the run's step after a download.
  Result<void> maybeConvertDownloadToZip(const std::string& id);

  // ---- installed products, launching, upgrade, uninstall -----------------------------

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

  // ---- fields (Part order of the record) ----------------------------------------------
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
