/*
 * Computes MD5, and SHA-256 on request, over bytes handed in piece by piece or read from a file.
 * Both file entry points share one read loop that feeds a StreamDigest, so a prefix hashed from
 * disk can be continued with Update as more bytes arrive. Open and read errors go back to the
 * caller, while a digest that cannot be made only leaves its field empty.
 */
#include "core/download/stream_digest.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include "platform/digest.h"
#include "platform/files.h"

namespace mv::pkghash {
namespace {

constexpr size_t kChunk = 1 << 20;

// A digest the system cannot make hashes nothing and reads "", which matches no expected value.
std::unique_ptr<platform::Digest> digestOf(platform::DigestKind kind) {
  auto digest = platform::MakeDigest(kind);
  return digest ? std::move(*digest) : nullptr;
}

// Feeds up to `limit` bytes of file (all of it when limit < 0) to digest, with progress.
Result<void> hashFile(platform::FileHandle& file, int64_t limit, int64_t total, StreamDigest& digest,
                      const HashProgress& progress) {
  // Progress hears 0 first and the final count last, even for an empty file.
  if (progress) progress(0, total);
  std::vector<unsigned char> buf(kChunk);
  int64_t done = 0;
  auto last = std::chrono::steady_clock::now();
  while (limit < 0 || done < limit) {
    // For a limit of 2.5 MiB, full reads ask for 1, 1 and 0.5 MiB, so no byte past the prefix
    // enters the digest.
    size_t want = limit < 0 ? buf.size() : static_cast<size_t>(std::min<int64_t>(limit - done, buf.size()));
    size_t n = MV_TRY(file.ReadSome(buf.data(), want));
    // A file shorter than limit ends here without an error; only the digest's Bytes() tells that
    // fewer were hashed.
    if (n == 0) break;
    digest.Update(buf.data(), n);
    done += static_cast<int64_t>(n);
    auto now = std::chrono::steady_clock::now();
    if (progress && (now - last > std::chrono::milliseconds(200) || done >= total)) {
      progress(done, total);
      last = now;
    }
  }
  if (progress) progress(done, total);
  return {};
}

}  // namespace

struct StreamDigest::Contexts {
  std::unique_ptr<platform::Digest> md5 = digestOf(platform::DigestKind::MD5);
  std::unique_ptr<platform::Digest> sha256;
};

StreamDigest::StreamDigest(bool withSHA256) : ctx_(std::make_unique<Contexts>()), withSHA256_(withSHA256) {
  if (withSHA256_) ctx_->sha256 = digestOf(platform::DigestKind::SHA256);
}

StreamDigest::~StreamDigest() = default;

void StreamDigest::Reset() {
  if (ctx_->md5) ctx_->md5->Reset();
  if (ctx_->sha256) ctx_->sha256->Reset();
  bytes_ = 0;
}

void StreamDigest::Update(const void* data, size_t size) {
  if (ctx_->md5) ctx_->md5->Update(data, size);
  if (ctx_->sha256) ctx_->sha256->Update(data, size);
  bytes_ += static_cast<int64_t>(size);
}

Digests StreamDigest::Current() const {
  Digests d;
  if (ctx_->md5) d.md5 = ctx_->md5->CurrentHex();
  if (ctx_->sha256) d.sha256 = ctx_->sha256->CurrentHex();
  return d;
}

Result<void> StreamDigest::HashFilePrefix(const std::string& path, int64_t bytes, const HashProgress& progress) {
  // Reset comes before the early return, so a count of 0 leaves a fresh digest and the file need
  // not exist.
  Reset();
  if (bytes <= 0) return {};
  platform::FileHandle file = MV_TRY(platform::OpenForRead(path));
  return hashFile(file, bytes, bytes, *this, progress);
}

Result<Digests> FileDigestsWithProgress(const std::string& path, bool withSHA256, const HashProgress& progress) {
  platform::FileHandle file = MV_TRY(platform::OpenForRead(path));
  const int64_t size = MV_TRY(file.Size());
  StreamDigest digest(withSHA256);
  // The limit of -1 reads to the end of the file; size only scales the progress.
  MV_TRY(hashFile(file, -1, size, digest, progress));
  return digest.Current();
}

}  // namespace mv::pkghash
