#include "core/archive/extract.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/archive/package_kind.h"

namespace mv::archives {
namespace {

// The single-suffix kinds hint at the double extension the reader expects.
Result<void> WithHint(Result<void> r, const std::string& archive, std::string_view expected) {
  if (r) return r;
  std::string message = fmt::format("无法解压 {}（需要 .zip 或 {}）: {}", archive, expected, r.error().Message());
  return Fail(Error::WithCause(std::move(message), std::move(r).error()));
}

bool IsAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The texts of the readers and of the path rule stay as they are (scripts and the log rely on
// them); the user reads the Chinese hint beside them.
Result<void> Explained(Result<void> r) {
  if (r || !r.error().Hint().empty() || !IsAscii(r.error().Message())) return r;
  Error e = std::move(r).error();
  if (e.Is(ErrorCode::PathEscape))
    e.SetHint("安装包中有条目的路径指向解压目录之外，已拒绝解压；安装包可能被篡改，请从官方地址重新下载");
  else
    e.SetHint("安装包数据损坏或不完整，无法解压；请删除缓存中的安装包后重新下载");
  return Fail(std::move(e));
}

}  // namespace

Result<void> ExtractWithProgress(const std::string& archive, const std::string& dest, const Progress& progress,
                                 const ExtractLimits& limits) {
  std::string ext = PackageExt(archive);
  if (ext == ".zip") return Explained(ExtractZipWithProgress(archive, dest, progress, limits));
  if (ext == ".tar.zst") return Explained(ExtractTarZSTWithProgress(archive, dest, progress, limits));
  if (ext == ".zst")
    return WithHint(Explained(ExtractTarZSTWithProgress(archive, dest, progress, limits)), archive, ".tar.zst");
  if (ext == ".tar.xz" || ext == ".txz") return Explained(ExtractTarXZWithProgress(archive, dest, progress, limits));
  if (ext == ".xz")
    return WithHint(Explained(ExtractTarXZWithProgress(archive, dest, progress, limits)), archive, ".tar.xz");
  return Fail(fmt::format("不支持的安装包格式: {}（支持 .zip / .tar.zst / .tar.xz）", ext), ErrorCode::Unsupported);
}

}  // namespace mv::archives
