/*
 * Writes and reads a patch as a tar through libarchive, with callbacks that move the bytes to and
 * from a platform file handle. A writer is created, given its members one after another and ended
 * with Finish, which completes the archive and syncs the file. The reader only goes forward:
 * NextMember steps to a header, and MemberSize and Read then refer to that member. A callback can
 * only signal failure to libarchive, so it leaves the file error in the State, where failure()
 * prefers it to libarchive's own text.
 */
#include "core/patch/container.h"

#include <archive.h>
#include <archive_entry.h>

#include <vector>

#include <fmt/format.h>

#include "base/path_rules.h"
#include "core/archive/entry_path.h"
#include "core/archive/tar_entry_name.h"
#include "core/archive/zip_names.h"

namespace mv::patch {
namespace {

constexpr size_t kBlock = 1 << 20;

Error badPatch(std::string_view why) { return Error(fmt::format("增量包文件损坏：{}", why), ErrorCode::Invalid); }

}  // namespace

struct PatchWriter::State {
  platform::FileHandle out;
  struct archive* a = nullptr;
  std::optional<Error> writeError;
  std::vector<char> buffer;

  // Runs before the fields are destroyed. Freeing an archive that was not closed may still write
  // through writeOut, which needs out to be alive.
  ~State() {
    if (a) archive_write_free(a);
  }
  Error failure(std::string_view what) {
    if (writeError) return *writeError;
    const char* msg = archive_error_string(a);
    return Error(fmt::format("写入增量包失败：{}：{}", what, msg ? msg : "未知错误"), ErrorCode::Io);
  }
};

namespace {

// WriteAll writes everything or fails, so success reports the full length and libarchive has no
// rest to offer again.
la_ssize_t writeOut(struct archive*, void* data, const void* buffer, size_t length) {
  auto* s = static_cast<PatchWriter::State*>(data);
  if (auto written = s->out.WriteAll(buffer, length); !written) {
    s->writeError = written.error();
    return -1;
  }
  return static_cast<la_ssize_t>(length);
}

}  // namespace

PatchWriter::PatchWriter(std::unique_ptr<State> state) : state_(std::move(state)) {}
PatchWriter::~PatchWriter() = default;

Result<std::unique_ptr<PatchWriter>> PatchWriter::Create(platform::FileHandle out) {
  auto s = std::make_unique<State>();
  s->out = std::move(out);
  s->a = archive_write_new();
  if (!s->a) return Fail("写入增量包失败：内存不足");
  // pax keeps long names and sizes beyond 8 GiB; names go as UTF-8 whatever the locale.
  archive_write_set_format_pax_restricted(s->a);
  // Keeps libarchive from padding the last output block to its full block size.
  archive_write_set_bytes_in_last_block(s->a, 1);
  // libarchive keeps the raw State pointer for the callback. Moving the unique_ptr afterwards is
  // fine, because the State itself stays at its address.
  if (archive_write_open(s->a, s.get(), nullptr, writeOut, nullptr) != ARCHIVE_OK) return Fail(s->failure("打开"));
  return std::unique_ptr<PatchWriter>(new PatchWriter(std::move(s)));
}

namespace {

// Starts a member. The size goes into the header ahead of the data, so it must be known here, and
// the caller must then write exactly that many bytes.
Result<void> writeHeader(PatchWriter::State& s, std::string_view name, std::uint64_t size) {
  // libarchive keeps no name it cannot convert, and then fails inside the writer.
  if (name.empty() || !archives::IsValidUTF8(name))
    return Fail(Error(fmt::format("写入增量包失败：成员名 {} 无效", archives::Quote(name)), ErrorCode::Invalid));
  struct archive_entry* e = archive_entry_new();
  if (!e) return Fail("写入增量包失败：内存不足");
  archive_entry_set_pathname_utf8(e, std::string(name).c_str());
  archive_entry_set_filetype(e, AE_IFREG);
  archive_entry_set_perm(e, 0644);
  archive_entry_set_size(e, static_cast<la_int64_t>(size));
  const int r = archive_write_header(s.a, e);
  // Freed before the result is looked at, so that the error path does not leak it.
  archive_entry_free(e);
  if (r != ARCHIVE_OK) return Fail(s.failure(name));
  return {};
}

}  // namespace

// Copies exactly size bytes in blocks of at most 1 MiB; bytes of content beyond size stay unread.
// With full reads, 2500000 bytes go as 1048576, 1048576 and 402848. A failure in the loop comes
// after the header has been written, so the member is left incomplete.
Result<void> PatchWriter::AddMember(std::string_view name, platform::FileHandle& content, std::uint64_t size) {
  State& s = *state_;
  MV_TRY(writeHeader(s, name, size));
  s.buffer.resize(kBlock);
  std::uint64_t left = size;
  while (left > 0) {
    const size_t n = MV_TRY(content.ReadSome(s.buffer.data(), std::min<std::uint64_t>(left, kBlock)));
    if (n == 0) return Fail(Error(fmt::format("写入增量包失败：{} 比预期短", content.Path()), ErrorCode::Io));
    // libarchive may accept fewer bytes than offered, so a short count is a failure too, not only
    // a negative one.
    if (archive_write_data(s.a, s.buffer.data(), n) != static_cast<la_ssize_t>(n)) return Fail(s.failure(name));
    left -= n;
  }
  return {};
}

Result<void> PatchWriter::AddMember(std::string_view name, std::string_view content) {
  State& s = *state_;
  MV_TRY(writeHeader(s, name, content.size()));
  if (!content.empty() &&
      archive_write_data(s.a, content.data(), content.size()) != static_cast<la_ssize_t>(content.size()))
    return Fail(s.failure(name));
  return {};
}

Result<void> PatchWriter::Finish() {
  State& s = *state_;
  // Closing writes the end of the archive through writeOut, so it has to come before the sync and
  // before the handle is closed. The free in the destructor then finds nothing left to write.
  if (archive_write_close(s.a) != ARCHIVE_OK) return Fail(s.failure("结束"));
  MV_TRY(platform::SyncData(s.out));
  return s.out.Close();
}

struct PatchReader::State {
  platform::FileHandle file;
  struct archive* a = nullptr;
  std::vector<char> buffer = std::vector<char>(kBlock);
  std::optional<Error> readError;
  // Size from the header of the member last returned by NextMember; 0 before the first.
  std::uint64_t memberSize = 0;

  ~State() {
    if (a) archive_read_free(a);
  }
  Error failure() {
    if (readError) return *readError;
    const char* msg = archive_error_string(a);
    return badPatch(msg ? msg : "无法读取");
  }
};

namespace {

// libarchive goes on using the returned pointer after the callback ends, so the bytes lie in the
// State's buffer. A count of 0 tells it that the file has ended.
la_ssize_t readIn(struct archive*, void* data, const void** out) {
  auto* s = static_cast<PatchReader::State*>(data);
  auto n = s->file.ReadSome(s->buffer.data(), s->buffer.size());
  if (!n) {
    s->readError = n.error();
    return -1;
  }
  *out = s->buffer.data();
  return static_cast<la_ssize_t>(*n);
}

}  // namespace

PatchReader::PatchReader(std::unique_ptr<State> state) : state_(std::move(state)) {}
PatchReader::~PatchReader() = default;

Result<std::unique_ptr<PatchReader>> PatchReader::Open(const std::string& patchFile) {
  auto s = std::make_unique<State>();
  s->file = MV_TRY(platform::OpenForRead(patchFile));
  s->a = archive_read_new();
  if (!s->a) return Fail("读取增量包失败：内存不足");
  // The tar format only, with no compression filter: members are compressed one by one.
  archive_read_support_format_tar(s->a);
  if constexpr (pathrules::NativeStyle() == pathrules::PathStyle::Windows)
    archive_read_set_format_option(s->a, "tar", "hdrcharset", "UTF-8");
  if (archive_read_open(s->a, s.get(), nullptr, readIn, nullptr) != ARCHIVE_OK) return Fail(s->failure());
  return std::unique_ptr<PatchReader>(new PatchReader(std::move(s)));
}

// An empty optional means the end of the archive, not an error. Data of the previous member that
// was not read is skipped by libarchive. A mere warning from libarchive counts as a failure here.
Result<std::optional<std::string>> PatchReader::NextMember() {
  State& s = *state_;
  struct archive_entry* entry = nullptr;
  const int r = archive_read_next_header(s.a, &entry);
  if (r == ARCHIVE_EOF) return std::optional<std::string>();
  if (r != ARCHIVE_OK) return Fail(s.failure());
  std::string name = archives::TarEntryName(entry);
  // A hard link can carry the regular file type as well, so links are tested separately. The size
  // must be set and not negative before it goes into the unsigned memberSize.
  if (archive_entry_filetype(entry) != AE_IFREG || archive_entry_hardlink(entry) || archive_entry_symlink(entry) ||
      archive_entry_sparse_count(entry) > 0 || !archive_entry_size_is_set(entry) || archive_entry_size(entry) < 0)
    return Fail(badPatch(fmt::format("成员 {} 不是普通文件", name)));
  s.memberSize = static_cast<std::uint64_t>(archive_entry_size(entry));
  return std::optional<std::string>(std::move(name));
}

std::uint64_t PatchReader::MemberSize() const { return state_->memberSize; }

// May return fewer bytes than asked for; 0 means the member's data is used up. The sign is tested
// before the cast, which would turn an error code into a huge count.
Result<size_t> PatchReader::Read(void* data, size_t size) {
  const la_ssize_t n = archive_read_data(state_->a, data, size);
  if (n < 0) return Fail(state_->failure());
  return static_cast<size_t>(n);
}

// Has to be the first read after Open, since it takes whichever member comes next as the manifest.
Result<std::string> PatchReader::ReadManifestText() {
  const auto name = MV_TRY(NextMember());
  if (!name || *name != kManifestMember) return Fail(badPatch("第一个成员不是清单"));
  // Checked before the string is allocated, as its length comes straight from the header.
  if (MemberSize() > kMaxManifestBytes) return Fail(badPatch("清单过大"));
  std::string text(MemberSize(), '\0');
  size_t filled = 0;
  while (filled < text.size()) {
    const size_t n = MV_TRY(Read(text.data() + filled, text.size() - filled));
    // Without this a member that ends early would keep the loop running for ever, since filled
    // would no longer grow.
    if (n == 0) return Fail(badPatch("清单不完整"));
    filled += n;
  }
  return text;
}

}  // namespace mv::patch
