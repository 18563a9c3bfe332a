// Reading a patch's manifest, and whether an installed tree still holds every old file the
// patch builds on.
#include <fmt/format.h>

#include "core/patch/container.h"
#include "core/patch/contents.h"
#include "core/patch/patch.h"
#include "core/patch/tree.h"

namespace mv::patch {

Result<PatchContents> ReadPatchContents(const std::string& patchFile) {
  auto reader = MV_TRY(PatchReader::Open(patchFile));
  const std::string text = MV_TRY(reader->ReadManifestText());
  return ContentsFromJson(text);
}

Result<void> CheckInstalledTree(const PatchContents& manifest, const std::string& installedDir) {
  for (const auto& [path, sha] : manifest.oldFiles) {
    auto file = OpenFileBeneath(installedDir, path);
    if (!file)
      return Fail(Error::WithCause(fmt::format("已安装的文件 {} 缺失或无法读取，不能使用增量包", path),
                                   std::move(file).error(), ErrorCode::NotFound));
    const Hashed hashed = MV_TRY(HashFile(*file));
    if (hashed.sha256 != sha)
      return Fail(Error(fmt::format("已安装的文件 {} 已被改动，不能使用增量包", path), ErrorCode::Checksum));
  }
  return {};
}

}  // namespace mv::patch
