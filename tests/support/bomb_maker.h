#pragma once
// Hostile packages written byte by byte, small on disk and huge or lying when unpacked: the
// bombs and liars that the extraction budget must stop. No archiver would write them.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace mv::testing {

//! A tar.zst holding one GNU sparse ('S') entry of realSize bytes: 512 bytes of data at its
//! end, the rest a hole.
::testing::AssertionResult WriteSparseTarZst(const std::string& path, const std::string& name, uint64_t realSize);
//! A tar.zst holding count entries of size zeros each, the zeros as run-length blocks: a few
//! bytes per 128 KiB.
::testing::AssertionResult WriteZerosTarZst(const std::string& path, const std::string& stem, uint64_t size,
                                            int count = 1);
//! A zip whose one bzip2 entry (stored where libzip here has no bzip2) holds actual zeros but
//! declares only declared bytes (local header and central directory).
::testing::AssertionResult WriteUnderstatedBzip2Zip(const std::string& path, uint64_t actual, uint32_t declared);
//! A zip whose one deflated entry (5 bytes of data) declares declared bytes through zip64.
::testing::AssertionResult WriteZip64Declaring(const std::string& path, uint64_t declared);
//! count empty files "0" .. "count-1", as a tar.xz or a zip (by the path's extension).
::testing::AssertionResult WriteManyEmptyEntries(const std::string& path, int count);

}  // namespace mv::testing
