/*
 * Answers making, reading, checking and applying a patch with an Unsupported error, without
 * looking at the arguments or touching a file. Only the size sum does real work, and it gives 0
 * for an empty list.
 */
#include "core/patch/patch.h"

namespace mv::patch {

std::uint64_t PatchManifest::NewTreeBytes() const {
  std::uint64_t total = 0;
  for (const auto& f : files) total += f.size;
  return total;
}

Result<MakePatchReport> MakePatch(const std::string&, const std::string&, const std::string&, const MakePatchOptions&) {
  return Fail("增量包功能尚未完成", ErrorCode::Unsupported);
}
Result<PatchManifest> ReadPatchManifest(const std::string&) {
  return Fail("增量包功能尚未完成", ErrorCode::Unsupported);
}
Result<void> CheckInstalledTree(const PatchManifest&, const std::string&) {
  return Fail("增量包功能尚未完成", ErrorCode::Unsupported);
}
Result<void> ApplyPatch(const std::string&, const std::string&, const std::string&,
                        const std::function<void(std::uint64_t, std::uint64_t)>&) {
  return Fail("增量包功能尚未完成", ErrorCode::Unsupported);
}

}  // namespace mv::patch
