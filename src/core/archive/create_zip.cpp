#include "core/archive/create_zip.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <optional>
#include <vector>

#include <zip.h>
#include <zlib.h>

#include <fmt/format.h>

#include "core/archive/deflate_pool.h"
#include "core/archive/entry_path.h"
#include "core/archive/file_out.h"
#include "platform/files.h"

namespace mv::archives {
namespace {

constexpr zip_uint32_t kDeflateLevel = 6;
// The Unix file types the zip's external attributes carry above the permission bits.
constexpr zip_uint32_t kUnixFolder = 0040000;
constexpr zip_uint32_t kUnixFile = 0100000;

struct WalkEntry {
  std::string path;  // absolute
  std::string name;  // relative to the packed folder, "/" separators
  platform::EntryInfo info;  // the entry itself, a link not followed
  bool isFolder() const { return info.kind == platform::PathKind::Folder; }
  bool isFile() const { return info.kind == platform::PathKind::File; }
};

// Folder entries sorted by name, "." and ".." left out.
Result<std::vector<std::string>> SortedNames(const std::string& dir) {
  std::vector<std::string> names = MV_TRY(platform::ListFolder(dir));
  std::sort(names.begin(), names.end());
  return names;
}

// Depth-first walk in lexical order, each folder before its contents, links not followed.
// visit returns false to stop; the first error ends the walk.
template <typename Visit>
Result<bool> Walk(const std::string& dir, const std::string& rel, Visit& visit) {
  auto names = MV_TRY(SortedNames(dir));
  for (const std::string& n : names) {
    WalkEntry e;
    e.path = dir + "/" + n;
    e.name = rel.empty() ? n : rel + "/" + n;
    e.info = MV_TRY(platform::InspectEntry(e.path, platform::LinkAtPath::Examine));
    if (!MV_TRY(visit(e))) return false;
    if (e.isFolder() && !MV_TRY(Walk(e.path, e.name, visit))) return false;
  }
  return true;
}

// Hands one file's compressed pieces from the pool to libzip, which copies them into the zip
// as they are (the stat answers Deflate, so libzip does not compress again), and counts the
// bytes for progress.
struct FileSource {
  platform::EntryInfo info;
  DeflatePool* pool;
  int pieces;  // not yet taken from the pool
  DeflatePiece piece;
  size_t piecePos = 0;
  uint32_t crc = 0;
  int64_t size = 0;
  zip_error_t error;
  int64_t* done;
  int64_t total;
  const Progress* progress;
  ReportClock* clock;
  std::optional<Error>* readError;  // the pool's own error, kept over libzip's plain "read error"
};

zip_int64_t FileSourceCallback(void* userdata, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  auto* src = static_cast<FileSource*>(userdata);
  switch (cmd) {
    case ZIP_SOURCE_OPEN:
      return 0;
    case ZIP_SOURCE_READ: {
      while (src->piecePos == src->piece.data.size() && src->pieces > 0) {
        auto next = src->pool->Take();
        --src->pieces;
        if (!next) {
          if (!*src->readError) *src->readError = next.error();
          zip_error_set(&src->error, ZIP_ER_READ, EIO);
          return -1;
        }
        src->piece = std::move(*next);
        src->piecePos = 0;
        src->crc = static_cast<uint32_t>(crc32_combine(src->crc, src->piece.crc, src->piece.size));
        src->size += src->piece.size;
        *src->done += src->piece.size;
        if (src->piece.size > 0 && (src->clock->Due() || *src->done >= src->total)) {
          Report(*src->progress, *src->done, src->total, "压缩 zip");
          src->clock->Restart();
        }
      }
      size_t n = std::min<size_t>(len, src->piece.data.size() - src->piecePos);
      if (n > 0) std::memcpy(data, src->piece.data.data() + src->piecePos, n);
      src->piecePos += n;
      return static_cast<zip_int64_t>(n);
    }
    case ZIP_SOURCE_CLOSE:
      std::vector<unsigned char>().swap(src->piece.data);
      src->piecePos = 0;
      return 0;
    case ZIP_SOURCE_STAT: {
      auto* st = static_cast<zip_stat_t*>(data);
      zip_stat_init(st);
      st->mtime = static_cast<time_t>(src->info.modifiedSeconds);
      st->valid = ZIP_STAT_SIZE | ZIP_STAT_MTIME;
      st->size = static_cast<zip_uint64_t>(src->info.size);
      if (src->info.size == 0) return sizeof(zip_stat_t);
      st->comp_method = ZIP_CM_DEFLATE;
      st->valid |= ZIP_STAT_COMP_METHOD;
      // libzip asks again once the data is copied and takes the CRC and size from then.
      if (src->pieces == 0) {
        st->size = static_cast<zip_uint64_t>(src->size);
        st->crc = src->crc;
        st->valid |= ZIP_STAT_CRC;
      }
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&src->error, data, len);
    case ZIP_SOURCE_FREE:
      // Pieces libzip never asked for (it gave up on the zip) are no longer of use; the
      // pool is dropped with the zip.
      zip_error_fini(&src->error);
      delete src;
      return 0;
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                            ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default:
      zip_error_set(&src->error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

// A zip with no entries is just the end-of-central-directory record (libzip would delete
// the file instead of writing it).
Result<void> WriteEmptyZip(const std::string& path) {
  static const char kEmpty[22] = {'P', 'K', 5, 6};
  return platform::ReplaceFileAtomically(path, std::string_view(kEmpty, sizeof kEmpty));
}

Result<void> PackInto(const std::string& absSource, const std::string& partial, int64_t total,
                      const Progress& progress, int64_t& done) {
  int code = 0;
  zip_t* za = zip_open(partial.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (!za) {
    zip_error_t err;
    zip_error_init_with_code(&err, code);
    std::string msg = fmt::format("zip: {}", zip_error_strerror(&err));
    zip_error_fini(&err);
    return Fail(msg, ErrorCode::Io);
  }
  auto zipFail = [&](std::string what) -> Error {
    Error e(fmt::format("{}: {}", what, zip_strerror(za)), ErrorCode::Io);
    zip_discard(za);
    return e;
  };
  ReportClock clock;
  // Compresses ahead of libzip, which takes the pieces inside zip_close.
  DeflatePool pool;
  std::optional<Error> readError;
  int entries = 0;
  auto visit = [&](const WalkEntry& e) -> Result<bool> {
    zip_int64_t idx;
    // Links are not packed; neither are FIFOs, sockets and devices, whose open could block.
    if (!e.isFolder() && !e.isFile()) return true;
    if (e.isFolder()) {
      idx = zip_dir_add(za, e.name.c_str(), ZIP_FL_ENC_GUESS);
      if (idx < 0) return Fail(Error(fmt::format("zip: {}", zip_strerror(za)), ErrorCode::Io));
      zip_file_set_external_attributes(za, idx, 0, ZIP_OPSYS_UNIX, (kUnixFolder | (e.info.permissions & 0777)) << 16);
    } else {
      auto* src = new FileSource{e.info, &pool, 0, {}, 0, 0, 0, {}, &done, total, &progress, &clock, &readError};
      if (e.info.size > 0) src->pieces = pool.Add(e.path, e.info.size);
      zip_error_init(&src->error);
      zip_source_t* source = zip_source_function(za, FileSourceCallback, src);
      if (!source) {
        zip_error_fini(&src->error);
        delete src;
        return Fail(Error(fmt::format("zip: {}", zip_strerror(za)), ErrorCode::Io));
      }
      idx = zip_file_add(za, e.name.c_str(), source, ZIP_FL_ENC_GUESS | ZIP_FL_OVERWRITE);
      if (idx < 0) {
        zip_source_free(source);
        return Fail(Error(fmt::format("zip: {}", zip_strerror(za)), ErrorCode::Io));
      }
      // An empty file has no pieces: libzip stores it, as it always has.
      if (e.info.size == 0) zip_set_file_compression(za, idx, ZIP_CM_DEFLATE, kDeflateLevel);
      zip_file_set_external_attributes(za, idx, 0, ZIP_OPSYS_UNIX, (kUnixFile | e.info.permissions) << 16);
    }
    zip_file_set_mtime(za, idx, static_cast<time_t>(e.info.modifiedSeconds), 0);
    ++entries;
    return true;
  };
  auto walked = Walk(absSource, "", visit);
  if (!walked) {
    zip_discard(za);
    return Fail(walked.error());
  }
  if (entries == 0) {
    zip_discard(za);
    return WriteEmptyZip(partial);
  }
  if (zip_close(za) != 0) {
    Error e = zipFail("zip");
    if (readError) return Fail(*readError);
    return Fail(e);
  }
  return {};
}

}  // namespace

Result<void> CreateZip(const std::string& source, const std::string& target, const Progress& progress) {
  const std::string absSource = MV_TRY(AbsPath(source));
  const platform::EntryInfo sourceInfo = MV_TRY(platform::InspectEntry(absSource, platform::LinkAtPath::Follow));
  if (sourceInfo.kind != platform::PathKind::Folder)
    return Fail(fmt::format("需要目录: {}", absSource), ErrorCode::Invalid);

  int64_t total = 0;
  auto count = [&](const WalkEntry& e) -> Result<bool> {
    if (e.isFile()) total += e.info.size;
    return true;
  };
  (void)Walk(absSource, "", count);

  const std::string cleanTarget = CleanPath(target);
  auto [targetDir, targetName] = platform::SplitLast(cleanTarget);
  platform::FileHandle folder = MV_TRY(platform::OpenFolderLinkSafe(targetDir.empty() ? "." : targetDir,
                                                                    platform::MissingFolders::Create));
  const std::string partialName = targetName + ".partial";
  const std::string partial = (targetDir.empty() ? "" : targetDir + "/") + partialName;
  {
    // Created up front so that libzip gives the finished file this file's mode; a link
    // left under the name is removed, not followed.
    auto created = MV_TRY(platform::CreateFileIn(folder, partialName, 0666));
    MV_TRY(created.Close());
  }
  Report(progress, 0, total, "压缩 zip");
  int64_t done = 0;
  if (auto packed = PackInto(absSource, partial, total, progress, done); !packed) {
    (void)platform::RemoveFileIn(folder, partialName);
    return packed;
  }
  if (auto renamed = platform::RenameIn(folder, partialName, targetName); !renamed) {
    (void)platform::RemoveFileIn(folder, partialName);
    return renamed;
  }
  Report(progress, total, total, "压缩完成");
  return {};
}

}  // namespace mv::archives
