/*
 * Repacks an archive as a zip by unpacking it into a scratch folder and compressing the content
 * from there. A source that is already a zip, or a target at least as new as its source, ends the
 * work early with success. Unpacking fills the first half of the reported progress and compressing
 * the second. The scratch folder belongs to a local object, so it goes away on success and on
 * failure alike.
 */
#include "core/archive/convert_to_zip.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/archive/create_zip.h"
#include "core/archive/entry_path.h"
#include "core/archive/extract.h"
#include "core/archive/file_out.h"
#include "core/archive/package_kind.h"
#include "platform/files.h"
#include "platform/safe_remove.h"

namespace mv::archives {
namespace {

constexpr std::string_view kScratchPrefix = "mv-arc2zip-";

// A fresh folder in the system's temporary folder, removed with its contents on every way out.
class ScratchDir {
 public:
  static Result<ScratchDir> Create() { return ScratchDir(MV_TRY(platform::CreateScratchFolder(kScratchPrefix))); }
  // The source's path is cleared explicitly because a moved-from string may keep its text, and its
  // destructor would then remove the folder the new object owns.
  ScratchDir(ScratchDir&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }
  ~ScratchDir() {
    if (path_.empty()) return;
    auto [parent, name] = platform::SplitLast(path_);
    (void)platform::RemoveTreeBeneath(parent, name);
  }
  const std::string& path() const { return path_; }

 private:
  explicit ScratchDir(std::string path) : path_(std::move(path)) {}
  std::string path_;
};

void Send(const Progress& progress, int64_t done, int64_t total, std::string_view message, double percent) {
  if (progress) progress(done, total, message, percent);
}

// Equal times count as not earlier, down to the nanosecond, so a zip stamped at the same moment as
// its source is still accepted.
bool NotEarlier(const platform::EntryInfo& a, const platform::EntryInfo& b) {
  return a.modifiedSeconds > b.modifiedSeconds ||
         (a.modifiedSeconds == b.modifiedSeconds && a.modifiedNanoseconds >= b.modifiedNanoseconds);
}

}  // namespace

Result<void> ConvertArchiveToZip(const std::string& sourcePath, const std::string& targetPath,
                                 const Progress& progress) {
  const std::string source = CleanPath(sourcePath);
  const std::string target = CleanPath(targetPath);
  std::string ext = PackageExt(source);
  if (ext == ".zip") {
    // Nothing is written at the target in this case.
    Send(progress, 1, 1, "已是 zip，跳过转换", 100);
    return {};
  }
  if (!IsConvertibleExt(ext)) return Fail(fmt::format("不支持转换为 zip: {}", source), ErrorCode::Unsupported);

  // Links are followed, so the date compared is that of the file itself and not of a link to it.
  const platform::EntryInfo srcInfo = MV_TRY(platform::InspectEntry(source, platform::LinkAtPath::Follow));
  auto zipInfo = platform::InspectEntry(target, platform::LinkAtPath::Follow);
  // An empty file is not taken for a finished zip, and a target that cannot be inspected simply
  // leads to a conversion.
  if (zipInfo && zipInfo->size > 0 && NotEarlier(*zipInfo, srcInfo)) {
    // A run killed after its zip was in place but before its scratch folder was gone comes
    // back here, not to a new scratch folder's sweep.
    platform::SweepScratchLeftovers(kScratchPrefix);
    Send(progress, 1, 1, "已有 zip，跳过转换", 100);
    return {};
  }

  ScratchDir scratch = MV_TRY(ScratchDir::Create());
  const std::string content = scratch.path() + "/content";

  Send(progress, 0, 2, "解压安装包", 0);
  Progress unpackReport;
  // Without a listener the inner report stays empty as well, since the lambda calls progress
  // unchecked.
  if (progress) {
    unpackReport = [&](int64_t d, int64_t t, std::string_view message, double) {
      // Doubling the total maps this step to the first half: 30 of 100 is reported as 30 of 200.
      // At least 1 is used, so the total is not zero.
      int64_t half = 2 * std::max<int64_t>(t, 1);
      progress(d, half, fmt::format("解压：{}", message), PercentOf(d, half));
    };
  }
  if (auto r = ExtractWithProgress(source, content, unpackReport); !r)
    return Fail(Error::Wrap("解压失败: ", r.error()));

  Send(progress, 1, 2, "压缩 zip", 50);
  Progress packReport;
  if (progress) {
    packReport = [&](int64_t d, int64_t t, std::string_view message, double) {
      // The offset of one full total starts this step at the middle: 30 of 100 is reported as 130
      // of 200.
      int64_t b = std::max<int64_t>(t, 1);
      progress(d + b, 2 * b, fmt::format("压缩 zip：{}", message), PercentOf(d + b, 2 * b));
    };
  }
  // A half-written zip must not stay behind: being new and not empty, it would pass the skip test
  // of the next run.
  if (auto r = CreateZip(content, target, packReport); !r) {
    (void)platform::RemoveFile(target);
    return Fail(Error::Wrap("压缩 zip 失败: ", r.error()));
  }
  // The zip counts as newer than its package from now on (the skip test above).
  (void)platform::MarkModifiedNow(target);
  Send(progress, 2, 2, "转换完成", 100);
  return {};
}

}  // namespace mv::archives
