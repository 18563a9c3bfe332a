/*
 * Computes MD5 or SHA-256 digests piece by piece with the Windows CNG library. MakeDigest opens
 * the algorithm provider and a first hash object and hands both to a CngDigest, which releases
 * them. Data goes into the running hash; a digest can be read midway from a duplicate or taken by
 * finishing the hash itself, after which Reset is needed before new data.
 */
#include "platform/digest.h"

#include <windows.h>
#include <bcrypt.h>

#include <vector>

namespace mv::platform {
namespace {

std::string finish(BCRYPT_HASH_HANDLE hash, DWORD length) {
  std::vector<unsigned char> digest(length);
  if (!BCRYPT_SUCCESS(::BCryptFinishHash(hash, digest.data(), length, 0))) return {};
  return HexOf(digest.data(), digest.size());
}

class CngDigest final : public Digest {
 public:
  CngDigest(BCRYPT_ALG_HANDLE alg, BCRYPT_HASH_HANDLE hash, DWORD length) : alg_(alg), hash_(hash), length_(length) {}
  ~CngDigest() override {
    // The hash goes before the provider it was created from.
    if (hash_) ::BCryptDestroyHash(hash_);
    ::BCryptCloseAlgorithmProvider(alg_, 0);
  }
  void Update(const void* data, size_t size) override {
    if (!hash_) return;
    const auto* p = static_cast<const unsigned char*>(data);
    while (size > 0) {
      // The length parameter is a 32-bit ULONG, so large input goes in pieces of at most 1 GiB:
      // 2.5 GiB becomes 1, 1 and 0.5.
      ULONG chunk = size > (1u << 30) ? (1u << 30) : static_cast<ULONG>(size);
      ::BCryptHashData(hash_, const_cast<PUCHAR>(p), chunk, 0);
      p += chunk;
      size -= chunk;
    }
  }
  void Reset() override {
    if (hash_) ::BCryptDestroyHash(hash_);
    hash_ = nullptr;
    // Without a new hash the handle stays null: Update then ignores its data and both hex methods
    // return an empty string.
    if (!BCRYPT_SUCCESS(::BCryptCreateHash(alg_, &hash_, nullptr, 0, nullptr, 0, 0))) hash_ = nullptr;
  }
  std::string CurrentHex() const override {
    // A copy is finished, so the running hash goes on.
    BCRYPT_HASH_HANDLE copy = nullptr;
    if (!hash_ || !BCRYPT_SUCCESS(::BCryptDuplicateHash(hash_, &copy, nullptr, 0, 0))) return {};
    std::string hex = finish(copy, length_);
    ::BCryptDestroyHash(copy);
    return hex;
  }
  std::string FinishHex() override { return hash_ ? finish(hash_, length_) : std::string(); }

 private:
  BCRYPT_ALG_HANDLE alg_;
  BCRYPT_HASH_HANDLE hash_;
  DWORD length_;
};

}  // namespace

Result<std::unique_ptr<Digest>> MakeDigest(DigestKind kind) {
  BCRYPT_ALG_HANDLE alg = nullptr;
  if (!BCRYPT_SUCCESS(::BCryptOpenAlgorithmProvider(&alg, kind == DigestKind::MD5 ? BCRYPT_MD5_ALGORITHM : BCRYPT_SHA256_ALGORITHM,
                                                    nullptr, 0)))
    return Fail(Error("digest: cannot initialise", ErrorCode::Generic));
  DWORD length = 0;
  ULONG got = 0;
  BCRYPT_HASH_HANDLE hash = nullptr;
  // The length comes from the provider: 16 bytes for MD5, 32 for SHA-256. If either step fails no
  // hash exists, so only the provider has to be closed.
  if (!BCRYPT_SUCCESS(::BCryptGetProperty(alg, BCRYPT_HASH_LENGTH, reinterpret_cast<PUCHAR>(&length), sizeof length, &got, 0)) ||
      !BCRYPT_SUCCESS(::BCryptCreateHash(alg, &hash, nullptr, 0, nullptr, 0, 0))) {
    ::BCryptCloseAlgorithmProvider(alg, 0);
    return Fail(Error("digest: cannot initialise", ErrorCode::Generic));
  }
  return std::make_unique<CngDigest>(alg, hash, length);
}

}  // namespace mv::platform
