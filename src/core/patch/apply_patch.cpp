// ApplyPatch: the new tree made file by file in a fresh scratch folder, reused files copied
// from the installed tree and the others decoded from the patch's members as they stream by,
// each checked (size as its bytes come, SHA-256 when complete) and synced. The installed
// tree is only read; the scratch folder is removed on any failure.
#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "base/path_rules.h"
#include "core/archive/entry_path.h"
#include "core/patch/container.h"
#include "core/patch/frames.h"
#include "core/patch/contents.h"
#include "core/patch/patch.h"
#include "core/patch/tree.h"
#include "platform/digest.h"
#include "platform/mapped_file.h"
#include "platform/safe_remove.h"

namespace mv::patch {
namespace {

constexpr std::uint64_t kWritebackStep = 64ull << 20;
// What a zstd decoder accepts by default; a delta's frame may ask for more to cover its reference.
constexpr int kDefaultWindowLogMax = 27;

using ProgressFn = std::function<void(std::uint64_t, std::uint64_t)>;

Error fileMismatch(const std::string& path, std::string_view why) {
  return Error(fmt::format("{} {}", path, why), ErrorCode::Checksum);
}

class Builder {
 public:
  Builder(const PatchContents& m, PatchReader& reader, std::string installedDir, platform::FileHandle root,
          const ProgressFn& progress)
      : m_(m), reader_(reader), installed_(std::move(installedDir)), root_(std::move(root)), progress_(progress),
        total_(m.NewTreeBytes()) {}

  Result<void> Run() {
    for (const std::string& d : m_.dirs) MV_TRY(platform::OpenFolderBeneath(root_, d, platform::MissingFolders::Create));
    for (const PatchFileEntry& e : m_.files) {
      const auto [parent, name] = platform::SplitLast(e.path);
      platform::FileHandle folder = MV_TRY(platform::OpenFolderBeneath(root_, parent, platform::MissingFolders::Create));
      if (e.source == FileSource::Unchanged)
        MV_TRY(copyOld(e, folder, name));
      else
        MV_TRY(decodeMember(e, folder, name));
      done_ += e.size;
      if (progress_) progress_(done_, total_);
    }
    if (MV_TRY(reader_.NextMember())) return Fail(Error("增量包含有清单之外的成员", ErrorCode::Invalid));
    // The folders' entries reach the disk too, so that a swap after this finds them all.
    for (auto d = m_.dirs.rbegin(); d != m_.dirs.rend(); ++d)
      MV_TRY(platform::SyncFolder(MV_TRY(platform::OpenFolderBeneath(root_, *d, platform::MissingFolders::Refuse))));
    return platform::SyncFolder(root_);
  }

 private:
  // Named by its manifest path, the same on every system, not by where the tree happens to lie.
  Result<platform::FileHandle> openOld(const PatchFileEntry& e) const {
    auto opened = OpenFileBeneath(installed_, e.oldPath);
    if (!opened) return Fail(Error::Wrap(fmt::format("无法读取已安装的旧文件 {}：", e.oldPath).c_str(), opened.error()));
    return opened;
  }

  // A reused file: copied from the installed tree, never more bytes than the manifest says.
  Result<void> copyOld(const PatchFileEntry& e, const platform::FileHandle& folder, const std::string& name) {
    platform::FileHandle from = MV_TRY(openOld(e));
    platform::FileHandle to = MV_TRY(platform::CreateFileIn(folder, name, e.mode));
    auto digest = MV_TRY(platform::MakeDigest(platform::DigestKind::SHA256));
    buffer_.resize(1 << 20);
    std::uint64_t copied = 0;
    while (true) {
      const size_t n = MV_TRY(from.ReadSome(buffer_.data(), buffer_.size()));
      if (n == 0) break;
      copied += n;
      if (copied > e.size) return Fail(fileMismatch(e.path, "比清单记录的大"));
      digest->Update(buffer_.data(), n);
      MV_TRY(to.WriteAll(buffer_.data(), n));
    }
    MV_TRY(finishFile(e, copied, digest->FinishHex()));
    MV_TRY(platform::SyncData(to));
    return to.Close();
  }

  // A delta or a new file: its member decoded straight into the mapped output file.
  Result<void> decodeMember(const PatchFileEntry& e, const platform::FileHandle& folder, const std::string& name) {
    platform::FileHandle out = MV_TRY(platform::CreateMappableFileIn(folder, name, e.mode));
    if (e.size == 0) {
      MV_TRY(finishFile(e, 0, emptyDigest()));
      MV_TRY(platform::SyncData(out));
      return out.Close();
    }
    const std::string expected = std::string(kDataPrefix) + e.path;
    const auto member = MV_TRY(reader_.NextMember());
    if (!member) return Fail(Error(fmt::format("增量包缺少 {} 的数据", e.path), ErrorCode::Invalid));
    MV_TRY(archives::EntryTarget("/patch-root", *member, archives::ArchiveKind::Tar));
    if (*member != expected)
      return Fail(Error(fmt::format("增量包成员 {} 与清单不符（应为 {}）", archives::Quote(*member), e.path),
                        ErrorCode::Invalid));

    platform::MappedFile reference;
    if (e.source == FileSource::Delta) {
      platform::FileHandle old = MV_TRY(openOld(e));
      reference = MV_TRY(platform::MapForRead(old));
    }
    platform::MappedFile output = MV_TRY(platform::MapForWrite(out, e.size));
    const int windowLogMax = std::max(kDefaultWindowLogMax, WindowLogFor(reference.Size(), e.size, 31));
    std::uint64_t startedWriteback = 0;
    const std::uint64_t base = done_;
    auto written = [&](std::uint64_t n) -> Result<void> {
      // Pages already decoded start towards the disk, so a large file never piles up in memory.
      if (n - startedWriteback >= kWritebackStep) {
        platform::StartWriteback(out, static_cast<std::int64_t>(startedWriteback),
                                 static_cast<std::int64_t>(n - startedWriteback));
        startedWriteback = n;
      }
      if (progress_) progress_(base + n, total_);
      return {};
    };
    if (auto decoded = DecodeFrame(reader_, {reference.Data(), reference.Size()}, {output.MutableData(), output.Size()},
                                   windowLogMax, written);
        !decoded)
      return Fail(Error::Wrap(fmt::format("{} 的数据无效：", e.path).c_str(), std::move(decoded).error(),
                              ErrorCode::Invalid));
    auto digest = MV_TRY(platform::MakeDigest(platform::DigestKind::SHA256));
    digest->Update(output.Data(), output.Size());
    MV_TRY(finishFile(e, output.Size(), digest->FinishHex()));
    MV_TRY(output.Flush(out));
    return out.Close();
  }

  Result<void> finishFile(const PatchFileEntry& e, std::uint64_t size, const std::string& sha) {
    if (size != e.size) return Fail(fileMismatch(e.path, "的大小与清单不符"));
    if (sha != e.sha256) return Fail(fileMismatch(e.path, "的 SHA-256 与清单不符"));
    return {};
  }

  static std::string emptyDigest() {
    auto digest = platform::MakeDigest(platform::DigestKind::SHA256);
    return digest ? (*digest)->FinishHex() : std::string();
  }

  const PatchContents& m_;
  PatchReader& reader_;
  std::string installed_;
  platform::FileHandle root_;
  const ProgressFn& progress_;
  std::uint64_t total_ = 0;
  std::uint64_t done_ = 0;
  std::vector<char> buffer_;
};

}  // namespace

Result<void> ApplyPatch(const std::string& patchFile, const std::string& installedDir, const std::string& scratchDir,
                        const ProgressFn& progress) {
  auto fail = [](Error cause) { return Fail(Error::Wrap("应用增量包失败：", std::move(cause))); };
  if (MV_TRY(platform::KindOfPath(scratchDir)) != platform::PathKind::Missing)
    return fail(Error(fmt::format("临时目录 {} 已存在", scratchDir), ErrorCode::Invalid));
  auto reader = PatchReader::Open(patchFile);
  if (!reader) return fail(std::move(reader).error());
  auto text = (*reader)->ReadManifestText();
  if (!text) return fail(std::move(text).error());
  auto manifest = ContentsFromJson(*text);
  if (!manifest) return fail(std::move(manifest).error());

  if (auto made = platform::EnsureFolder(scratchDir); !made) return fail(std::move(made).error());
  auto built = [&]() -> Result<void> {
    platform::FileHandle root = MV_TRY(platform::OpenFolderLinkSafe(scratchDir, platform::MissingFolders::Refuse));
    Builder builder(*manifest, **reader, installedDir, std::move(root), progress);
    return builder.Run();
  }();
  if (!built) {
    (void)platform::RemoveTreeBeneath(pathrules::Dir(scratchDir), pathrules::Base(scratchDir));
    return fail(std::move(built).error());
  }
  return {};
}

}  // namespace mv::patch
