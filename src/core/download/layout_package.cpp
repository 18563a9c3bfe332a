/*
 * Takes a package from a local folder instead of the network. The file name comes from the
 * request's address; the file is copied in chunks to the destination while the same bytes are
 * hashed, and size and digests are compared once the copy is complete. A package that counts as
 * absent is answered before the destination is touched, so the caller can still fetch it. Once the
 * destination file has been created, a failed, stopped or mismatching copy is removed before the
 * error is returned.
 */
#include "core/download/layout_package.h"

#include <chrono>
#include <vector>

#include <fmt/format.h>

#include "base/path_rules.h"
#include "base/text.h"
#include "core/download/job_state.h"
#include "core/download/range_record.h"
#include "core/download/stream_digest.h"
#include "platform/files.h"

namespace mv::layoutpackage {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kReportEvery = std::chrono::milliseconds(200);
constexpr size_t kChunk = 1 << 20;

// Digests may be written in either case, so "AB12" equals "ab12".
bool sameDigest(const std::string& a, const std::string& b) { return text::AsciiLower(a) == text::AsciiLower(b); }

Error refused(const std::string& name, std::string_view why) {
  return Error(fmt::format("离线目录中的安装包 {} {}，已拒绝使用：请删除它或重新生成离线目录", name, why),
               ErrorCode::Checksum);
}

// Copies from into the open file to while hashing; false when canContinue said stop.
Result<bool> copyHashing(platform::FileHandle& from, platform::FileHandle& to, pkghash::StreamDigest& digest,
                         const fetch::PackageRequest& request, int64_t total, const fetch::ProgressFunc& progress,
                         const fetch::ContinueFunc& canContinue) {
  std::vector<char> buffer(kChunk);
  auto lastReport = Clock::now();
  for (;;) {
    // Asked before each read, so a stop waits for at most one chunk of 1 MiB.
    if (canContinue && !canContinue()) return false;
    const size_t got = MV_TRY(from.ReadSome(buffer.data(), buffer.size()));
    if (got == 0) return true;
    // The digest's byte count doubles as the progress figure below.
    digest.Update(buffer.data(), got);
    MV_TRY(to.WriteAll(buffer.data(), got));
    if (progress && Clock::now() - lastReport >= kReportEvery) {
      lastReport = Clock::now();
      progress({request.componentID, JobStatus::Downloading, digest.Bytes(), total, std::string(kTakenMessage),
                ProgressPercent(digest.Bytes(), total)});
    }
  }
}

}  // namespace

std::optional<std::string> FileNameFromURL(std::string_view url) {
  url = url.substr(0, std::min(url.find_first_of("?#"), url.size()));
  std::string_view path = url;
  if (const size_t scheme = url.find("://"); scheme != std::string_view::npos) {
    path = url.substr(scheme + 3);
    const size_t slash = path.find('/');
    if (slash == std::string_view::npos) return std::nullopt;  // a bare host names no file
    path = path.substr(slash);
  }
  // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole text is the name.
  const std::string name(path.substr(path.rfind('/') + 1));
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  // Read as unsigned, so that bytes above 0x7f in a UTF-8 name are not negative and taken for
  // control characters.
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7f || std::string_view("\\:*?\"<>|").find(static_cast<char>(c)) != std::string_view::npos)
      return std::nullopt;
  return name;
}

std::string PackagesFolderBeside(const std::string& catalogueFile) {
  return pathrules::Join(pathrules::Dir(catalogueFile), "packages");
}

Result<Taken> TakeFromLayout(const std::string& packagesFolder, const fetch::PackageRequest& request,
                             const fetch::ProgressFunc& progress, const fetch::ContinueFunc& canContinue) {
  // Without a digest the copy could not be told from a changed one.
  if (request.expectedMD5.empty() && request.expectedSHA256.empty()) return Taken::NotThere;
  const std::optional<std::string> name = FileNameFromURL(request.url);
  if (!name) return Taken::NotThere;
  // A folder that cannot be opened means there is no layout here, not an error.
  auto folder = platform::OpenFolderLinkSafe(packagesFolder, platform::MissingFolders::Refuse);
  if (!folder) return Taken::NotThere;
  // A link or anything but a regular file counts as absent, as does a file that is gone.
  if (MV_TRY(platform::FileSizeIn(*folder, *name)) < 0) return Taken::NotThere;
  platform::FileHandle from = MV_TRY(platform::OpenForReadIn(*folder, *name));
  const int64_t size = MV_TRY(from.Size());
  // Compared before the destination is opened, so a file of the wrong size leaves what stands
  // there alone. An expectedSize of 0 means the size is unknown.
  if (request.expectedSize > 0 && size != request.expectedSize) return Fail(refused(*name, "的大小与清单不符"));
  const int64_t total = request.expectedSize > 0 ? request.expectedSize : size;

  const auto [destDir, destName] = platform::SplitLast(request.dest);
  platform::FileHandle destFolder = MV_TRY(
      platform::OpenFolderLinkSafe(destDir.empty() ? std::string(".") : destDir, platform::MissingFolders::Create));
  // A segmented download's record of a partial file there would not describe the copy.
  MV_TRY(platform::RemoveFileIn(destFolder, platform::SplitLast(fetch::RangeRecordPath(request.dest)).second));
  platform::FileHandle to = MV_TRY(platform::CreateFileIn(destFolder, destName, 0666));
  auto removeCopy = [&] { (void)platform::RemoveFileIn(destFolder, destName); };

  if (progress)
    progress({request.componentID, JobStatus::Downloading, 0, total, std::string(kTakenMessage), 0});
  // The digests are taken from the bytes as they are copied: a file changed after a first
  // look could not slip past.
  pkghash::StreamDigest digest(!request.expectedSHA256.empty());
  // Three outcomes: an error, false for a stop, true for a whole copy. Only the last is synced,
  // and a failed sync turns it into an error.
  auto copied = copyHashing(from, to, digest, request, total, progress, canContinue);
  if (copied && *copied) {
    if (auto synced = platform::SyncData(to); !synced) copied = Fail(synced.error());
  }
  // A close error is kept only when no error came before it, so the first cause is the one
  // reported.
  if (auto closed = to.Close(); !closed && copied) copied = Fail(closed.error());
  if (!copied) {
    removeCopy();
    return Fail(Error::Wrap("复制离线目录中的安装包失败：", copied.error(), ErrorCode::Io));
  }
  if (!*copied) {
    removeCopy();
    return Fail(Error("paused", ErrorCode::Cancelled));
  }

  const pkghash::Digests got = digest.Current();
  // An empty expected digest is passed over; at least one is set, since a request with neither
  // returned at the top.
  const bool digestsMatch = (request.expectedMD5.empty() || sameDigest(got.md5, request.expectedMD5)) &&
                            (request.expectedSHA256.empty() || sameDigest(got.sha256, request.expectedSHA256));
  // The bytes really copied are counted again, as the file may have grown or shrunk since its size
  // was read.
  if (request.expectedSize > 0 && digest.Bytes() != request.expectedSize) {
    removeCopy();
    return Fail(refused(*name, "的大小与清单不符"));
  }
  if (!digestsMatch) {
    removeCopy();
    return Fail(refused(*name, "的校验值与清单不符"));
  }
  if (progress)
    progress({request.componentID, JobStatus::Done, digest.Bytes(), digest.Bytes(), std::string(kTakenMessage), 100});
  return Taken::Copied;
}

}  // namespace mv::layoutpackage
