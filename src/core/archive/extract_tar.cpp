#include <cerrno>
#include <optional>
#include <vector>

#include <archive.h>
#include <archive_entry.h>

#include <fmt/format.h>

#include "core/archive/entry_path.h"
#include "core/archive/extract.h"
#include "core/archive/file_out.h"
#include "platform/files.h"
#include "core/archive/write_queue.h"
#include "core/archive/xz_reader.h"

namespace mv::archivex {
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

// Names come back as stored: pax records are UTF-8, old headers raw bytes.
std::string EntryName(struct archive_entry* entry) {
  if (const char* utf8 = archive_entry_pathname_utf8(entry)) return utf8;
  if (const char* raw = archive_entry_pathname(entry)) return raw;
  return {};
}

Result<void> ExtractTar(const std::string& archivePath, const std::string& dest, const Progress& progress,
                        Compression compression) {
  const char* decoderName = compression == Compression::Zstd ? "zstd" : "xz";
  Source src;
  src.file = MV_TRY(platform::OpenForRead(archivePath));
  const int64_t size = MV_TRY(src.file.Size());
  platform::FileHandle destFolder = MV_TRY(platform::OpenFolderLinkSafe(dest, platform::MissingFolders::Create));
  const std::string absDest = MV_TRY(AbsPath(dest));

  Report(progress, 0, size, "解压中");

  ArchiveReader reader;
  struct archive* a = reader.get();
  if (!a) return Fail("archive: out of memory");
  archive_read_support_format_tar(a);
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

  WriteQueue writer(absDest, std::move(destFolder));
  ReportClock clock;
  std::vector<char> buffer(kDataChunk);
  for (;;) {
    struct archive_entry* entry = nullptr;
    int r = archive_read_next_header(a, &entry);
    if (r == ARCHIVE_EOF) break;
    if (r < ARCHIVE_WARN) {
      std::string msg = ArchiveMessage(a, src);
      MV_TRY(writer.Finish());
      return Fail(msg, ErrorCode::Invalid);
    }
    std::string name = EntryName(entry);
    auto target = EntryTarget(absDest, name, ArchiveKind::Tar);
    if (!target) {
      MV_TRY(writer.Finish());
      return Fail(target.error());
    }
    mode_t type = archive_entry_filetype(entry);
    bool isLink = archive_entry_hardlink(entry) != nullptr || archive_entry_symlink(entry) != nullptr;
    if (type == AE_IFREG && !isLink) {
      bool ok = writer.OpenFile(*target, SafeFileMode(archive_entry_perm(entry)));
      while (ok) {
        la_ssize_t n = archive_read_data(a, buffer.data(), buffer.size());
        if (n < 0) {
          std::string msg = ArchiveMessage(a, src);
          MV_TRY(writer.Finish());
          return Fail(msg, ErrorCode::Invalid);
        }
        if (n == 0) break;
        // Queued at its exact size: the queue's memory bound counts what is queued.
        ok = writer.Write(std::vector<char>(buffer.begin(), buffer.begin() + n));
      }
      if (!ok || !writer.CloseFile()) return writer.Finish();
    } else if (type == AE_IFDIR) {
      if (!writer.MakeDir(*target)) return writer.Finish();
    } else {
      continue;
    }
    if (clock.Due() || src.position >= size) {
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
                                       const Progress& progress) {
  return ExtractTar(archive, dest, progress, Compression::Zstd);
}

Result<void> ExtractTarXZWithProgress(const std::string& archive, const std::string& dest,
                                      const Progress& progress) {
  return ExtractTar(archive, dest, progress, Compression::Xz);
}

}  // namespace mv::archivex
