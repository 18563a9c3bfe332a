#pragma once
// The digests of a file being written out of order, taken in order as the bytes before each
// one are done: read back from the file (what the disk holds, not what the network gave),
// beside the transfer, so the finished file needs no second read. Bytes before the gap-free
// prefix are never written again.
#include <cstdint>
#include <vector>

#include "core/download/stream_digest.h"
#include "platform/files.h"

namespace mv::fetch::segments {

class PrefixDigest {
 public:
  explicit PrefixDigest(bool withSHA256) : digest_(withSHA256), buf_(kReadChunk) {}

  //! Hashes up to upTo, at most budget bytes; false once a read has failed.
  bool Advance(platform::FileHandle& file, int64_t upTo, int64_t budget) {
    while (ok_ && digest_.Bytes() < upTo && budget > 0) {
      const size_t want = static_cast<size_t>(std::min<int64_t>(upTo - digest_.Bytes(), static_cast<int64_t>(kReadChunk)));
      auto got = file.ReadAt(buf_.data(), want, digest_.Bytes());
      if (!got || *got == 0) {
        ok_ = false;
        break;
      }
      digest_.Update(buf_.data(), *got);
      budget -= static_cast<int64_t>(*got);
    }
    return ok_;
  }
  int64_t Hashed() const { return digest_.Bytes(); }
  pkghash::Digests Current() const { return digest_.Current(); }

 private:
  static constexpr size_t kReadChunk = 256 << 10;
  pkghash::StreamDigest digest_;
  std::vector<char> buf_;
  bool ok_ = true;
};

}  // namespace mv::fetch::segments
