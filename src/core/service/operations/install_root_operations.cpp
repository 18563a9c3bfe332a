// The install root operations: the default, the check the root field shows, storing a root
// and the folder dialog.
#include <cerrno>
#include <system_error>

#include "base/path_rules.h"
#include "core/catalog/manifest.h"
#include "core/install/install_root_paths.h"
#include "core/install/root_check.h"
#include "core/install/root_input.h"
#include "core/install/root_ownership.h"
#include "core/log/applog.h"
#include "core/service/downloader_service.h"
#include "core/service/installation/installation.h"
#include "core/service/parts/service_parts.h"
#include "platform/files.h"
#include "core/install/example_root.h"

namespace mv {

std::string DownloaderService::DefaultInstallRoot() { return preferredWindowsInstallRoot(); }

std::string DownloaderService::GetInstallRoot() const { return parts_->Root(); }

// The cleaned path goes back with the verdict, also on a refusal, so the page can show the exact
// folder that was judged. Nothing is stored or created here.
nlohmann::json DownloaderService::ValidateInstallRoot(const std::string& path) {
  const std::string cleaned = rootinput::CleanedRoot(path);
  auto verdict = rootcheck::ValidateInstallRoot(cleaned);
  return {
      {"ok", verdict.has_value()},
      {"message", verdict ? std::string("路径可用（仅英文、数字、下划线、短横线与点）") : verdict.error().Message()},
      {"path", cleaned},
  };
}

Result<void> DownloaderService::SetInstallRoot(const std::string& path) {
  // The same cleaning as in ValidateInstallRoot, so the folder stored is the one the root field's
  // check named.
  const std::string root = rootinput::CleanedRoot(path);
  MV_TRY(rootcheck::ValidateInstallRoot(root));
  // Ownership is tested before EnsureFolder, so a root refused here leaves no new folder behind.
  MV_TRY(rootownership::CheckRootOwnership(root));
  // Made 0755 (never from the umask, which gave group write under 002), and checked again once
  // it exists: the next start must accept the root this one made.
  if (auto made = platform::EnsureFolder(root); !made || !isExistingDir(root)) {
    // EnsureFolder can succeed while the path still is no existing directory. There is no error to
    // wrap in that case, so ENOTDIR supplies the cause.
    Error cause = made ? platform::OsError("mkdir", root, ENOTDIR) : std::move(made).error();
    const std::string hint = fmt::format("（请换有权限的英文路径，如 {}）", ExampleRoot());
    return Fail(Error::Wrap("无法创建安装目录：", cause, hint.c_str()));
  }
  MV_TRY(rootownership::CheckRootOwnership(root));
  // Stored only once the checks above have passed, so a refused path leaves the former root in
  // force. The log is opened after this, so its failure is returned with the new root already set.
  parts_->settings.SetRoot(root);
  if (auto opened = applog::Init(root); !opened)
    return Fail(Error::Wrap("无法创建日志目录：", opened.error()));
  applog::Infof("install root = {}", root);
  installation_->RecoverCutOffPatchSwaps();
  return {};
}

Result<std::string> DownloaderService::SelectInstallDirectory(const std::string& start) {
  if (!parts_->shell.app) return Fail("应用未就绪", ErrorCode::NotReady);
  // The dialog's start folder is the first non-empty one of the caller's path, the stored root and
  // the default root.
  std::string from = rootinput::ExpandHome(start, userHomeDir());
  if (from.empty()) from = parts_->Root();
  if (from.empty()) from = preferredWindowsInstallRoot();
  platform::ChooseFolderOptions options;
  options.title = "选择安装目录";
  options.defaultDirectory = existingDirOrFallback(from);
  const std::string chosen = MV_TRY(parts_->shell.app->ChooseFolderDialog(options));
  // A blank selection is a success with an empty string, and the stored root stays as it was.
  if (text::TrimSpace(chosen).empty()) return std::string();
  const std::string cleaned = pathrules::CleanedForm(chosen);
  // A picked folder passes the same checks as a typed one, and the path is returned only if it was
  // accepted.
  MV_TRY(SetInstallRoot(cleaned));
  return cleaned;
}

}  // namespace mv
