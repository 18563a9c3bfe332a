#pragma once
// Archives made in-process for the tests: zips with libzip, tars with libarchive's writer,
// xz with liblzma. The fixtures need no archiver programs, so they build the same on Windows.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace mv::testing {

enum class EntryKind { File, Folder, Symlink, HardLink, Fifo, CharDevice };

struct ArchiveEntry {
  std::string name;  // the stored bytes, in no particular encoding
  std::string data;
  EntryKind kind = EntryKind::File;
  unsigned mode = 0644;  // permission bits, setuid, setgid and sticky included
  std::string link;      // target of a link
  bool utf8Flag = false;  // zip: the name is marked as UTF-8
  int zipLevel = -1;      // zip: 0 stores the data, 1-9 deflates at that level, -1 the default
};

inline ArchiveEntry FileEntry(std::string name, std::string data, unsigned mode = 0644) {
  ArchiveEntry e;
  e.name = std::move(name);
  e.data = std::move(data);
  e.mode = mode;
  return e;
}
inline ArchiveEntry FolderEntry(std::string name, unsigned mode = 0755) {
  ArchiveEntry e;
  e.name = std::move(name);
  e.kind = EntryKind::Folder;
  e.mode = mode;
  return e;
}
//! A link, or with kind Fifo or CharDevice a special file (target unused).
inline ArchiveEntry LinkEntry(std::string name, std::string target, EntryKind kind = EntryKind::Symlink) {
  ArchiveEntry e;
  e.name = std::move(name);
  e.kind = kind;
  e.mode = kind == EntryKind::Symlink || kind == EntryKind::HardLink ? 0777 : 0644;
  e.link = std::move(target);
  return e;
}

//! A zip of the entries in their order. A link is stored as Unix does it: a file of mode
//! 0120777 holding the target. Names may repeat.
::testing::AssertionResult WriteZip(const std::string& path, const std::vector<ArchiveEntry>& entries);

enum class TarFormat { Gnu, Pax };

struct XzOptions {
  uint32_t preset = 6;
  uint32_t threads = 1;    // more than one: the multi-threaded encoder, several blocks
  uint64_t blockSize = 0;  // with threads > 1; 0 lets liblzma choose
};

::testing::AssertionResult WriteTarXz(const std::string& path, const std::vector<ArchiveEntry>& entries,
                                      XzOptions xz = {}, TarFormat format = TarFormat::Gnu);
//! The tar in a zstd frame of stored blocks: the extractor's road through libarchive's zstd
//! reader is the same for any block type, and stored blocks need no compressor.
::testing::AssertionResult WriteTarZst(const std::string& path, const std::vector<ArchiveEntry>& entries,
                                       TarFormat format = TarFormat::Gnu);

//! The entries of the named members below root as an archiver records them: each folder
//! before its contents, names in byte order, links as links (never followed). Names use '/';
//! zip names with characters beyond ASCII carry the UTF-8 flag.
std::vector<ArchiveEntry> EntriesOfTree(const std::string& root, const std::vector<std::string>& members);

}  // namespace mv::testing
