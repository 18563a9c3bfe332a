/*
 * Moves one zip entry from libzip into the write queue: Copy reads the entry's stat, opens it raw
 * or decoded, queues the file's creation and picks one of three ways to pull the data through.
 * Chunks are handed over by move, and a refused push ends the copy with the queue's own error. The
 * decompressor, the zlib state and the raw buffer are kept from entry to entry, so one object can
 * serve only one Copy at a time.
 */
#include "core/archive/zip_entry_data.h"

#include <algorithm>

#include <libdeflate.h>

#include <fmt/format.h>

namespace mv::archives {
namespace {

constexpr size_t kChunk = 256 << 10;
constexpr size_t kRawChunk = 1 << 20;
// Deflate never grows data by more than a few bytes per stored block; a claimed compressed
// size beyond this cannot be an entry of kWholeEntryBytes and is streamed instead.
constexpr int64_t kWholeRawBytes = ZipEntryData::kWholeEntryBytes + (ZipEntryData::kWholeEntryBytes >> 4) + 1024;

// The texts libzip gives for the same faults, so that both ways of reading fail alike.
constexpr const char* kBadData = "Compressed data invalid";
constexpr const char* kBadCrc = "CRC error";
constexpr const char* kBadSize = "Zip archive inconsistent";

Error EntryError(std::string_view reason) { return Error(fmt::format("zip: {}", reason), ErrorCode::Invalid); }

// Closes the entry on every way out of Copy, early error returns included; a failed open leaves f
// null and nothing to close.
struct OpenEntry {
  zip_file_t* f;
  ~OpenEntry() {
    if (f) zip_fclose(f);
  }
};

// A failed push means the writer failed; its error is the one to give.
Error WriterError(WriteQueue& writer) { return writer.Finish().error(); }

// Bytes of zf into buf until n are read or the data ends; the count read.
Result<size_t> ReadFully(zip_file_t* zf, unsigned char* buf, size_t n) {
  size_t got = 0;
  while (got < n) {
    zip_int64_t r = zip_fread(zf, buf + got, n - got);
    if (r < 0) return Fail(EntryError(zip_file_strerror(zf)));
    // zip_fread may give less than asked before the end, hence the loop; a count below n therefore
    // means the data ended, which readThrough relies on.
    if (r == 0) break;
    got += static_cast<size_t>(r);
  }
  return got;
}

}  // namespace

// The allocation may give null; Copy then streams small entries too.
ZipEntryData::ZipEntryData() : whole_(libdeflate_alloc_decompressor()) {}

ZipEntryData::~ZipEntryData() {
  if (whole_) libdeflate_free_decompressor(whole_);
  if (zlibReady_) inflateEnd(&zs_);
}

Result<int64_t> ZipEntryData::Copy(zip_t* za, zip_uint64_t index, const std::string& path, unsigned mode,
                                   WriteQueue& writer) {
  zip_stat_t st;
  if (zip_stat_index(za, index, 0, &st) != 0) return Fail(EntryError(zip_strerror(za)));
  constexpr zip_uint64_t kKnown = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC | ZIP_STAT_COMP_METHOD |
                                  ZIP_STAT_ENCRYPTION_METHOD;
  // Raw reading needs every one of these fields for the later checks, and an encrypted entry's raw
  // bytes would not inflate. Even empty data takes two bytes as deflate, so a compressed size of 0
  // is left to libzip.
  const bool deflated = (st.valid & kKnown) == kKnown && st.comp_method == ZIP_CM_DEFLATE &&
                        st.encryption_method == ZIP_EM_NONE && st.comp_size > 0;
  OpenEntry entry{zip_fopen_index(za, index, deflated ? ZIP_FL_COMPRESSED : 0)};
  if (!entry.f) return Fail(EntryError(zip_strerror(za)));
  // Every method is held to the declared size: libzip reads a stored or bzip2 entry on past it.
  const int64_t declared =
      (st.valid & ZIP_STAT_SIZE) && st.size <= static_cast<zip_uint64_t>(INT64_MAX) ? static_cast<int64_t>(st.size)
                                                                                    : kUnknownSize;
  // Queued before any data, so an entry of 0 bytes still becomes a file.
  if (!writer.OpenFile(path, mode, declared)) return Fail(WriterError(writer));
  int64_t copied = 0;
  if (!deflated) {
    copied = MV_TRY(readThrough(entry.f, st, writer));
  } else if (st.size <= static_cast<zip_uint64_t>(kWholeEntryBytes) &&
             st.comp_size <= static_cast<zip_uint64_t>(kWholeRawBytes) && whole_) {
    copied = MV_TRY(inflateWhole(entry.f, st, writer));
  } else {
    copied = MV_TRY(inflateStream(entry.f, st, writer));
  }
  if (!writer.CloseFile()) return Fail(WriterError(writer));
  return copied;
}

Result<int64_t> ZipEntryData::inflateWhole(zip_file_t* zf, const zip_stat_t& st, WriteQueue& writer) {
  // Copy lets at most 4457472 bytes (4 MiB + 256 KiB + 1 KiB) come here, which bounds this buffer
  // whatever size the archive states.
  raw_.resize(static_cast<size_t>(st.comp_size));
  size_t got = MV_TRY(ReadFully(zf, raw_.data(), raw_.size()));
  const size_t size = static_cast<size_t>(st.size);
  DataChunk out = DataChunk::Allocate(std::max<size_t>(size, 1));
  out.size = size;
  libdeflate_result r = libdeflate_deflate_decompress(whole_, raw_.data(), got, out.data(), size, nullptr);
  // The null last argument of the call asks for an exact fill: with 1000 bytes declared, data of
  // 999 gives SHORT_OUTPUT and data of 1001 INSUFFICIENT_SPACE.
  if (r == LIBDEFLATE_SHORT_OUTPUT || r == LIBDEFLATE_INSUFFICIENT_SPACE) return Fail(EntryError(kBadSize));
  if (r != LIBDEFLATE_SUCCESS) return Fail(EntryError(kBadData));
  if (libdeflate_crc32(0, out.data(), size) != st.crc) return Fail(EntryError(kBadCrc));
  if (size > 0 && !writer.Write(std::move(out))) return Fail(WriterError(writer));
  return static_cast<int64_t>(size);
}

Result<int64_t> ZipEntryData::inflateStream(zip_file_t* zf, const zip_stat_t& st, WriteQueue& writer) {
  if (!zlibReady_) {
    // Negative window bits select raw deflate, as zip stores it, without a zlib header or
    // checksum.
    if (inflateInit2(&zs_, -MAX_WBITS) != Z_OK) return Fail(EntryError("Malloc failure"));
    zlibReady_ = true;
  } else {
    inflateReset(&zs_);
  }
  raw_.resize(kRawChunk);
  // inflateReset leaves avail_in alone, so input left over from an earlier entry that failed would
  // be taken for the start of this one.
  zs_.avail_in = 0;
  bool inputEnded = false;
  uint32_t crc = 0;
  int64_t produced = 0;
  DataChunk out;
  for (bool ended = false; !ended;) {
    if (!out.bytes) {
      out = DataChunk::Allocate(kChunk);
      zs_.next_out = reinterpret_cast<Bytef*>(out.data());
      zs_.avail_out = static_cast<uInt>(kChunk);
    }
    if (zs_.avail_in == 0 && !inputEnded) {
      zip_int64_t n = zip_fread(zf, raw_.data(), raw_.size());
      if (n < 0) return Fail(EntryError(zip_file_strerror(zf)));
      inputEnded = n == 0;
      zs_.next_in = raw_.data();
      zs_.avail_in = static_cast<uInt>(n);
    }
    // Z_BUF_ERROR only says that no progress was possible; it is fatal once the input has ended
    // and none is left.
    int rc = inflate(&zs_, Z_NO_FLUSH);
    if (rc == Z_STREAM_END) {
      ended = true;
    } else if (rc == Z_BUF_ERROR ? inputEnded && zs_.avail_in == 0 : rc != Z_OK) {
      return Fail(EntryError(kBadData));  // corrupt, or cut short
    }
    const size_t filled = kChunk - zs_.avail_out;
    // Chunks leave only when full or last: 5 MiB and 10 KiB go out as 20 chunks of 256 KiB and one
    // of 10 KiB.
    if (filled == kChunk || (ended && filled > 0)) {
      out.size = filled;
      crc = static_cast<uint32_t>(libdeflate_crc32(crc, out.data(), filled));
      produced += static_cast<int64_t>(filled);
      // Checked before the push, since Write would answer the same excess with its own refusal and
      // have the extraction taken back.
      if (static_cast<uint64_t>(produced) > st.size) return Fail(EntryError(kBadSize));
      if (!writer.Write(std::move(out))) return Fail(WriterError(writer));
      out = {};
    }
  }
  if (static_cast<uint64_t>(produced) != st.size) return Fail(EntryError(kBadSize));
  if (crc != st.crc) return Fail(EntryError(kBadCrc));
  return produced;
}

Result<int64_t> ZipEntryData::readThrough(zip_file_t* zf, const zip_stat_t& st, WriteQueue& writer) {
  const int64_t declared = (st.valid & ZIP_STAT_SIZE) && st.size <= static_cast<zip_uint64_t>(INT64_MAX)
                              ? static_cast<int64_t>(st.size)
                              : -1;
  int64_t copied = 0;
  for (;;) {
    // Sized to what the entry still holds: the queue's memory bound counts sizes.
    int64_t left = declared - copied;
    // An entry of 300 KiB is read as 256 KiB, then 44 KiB, then a try of 4096 bytes that finds the
    // end or brings data past the declared size for Write to refuse. With no known size, left is
    // negative and each read takes 4096.
    size_t capacity = left > 0 ? static_cast<size_t>(std::min<int64_t>(left, kChunk)) : 4096;
    DataChunk chunk = DataChunk::Allocate(capacity);
    size_t n = MV_TRY(ReadFully(zf, reinterpret_cast<unsigned char*>(chunk.data()), capacity));
    if (n == 0) break;
    chunk.size = n;
    copied += static_cast<int64_t>(n);
    if (!writer.Write(std::move(chunk))) return Fail(WriterError(writer));
    if (n < capacity) break;
  }
  return copied;
}

}  // namespace mv::archives
