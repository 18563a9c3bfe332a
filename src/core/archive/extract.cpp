#include "core/archive/extract.h"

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

}  // namespace

Result<void> ExtractWithProgress(const std::string& archive, const std::string& dest, const Progress& progress,
                                 const ExtractLimits& limits) {
  std::string ext = PackageExt(archive);
  if (ext == ".zip") return ExtractZipWithProgress(archive, dest, progress, limits);
  if (ext == ".tar.zst") return ExtractTarZSTWithProgress(archive, dest, progress, limits);
  if (ext == ".zst") return WithHint(ExtractTarZSTWithProgress(archive, dest, progress, limits), archive, ".tar.zst");
  if (ext == ".tar.xz" || ext == ".txz") return ExtractTarXZWithProgress(archive, dest, progress, limits);
  if (ext == ".xz") return WithHint(ExtractTarXZWithProgress(archive, dest, progress, limits), archive, ".tar.xz");
  return Fail(fmt::format("不支持的安装包格式: {}（支持 .zip / .tar.zst / .tar.xz）", ext), ErrorCode::Unsupported);
}

}  // namespace mv::archives
