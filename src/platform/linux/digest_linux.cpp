#include "platform/digest.h"

#include <openssl/evp.h>

#include <fmt/format.h>

namespace mv::platform {
namespace {

class EvpDigest final : public Digest {
 public:
  explicit EvpDigest(EVP_MD_CTX* ctx) : ctx_(ctx) {}
  ~EvpDigest() override { EVP_MD_CTX_free(ctx_); }
  void Update(const void* data, size_t size) override { EVP_DigestUpdate(ctx_, data, size); }
  std::string FinishHex() override {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_DigestFinal_ex(ctx_, digest, &len);
    std::string hex;
    hex.reserve(len * 2);
    for (unsigned int i = 0; i < len; ++i) hex += fmt::format("{:02x}", digest[i]);
    return hex;
  }

 private:
  EVP_MD_CTX* ctx_;
};

}  // namespace

Result<std::unique_ptr<Digest>> MakeDigest(DigestKind kind) {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  if (!ctx || EVP_DigestInit_ex(ctx, kind == DigestKind::MD5 ? EVP_md5() : EVP_sha256(), nullptr) != 1) {
    EVP_MD_CTX_free(ctx);
    return Fail(Error("digest: cannot initialise", ErrorCode::Generic));
  }
  return std::make_unique<EvpDigest>(ctx);
}

}  // namespace mv::platform
