#pragma once
// The data of one zip entry on its way into the write queue. A deflated entry is read raw
// and inflated here: in one call of libdeflate when it is small enough to hold whole, else
// streamed through zlib; both check the CRC. Other methods go through libzip's own reader.
#include <cstdint>
#include <string>
#include <vector>

#include <zip.h>
#include <zlib.h>

#include "core/archive/write_queue.h"
#include "base/error.h"

struct libdeflate_decompressor;

namespace mv::archives {

class ZipEntryData {
 public:
  //! Deflated entries up to this size are inflated whole; the queue then holds them as one piece.
  static constexpr int64_t kWholeEntryBytes = 4 << 20;

  ZipEntryData();
  ~ZipEntryData();
  ZipEntryData(const ZipEntryData&) = delete;
  ZipEntryData& operator=(const ZipEntryData&) = delete;

  //! Opens the entry, queues the creation of path with mode, its data and its close; the
  //! bytes queued. Errors of the archive read "zip: <reason>"; a failed writer gives its own.
  Result<int64_t> Copy(zip_t* za, zip_uint64_t index, const std::string& path, unsigned mode, WriteQueue& writer);

 private:
  Result<int64_t> inflateWhole(zip_file_t* zf, const zip_stat_t& st, WriteQueue& writer);
  Result<int64_t> inflateStream(zip_file_t* zf, const zip_stat_t& st, WriteQueue& writer);
  Result<int64_t> readThrough(zip_file_t* zf, const zip_stat_t& st, WriteQueue& writer);

  libdeflate_decompressor* whole_ = nullptr;
  z_stream zs_{};
  bool zlibReady_ = false;
  std::vector<unsigned char> raw_;
};

}  // namespace mv::archives
