#include "core/archive/create_zip.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <fmt/format.h>

#include "core/archive/entry_path.h"
#include "core/archive/file_out.h"
#include "platform/files.h"

namespace mv::archivex {
namespace {

constexpr size_t kReadBlock = 1 << 20;
constexpr zip_uint32_t kDeflateLevel = 6;

struct WalkEntry {
  std::string path;  // absolute
  std::string name;  // relative to the packed folder, "/" separators
  struct stat st;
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
    if (lstat(e.path.c_str(), &e.st) != 0) return Fail(platform::OsError("lstat", e.path, errno));
    if (!MV_TRY(visit(e))) return false;
    if (S_ISDIR(e.st.st_mode) && !MV_TRY(Walk(e.path, e.name, visit))) return false;
  }
  return true;
}

// Feeds one file to libzip while counting the bytes for progress.
struct FileSource {
  std::string path;
  struct stat st;
  int fd = -1;
  // libzip asks for a few KiB at a time; the file is read in larger blocks.
  std::vector<char> block;
  size_t blockPos = 0;
  zip_error_t error;
  int64_t* done;
  int64_t total;
  const Progress* progress;
  ReportClock* clock;
};

zip_int64_t FileSourceCallback(void* userdata, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  auto* src = static_cast<FileSource*>(userdata);
  switch (cmd) {
    case ZIP_SOURCE_OPEN:
      src->fd = open(src->path.c_str(), O_RDONLY | O_CLOEXEC);
      if (src->fd < 0) {
        zip_error_set(&src->error, ZIP_ER_OPEN, errno);
        return -1;
      }
      return 0;
    case ZIP_SOURCE_READ: {
      if (src->blockPos == src->block.size()) {
        src->block.resize(kReadBlock);
        ssize_t got;
        do got = ::read(src->fd, src->block.data(), src->block.size());
        while (got < 0 && errno == EINTR);
        if (got < 0) {
          src->block.clear();
          src->blockPos = 0;
          zip_error_set(&src->error, ZIP_ER_READ, errno);
          return -1;
        }
        src->block.resize(static_cast<size_t>(got));
        src->blockPos = 0;
      }
      size_t n = std::min<size_t>(len, src->block.size() - src->blockPos);
      std::memcpy(data, src->block.data() + src->blockPos, n);
      src->blockPos += n;
      *src->done += static_cast<int64_t>(n);
      if (n > 0 && (src->clock->Due() || *src->done >= src->total)) {
        Report(*src->progress, *src->done, src->total, "压缩 zip");
        src->clock->Restart();
      }
      return static_cast<zip_int64_t>(n);
    }
    case ZIP_SOURCE_CLOSE:
      if (src->fd >= 0) close(src->fd);
      src->fd = -1;
      std::vector<char>().swap(src->block);
      src->blockPos = 0;
      return 0;
    case ZIP_SOURCE_STAT: {
      auto* st = static_cast<zip_stat_t*>(data);
      zip_stat_init(st);
      st->size = static_cast<zip_uint64_t>(src->st.st_size);
      st->mtime = src->st.st_mtime;
      st->valid = ZIP_STAT_SIZE | ZIP_STAT_MTIME;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&src->error, data, len);
    case ZIP_SOURCE_FREE:
      if (src->fd >= 0) close(src->fd);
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
  int entries = 0;
  auto visit = [&](const WalkEntry& e) -> Result<bool> {
    zip_int64_t idx;
    // Links are not packed; neither are FIFOs, sockets and devices, whose open could block.
    if (!S_ISDIR(e.st.st_mode) && !S_ISREG(e.st.st_mode)) return true;
    if (S_ISDIR(e.st.st_mode)) {
      idx = zip_dir_add(za, e.name.c_str(), ZIP_FL_ENC_GUESS);
      if (idx < 0) return Fail(Error(fmt::format("zip: {}", zip_strerror(za)), ErrorCode::Io));
      zip_file_set_external_attributes(za, idx, 0, ZIP_OPSYS_UNIX, (S_IFDIR | (e.st.st_mode & 0777)) << 16);
    } else {
      auto* src = new FileSource{e.path, e.st, -1, {}, 0, {}, &done, total, &progress, &clock};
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
      // zlib's default level; libzip would otherwise pick the slowest one.
      zip_set_file_compression(za, idx, ZIP_CM_DEFLATE, kDeflateLevel);
      zip_file_set_external_attributes(za, idx, 0, ZIP_OPSYS_UNIX,
                                       (static_cast<zip_uint32_t>(e.st.st_mode) & 0177777) << 16);
    }
    zip_file_set_mtime(za, idx, e.st.st_mtime, 0);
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
  if (zip_close(za) != 0) return Fail(zipFail("zip"));
  return {};
}

}  // namespace

Result<void> CreateZip(const std::string& source, const std::string& target, const Progress& progress) {
  const std::string absSource = MV_TRY(AbsPath(source));
  struct stat st {};
  if (stat(absSource.c_str(), &st) != 0) return Fail(platform::OsError("stat", absSource, errno));
  if (!S_ISDIR(st.st_mode)) return Fail(fmt::format("需要目录: {}", absSource), ErrorCode::Invalid);

  int64_t total = 0;
  auto count = [&](const WalkEntry& e) -> Result<bool> {
    if (S_ISREG(e.st.st_mode)) total += e.st.st_size;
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

}  // namespace mv::archivex
