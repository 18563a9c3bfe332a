#pragma once
// MD5 and, when the catalogue gives one, SHA-256 of a package, computed over the bytes as a
// download writes them, or over a file in one pass.
#include <cstdint>
#include <memory>
#include <string>

#include "base/error.h"
#include "core/download/pkghash.h"

namespace mv::pkghash {

//! Lower-case hex digests; sha256 is empty when it was not asked for.
struct Digests {
  std::string md5;
  std::string sha256;
};

class StreamDigest {
 public:
  explicit StreamDigest(bool withSHA256);
  ~StreamDigest();
  StreamDigest(const StreamDigest&) = delete;
  StreamDigest& operator=(const StreamDigest&) = delete;

  void Reset();
  void Update(const void* data, size_t size);
  //! Bytes hashed since the last Reset.
  int64_t Bytes() const { return bytes_; }
  //! The digests of the bytes so far; the hashing itself goes on unchanged.
  Digests Current() const;
  //! Resets, then hashes the file's first `bytes` bytes (what a resumed download continues).
  Result<void> HashFilePrefix(const std::string& path, int64_t bytes, const HashProgress& progress = {});

 private:
  struct Contexts;
  std::unique_ptr<Contexts> ctx_;
  bool withSHA256_;
  int64_t bytes_ = 0;
};

//! The whole file's digests in one read; progress as FileMD5WithProgress.
Result<Digests> FileDigestsWithProgress(const std::string& path, bool withSHA256, const HashProgress& progress = {});

}  // namespace mv::pkghash
