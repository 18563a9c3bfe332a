#include <algorithm>
#include <string_view>
#include <vector>

#include <zip.h>

#include <fmt/format.h>

#include "core/archive/entry_path.h"
#include "core/archive/extract.h"
#include "core/archive/file_out.h"
#include "platform/files.h"
#include "core/archive/write_queue.h"
#include "core/archive/zip_entry_data.h"
#include "core/archive/zip_names.h"

namespace mv::archives {
namespace {

// Creator systems of the "version made by" field whose external attributes we read.
// The file-type bits of a Unix mode as zips store it (the same on every system).
constexpr uint32_t kUnixTypeMask = 0170000, kUnixFolder = 0040000;
constexpr uint8_t kCreatorFAT = 0, kCreatorUnix = 3, kCreatorNTFS = 11, kCreatorVFAT = 14, kCreatorMacOSX = 19;

struct EntryMode {
  bool isDir = false;
  uint32_t perm = 0;
};

// The entry's mode as the zip's creator recorded it.
EntryMode ModeOf(zip_t* za, zip_uint64_t index, const std::string& rawName) {
  EntryMode m;
  zip_uint8_t opsys = 0;
  zip_uint32_t attr = 0;
  if (zip_file_get_external_attributes(za, index, 0, &opsys, &attr) == 0) {
    if (opsys == kCreatorUnix || opsys == kCreatorMacOSX) {
      uint32_t unixMode = attr >> 16;
      m.isDir = (unixMode & kUnixTypeMask) == kUnixFolder;
      m.perm = unixMode & 07777;
    } else if (opsys == kCreatorFAT || opsys == kCreatorNTFS || opsys == kCreatorVFAT) {
      m.isDir = (attr & 0x10) != 0;
      m.perm = m.isDir ? 0777 : ((attr & 0x01) ? 0444 : 0666);
    }
  }
  if (!rawName.empty() && rawName.back() == '/') m.isDir = true;
  return m;
}

std::string ZipMessage(zip_error_t* err) { return zip_error_strerror(err); }

Error ZipError(zip_t* za) { return Error(fmt::format("zip: {}", zip_strerror(za)), ErrorCode::Invalid); }

// Bytes of a name or comment exactly as stored, and whether the entry's UTF-8 flag is set:
// libzip gives the stored bytes back unconverted only for flagged (or plain ASCII) names.
// A name from Info-ZIP's Unicode Path field (0x7075) whose checksum matches the stored name
// is what libzip gives as the stored name, and counts as flagged.
struct StoredText {
  std::string raw;
  bool utf8Flag = false;
};

StoredText StoredName(zip_t* za, zip_uint64_t index) {
  const char* raw = zip_get_name(za, index, ZIP_FL_ENC_RAW);
  const char* strict = zip_get_name(za, index, ZIP_FL_ENC_STRICT);
  StoredText t;
  t.raw = raw ? raw : "";
  t.utf8Flag = strict && t.raw == strict;
  return t;
}

std::string StoredComment(zip_t* za, zip_uint64_t index) {
  zip_uint32_t len = 0;
  const char* c = zip_file_get_comment(za, index, &len, ZIP_FL_ENC_RAW);
  return c ? std::string(c, len) : std::string();
}

class ZipArchive {
 public:
  explicit ZipArchive(zip_t* za) : za_(za) {}
  ~ZipArchive() {
    if (za_) zip_discard(za_);
  }
  zip_t* get() const { return za_; }

 private:
  zip_t* za_;
};

// Where a self-extracting program or an installer may keep a zip behind its own code: the
// first bytes searched for the zip's start, and how many candidate starts are tried.
constexpr int64_t kPrefixScanBytes = 16 << 20;
constexpr int kPrefixCandidates = 16;

zip_t* OpenZipAt(const std::string& archive, int64_t start, int flags, zip_error_t* err) {
  zip_source_t* src = zip_source_file_create(archive.c_str(), static_cast<zip_uint64_t>(start), -1, err);
  if (!src) return nullptr;
  zip_t* za = zip_open_from_source(src, flags, err);
  if (!za) zip_source_free(src);
  return za;
}

// Offsets of local header signatures ("PK\3\4") after the first byte, in the scanned bytes.
std::vector<int64_t> LocalHeaderSignatures(const std::string& archive) {
  std::vector<int64_t> found;
  auto file = platform::OpenForRead(archive);
  if (!file) return found;
  constexpr std::string_view kSignature("PK\x03\x04", 4);
  std::string window;  // the last three bytes of the block before, then the new block
  std::vector<char> block(1 << 20);
  int64_t base = 0;  // file offset of window[0]
  while (base + static_cast<int64_t>(window.size()) < kPrefixScanBytes && found.size() < kPrefixCandidates) {
    auto n = file->ReadSome(block.data(), block.size());
    if (!n || *n == 0) break;
    window.append(block.data(), *n);
    for (size_t at = window.find(kSignature); at != std::string::npos && found.size() < kPrefixCandidates;
         at = window.find(kSignature, at + 1)) {
      if (base + static_cast<int64_t>(at) > 0) found.push_back(base + static_cast<int64_t>(at));
    }
    const size_t keep = std::min<size_t>(window.size(), kSignature.size() - 1);
    base += static_cast<int64_t>(window.size() - keep);
    window.erase(0, window.size() - keep);
  }
  return found;
}

// The zip, also when bytes come before its first entry (a self-extracting program, an
// installer): its central directory then counts offsets from where the zip starts, and libzip
// reads it through a window beginning there. A start is only taken when the whole archive
// checks out from it, so a signature inside the program's own bytes is passed over.
Result<zip_t*> OpenZip(const std::string& archive) {
  int code = 0;
  if (zip_t* za = zip_open(archive.c_str(), ZIP_RDONLY, &code)) return za;
  zip_error_t err;
  zip_error_init_with_code(&err, code);
  Error refusal(fmt::format("zip: {}", ZipMessage(&err)), ErrorCode::Invalid);
  zip_error_fini(&err);
  if (code != ZIP_ER_NOZIP && code != ZIP_ER_INCONS) return Fail(std::move(refusal));
  for (int64_t start : LocalHeaderSignatures(archive)) {
    zip_error_t windowErr;
    zip_error_init(&windowErr);
    zip_t* za = OpenZipAt(archive, start, ZIP_RDONLY | ZIP_CHECKCONS, &windowErr);
    zip_error_fini(&windowErr);
    if (za) return za;
  }
  refusal.SetHint("安装包不是普通的 zip 文件（可能是自解压程序或安装程序，或已损坏），无法解压；请改用 zip 格式的安装包或重新下载");
  return Fail(std::move(refusal));
}

// Copies one entry into path through the writer; the bytes copied.
Result<int64_t> extractZipFile(zip_t* za, zip_uint64_t index, const std::string& path, unsigned mode,
                               WriteQueue& writer, ZipEntryData& data) {
  return data.Copy(za, index, path, mode, writer);
}

}  // namespace

Result<void> ExtractZipWithProgress(const std::string& archive, const std::string& dest, const Progress& progress,
                                    const ExtractLimits& limits) {
  ZipArchive zip(MV_TRY(OpenZip(archive)));
  zip_t* za = zip.get();
  const std::string absDest = MV_TRY(AbsPath(dest));
  const int64_t packageBytes = MV_TRY(platform::InspectEntry(archive, platform::LinkAtPath::Follow)).size;
  const ExtractBudget budget = ExtractBudget::For(packageBytes, absDest, limits);

  // A zip declares every entry up front: one that cannot fit is refused before anything is
  // written, and the writer then holds each entry to its declared size.
  zip_int64_t count = zip_get_num_entries(za, 0);
  if (count > budget.MaxEntries()) return Fail(budget.TooManyEntries());
  int64_t total = 0;
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    if (zip_stat_index(za, i, 0, &st) != 0) return Fail(ZipError(za));
    const std::string raw = StoredName(za, i).raw;
    if (ModeOf(za, i, raw).isDir) continue;
    if (st.size > static_cast<zip_uint64_t>(budget.Bytes())) return Fail(budget.DeclaredTooLarge(raw, st.size));
    total = SaturatingAdd(total, static_cast<int64_t>(st.size));
  }
  if (total > budget.Bytes()) return Fail(budget.TooLarge(total));

  const auto destKind = platform::KindOfPath(absDest);
  const bool destMade = destKind && *destKind == platform::PathKind::Missing;
  platform::FileHandle destFolder = MV_TRY(platform::OpenFolderLinkSafe(dest, platform::MissingFolders::Create));
  Report(progress, 0, total, "解压中");

  WriteQueue writer(absDest, std::move(destFolder), budget, destMade);
  ReportClock clock;
  ZipEntryData data;
  int64_t done = 0;
  auto fail = [&](Error e) -> Result<void> {
    (void)writer.Finish();
    return Fail(std::move(e));
  };
  for (zip_int64_t i = 0; i < count; ++i) {
    StoredText stored = StoredName(za, i);
    const std::string comment = StoredComment(za, i);
    bool notUTF8 = ZipNameNotUTF8(stored.raw, comment, stored.utf8Flag);
    std::string name = decodeZipName(stored.raw, notUTF8, comment);
    auto target = EntryTarget(absDest, name, ArchiveKind::Zip);
    if (!target) return fail(target.error());
    EntryMode mode = ModeOf(za, i, stored.raw);
    if (mode.isDir || NormalizedEntryName(name, ArchiveKind::Zip).ends_with('/')) {
      if (!writer.MakeDir(*target)) return writer.Finish();
      continue;
    }
    auto written = extractZipFile(za, i, *target, SafeFileMode(mode.perm), writer, data);
    if (!written) return fail(written.error());
    done += *written;
    if (clock.Due()) {
      Report(progress, done, total, "解压中");
      clock.Restart();
    }
  }
  MV_TRY(writer.Finish());
  Report(progress, done, total, "解压完成");
  return {};
}

}  // namespace mv::archives
