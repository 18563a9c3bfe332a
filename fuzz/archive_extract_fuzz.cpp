// Archive extraction: a zip, tar.zst or tar.xz either built from a fuzzed list of entries
// (names, kinds, modes, link targets) or taken as raw fuzzed bytes, extracted into a fresh
// folder. Nothing may appear outside that folder, no symbolic link, device or FIFO may be
// created, a hard link only between files inside it, no setuid/setgid bit set, and every
// refusal is the path rule's message.
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <archive.h>
#include <archive_entry.h>
#include <zip.h>

#include "core/archive/extract.h"
#include "fuzz_check.h"

namespace fs = std::filesystem;

namespace {

enum class Kind { Zip, TarZst, TarXz };

struct Entry {
  uint8_t type = 0;  // see entryFileType
  unsigned mode = 0644;
  bool zipUtf8Flag = false;
  bool zipUnixCreator = true;
  std::string name;
  std::string data;
  std::string link;
};

const char* extensionOf(Kind kind) {
  switch (kind) {
    case Kind::Zip: return ".zip";
    case Kind::TarZst: return ".tar.zst";
    case Kind::TarXz: return ".tar.xz";
  }
  return "";
}

mode_t entryFileType(uint8_t type) {
  switch (type % 7) {
    case 0: return AE_IFREG;
    case 1: return AE_IFDIR;
    case 2: return AE_IFLNK;
    case 3: return AE_IFREG;  // written as a hard link
    case 4: return AE_IFIFO;
    case 5: return AE_IFCHR;
    default: return AE_IFBLK;
  }
}

// The folder all runs of this process work in: the archive beside a deep destination, so
// an entry that climbs a few levels out still lands inside it where the check can see it.
// Never freed: the exit handler that removes the folder still needs it.
const fs::path* gWorkDir = nullptr;

const fs::path& workDir() {
  if (!gWorkDir) {
    std::string tmpl = (fs::temp_directory_path() / "mv-fuzz-archive-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) std::abort();
    gWorkDir = new fs::path(tmpl);
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(*gWorkDir, ec);
    });
  }
  return *gWorkDir;
}

bool writeTar(const fs::path& file, Kind kind, uint8_t format, const std::vector<Entry>& entries) {
  struct archive* a = archive_write_new();
  switch (format % 3) {
    case 0: archive_write_set_format_pax_restricted(a); break;
    case 1: archive_write_set_format_ustar(a); break;
    default: archive_write_set_format_gnutar(a); break;
  }
  if (kind == Kind::TarZst) {
    archive_write_add_filter_zstd(a);
    archive_write_set_filter_option(a, "zstd", "compression-level", "1");
  } else {
    archive_write_add_filter_xz(a);
    archive_write_set_filter_option(a, "xz", "compression-level", "0");
  }
  if (archive_write_open_filename(a, file.c_str()) != ARCHIVE_OK) {
    archive_write_free(a);
    return false;
  }
  for (const Entry& e : entries) {
    struct archive_entry* ae = archive_entry_new();
    archive_entry_copy_pathname(ae, e.name.c_str());
    const mode_t type = entryFileType(e.type);
    archive_entry_set_filetype(ae, type);
    archive_entry_set_perm(ae, e.mode);
    const bool hasData = type == AE_IFREG && e.type % 7 == 0;
    archive_entry_set_size(ae, hasData ? static_cast<la_int64_t>(e.data.size()) : 0);
    if (e.type % 7 == 2) archive_entry_copy_symlink(ae, e.link.c_str());
    if (e.type % 7 == 3) archive_entry_copy_hardlink(ae, e.link.c_str());
    if (type == AE_IFCHR || type == AE_IFBLK) archive_entry_set_rdev(ae, makedev(1, 3));
    if (archive_write_header(a, ae) == ARCHIVE_OK && hasData) archive_write_data(a, e.data.data(), e.data.size());
    archive_entry_free(ae);
  }
  bool ok = archive_write_close(a) == ARCHIVE_OK;
  archive_write_free(a);
  return ok;
}

bool writeZip(const fs::path& file, const std::vector<Entry>& entries) {
  int err = 0;
  zip_t* za = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (!za) return false;
  for (const Entry& e : entries) {
    const zip_flags_t enc = e.zipUtf8Flag ? ZIP_FL_ENC_UTF_8 : ZIP_FL_ENC_RAW;
    zip_int64_t index;
    if (entryFileType(e.type) == AE_IFDIR) {
      index = zip_dir_add(za, e.name.c_str(), enc);
    } else {
      const std::string& body = (e.type % 7 == 2 || e.type % 7 == 3) ? e.link : e.data;
      zip_source_t* src = zip_source_buffer(za, body.data(), body.size(), 0);
      if (!src) continue;
      index = zip_file_add(za, e.name.c_str(), src, enc | ZIP_FL_OVERWRITE);
      if (index < 0) zip_source_free(src);
    }
    if (index < 0) continue;
    const mode_t type = e.type % 7 == 3 ? AE_IFREG : entryFileType(e.type);
    if (e.zipUnixCreator)
      zip_file_set_external_attributes(za, index, 0, ZIP_OPSYS_UNIX, (type | (e.mode & 07777)) << 16);
    else
      zip_file_set_external_attributes(za, index, 0, ZIP_OPSYS_DOS, e.mode & 0xff);
  }
  if (zip_close(za) != 0) {
    zip_discard(za);
    return false;
  }
  return true;
}

// Everything under top must lie under dest; inside dest only plain folders and files without
// setuid/setgid, and every name of a file with several lies inside dest.
void checkTree(const fs::path& top, const fs::path& dest) {
  std::error_code ec;
  std::map<std::pair<dev_t, ino_t>, std::pair<nlink_t, nlink_t>> names;  // file: (links, names seen)
  for (auto it = fs::recursive_directory_iterator(top, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const fs::path& p = it->path();
    const std::string text = p.string();
    const std::string destText = dest.string();
    // The destination's own parents are made by the extraction too.
    if (destText.starts_with(text + "/")) continue;
    FUZZ_CHECK(text == destText || text.starts_with(destText + "/"), "written outside the destination: %s",
               text.c_str());
    struct stat st {};
    FUZZ_CHECK(lstat(p.c_str(), &st) == 0, "cannot lstat %s", text.c_str());
    FUZZ_CHECK(S_ISDIR(st.st_mode) || S_ISREG(st.st_mode), "not a plain file or folder: %s (mode %o)",
               text.c_str(), st.st_mode);
    FUZZ_CHECK((st.st_mode & (S_ISUID | S_ISGID)) == 0, "setuid/setgid bit on %s (mode %o)", text.c_str(),
               st.st_mode);
    if (S_ISREG(st.st_mode) && st.st_nlink > 1) {
      auto& [links, seen] = names[{st.st_dev, st.st_ino}];
      links = st.st_nlink;
      ++seen;
    }
  }
  for (const auto& [file, count] : names)
    FUZZ_CHECK(count.first == count.second, "a hard link reaches outside the destination (%ju of %ju names inside)",
               static_cast<uintmax_t>(count.second), static_cast<uintmax_t>(count.first));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  mv::fuzz::InputReader in(data, size);
  const uint8_t selector = in.Byte();
  const Kind kind = static_cast<Kind>(selector % 3);
  const bool raw = (selector / 3) % 2 == 1;

  const fs::path archive = workDir() / (std::string("input") + extensionOf(kind));
  const fs::path top = workDir() / "out";
  const fs::path dest = top / "a" / "b" / "dest";
  std::error_code ec;
  fs::remove_all(top, ec);
  fs::remove(archive, ec);

  if (raw) {
    const std::string bytes = in.Rest();
    std::ofstream(archive, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  } else {
    const uint8_t format = in.Byte();
    std::vector<Entry> entries;
    while (!in.Empty() && entries.size() < 8) {
      Entry e;
      e.type = in.Byte();
      const uint8_t modeHigh = in.Byte();
      e.mode = (static_cast<unsigned>(modeHigh) << 8 | in.Byte()) & 07777;
      e.zipUtf8Flag = modeHigh & 0x80;
      e.zipUnixCreator = !(modeHigh & 0x40);
      e.name = in.Text();
      e.data = in.Text(64);
      e.link = in.Text(64);
      entries.push_back(std::move(e));
    }
    const bool written = kind == Kind::Zip ? writeZip(archive, entries) : writeTar(archive, kind, format, entries);
    if (!written) return 0;
  }

  auto result = mv::archives::ExtractWithProgress(archive.string(), dest.string(), nullptr);
  checkTree(top, dest);
  if (!result) {
    const mv::Error& e = result.error();
    FUZZ_CHECK(!e.Message().empty(), "failure without a message");
    if (e.Code() == mv::ErrorCode::PathEscape) {
      const std::string prefix = kind == Kind::Zip ? "illegal path in zip: " : "illegal path in tar: ";
      FUZZ_CHECK(e.Message().starts_with(prefix), "refusal with another message: %s", e.Message().c_str());
    }
  }
  fs::remove_all(top, ec);
  return 0;
}
