/*
 * Checks Ed25519 signatures, hashes with BLAKE2b and decodes base64 through libsodium, each entry
 * point first making sure the library is initialised.
 */
#include "platform/signature.h"

#include <sodium.h>

#include <mutex>

namespace mv::platform {

namespace {

Result<void> ensureSodium() {
  // The result is kept, so a failed start is not retried. sodium_init gives 0 the first time and 1
  // when already done; only a negative value is a failure.
  static std::once_flag once;
  static int status = -1;
  std::call_once(once, [] { status = sodium_init(); });
  if (status < 0) return Fail("libsodium 初始化失败", ErrorCode::Unsupported);
  return {};
}

const unsigned char* bytesOf(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

}  // namespace

Result<bool> VerifyEd25519(std::string_view publicKey, std::string_view message, std::string_view signature) {
  MV_TRY(ensureSodium());
  // libsodium reads fixed lengths through bare pointers, so the sizes must be checked before the
  // call.
  if (publicKey.size() != crypto_sign_PUBLICKEYBYTES || signature.size() != crypto_sign_BYTES) return false;
  return crypto_sign_verify_detached(bytesOf(signature), bytesOf(message), message.size(), bytesOf(publicKey)) == 0;
}

Result<std::string> Blake2b512(std::string_view data) {
  MV_TRY(ensureSodium());
  std::string digest(crypto_generichash_BYTES_MAX, '\0');
  if (crypto_generichash(reinterpret_cast<unsigned char*>(digest.data()), digest.size(), bytesOf(data), data.size(),
                         nullptr, 0) != 0)
    return Fail("BLAKE2b 计算失败");
  return digest;
}

Result<std::string> DecodeBase64(std::string_view text) {
  MV_TRY(ensureSodium());
  // Room for the whole groups plus a partial one: 4 characters give a 6-byte buffer, of which
  // "TWFu" fills 3.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  size_t length = 0;
  const char* end = nullptr;
  // Given an end pointer, the decoder stops at a foreign character without failing, hence the
  // comparison with the end of the text.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return Fail("base64 格式错误", ErrorCode::Invalid);
  out.resize(length);
  return out;
}

}  // namespace mv::platform
