#pragma once
// Packages written in the test process with libarchive, for Windows, which has neither the
// zip, tar, zstd nor xz program. The cross-built zstd library has no encoder, so a .tar.zst
// is the tar in a zstd frame of stored blocks, which every zstd reader takes.
#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <map>
#include <set>
#include <string>

#include <gtest/gtest.h>

namespace mv::testing {

//! Bytes in a zstd frame of raw (stored) blocks.
inline std::string StoredZstdFrame(const std::string& data) {
  constexpr size_t kBlock = 128 * 1024;
  // Magic number, no content size or checksum, a 128 KiB window (exponent 7, mantissa 0).
  std::string out("\x28\xB5\x2F\xFD\x00\x38", 6);
  size_t at = 0;
  do {
    const size_t n = std::min(kBlock, data.size() - at);
    const bool last = at + n == data.size();
    const uint32_t header = static_cast<uint32_t>(n) << 3 | (last ? 1u : 0u);  // block type 0: raw
    out.push_back(static_cast<char>(header & 0xff));
    out.push_back(static_cast<char>(header >> 8 & 0xff));
    out.push_back(static_cast<char>(header >> 16 & 0xff));
    out.append(data, at, n);
    at += n;
  } while (at < data.size());
  return out;
}

//! kind ".zip" (deflated, or stored when store), ".tar.xz" or ".tar.zst"; files maps relative
//! names to contents, their folders get entries of their own as the programs make them.
inline void WritePackage(const std::string& out, const std::string& kind, const std::map<std::string, std::string>& files,
                         bool store = false) {
  archive* a = archive_write_new();
  const bool zstd = kind == ".tar.zst";
  if (kind == ".zip") {
    archive_write_set_format_zip(a);
    if (store) archive_write_set_format_option(a, "zip", "compression", "store");
  } else {
    archive_write_set_format_pax_restricted(a);
    if (kind == ".tar.xz") archive_write_add_filter_xz(a);
  }
  std::string tar;  // the zstd case: the tar in memory first
  size_t used = 0;
  if (zstd) {
    tar.resize(1 << 20);
    for (const auto& [name, content] : files) tar.resize(tar.size() + content.size() + 4096);
    ASSERT_EQ(archive_write_open_memory(a, tar.data(), tar.size(), &used), ARCHIVE_OK) << archive_error_string(a);
  } else {
    ASSERT_EQ(archive_write_open_filename(a, out.c_str()), ARCHIVE_OK) << archive_error_string(a);
  }
  std::set<std::string> folders;
  auto add = [&](const std::string& name, const std::string* content) {
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, name.c_str());
    archive_entry_set_filetype(e, content ? AE_IFREG : AE_IFDIR);
    archive_entry_set_perm(e, content ? 0644 : 0755);
    archive_entry_set_size(e, content ? static_cast<int64_t>(content->size()) : 0);
    archive_entry_set_mtime(e, 1700000000, 0);
    ASSERT_EQ(archive_write_header(a, e), ARCHIVE_OK) << archive_error_string(a);
    if (content && !content->empty())
      ASSERT_EQ(archive_write_data(a, content->data(), content->size()), static_cast<la_ssize_t>(content->size()));
    archive_entry_free(e);
  };
  for (const auto& [name, content] : files) {
    for (size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1))
      if (folders.insert(name.substr(0, slash + 1)).second) add(name.substr(0, slash + 1), nullptr);
    add(name, &content);
  }
  ASSERT_EQ(archive_write_close(a), ARCHIVE_OK) << archive_error_string(a);
  archive_write_free(a);
  if (zstd) {
    tar.resize(used);
    std::ofstream(out, std::ios::binary) << StoredZstdFrame(tar);
  }
}

}  // namespace mv::testing
