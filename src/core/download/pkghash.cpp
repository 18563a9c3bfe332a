#include "core/download/pkghash.h"

#include <openssl/evp.h>

#include <chrono>
#include <memory>
#include <vector>

#include <fmt/format.h>

#include "platform/files.h"

namespace mv::pkghash {
namespace {

constexpr size_t kChunk = 1 << 20;

}  // namespace

Result<std::string> FileMD5WithProgress(const std::string& path, const HashProgress& progress) {
  platform::FileHandle file = MV_TRY(platform::OpenForRead(path));
  const int64_t size = MV_TRY(file.Size());

  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) != 1)
    return Fail(Error("md5: cannot initialise digest", ErrorCode::Generic));

  if (progress) progress(0, size);
  std::vector<unsigned char> buf(kChunk);
  int64_t done = 0;
  auto last = std::chrono::steady_clock::now();
  for (;;) {
    size_t n = MV_TRY(file.ReadSome(buf.data(), buf.size()));
    if (n == 0) break;
    EVP_DigestUpdate(ctx.get(), buf.data(), n);
    done += static_cast<int64_t>(n);
    if (progress) {
      auto now = std::chrono::steady_clock::now();
      if (now - last > std::chrono::milliseconds(200) || done >= size) {
        progress(done, size);
        last = now;
      }
    }
  }
  if (progress) progress(done, size);

  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(ctx.get(), digest, &len);
  std::string hex;
  hex.reserve(len * 2);
  for (unsigned int i = 0; i < len; ++i) hex += fmt::format("{:02x}", digest[i]);
  return hex;
}

}  // namespace mv::pkghash
