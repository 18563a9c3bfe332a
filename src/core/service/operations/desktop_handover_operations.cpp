// The service's hand-over to the desktop: which address may be opened, how paths are
// prepared, and what revealing or starting a path means; the platform does the opening.
#include <cerrno>

#include <fmt/format.h>

#include "base/path_rules.h"
#include "core/service/downloader_service.h"
#include "core/service/parts/service_parts.h"
#include "platform/desktop_handover.h"
#include "platform/files.h"

namespace mv {
namespace {

// Trimmed and cleaned; a blank path opens nothing.
Result<std::string> preparedPath(const std::string& path) {
  if (text::TrimSpace(path).empty()) return Fail("路径为空", ErrorCode::Invalid);
  return pathrules::CleanedForm(path);
}

Result<platform::DesktopHandover*> handover(const ServiceParts& parts) {
  if (!parts.desktop) return Fail("应用未就绪", ErrorCode::NotReady);
  return parts.desktop.get();
}

bool hasWebScheme(std::string_view address) {
  for (std::string_view scheme : {"http://", "https://"}) {
    if (address.size() > scheme.size() && text::EqualFold(address.substr(0, scheme.size()), scheme)) return true;
  }
  return false;
}

}  // namespace

Result<void> DownloaderService::OpenURL(const std::string& address) {
  // Addresses come from the remote catalogue; the desktop opener would also run file:,
  // custom scheme handlers and local programs, so only web pages are handed over.
  std::string trimmed = text::TrimSpace(address);
  if (!hasWebScheme(trimmed)) return Fail(fmt::format("只能打开 http 或 https 网址：{}", address), ErrorCode::Invalid);
  auto* desk = MV_TRY(handover(*parts_));
  return desk->OpenAddress(trimmed);
}

Result<void> DownloaderService::OpenFolder(const std::string& path) {
  std::string folder = MV_TRY(preparedPath(path));
  auto* desk = MV_TRY(handover(*parts_));
  return desk->OpenFolder(folder);
}

Result<void> DownloaderService::RevealPath(const std::string& path) {
  std::string target = MV_TRY(preparedPath(path));
  auto* desk = MV_TRY(handover(*parts_));
  auto kind = platform::KindOfPath(target);
  if (!kind || *kind == platform::PathKind::Missing) {
    std::string parent = pathrules::Dir(target);
    if (parent == target)
      return Fail(kind ? Error(fmt::format("{}: {}", target, platform::OsErrorText(ENOENT)), ErrorCode::Io)
                       : kind.error());
    return desk->OpenFolder(parent);
  }
  if (*kind == platform::PathKind::Folder) return desk->OpenFolder(target);
  return desk->RevealFile(target);
}

Result<void> DownloaderService::RunFile(const std::string& path) {
  std::string program = MV_TRY(preparedPath(path));
  auto* desk = MV_TRY(handover(*parts_));
  int pid = MV_TRY(desk->StartProgram(program, pathrules::Dir(program)));
  desk->HuntWindow(program, pid);
  return {};
}

}  // namespace mv
