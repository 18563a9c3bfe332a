#include "core/download/stream_digest.h"

#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "platform/files.h"

namespace mv::pkghash {
namespace {

constexpr size_t kChunk = 1 << 20;

using Ctx = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

std::string hexOf(const EVP_MD_CTX* ctx) {
  Ctx copy(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (!copy || EVP_MD_CTX_copy_ex(copy.get(), ctx) != 1 || EVP_DigestFinal_ex(copy.get(), digest, &len) != 1)
    return {};
  static const char kHex[] = "0123456789abcdef";
  std::string hex(len * 2, '0');
  for (unsigned int i = 0; i < len; ++i) {
    hex[2 * i] = kHex[digest[i] >> 4];
    hex[2 * i + 1] = kHex[digest[i] & 15];
  }
  return hex;
}

// Feeds up to `limit` bytes of file (all of it when limit < 0) to digest, with progress.
Result<void> hashFile(platform::FileHandle& file, int64_t limit, int64_t total, StreamDigest& digest,
                      const HashProgress& progress) {
  if (progress) progress(0, total);
  std::vector<unsigned char> buf(kChunk);
  int64_t done = 0;
  auto last = std::chrono::steady_clock::now();
  while (limit < 0 || done < limit) {
    size_t want = limit < 0 ? buf.size() : static_cast<size_t>(std::min<int64_t>(limit - done, buf.size()));
    size_t n = MV_TRY(file.ReadSome(buf.data(), want));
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
  Ctx md5{EVP_MD_CTX_new(), EVP_MD_CTX_free};
  Ctx sha256{EVP_MD_CTX_new(), EVP_MD_CTX_free};
};

StreamDigest::StreamDigest(bool withSHA256) : ctx_(std::make_unique<Contexts>()), withSHA256_(withSHA256) { Reset(); }

StreamDigest::~StreamDigest() = default;

void StreamDigest::Reset() {
  EVP_DigestInit_ex(ctx_->md5.get(), EVP_md5(), nullptr);
  if (withSHA256_) EVP_DigestInit_ex(ctx_->sha256.get(), EVP_sha256(), nullptr);
  bytes_ = 0;
}

void StreamDigest::Update(const void* data, size_t size) {
  EVP_DigestUpdate(ctx_->md5.get(), data, size);
  if (withSHA256_) EVP_DigestUpdate(ctx_->sha256.get(), data, size);
  bytes_ += static_cast<int64_t>(size);
}

Digests StreamDigest::Current() const {
  Digests d;
  d.md5 = hexOf(ctx_->md5.get());
  if (withSHA256_) d.sha256 = hexOf(ctx_->sha256.get());
  return d;
}

Result<void> StreamDigest::HashFilePrefix(const std::string& path, int64_t bytes, const HashProgress& progress) {
  Reset();
  if (bytes <= 0) return {};
  platform::FileHandle file = MV_TRY(platform::OpenForRead(path));
  return hashFile(file, bytes, bytes, *this, progress);
}

Result<Digests> FileDigestsWithProgress(const std::string& path, bool withSHA256, const HashProgress& progress) {
  platform::FileHandle file = MV_TRY(platform::OpenForRead(path));
  const int64_t size = MV_TRY(file.Size());
  StreamDigest digest(withSHA256);
  MV_TRY(hashFile(file, -1, size, digest, progress));
  return digest.Current();
}

}  // namespace mv::pkghash
