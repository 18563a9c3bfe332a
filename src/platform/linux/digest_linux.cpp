/*
 * Hashes bytes through OpenSSL's EVP interface and returns the digest as hex text. MakeDigest
 * initialises the context before handing it out, so data can be fed at once. Reading the running
 * value finalises a copy and leaves the hash going, whereas finishing consumes the context itself,
 * so a reset must come before more data.
 */
#include "platform/digest.h"

#include <openssl/evp.h>

namespace mv::platform {
namespace {

using Ctx = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

class EvpDigest final : public Digest {
 public:
  EvpDigest(Ctx ctx, const EVP_MD* md) : ctx_(std::move(ctx)), md_(md) {}
  void Update(const void* data, size_t size) override { EVP_DigestUpdate(ctx_.get(), data, size); }
  void Reset() override { EVP_DigestInit_ex(ctx_.get(), md_, nullptr); }
  // Later updates continue the same hash; an empty string means the copy or the finalising failed.
  std::string CurrentHex() const override {
    Ctx copy(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!copy || EVP_MD_CTX_copy_ex(copy.get(), ctx_.get()) != 1) return {};
    return finish(copy.get());
  }
  std::string FinishHex() override { return finish(ctx_.get()); }

 private:
  static std::string finish(EVP_MD_CTX* ctx) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_DigestFinal_ex(ctx, digest, &len) != 1) return {};
    return HexOf(digest, len);
  }

  Ctx ctx_;
  const EVP_MD* md_;
};

}  // namespace

Result<std::unique_ptr<Digest>> MakeDigest(DigestKind kind) {
  const EVP_MD* md = kind == DigestKind::MD5 ? EVP_md5() : EVP_sha256();
  Ctx ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), md, nullptr) != 1)
    return Fail(Error("digest: cannot initialise", ErrorCode::Generic));
  return std::make_unique<EvpDigest>(std::move(ctx), md);
}

}  // namespace mv::platform
