/*
 * Builds zip, tar.xz and tar.zst files for tests from a list of entries, which can be written by
 * hand or gathered from a folder on disk. The zip path goes through libzip and then patches
 * repeated names into the finished bytes; both tar paths share one libarchive writer and differ in
 * the compression put over its output. Each archive is completed in memory and saved as the last
 * step, so a failure while building it leaves the target file untouched. Failures come back as
 * assertion results that carry the library's own message where it has one.
 */
#include "support/archive_maker.h"

#include <archive.h>
#include <archive_entry.h>
#include <lzma.h>
#include <zip.h>

#include <algorithm>
#include <clocale>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

#include "platform/native_path.h"

namespace mv::testing {
namespace {

namespace fs = std::filesystem;

// Paths are UTF-8 in the tests, as in the program; a narrow path on Windows is the ANSI code page.
fs::path Native(const std::string& utf8) { return platform::NativePath(utf8); }

// The generic form has forward slashes on every platform, as archive names need. The copy is there
// because u8string holds char8_t, which does not convert to std::string.
std::string Utf8(const fs::path& p) {
  std::u8string s = p.generic_u8string();
  return std::string(s.begin(), s.end());
}

::testing::AssertionResult Save(const std::string& path, const std::string& bytes) {
  std::ofstream out(Native(path), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closed before the check, so that a failure to flush the last bytes is seen too.
  out.close();
  if (!out) return ::testing::AssertionFailure() << "cannot write " << path;
  return ::testing::AssertionSuccess();
}

// The file type bits of a Unix mode, in octal; ZipBytes joins them with the entry's permission
// bits.
constexpr uint32_t kUnixFile = 0100000, kUnixFolder = 0040000, kUnixLink = 0120000;

// The whole zip written to memory, so that repeated names can be put in afterwards: libzip
// refuses to add a name twice, and a name is stored with no checksum over it.
::testing::AssertionResult ZipBytes(const std::vector<ArchiveEntry>& entries, std::string& bytes,
                                    std::vector<std::pair<std::string, std::string>>& renames) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* memory = zip_source_buffer_create(nullptr, 0, 0, &error);
  if (!memory) return ::testing::AssertionFailure() << "libzip: " << zip_error_strerror(&error);
  // Closing or discarding the zip gives up one reference to the source. This second one, released
  // by the guard below, keeps the buffer alive so the finished bytes can be read after zip_close.
  zip_source_keep(memory);
  std::unique_ptr<zip_source_t, decltype(&zip_source_free)> keep(memory, zip_source_free);
  zip_t* za = zip_open_from_source(memory, ZIP_TRUNCATE, &error);
  if (!za) return ::testing::AssertionFailure() << "libzip: " << zip_error_strerror(&error);

  std::map<std::string, int> seen;
  for (const auto& e : entries) {
    std::string name = e.name;
    // The first use of a name goes in as it is; later ones get a placeholder. A second "a.txt", as
    // the first rename, becomes byte 1, the digit 0 and three bytes of 2: five bytes, like the
    // name. The number keeps placeholders distinct for libzip.
    if (seen[e.name]++ > 0) {
      // A stand-in of the same length, swapped back into the finished bytes.
      std::string stand = "\x01" + std::to_string(renames.size());
      // The lengths must match, because the swap in WriteZip may not move anything the zip's
      // offsets point to. A repeated name of one byte therefore fails.
      if (stand.size() > name.size()) return ::testing::AssertionFailure() << "repeated name too short: " << name;
      stand += std::string(name.size() - stand.size(), '\x02');
      renames.emplace_back(stand, name);
      name = stand;
    }
    // A zip holds a symlink as a file whose content is the target. The source made from this does
    // not copy the bytes, and libzip reads them in zip_close, so the entries have to live until
    // then.
    const std::string& data = e.kind == EntryKind::Symlink ? e.link : e.data;
    zip_int64_t index;
    const zip_flags_t encoding = e.utf8Flag ? ZIP_FL_ENC_UTF_8 : ZIP_FL_ENC_RAW;
    uint32_t type = kUnixFile;
    if (e.kind == EntryKind::Folder) {
      index = zip_dir_add(za, name.c_str(), encoding);
      type = kUnixFolder;
    } else {
      zip_source_t* src = zip_source_buffer(za, data.data(), data.size(), 0);
      index = src ? zip_file_add(za, name.c_str(), src, encoding) : -1;
      // libzip takes over the source only when the add succeeds; after a failure it is still ours
      // to free.
      if (src && index < 0) zip_source_free(src);
      if (e.kind == EntryKind::Symlink) type = kUnixLink;
    }
    if (index < 0) {
      // The text belongs to the zip handle, so it is copied before the discard frees it.
      std::string why = zip_strerror(za);
      zip_discard(za);
      return ::testing::AssertionFailure() << "libzip: adding " << e.name << ": " << why;
    }
    // The Unix mode sits in the upper 16 bits of the attributes: a file with mode 0644 gives
    // 0100644, or 0x81A4, and so 0x81A40000.
    zip_file_set_external_attributes(za, index, 0, ZIP_OPSYS_UNIX, (type | e.mode) << 16);
    // Level 0 stores the file and a positive level deflates it; a negative one leaves libzip's
    // default in place.
    if (e.kind == EntryKind::File && e.zipLevel == 0) zip_set_file_compression(za, index, ZIP_CM_STORE, 0);
    else if (e.kind == EntryKind::File && e.zipLevel > 0)
      zip_set_file_compression(za, index, ZIP_CM_DEFLATE, static_cast<zip_uint32_t>(e.zipLevel));
  }
  // The entries are compressed and written here, not when added. A failed close leaves the handle
  // open, hence the discard.
  if (zip_close(za) != 0) {
    std::string why = zip_strerror(za);
    zip_discard(za);
    return ::testing::AssertionFailure() << "libzip: " << why;
  }
  zip_stat_t st;
  if (zip_source_stat(memory, &st) != 0 || zip_source_open(memory) != 0)
    return ::testing::AssertionFailure() << "libzip: the written zip cannot be read back";
  bytes.resize(static_cast<size_t>(st.size));
  const zip_int64_t n = zip_source_read(memory, bytes.data(), bytes.size());
  zip_source_close(memory);
  if (n != static_cast<zip_int64_t>(bytes.size())) return ::testing::AssertionFailure() << "libzip: short read";
  return ::testing::AssertionSuccess();
}

#ifdef _WIN32
// The C runtime's character type set to the Chinese code page while a pax tar is written.
class ChineseLocale {
 public:
  explicit ChineseLocale(bool wanted) {
    if (!wanted) return;
    // setlocale may reuse its buffer on the next call, so the old name is copied first. When no
    // change is wanted old_ stays empty and the destructor leaves the locale alone.
    const char* old = std::setlocale(LC_CTYPE, nullptr);
    old_ = old ? old : "C";
    std::setlocale(LC_CTYPE, ".936");
  }
  ~ChineseLocale() {
    if (!old_.empty()) std::setlocale(LC_CTYPE, old_.c_str());
  }

 private:
  std::string old_;
};
#endif

::testing::AssertionResult TarBytes(const std::vector<ArchiveEntry>& entries, TarFormat format, std::string& out) {
#ifdef _WIN32
  // Declared before the archive, so the old locale returns only after the writer has been freed.
  ChineseLocale locale(format == TarFormat::Pax);
#endif
  std::unique_ptr<archive, decltype(&archive_write_free)> a(archive_write_new(), archive_write_free);
  if (format == TarFormat::Gnu) archive_write_set_format_gnutar(a.get());
  else archive_write_set_format_pax_restricted(a.get());
  // Names are written as the bytes given: no conversion from a local code page.
  auto write = [](archive*, void* sink, const void* buf, size_t n) -> la_ssize_t {
    static_cast<std::string*>(sink)->append(static_cast<const char*>(buf), n);
    return static_cast<la_ssize_t>(n);
  };
  if (archive_write_open(a.get(), &out, nullptr, write, nullptr) != ARCHIVE_OK)
    return ::testing::AssertionFailure() << "libarchive: " << archive_error_string(a.get());
  for (const auto& e : entries) {
    std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(), archive_entry_free);
#ifdef _WIN32
    // The pax writer takes a narrow name as text of the C runtime's locale and a wide one
    // as it is, yet also wants a narrow form: a Chinese locale gives one (ChineseLocale).
    // Old headers take the bytes as given.
    if (format == TarFormat::Pax) archive_entry_copy_pathname_w(entry.get(), Native(e.name).wstring().c_str());
    else archive_entry_copy_pathname(entry.get(), e.name.c_str());
#else
    archive_entry_copy_pathname(entry.get(), e.name.c_str());
#endif
    archive_entry_set_perm(entry.get(), e.mode);
    // A fixed time keeps the moment of the test run out of the tar.
    archive_entry_set_mtime(entry.get(), 1700000000, 0);
    // Only regular files replace this zero; for the other kinds no data follows the header.
    archive_entry_set_size(entry.get(), 0);
    switch (e.kind) {
      case EntryKind::File:
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        archive_entry_set_size(entry.get(), static_cast<la_int64_t>(e.data.size()));
        break;
      case EntryKind::Folder: archive_entry_set_filetype(entry.get(), AE_IFDIR); break;
      case EntryKind::Symlink:
        archive_entry_set_filetype(entry.get(), AE_IFLNK);
        archive_entry_copy_symlink(entry.get(), e.link.c_str());
        break;
      case EntryKind::HardLink:
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        archive_entry_copy_hardlink(entry.get(), e.link.c_str());
        break;
      case EntryKind::Fifo: archive_entry_set_filetype(entry.get(), AE_IFIFO); break;
      case EntryKind::CharDevice: archive_entry_set_filetype(entry.get(), AE_IFCHR); break;
    }
    // libarchive's codes fall as they get worse, so a warning passes here and only a real failure
    // stops the writing.
    if (archive_write_header(a.get(), entry.get()) < ARCHIVE_WARN)
      return ::testing::AssertionFailure() << "libarchive: " << e.name << ": " << archive_error_string(a.get());
    if (e.kind == EntryKind::File && !e.data.empty() &&
        archive_write_data(a.get(), e.data.data(), e.data.size()) != static_cast<la_ssize_t>(e.data.size()))
      return ::testing::AssertionFailure() << "libarchive: " << e.name << ": " << archive_error_string(a.get());
  }
  // Closing writes the end of the archive. Done explicitly, its failure can be reported, which
  // freeing alone would not allow.
  if (archive_write_close(a.get()) != ARCHIVE_OK)
    return ::testing::AssertionFailure() << "libarchive: " << archive_error_string(a.get());
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult Xz(const std::string& in, const XzOptions& options, std::string& out) {
  lzma_stream strm = LZMA_STREAM_INIT;
  lzma_ret rc;
  // The threaded encoder cuts the input into blocks of blockSize; the plain one below ignores that
  // option.
  if (options.threads > 1) {
    lzma_mt mt{};
    mt.threads = options.threads;
    mt.block_size = options.blockSize;
    mt.preset = options.preset;
    mt.check = LZMA_CHECK_CRC64;
    rc = lzma_stream_encoder_mt(&strm, &mt);
  } else {
    rc = lzma_easy_encoder(&strm, options.preset, LZMA_CHECK_CRC64);
  }
  if (rc != LZMA_OK) return ::testing::AssertionFailure() << "liblzma: encoder error " << rc;
  strm.next_in = reinterpret_cast<const uint8_t*>(in.data());
  strm.avail_in = in.size();
  uint8_t buf[1 << 16];
  // All input is handed over at once, so LZMA_FINISH is right from the first call. Each pass
  // appends the filled part of buf, and success ends the loop with LZMA_STREAM_END, not LZMA_OK.
  do {
    strm.next_out = buf;
    strm.avail_out = sizeof buf;
    rc = lzma_code(&strm, LZMA_FINISH);
    out.append(reinterpret_cast<char*>(buf), sizeof buf - strm.avail_out);
  } while (rc == LZMA_OK);
  lzma_end(&strm);
  if (rc != LZMA_STREAM_END) return ::testing::AssertionFailure() << "liblzma: error " << rc;
  return ::testing::AssertionSuccess();
}

// A zstd frame (RFC 8878) of raw blocks: magic, a header with a 128 KiB window and no
// content size, then blocks of at most 64 KiB, the last one marked.
std::string StoredZstdFrame(const std::string& in) {
  std::string out = {'\x28', '\xb5', '\x2f', '\xfd', '\x00', '\x38'};
  constexpr size_t kBlock = 64 * 1024;
  size_t at = 0;
  // The loop runs at least once, so empty input still gets a last block, with header bytes 01 00
  // 00.
  do {
    const size_t n = std::min(kBlock, in.size() - at);
    const bool last = at + n == in.size();
    // The size sits above three low bits, and the header goes out low byte first. For 70000 bytes
    // the first block holds 65536 and has header 00 00 08; the second holds 4464, is the last, and
    // has 81 8B 00.
    const uint32_t header = static_cast<uint32_t>(n << 3) | (last ? 1u : 0u);  // block type 0: raw
    out += static_cast<char>(header & 0xff);
    out += static_cast<char>((header >> 8) & 0xff);
    out += static_cast<char>((header >> 16) & 0xff);
    out.append(in, at, n);
    at += n;
  } while (at < in.size());
  return out;
}

void AddTree(const fs::path& root, const fs::path& rel, std::vector<ArchiveEntry>& out) {
  const fs::path full = root / rel;
  const std::string name = Utf8(rel);
  // symlink_status does not follow links, so a link to a folder is recorded as a link and its
  // target is not walked.
  const auto status = fs::symlink_status(full);
  const unsigned mode = static_cast<unsigned>(status.permissions()) & 07777;
  const bool wide = std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
  if (fs::is_symlink(status)) {
    out.push_back(LinkEntry(name, Utf8(fs::read_symlink(full))));
  } else if (fs::is_directory(status)) {
    out.push_back(FolderEntry(name + "/", mode));
    std::vector<fs::path> children;
    for (const auto& child : fs::directory_iterator(full)) children.push_back(rel / child.path().filename());
    // Directory order is unspecified; sorting by UTF-8 bytes gives the same entry order on each
    // run.
    std::sort(children.begin(), children.end(), [](const fs::path& a, const fs::path& b) { return Utf8(a) < Utf8(b); });
    for (const auto& child : children) AddTree(root, child, out);
  } else if (fs::is_regular_file(status)) {
    std::ifstream in(full, std::ios::binary);
    out.push_back(FileEntry(name, std::string(std::istreambuf_iterator<char>(in), {}), mode));
  }
  out.back().utf8Flag = wide;
}

}  // namespace

::testing::AssertionResult WriteZip(const std::string& path, const std::vector<ArchiveEntry>& entries) {
  std::string bytes;
  std::vector<std::pair<std::string, std::string>> renames;
  auto made = ZipBytes(entries, bytes, renames);
  if (!made) return made;
  // A zip repeats each name in its local header and its central directory, so the search goes on
  // after the first hit.
  for (const auto& [stand, name] : renames)
    for (size_t at = bytes.find(stand); at != std::string::npos; at = bytes.find(stand, at + name.size()))
      bytes.replace(at, stand.size(), name);
  return Save(path, bytes);
}

::testing::AssertionResult WriteTarXz(const std::string& path, const std::vector<ArchiveEntry>& entries, XzOptions xz,
                                      TarFormat format) {
  std::string tar, packed;
  auto made = TarBytes(entries, format, tar);
  if (!made) return made;
  made = Xz(tar, xz, packed);
  if (!made) return made;
  return Save(path, packed);
}

::testing::AssertionResult WriteTarZst(const std::string& path, const std::vector<ArchiveEntry>& entries,
                                       TarFormat format) {
  std::string tar;
  auto made = TarBytes(entries, format, tar);
  if (!made) return made;
  return Save(path, StoredZstdFrame(tar));
}

// Members are paths relative to root and keep that form as entry names. They are taken in the
// order given, a folder with everything below it.
std::vector<ArchiveEntry> EntriesOfTree(const std::string& root, const std::vector<std::string>& members) {
  std::vector<ArchiveEntry> out;
  for (const auto& m : members) AddTree(Native(root), Native(m), out);
  return out;
}

}  // namespace mv::testing
