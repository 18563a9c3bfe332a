#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <unordered_map>
#include <vector>

#include <archive.h>
#include <archive_entry.h>

#include <fmt/format.h>

#include "core/archive/entry_path.h"
#include "core/archive/extract.h"
#include "core/archive/file_out.h"
#include "core/archive/tar_entry_name.h"
#include "platform/files.h"
#include "core/archive/write_queue.h"
#include "core/archive/xz_reader.h"
#include "base/path_rules.h"

namespace mv::archives {
namespace {

enum class Compression { Zstd, Xz };

constexpr size_t kReadBlock = 1 << 20;
constexpr size_t kDataChunk = 256 << 10;

// The archive file as libarchive's client: counts the compressed bytes consumed, which is
// what progress reports.
struct Source {
  platform::FileHandle file;
  int64_t position = 0;
  std::vector<char> buffer = std::vector<char>(kReadBlock);
  std::optional<std::string> readError;  // the system's reason of a failed read
  XzReader* xz = nullptr;  // set: the file is xz, decoded here rather than by libarchive
};

la_ssize_t ReadSource(struct archive* a, void* data, const void** out) {
  auto* src = static_cast<Source*>(data);
  if (src->xz) {
    int64_t n = src->xz->Read(out);
    src->position = src->xz->Consumed();
    if (n < 0) archive_set_error(a, EIO, "%s", src->xz->Message().c_str());
    return n;
  }
  auto n = src->file.ReadSome(src->buffer.data(), src->buffer.size());
  if (!n) {
    const std::string& message = n.error().Message();
    auto colon = message.rfind(": ");
    src->readError = colon == std::string::npos ? message : message.substr(colon + 2);
    return -1;
  }
  src->position += static_cast<int64_t>(*n);
  *out = src->buffer.data();
  return static_cast<la_ssize_t>(*n);
}

class ArchiveReader {
 public:
  ArchiveReader() : a_(archive_read_new()) {}
  ~ArchiveReader() {
    if (a_) archive_read_free(a_);
  }
  struct archive* get() const { return a_; }

 private:
  struct archive* a_;
};

std::string ArchiveMessage(struct archive* a, const Source& src) {
  if (src.readError) return *src.readError;
  const char* msg = archive_error_string(a);
  return msg ? msg : "archive read error";
}

// Queues the current entry's data as the decoder's blocks come, gathered into chunks of up
// to kDataChunk so that small blocks cost few queue steps. Holes of a sparse entry (a block
// starting past what came before, or the end past the last block) become zeros, as
// archive_read_data fills them. An archive error (its message in a) fails; false:
// the writer failed.
Result<bool> CopyEntryData(struct archive* a, int64_t entrySize, WriteQueue& writer) {
  int64_t written = 0;
  DataChunk chunk;
  size_t filled = 0;
  size_t capacity = 0;
  auto flush = [&] {
    if (filled == 0) return true;
    chunk.size = filled;
    filled = 0;
    return writer.Write(std::move(chunk));
  };
  // from == nullptr adds zeros.
  auto add = [&](const char* from, size_t n) {
    while (n > 0) {
      if (!chunk.bytes) {
        // Sized to what the entry still holds: the queue's memory bound counts sizes.
        int64_t left = std::max(entrySize - written, static_cast<int64_t>(n));
        capacity = static_cast<size_t>(std::min<int64_t>(left, kDataChunk));
        chunk = DataChunk::Allocate(capacity);
      }
      size_t piece = std::min(n, capacity - filled);
      if (from) {
        std::memcpy(chunk.data() + filled, from, piece);
        from += piece;
      } else {
        std::memset(chunk.data() + filled, 0, piece);
      }
      filled += piece;
      written += static_cast<int64_t>(piece);
      n -= piece;
      if (filled == capacity && !flush()) return false;
    }
    return true;
  };
  for (;;) {
    const void* block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    int r = archive_read_data_block(a, &block, &size, &offset);
    if (r != ARCHIVE_OK && r != ARCHIVE_EOF) return Fail(Error("archive read error", ErrorCode::Invalid));
    if (offset < written) {
      archive_set_error(a, EINVAL, "Encountered out-of-order sparse blocks");
      return Fail(Error("archive read error", ErrorCode::Invalid));
    }
    if (offset > written && !add(nullptr, static_cast<size_t>(offset - written))) return false;
    if (r == ARCHIVE_EOF) return flush();  // its offset is the entry's end, after any last hole
    if (!add(static_cast<const char*>(block), size)) return false;
  }
}

struct LinkSource {
  std::string path;
  int64_t bytes = 0;
};

// The file a hard link entry gets a second name of. GNU tar writes a file's further names as
// links to its first: that file must be an earlier regular entry of this archive, inside the
// destination (the path rule applies to the link's target too), and not a link itself.
Result<LinkSource> HardLinkSource(const std::string& absDest, const std::string& name, const std::string& linkTarget,
                                  const std::string& target,
                                  const std::unordered_map<std::string, int64_t>& regularFiles) {
  auto from = EntryTarget(absDest, linkTarget, ArchiveKind::Tar);
  if (!from) {
    Error refusal = std::move(from).error();
    refusal.SetHint(fmt::format("安装包中的硬链接 {} 指向解压目录之外的 {}，已拒绝解压；安装包可能被篡改，请从官方地址重新下载",
                                name, linkTarget));
    return Fail(std::move(refusal));
  }
  auto written = regularFiles.find(*from);
  if (written == regularFiles.end() || *from == target) {
    Error refusal(fmt::format("illegal path in tar: {}", Quote(linkTarget)), ErrorCode::PathEscape);
    refusal.SetHint(fmt::format("安装包中的硬链接 {} 指向的 {} 不是它之前解压的普通文件，已拒绝解压；安装包已损坏或被篡改",
                                name, linkTarget));
    return Fail(std::move(refusal));
  }
  return LinkSource{*from, written->second};
}

Result<void> ExtractTar(const std::string& archivePath, const std::string& dest, const Progress& progress,
                        Compression compression, const ExtractLimits& limits) {
  const char* decoderName = compression == Compression::Zstd ? "zstd" : "xz";
  Source src;
  src.file = MV_TRY(platform::OpenForRead(archivePath));
  const int64_t size = MV_TRY(src.file.Size());
  const std::string absDest = MV_TRY(AbsPath(dest));
  const auto destKind = platform::KindOfPath(absDest);
  const bool destMade = destKind && *destKind == platform::PathKind::Missing;
  platform::FileHandle destFolder = MV_TRY(platform::OpenFolderLinkSafe(dest, platform::MissingFolders::Create));
  // Entries declare their sizes only as they come: the budget is held as they are written.
  const ExtractBudget budget = ExtractBudget::For(size, absDest, limits);

  Report(progress, 0, size, "解压中");

  ArchiveReader reader;
  struct archive* a = reader.get();
  if (!a) return Fail("解压失败：内存不足");
  archive_read_support_format_tar(a);
  if constexpr (pathrules::NativeStyle() == pathrules::PathStyle::Windows) {
    // Old headers carry bytes: read them as UTF-8, as tar on Linux and macOS writes them.
    archive_read_set_format_option(a, "tar", "hdrcharset", "UTF-8");
  }
  XzReader xz;
  if (compression == Compression::Zstd) {
    archive_read_support_filter_zstd(a);
  } else if (!HasSizedBlocks(src.file)) {
    archive_read_support_filter_xz(a);
  } else {
    if (auto opened = XzReader::Open(xz, src.file); !opened) return Fail(Error::Wrap("xz: ", opened.error()));
    src.xz = &xz;
  }
  if (archive_read_open(a, &src, nullptr, ReadSource, nullptr) != ARCHIVE_OK)
    return Fail(Error::WithCause(fmt::format("{}: {}", decoderName, ArchiveMessage(a, src)),
                            Error(ArchiveMessage(a, src), ErrorCode::Invalid)));
  // libarchive passes data that carries no compression through untouched; the named kind
  // must really be there.
  int wanted = compression == Compression::Zstd ? ARCHIVE_FILTER_ZSTD : src.xz ? ARCHIVE_FILTER_NONE : ARCHIVE_FILTER_XZ;
  if (archive_filter_code(a, 0) != wanted) {
    std::string cause = compression == Compression::Zstd ? "not a zstd stream" : "not an xz stream";
    return Fail(Error::WithCause(fmt::format("{}: {}", decoderName, cause), Error(cause, ErrorCode::Invalid)));
  }

  WriteQueue writer(absDest, std::move(destFolder), budget, destMade);
  ReportClock clock;
  // The regular files written so far, by target path, with their sizes: what a hard link
  // may name.
  std::unordered_map<std::string, int64_t> regularFiles;
  for (;;) {
    struct archive_entry* entry = nullptr;
    int r = archive_read_next_header(a, &entry);
    if (r == ARCHIVE_EOF) break;
    if (r < ARCHIVE_WARN) {
      std::string msg = ArchiveMessage(a, src);
      MV_TRY(writer.Finish());
      return Fail(msg, ErrorCode::Invalid);
    }
    if (!writer.CountEntry()) return writer.Finish();
    std::string name = TarEntryName(entry);
    auto target = EntryTarget(absDest, name, ArchiveKind::Tar);
    if (!target) {
      MV_TRY(writer.Finish());
      return Fail(target.error());
    }
    mode_t type = archive_entry_filetype(entry);
    const std::string linkTarget = TarHardLinkTarget(entry);
    if (!linkTarget.empty()) {
      auto from = HardLinkSource(absDest, name, linkTarget, *target, regularFiles);
      if (!from) {
        MV_TRY(writer.Finish());
        return Fail(from.error());
      }
      if (!writer.LinkFile(*target, from->path, from->bytes)) return writer.Finish();
      // A link to it would be a link to a link.
      regularFiles.erase(*target);
    } else if (type == AE_IFREG && archive_entry_symlink(entry) == nullptr) {
      // A sparse entry declares its full size, holes included: they are written as zeros and
      // count against the budget like data.
      const int64_t declared = archive_entry_size_is_set(entry) ? archive_entry_size(entry) : kUnknownSize;
      if (!writer.OpenFile(*target, SafeFileMode(archive_entry_perm(entry)), declared)) return writer.Finish();
      auto copied = CopyEntryData(a, archive_entry_size(entry), writer);
      if (!copied) {
        std::string msg = ArchiveMessage(a, src);
        MV_TRY(writer.Finish());
        return Fail(msg, ErrorCode::Invalid);
      }
      if (!*copied || !writer.CloseFile()) return writer.Finish();
      regularFiles[*target] = archive_entry_size(entry);
    } else if (type == AE_IFDIR) {
      if (!writer.MakeDir(*target)) return writer.Finish();
      regularFiles.erase(*target);
    } else {
      continue;
    }
    if (clock.Due()) {
      Report(progress, src.position, size, "解压中");
      clock.Restart();
    }
  }
  MV_TRY(writer.Finish());
  Report(progress, size, size, "解压完成");
  return {};
}

}  // namespace

Result<void> ExtractTarZSTWithProgress(const std::string& archive, const std::string& dest,
                                       const Progress& progress, const ExtractLimits& limits) {
  return ExtractTar(archive, dest, progress, Compression::Zstd, limits);
}

Result<void> ExtractTarXZWithProgress(const std::string& archive, const std::string& dest,
                                      const Progress& progress, const ExtractLimits& limits) {
  return ExtractTar(archive, dest, progress, Compression::Xz, limits);
}

}  // namespace mv::archives
